// The editor window keeps its unsaved text as a draft: after the typing rests, when a
// file is opened over it and when it closes; saving drops it; a closed draft comes
// back unsaved against its file.
#include "../shell/modal.h"
#include "connections/server.h"
#include "connections/settings.h"
#include "editor/drafts.h"
#include "editor/edit_form.h"
#include "platform/code_editor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// Each test function gets a fresh server named Prod, an emptied drafts folder inside the shared
// temporary directory and a new document area. Editors are made through NewEditor, so every one
// keeps its drafts in Store.
class TEditFormDraftsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir Dir;
    TSettings Settings;
    std::unique_ptr<TServer> Server;
    std::unique_ptr<QMdiArea> Area;
    std::unique_ptr<TDraftStore> Store;
    // Reset in init, so the first window of every test is number 1, the name its fileless drafts
    // are expected to carry.
    int Number = 0;

    TEditForm *NewEditor(const QString &AFileName = {})
    {
        auto *form = new TEditForm(nullptr, Server.get(), Settings, AFileName, ++Number);
        // Drafts are attached before the window is shown and focused, so the keys of a test reach
        // a window that already keeps drafts.
        form->KeepDrafts(*Store);
        QMdiSubWindow *sub = Area->addSubWindow(form);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        // If the form is destroyed without its sub-window closing, the emptied sub-window goes
        // with it.
        QObject::connect(form, &QObject::destroyed, sub, &QObject::deleteLater);
        sub->show();
        form->Editor->SetFocusToText();
        return form;
    }
    static void Type(TEditForm *AForm, const QString &AText)
    {
        QTest::keyClicks(AForm->Editor->TextWidget(), AText);
    }
    QString Path(const char *AName) const { return Dir.filePath(QLatin1String(AName)); }
    void WriteFile(const QString &APath, const QByteArray &ABytes)
    {
        QFile file(APath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ABytes);
    }
    // The draft files as they lie in the folder, open ones included.
    QList<QJsonObject> DraftFiles() const
    {
        QList<QJsonObject> drafts;
        const QDir root(Store->Root());
        for (const QString &name : root.entryList({QStringLiteral("*.draft")}, QDir::Files)) {
            QFile file(root.filePath(name));
            // Unreadable files are skipped. A file that is not a JSON object still adds an empty
            // object, so it is counted.
            if (file.open(QIODevice::ReadOnly))
                drafts << QJsonDocument::fromJson(file.readAll()).object();
        }
        return drafts;
    }
    QList<TDraft> Closed() const { return Store->Closed(Server->ServerID); }
    static void Close(TEditForm *AForm)
    {
        // The pointer turns null only once the form is deleted. WA_DeleteOnClose defers that to
        // the event loop, so the check is retried.
        QPointer<TEditForm> form(AForm);
        AForm->actExit->trigger();
        QTRY_VERIFY(!form);
    }

private slots:
    void init()
    {
        Number = 0;
        Server = std::make_unique<TServer>();
        Server->SetName(QStringLiteral("Prod"));
        // The temporary directory lives as long as the test object, so the previous test
        // function's drafts are wiped before a new store opens the folder.
        QDir(Path("drafts")).removeRecursively();
        Store = std::make_unique<TDraftStore>(Path("drafts"));
        Area = std::make_unique<QMdiArea>();
        Area->resize(900, 600);
        Area->show();
        QVERIFY(QTest::qWaitForWindowExposed(Area.get()));
    }
    void cleanup()
    {
        // The area goes first, so the editors it owns are destroyed while the store and server
        // they were handed still exist.
        Area.reset();
        Store.reset();
        Server.reset();
    }

    void draftIsWrittenOnceTheTypingRestsAndClosedWithTheWindow()
    {
        TEditForm *editor = NewEditor();
        QElapsedTimer sinceLastKey;
        Type(editor, QStringLiteral("select 1"));
        sinceLastKey.start();
        // Checked right after typing: the delay runs from the last key, so nothing may be on disk
        // yet.
        QVERIFY(DraftFiles().isEmpty()); // never per key
        QTRY_COMPARE_WITH_TIMEOUT(DraftFiles().size(), 1, TEditForm::DraftDelay + 3000);
        // The write may come no sooner than DraftDelay after the last key. The 500 ms slack covers
        // timer granularity and the moment between the last key and starting the clock.
        QVERIFY2(sinceLastKey.elapsed() >= TEditForm::DraftDelay - 500,
                 qPrintable(QString::number(sinceLastKey.elapsed())));
        QCOMPARE(DraftFiles()[0].value("text").toString(), QStringLiteral("select 1"));
        // While the window is open its draft is marked open, which keeps it out of Closed.
        QVERIFY(DraftFiles()[0].value("open").toBool());
        QVERIFY(Closed().isEmpty());

        // Typed after the last timed write: the close keeps it, with no wait.
        Type(editor, QStringLiteral(" + 2"));
        Close(editor);
        const QList<TDraft> closed = Closed();
        QCOMPARE(closed.size(), 1);
        QCOMPARE(closed[0].Text, QStringLiteral("select 1 + 2"));
        QCOMPARE(closed[0].Name, QStringLiteral("1"));
        // The window had no file, so the closed draft carries the window number as its name and no
        // file name.
        QVERIFY(closed[0].FileName.isEmpty());

        // A text that ends empty and never had a file leaves nothing behind.
        TEditForm *empty = NewEditor();
        Type(empty, QStringLiteral("x"));
        QTest::keyClick(empty->Editor->TextWidget(), Qt::Key_Backspace);
        Close(empty);
        // Still one file: the closed draft of the first window.
        QCOMPARE(DraftFiles().size(), 1);
    }

    void openingAFileSetsTheTextAsideAndSavingDropsTheDraft()
    {
        WriteFile(Path("a.sql"), "select a");
        TEditForm *editor = NewEditor();
        Type(editor, QStringLiteral("typed, never saved"));
        // Opening a file over unsaved, fileless text first stores that text as a closed draft, so
        // loading the file loses nothing.
        editor->OpenFile(Path("a.sql"));
        QCOMPARE(editor->Editor->Text(), QStringLiteral("select a"));
        QCOMPARE(Closed().size(), 1);
        QCOMPARE(Closed()[0].Text, QStringLiteral("typed, never saved"));

        // Its draft written, the text saved to its file: the draft goes.
        Type(editor, QStringLiteral("-- more "));
        // Two files: the closed draft of the first text, and this window's open one once the timer
        // writes it.
        QTRY_COMPARE_WITH_TIMEOUT(DraftFiles().size(), 2, TEditForm::DraftDelay + 3000);
        editor->actSave->trigger();
        // Saving removes this window's draft file at once; only the earlier closed one remains.
        QCOMPARE(DraftFiles().size(), 1);
        Close(editor);
        QCOMPARE(Closed().size(), 1); // saved text is safe in its file

        // Closed with unsaved changes: the draft names the file.
        editor = NewEditor(Path("a.sql"));
        Type(editor, QStringLiteral("x"));
        Close(editor);
        QCOMPARE(Closed().size(), 2);
        QCOMPARE(Closed()[0].FileName, QFileInfo(Path("a.sql")).absoluteFilePath());
        // OpenFile left the caret at the start, so each piece typed went in front. First came "--
        // more " over the file text, which was saved, then x.
        QCOMPARE(Closed()[0].Text, QStringLiteral("x-- more select a"));
    }

    void restoredDraftIsUnsavedAgainstItsFile()
    {
        WriteFile(Path("b.sql"), "select b");
        // Each case restores a closed draft into a new window. It checks the text, the caption and
        // the change flag, and that closing the window makes the draft closed again.
        struct TCase {
            const char *Name;
            QString FileName;
            QString DraftName;
            QString Caption;
            bool Modified;
        };
        const TCase cases[] = {
            {"with its file", Path("b.sql"), QStringLiteral("1"),
             QStringLiteral("Prod [%1*]").arg(Path("b.sql")), true},
            {"file gone", Path("gone.sql"), QStringLiteral("7"),
             QStringLiteral("Prod [%1*]").arg(Path("gone.sql")), true},
            // A name the user gave comes back; a window number does not.
            {"named, no file",
             {},
             QStringLiteral("orders"),
             QStringLiteral("Prod [orders]"),
             false},
        };
        for (const TCase &test : cases) {
            TDraft draft;
            draft.Id = QUuid::createUuid();
            draft.ServerId = Server->ServerID;
            draft.FileName = test.FileName;
            draft.Name = test.DraftName;
            draft.Text = QStringLiteral("select restored");
            draft.Changed = QDateTime::currentDateTimeUtc();
            draft.Open = false;
            QVERIFY(Store->Write(draft));
            TEditForm *editor = NewEditor();
            editor->RestoreDraft(draft);
            QVERIFY2(editor->Editor->Text() == draft.Text, test.Name);
            QVERIFY2(editor->windowTitle() == test.Caption, qPrintable(editor->windowTitle()));
            QVERIFY2(editor->FileIsChanged == test.Modified, test.Name);
            QVERIFY2(Closed().isEmpty(), test.Name); // open again in this window
            Close(editor);
            QVERIFY2(Closed().size() == 1, test.Name);
            // Removed so that the next case again starts with no closed drafts.
            Store->Remove(draft.Id);
        }

        // Undone back to the file's text it is saved again, and leaves no draft.
        TDraft draft;
        draft.Id = QUuid::createUuid();
        draft.ServerId = Server->ServerID;
        draft.FileName = Path("b.sql");
        draft.Text = QStringLiteral("select b, c");
        TEditForm *editor = NewEditor();
        // The draft text differs from b.sql, and one Undo returns to the file's text. So the
        // restore puts the draft over the loaded file as a single undoable step.
        editor->RestoreDraft(draft);
        editor->Editor->Undo();
        QCOMPARE(editor->Editor->Text(), QStringLiteral("select b"));
        QVERIFY(!editor->FileIsChanged);
        Close(editor);
        // With the text equal to its file again, closing keeps no draft, neither open nor closed.
        QVERIFY(DraftFiles().isEmpty());
    }

    void aTextThatCannotBeKeptIsNotLostWithoutAsking()
    {
        // The drafts folder cannot be made: a plain file stands where it should be.
        WriteFile(Path("blocked"), "");
        // NewEditor hands the next editor this replacement store. Its folder would lie under a
        // plain file, so it cannot be created.
        Store = std::make_unique<TDraftStore>(Path("blocked") + QStringLiteral("/drafts"));
        WriteFile(Path("c.sql"), "select c");
        TEditForm *editor = NewEditor();
        Type(editor, QStringLiteral("precious"));

        QString question;
        // The next message box is to be answered No, with its text kept in question. With that
        // answer the file is not opened and the typed text stays.
        AnswerMessage(QMessageBox::No, &question);
        editor->OpenFile(Path("c.sql"));
        QVERIFY(question.startsWith(QStringLiteral("Не удалось сохранить текст окна в черновик:")));
        QCOMPARE(editor->Editor->Text(), QStringLiteral("precious"));
        QVERIFY(editor->FileName.isEmpty());

        QPointer<TEditForm> form(editor);
        AnswerMessage(QMessageBox::No);
        // Closing also asks, since the text could not be kept. No keeps the window, checked after
        // a 200 ms wait, and Yes lets it close.
        editor->actExit->trigger();
        QTest::qWait(200);
        QVERIFY(form); // kept open with its text
        AnswerMessage(QMessageBox::Yes);
        editor->actExit->trigger();
        QTRY_VERIFY(!form);
    }
};

QTEST_MAIN(TEditFormDraftsTest)
#include "edit_form_drafts_uitest.moc"
