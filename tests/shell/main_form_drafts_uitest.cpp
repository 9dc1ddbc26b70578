// Drafts through the main window: closed editors reopened with Ctrl+Shift+T, and the
// texts of a program killed while typing offered at the next start.
#include "connections/server.h"
#include "editor/drafts.h"
#include "editor/edit_form.h"
#include "main_form_fixture.h"
#include "platform/code_editor.h"
#include "platform/store.h"
#include "shell/main_form.h"
#include "shell/server_model.h"
#include "shell/server_node.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <cstdio>
#include <memory>

namespace
{

// The text the child types into its editor; the parent later expects exactly this text in the
// editor it gets back, so the child must type nothing else before its draft is written.
const QString ChildText = QStringLiteral("select 'typed before the kill'");
// main checks for this argument to run TypingChild instead of the tests, and the crash test starts
// this same binary with it through QProcess.
const char *const ChildArgument = "--typing-child";

// Counts the files ending in .draft under the default draft root, so a new file shows that the
// store has written a draft; a directory that does not exist yet gives an empty list and so 0.
int DraftCount()
{
    return int(QDir(TDraftStore::DefaultRoot())
                   .entryList({QStringLiteral("*.draft")}, QDir::Files)
                   .size());
}

// The program killed mid-typing: a main window on the stored connections opens an
// editor, types, says so once the draft is written and goes on typing until killed.
int TypingChild()
{
    // This window reads the connections that the parent saved to the store before it started this
    // process, so Servers() should hold Prod.
    TMainForm form;
    form.show();
    TServer *server = form.Servers().value(0);
    // With no stored connection the child exits with 2 and writes no line; the parent then fails
    // on its own wait or on the line it reads.
    if (!server)
        return 2;
    TEditForm *editor = form.NewEditor(server, {}, {});
    // Taken before typing, so any draft file that appears afterwards counts as the one this editor
    // wrote.
    const int before = DraftCount();
    QTest::keyClicks(editor->Editor->TextWidget(), ChildText);
    // Polls for up to 20 seconds for a new draft file; without one the child ends with 3 and never
    // prints the line the parent waits for.
    if (!QTest::qWaitFor([before] { return DraftCount() > before; }, 20000))
        return 3;
    // The one line the parent reads. It is flushed at once because stdout to a pipe is buffered
    // and the kill that follows would throw away anything left in the buffer.
    std::puts("draft written");
    std::fflush(stdout);
    // Keeps the editor changing every 100 ms, so the kill lands while typing is still going on;
    // the editor is the receiver context, so the connection ends if the editor goes.
    QTimer typing;
    QObject::connect(&typing, &QTimer::timeout, editor, [editor] {
        QTest::keyClicks(editor->Editor->TextWidget(), QStringLiteral("x"));
    });
    typing.start(100);
    // Runs the event loop for the timer and the editor. It is not meant to return: the parent ends
    // this process with a kill.
    return QApplication::exec();
}

} // namespace

// Each test starts with no store file and no draft directory, builds its own window through
// NewForm, and drops the window in cleanup.
class TMainFormDraftsTest : public TMainFormFixture
{
    Q_OBJECT

    QList<TEditForm *> Editors(TServer *AServer) const { return Form->Editors(AServer); }
    void CloseEditor(TEditForm *AEditor)
    {
        // The guarded pointer becomes null once the editor object is destroyed, and QTRY_VERIFY
        // polls until that happens, so the close has gone through before the next step.
        QPointer<TEditForm> editor(AEditor);
        AEditor->actExit->trigger();
        QTRY_VERIFY(!editor);
        QTest::qWait(5); // closed drafts are told apart by the time they were closed
    }
    // Ctrl+Shift+T goes to the widget given, so the tests can press it both in the tree and inside
    // an editor's text.
    static void PressReopen(QWidget *AWidget)
    {
        QTest::keyClick(AWidget, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    }
    // Builds a draft bound to a connection id, with a fresh id of its own and the current UTC time
    // as its change time, as an open editor's draft would have.
    static TDraft OpenDraft(const QUuid &AServer, const QString &AText)
    {
        TDraft draft;
        draft.Id = QUuid::createUuid();
        draft.ServerId = AServer;
        draft.Name = QStringLiteral("1");
        draft.Text = AText;
        draft.Changed = QDateTime::currentDateTimeUtc();
        return draft;
    }
    // Drafts left open by a program that has ended.
    static void LeaveOrphans(const QList<TDraft> &ADrafts)
    {
        // The drafts go through a store object of the test's own, not through the form, so the
        // next window finds them as drafts left by a program that has ended.
        TDraftStore ended;
        for (const TDraft &draft : ADrafts)
            QVERIFY(ended.Write(draft));
    }
    // A new main window that must ask nothing at its start.
    void NewFormAsksNothing()
    {
        // Any modal that appears sets the flag and is closed, so a question at start fails the
        // check instead of blocking the test.
        bool asked = false;
        QPointer<QTimer> watch = OnModal([&asked](QWidget *AModal) {
            asked = true;
            AModal->close();
        });
        NewForm();
        QTest::qWait(300);
        // The watcher is removed after 300 ms so it cannot swallow dialogs in later steps;
        // deleting through a QPointer does nothing if the timer is already gone.
        delete watch;
        QVERIFY(!asked);
    }

private slots:
    void initTestCase() { Prepare(); }
    // Both the store file and the draft directory go before every test, so no connection, closed
    // editor or draft carries over from one test to the next.
    void init()
    {
        ForgetStore();
        QDir(TDraftStore::DefaultRoot()).removeRecursively();
    }
    void cleanup() { Form.reset(); }

    // Two editors on Prod and one on Other are closed in that order. Reopen on Prod gives the last
    // one closed first (the plain one), then the one with the file; Other's closed editor stays
    // out of Prod's list.
    void reopenBringsBackTheLastClosedEditorsOfTheFocusedConnection()
    {
        NewForm();
        TServer *prod = AddSqlite(QStringLiteral("Prod"));
        TServer *other = AddSqlite(QStringLiteral("Other"));
        const QString file = Dir.filePath(QStringLiteral("a.sql"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("select a");
        out.close();

        // The file is opened as it is, and the typed text lands before its content, so the editor
        // ends up with "-- edited select a".
        TEditForm *withFile = Form->NewEditor(prod, file, {});
        QTest::keyClicks(withFile->Editor->TextWidget(), QStringLiteral("-- edited "));
        TEditForm *plain = Form->NewEditor(prod, {}, {});
        QTest::keyClicks(plain->Editor->TextWidget(), QStringLiteral("select 2"));
        TEditForm *elsewhere = Form->NewEditor(other, {}, {});
        QTest::keyClicks(elsewhere->Editor->TextWidget(), QStringLiteral("select 3"));
        // Nothing has been closed yet, so there is nothing to reopen.
        QVERIFY(!Form->actReopenEditor->isEnabled());
        CloseEditor(withFile);
        CloseEditor(plain);
        CloseEditor(elsewhere);

        // Reopen works on the focused connection, so Prod is focused first and the key goes to the
        // tree.
        Form->SetFocusedNode(Form->NodeOf(prod));
        QVERIFY(Form->actReopenEditor->isEnabled());
        PressReopen(Form->ServerVT());
        QCOMPARE(Editors(prod).size(), 1);
        TEditForm *first = Editors(prod)[0];
        QCOMPARE(first->Editor->Text(), QStringLiteral("select 2"));
        QVERIFY(first->FileName.isEmpty());
        // Focus moves to the node of the editor just reopened.
        QCOMPARE(Form->FocusedNode(), Form->NodeOf(first));

        // Again, from inside the text just reopened: the one closed before it.
        QTRY_VERIFY(first->Editor->TextHasFocus());
        // Pressed inside the text: the main window's shortcut has to take the key before the
        // editor types it, as the check after it shows.
        PressReopen(first->Editor->TextWidget());
        QCOMPARE(Editors(prod).size(), 2);
        QCOMPARE(first->Editor->Text(), QStringLiteral("select 2")); // the key typed nothing
        TEditForm *second = Editors(prod)[1];
        QCOMPARE(second->Editor->Text(), QStringLiteral("-- edited select a"));
        // The file path is kept in absolute form, and the title marks the text as changed, since
        // it was edited before it was closed.
        QCOMPARE(second->FileName, QFileInfo(file).absoluteFilePath());
        QCOMPARE(second->windowTitle(), QStringLiteral("Prod [%1*]").arg(second->FileName));
        QCOMPARE(Form->NodeText(Form->NodeOf(second)), QStringLiteral("a.sql"));
        QCOMPARE(second->Server, prod);

        // None left for Prod: nothing happens; Other's stays its own.
        QVERIFY(!Form->actReopenEditor->isEnabled());
        // With nothing left for Prod the key opens nothing and the editor count stays at 2.
        PressReopen(Form->ServerVT());
        QCOMPARE(Editors(prod).size(), 2);
        // Other's closed editor is still waiting after Prod's list has run out.
        Form->SetFocusedNode(Form->NodeOf(other));
        PressReopen(Form->ServerVT());
        QCOMPARE(Editors(other).size(), 1);
        QCOMPARE(Editors(other)[0]->Editor->Text(), QStringLiteral("select 3"));
    }

    // Prod is saved and the window dropped before the child starts, so the child reads Prod from
    // the store and no window of this process is working on it.
    void aProgramKilledWhileTypingHasItsTextOfferedAtTheNextStart()
    {
        NewForm();
        TServer *prod = AddSqlite(QStringLiteral("Prod"));
        const QUuid prodId = prod->ServerID;
        Form->SaveServers();
        Form.reset();

        QProcess child;
        // The child's stderr goes straight through to this test's output; only stdout is read
        // here.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QLatin1String(ChildArgument)});
        QVERIFY(child.waitForStarted());
        // Waits for up to 30 seconds until the child has written a line or has ended; an early
        // exit of the child ends the wait too.
        QVERIFY2(
            QTest::qWaitFor(
                [&child] { return child.canReadLine() || child.state() == QProcess::NotRunning; },
                30000),
            "the child wrote no draft");
        // If the child ended without a line, readLine gives nothing and the comparison fails here.
        QCOMPARE(child.readLine().trimmed(), QByteArray("draft written"));
        QTest::qWait(300); // typing on
        child.kill();      // SIGKILL: no window closes, nothing is flushed
        QVERIFY(child.waitForFinished());
        // CrashExit confirms that the child was killed rather than ending on its own.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        // And one of a connection deleted since: it cannot open, and is not counted.
        LeaveOrphans({OpenDraft(QUuid::createUuid(), QStringLiteral("select 'gone'"))});

        QString question;
        // Yes is answered to the question at start, and its text is kept for the check below.
        AnswerMessage(QMessageBox::Yes, &question);
        NewForm();
        // Only Prod's draft can be opened, so exactly one editor should appear; the orphan's draft
        // opens none.
        QTRY_COMPARE(Editors(nullptr).size(), 1);
        // The total is 1 and the count per connection names only Prod, so the orphan is left out
        // of both.
        QVERIFY(question.contains(QStringLiteral("Найдено несохранённых текстов: 1 (Prod: 1)")));
        TEditForm *editor = Editors(nullptr)[0];
        QCOMPARE(editor->Server->ServerID, prodId);
        QCOMPARE(editor->Editor->Text(), ChildText);

        // Offered once: the next start asks nothing, and the text is still there.
        NewFormAsksNothing();
        QVERIFY(Editors(nullptr).isEmpty());
        // Connection(0) is Prod, the only connection stored.
        Form->SetFocusedNode(Form->ServerModel()->Connection(0));
        PressReopen(Form->ServerVT());
        QCOMPARE(Editors(nullptr).size(), 1);
        QCOMPARE(Editors(nullptr)[0]->Editor->Text(), ChildText);
    }

    // Three drafts, two of them for Prod and one for an unnamed connection, are declined at start;
    // they then wait as closed editors, so reopening twice on Prod brings back Prod's two.
    void declinedTextsWaitAmongTheClosedOnes()
    {
        NewForm();
        TServer *prod = AddSqlite(QStringLiteral("Prod"));
        TServer *test = AddSqlite(QString()); // shown as "<не указано>"
        Form->SaveServers();
        LeaveOrphans({OpenDraft(prod->ServerID, QStringLiteral("select 1")),
                      OpenDraft(test->ServerID, QStringLiteral("select 2")),
                      OpenDraft(prod->ServerID, QStringLiteral("select 3"))});
        QString question;
        AnswerMessage(QMessageBox::No, &question);
        NewForm();
        // The question may come after NewForm has returned, so it is polled for.
        QTRY_VERIFY(!question.isEmpty());
        QVERIFY2(question.contains(
                     QStringLiteral("Найдено несохранённых текстов: 3 (Prod: 2, <не указано>: 1)")),
                 qPrintable(question));
        QVERIFY(Editors(nullptr).isEmpty());
        TServerNode *prodNode = Form->ServerModel()->Connection(0);
        Form->SetFocusedNode(prodNode);
        QVERIFY(Form->actReopenEditor->isEnabled());
        Form->actReopenEditor->trigger();
        Form->actReopenEditor->trigger();
        // Exactly two editors for Prod; the unnamed connection's draft is not among them.
        QCOMPARE(Editors(prodNode->Server()).size(), 2);
    }
};

int main(int argc, char **argv)
{
    // The application is created before the argument is checked, so the child has one too.
    QApplication app(argc, argv);
    // The same binary serves as the test and as the child the crash test starts.
    if (app.arguments().contains(QLatin1String(ChildArgument)))
        return TypingChild();
    TMainFormDraftsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "main_form_drafts_uitest.moc"
