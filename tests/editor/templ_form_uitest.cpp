// The template list and the editor's template commands, driven through keys, clicks and
// the context menu's items over a temporary templates folder.

#include "../shell/modal.h"
#include "connections/server.h"
#include "connections/settings.h"
#include "editor/edit_form.h"
#include "editor/templ_form.h"
#include "platform/code_editor.h"

#include <QAbstractScrollArea>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

namespace
{

// Answers the template name box with AName.
void AnswerName(const QString &AName, QString *APrompt = nullptr)
{
    // The handler gets whichever modal opens next. A name box gets AName and is accepted. Anything
    // else is closed unanswered, so its modal loop ends. The prompt is kept as title and label
    // joined by a bar, so one compare checks both.
    OnModal([AName, APrompt](QWidget *AModal) {
        auto *box = qobject_cast<QInputDialog *>(AModal);
        if (APrompt)
            *APrompt = box ? box->windowTitle() + QLatin1Char('|') + box->labelText() : QString();
        if (box) {
            box->setTextValue(AName);
            box->accept();
        } else {
            AModal->close();
        }
    });
}

// Records the next modal's text only if it is a message box. Any other modal leaves a marker
// string, so a wrong dialog fails the compare instead of leaving the text empty. The modal is
// closed either way.
void CaptureMessage(QString *AText)
{
    OnModal([AText](QWidget *AModal) {
        auto *box = qobject_cast<QMessageBox *>(AModal);
        *AText = box ? box->text() : QStringLiteral("<not a message box>");
        AModal->close();
    });
}

} // namespace

// Each slot gets a new template form and MDI area from init. Every editor is given raw pointers to
// its server and to Templ. So cleanup tears the editors down with the area first, then the form,
// and only then the servers in Servers.
class TTemplFormTest : public QObject
{
    Q_OBJECT

    QTemporaryDir Dir;
    // Shared by every editor a slot creates.
    TSettings Settings;
    std::unique_ptr<QMdiArea> Area;
    std::unique_ptr<TTemplForm> Templ;
    // Owns the servers whose raw pointers the editors hold, keeping them alive until cleanup.
    std::vector<std::unique_ptr<TServer>> Servers;

    // The trailing slash lets names like "G/daily.sql" be appended as they are. This is the same
    // folder given to TTemplForm in init.
    QString Base() const { return Dir.path() + QStringLiteral("/Templates/"); }
    QByteArray Bytes(const QString &ARelative) const
    {
        QFile file(Base() + ARelative);
        // A file that was never written reads as "<missing>". So it differs from an empty file,
        // which editingTheListFile expects after the list file is created.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    void Write(const QString &ARelative, const QByteArray &ABytes) const
    {
        // Creates the group folder first, so a first write into a new group succeeds.
        QDir().mkpath(QFileInfo(Base() + ARelative).absolutePath());
        QFile file(Base() + ARelative);
        // A failed QVERIFY returns only from this helper. The failure is still recorded, but the
        // calling test goes on.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ABytes);
    }
    // The server's TemplGroup picks the subfolder of Base that this editor's templates come from.
    // The server is moved into Servers after the editor takes its pointer, so it outlives the
    // editor.
    TEditForm *NewEditor(const QString &AGroup)
    {
        auto server = std::make_unique<TServer>();
        server->TemplGroup = AGroup;
        auto *form = new TEditForm(nullptr, server.get(), Settings, {}, 1, {{}, Templ.get()});
        Servers.push_back(std::move(server));
        QMdiSubWindow *sub = Area->addSubWindow(form);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->resize(600, 400);
        sub->show();
        // Focus goes to the text so that Ctrl+Q and typed keys sent by Key reach the editor.
        form->Editor->SetFocusToText();
        return form;
    }
    static void Key(TEditForm *AForm, Qt::Key AKey, Qt::KeyboardModifiers AMods = {})
    {
        QTest::keyClick(AForm->Editor->TextWidget(), AKey, AMods);
    }
    // Reads the rows as the list shows them. A file entry appears under its bare name, without
    // "[FILE]".
    QStringList Items() const
    {
        QStringList items;
        for (int row = 0; row < Templ->lbTempl->count(); ++row)
            items << Templ->lbTempl->item(row)->text();
        return items;
    }
    // Opens AForm's templates with Ctrl+Q and chooses entry ARow with the keys (the
    // first entry is selected on opening).
    void Choose(TEditForm *AForm, int ARow)
    {
        // The check on row 0 below relies on opening selecting the first entry. Each Down then
        // moves one row, and Return inserts the entry and hides the list.
        Key(AForm, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(Templ->isVisible());
        QCOMPARE(Templ->lbTempl->currentRow(), 0);
        for (int row = 0; row < ARow; ++row)
            QTest::keyClick(Templ->lbTempl, Qt::Key_Down);
        QTest::keyClick(Templ->lbTempl, Qt::Key_Return);
        QVERIFY(!Templ->isVisible());
    }

private slots:
    // A new form is built per slot on the same Base. The area is waited on until exposed, so later
    // key, focus and mouse events reach shown widgets.
    void init()
    {
        Templ = std::make_unique<TTemplForm>(nullptr, Base());
        Area = std::make_unique<QMdiArea>();
        Area->resize(800, 600);
        Area->show();
        QVERIFY(QTest::qWaitForWindowExposed(Area.get()));
    }
    // The area goes first, which deletes the subwindows and their editors. Templ and the servers
    // those editors point to are dropped only afterwards.
    void cleanup()
    {
        Area.reset();
        Templ.reset();
        Servers.clear();
        // Dir lives for the whole run. Only the Templates folder is removed, so each slot starts
        // with no groups.
        QDir(Base()).removeRecursively();
    }

    void threeKindsOfLinesAndTheCaretRule()
    {
        // The list file has three CRLF lines: plain text, a blank line and a "[FILE]daily" entry.
        // The entry is shown as "daily" and marked by UserRole true.
        Write(QStringLiteral("Default/template.sql"), "select 1\r\n\r\n[FILE]daily\r\n");
        Write(QStringLiteral("Default/daily.sql"), "select *\r\nfrom t");
        TEditForm *form = NewEditor(QString());
        Key(form, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(Templ->isVisible());
        QCOMPARE(Items(), (QStringList{"select 1", "", "daily"}));
        QCOMPARE(Templ->lbTempl->item(2)->data(Qt::UserRole).toBool(), true);
        QCOMPARE(Templ->lbTempl->item(0)->data(Qt::UserRole).toBool(), false);
        // The list opens at the point just below the caret.
        QCOMPARE(Templ->pos(), form->Editor->PointBelowCaret());
        QTest::keyClick(Templ->lbTempl, Qt::Key_Escape);
        QVERIFY(!Templ->isVisible());
        // Escape hides the list and inserts nothing.
        QCOMPARE(form->Editor->Text(), QString());

        // A one-line template at the end of the text: an empty last line follows it and
        // the caret stays right after it.
        QTest::keyClicks(form->Editor->TextWidget(), QStringLiteral("x "));
        Choose(form, 0);
        QCOMPARE(form->Editor->Text(), QStringLiteral("x select 1\n"));
        QCOMPARE(form->Editor->CaretLine(), 0);
        QCOMPARE(form->Editor->CaretColumn(), 10);
        // In the middle of the text nothing is added.
        form->Editor->SetCaret(0, 1);
        Choose(form, 0);
        QCOMPARE(form->Editor->Text(), QStringLiteral("xselect 1 select 1\n"));
        // A file entry brings the whole file, each line with its break; at the start of
        // the last line nothing more is added.
        form->Editor->SetText(QStringLiteral("go\n"));
        form->Editor->SetCaret(1, 0);
        Choose(form, 2);
        QCOMPARE(form->Editor->Text(), QStringLiteral("go\nselect *\nfrom t\n"));
        QCOMPARE(form->Editor->CaretLine(), 3);
        // The selection is replaced.
        form->Editor->SetSelection(0, 0, 0, 2);
        Choose(form, 0);
        QCOMPARE(form->Editor->LineText(0), QStringLiteral("select 1"));
    }

    void mouseChoosesAndAMissingFileIsReported()
    {
        Write(QStringLiteral("Default/template.sql"), "one\r\ntwo\r\n[FILE]gone\r\n");
        TEditForm *form = NewEditor(QString());
        Key(form, Qt::Key_Q, Qt::ControlModifier);
        QWidget *view = Templ->lbTempl->viewport();
        const QRect two = Templ->lbTempl->visualItemRect(Templ->lbTempl->item(1));
        // Hovering moves the current row. QTRY is used because that move may be processed after
        // the call returns.
        QTest::mouseMove(view, two.center());
        QTRY_COMPARE(Templ->lbTempl->currentRow(), 1);
        QTest::mousePress(view, Qt::LeftButton, {}, two.center());
        QVERIFY(!Templ->isVisible());
        // A press on a row chooses it at once. The text was empty, so "two" ends it and gets a
        // "\n".
        QCOMPARE(form->Editor->Text(), QStringLiteral("two\n"));

        QString message;
        // Armed before the press on the "[FILE]gone" entry, whose file was never written.
        CaptureMessage(&message);
        Key(form, Qt::Key_Q, Qt::ControlModifier);
        QTest::mousePress(view, Qt::LeftButton, {},
                          Templ->lbTempl->visualItemRect(Templ->lbTempl->item(2)).center());
        // QTRY is used because the message box may open only after the press call has returned.
        QTRY_VERIFY(!message.isEmpty());
        // The report names the missing file as the entry's name with ".sql" added, and the text is
        // left as it was.
        QVERIFY2(message.contains(QStringLiteral("gone.sql")), qPrintable(message));
        QCOMPARE(form->Editor->Text(), QStringLiteral("two\n"));
    }

    void groupsLoadOnlyWhatExists()
    {
        Write(QStringLiteral("Reports/template.sql"), "select 'report'\r\n");
        TEditForm *reports = NewEditor(QStringLiteral("Reports"));
        // No "Empty" folder is ever written, so Ctrl+Q from this editor finds no group to load.
        TEditForm *empty = NewEditor(QStringLiteral("Empty"));
        Key(reports, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(Items(), QStringList{"select 'report'"});
        QTest::keyClick(Templ->lbTempl, Qt::Key_Escape);

        Key(empty, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!Templ->isVisible());
        // After a group without a folder, no group stays loaded, so the next Ctrl+Q from reports
        // loads "Reports" again.
        QVERIFY(!Templ->TemplGroup().has_value());
        Key(reports, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(Templ->isVisible());
        QCOMPARE(Items(), QStringList{"select 'report'"});
        QTest::keyClick(Templ->lbTempl, Qt::Key_Escape);

        // Edited outside: seen after "Обновить шаблоны", not before.
        Write(QStringLiteral("Reports/template.sql"), "a\r\nb\r\n");
        // Reopening from the same group does not reread the file, so the two new lines are not yet
        // seen.
        Key(reports, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(Items().size(), 1);
        QTest::keyClick(Templ->lbTempl, Qt::Key_Escape);
        // Rereads the group's list file, after which TemplGroup names it again.
        reports->mnReloadTempl->trigger();
        QCOMPARE(Items(), (QStringList{"a", "b"}));
        QCOMPARE(Templ->TemplGroup(), std::optional<QString>(QStringLiteral("Reports")));
    }

    void savingTheTextAndLines()
    {
        TEditForm *form = NewEditor(QStringLiteral("G"));
        form->Editor->SetText(QStringLiteral("select *\nfrom daily"));
        QString prompt;
        // The first save writes daily.sql, converting the editor's "\n" to "\r\n", and adds a
        // "[FILE]daily" line.
        AnswerName(QStringLiteral("daily"), &prompt);
        form->actSaveTempl->trigger();
        QCOMPARE(prompt, QStringLiteral("Kestrova|Имя шаблона"));
        // Saving again under a name that differs only in case adds no second list line, as the
        // check on template.sql shows.
        AnswerName(QStringLiteral("Daily"));
        form->actSaveTempl->trigger();
        QCOMPARE(Bytes(QStringLiteral("G/daily.sql")), QByteArray("select *\r\nfrom daily"));
        QCOMPARE(Bytes(QStringLiteral("G/template.sql")), QByteArray("[FILE]daily\r\n"));

        QString message;
        AnswerName(QStringLiteral("Template"));
        // The name box is left to the AnswerName handler set just before. The message handler is
        // armed only once the event loop runs inside the command, ready for the refusal that
        // follows.
        QTimer::singleShot(0, [&] { CaptureMessage(&message); });
        form->actSaveTempl->trigger();
        QTRY_COMPARE(message, QStringLiteral("Нельзя записать файл \"template.sql\"."));
        AnswerName(QString()); // an empty name ends the command
        form->actSaveTempl->trigger();
        // Neither the refused "Template" nor the empty name changed the list file.
        QCOMPARE(Bytes(QStringLiteral("G/template.sql")), QByteArray("[FILE]daily\r\n"));

        // Lines: a blank one is not saved, leading blanks are kept.
        form->Editor->SetText(QStringLiteral("   \n  select 2"));
        form->Editor->SetCaret(0, 1);
        form->mnSaveTempl->trigger();
        form->Editor->SetCaret(1, 0);
        form->mnSaveTempl->trigger();
        QCOMPARE(Bytes(QStringLiteral("G/template.sql")),
                 QByteArray("[FILE]daily\r\n  select 2\r\n"));

        // Another editor of the same group inserts both.
        TEditForm *other = NewEditor(QStringLiteral("G"));
        Key(other, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(Items(), (QStringList{"daily", "  select 2"}));
        QTest::keyClick(Templ->lbTempl, Qt::Key_Escape);
        // Row 0 brings the daily file and leaves the caret on the empty last line. Row 1 then adds
        // "  select 2" plus a "\n", since that ends the text.
        Choose(other, 0);
        Choose(other, 1);
        QCOMPARE(other->Editor->Text(), QStringLiteral("select *\nfrom daily\n  select 2\n"));
    }

    void editingTheListFile()
    {
        TEditForm *form = NewEditor(QStringLiteral("New"));
        // FileOpenRequested carries the full path of the group's list file. The spy counts every
        // request made in this slot.
        QSignalSpy requested(form, &TEditForm::FileOpenRequested);
        form->mnEditTempl->trigger();
        QCOMPARE(requested.count(), 1);
        QCOMPARE(requested.first().first().toString(), Base() + QStringLiteral("New/template.sql"));
        // A missing list file is created empty before it is offered for editing.
        QCOMPARE(Bytes(QStringLiteral("New/template.sql")), QByteArray());

        // A group that would lead out of the templates' folder is refused.
        TEditForm *outside = NewEditor(QStringLiteral("../Outside"));
        QString message;
        CaptureMessage(&message);
        outside->mnEditTempl->trigger();
        QCOMPARE(message, QStringLiteral("Невозможно создать директорию для шаблонов."));
        outside->Editor->SetText(QStringLiteral("x"));
        // Armed again for the second command's message box.
        CaptureMessage(&message);
        outside->mnSaveTempl->trigger();
        QCOMPARE(message, QStringLiteral("Невозможно создать директорию для шаблонов."));
        QVERIFY(!QFileInfo::exists(Dir.path() + QStringLiteral("/Outside")));
        QCOMPARE(requested.count(), 1);
    }
};

// QTEST_MAIN creates the application and runs each private slot between init and cleanup.
QTEST_MAIN(TTemplFormTest)
#include "templ_form_uitest.moc"
