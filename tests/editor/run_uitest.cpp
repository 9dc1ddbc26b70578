/*
 * Drives a whole editor window (TEditForm) on a real database through Qt Test. Each test types SQL
 * into the editor and presses Ctrl+E or Escape as a user would. It then waits until the form's
 * Process() turns false and checks the result panel's grids, messages and status texts, the form's
 * actions and the splitter sizes. Before each test, init creates an empty SQLite file and opens a
 * new server and window on it. After each test, cleanup stops any run still going, destroys the
 * window before its server and deletes the file. The PostgreSQL test reopens on a server named by
 * the test environment and is skipped when none is set.
 */
#include "connections/server.h"
#include "connections/settings.h"
#include "editor/edit_form.h"
#include "platform/code_editor.h"
#include "results/result_grid.h"
#include "results/result_model.h"
#include "results/result_panel.h"
#include "test_env.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
// Polls the event loop until no batch is running; returns false after the timeout, 30 s by
// default, so callers can QVERIFY it.
bool WaitIdle(TEditForm &AForm, int ATimeoutMs = 30000)
{
    return QTest::qWaitFor([&] { return !AForm.Process(); }, ATimeoutMs);
}

// Collects, in panel order, the text of each QPlainTextEdit among the panel's components; grids
// fail the cast and are skipped.
QStringList Messages(TResultPanel *APanel)
{
    QStringList texts;
    for (QWidget *control : APanel->CompList())
        if (auto *memo = qobject_cast<QPlainTextEdit *>(control))
            texts << memo->toPlainText();
    return texts;
}
} // namespace

// Batches run from the editor window, through its keys, on real databases.
class RunTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir Dir;
    TSettings Settings;
    // Form keeps a raw pointer to Server. Server is declared first, so at object end the form is
    // destroyed before the server.
    std::unique_ptr<TServer> Server;
    std::unique_ptr<TEditForm> Form;

    // The window must be shown and exposed before keys are sent, since focus and key clicks need a
    // visible window. A failing QVERIFY here leaves only this helper, not the calling test.
    void Open(const QString &AConnectionString)
    {
        Server = std::make_unique<TServer>();
        Server->SetName("demo");
        Server->ConnectionString = AConnectionString;
        Server->Open();
        Form = std::make_unique<TEditForm>(nullptr, Server.get(), Settings, QString(), 1);
        Form->resize(900, 700);
        Form->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
    }

    // SetText replaces all the editor's text. Focus moves to the text widget so that the next key
    // goes through the editor's own handling.
    void Type(const QString &AText)
    {
        Form->Editor->SetText(AText);
        Form->Editor->SetFocusToText();
    }

    void CtrlE() { QTest::keyClick(Form->Editor->TextWidget(), Qt::Key_E, Qt::ControlModifier); }

private slots:
    // Each test starts from an empty database file, so tables made by one test are absent in the
    // next.
    void init()
    {
        QFile file(Dir.filePath("demo.db"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        Open("Provider=SQLite;Data Source=" + Dir.filePath("demo.db"));
    }

    void cleanup()
    {
        // A run can still be going when a test failed midway; it is stopped and awaited so the
        // form is not destroyed during a fetch.
        if (Form && Form->Process()) {
            Form->Results->Stop();
            WaitIdle(*Form);
        }
        Form.reset();
        Server.reset();
        QFile::remove(Dir.filePath("demo.db"));
    }

    void runsBatchesAndWorksTheGrids()
    {
        Type("create table city(id int, name varchar(20));"
             "insert into city values (1, 'Oslo'), (2, 'Bern'), (3, 'Rome');"
             "select * from city; select count(*) as n from city");
        CtrlE();
        QVERIFY(WaitIdle(*Form));
        TResultPanel *panel = Form->Results;
        QVERIFY(panel->isVisible());
        // Only the two selects make grids; create and insert give none.
        QCOMPARE(panel->Grids().size(), 2);
        TResultGrid *grid = panel->Grids()[0];
        QVERIFY(grid->hasFocus());
        QCOMPARE(grid->model()->rowCount(), 3);
        QCOMPARE(panel->Grids()[1]->model()->index(0, 0).data().toString(), QString("3"));
        QVERIFY(Form->actSQLExecute->isEnabled());
        QVERIFY(!Form->actSQLStop->isEnabled());
        QVERIFY(Form->actCloseRes->isEnabled());
        QVERIFY(Form->actExit->isEnabled());
        QCOMPARE(panel->ProgressStatus(), QString());
        QCOMPARE(panel->GridStatus(), QString("Запись 1 из 3 (таблица 1 из 2)"));
        // The panel under the editor takes what its grids need, at most two thirds.
        QCOMPARE(Form->Splitter->sizes().value(1), panel->PanelHeight());
        // Two grids, each sized for its own rows (3 and 1), plus 4 px for the panel itself.
        QCOMPARE(panel->PanelHeight(), grid->HeightFor(3) + panel->Grids()[1]->HeightFor(1) + 4);

        // A single grid asks for all its rows and gets at most two thirds.
        Type("with recursive n(i) as (select 1 union all select i + 1 from n where i < 1000) "
             "select i from n");
        CtrlE();
        QVERIFY(WaitIdle(*Form));
        // A thousand rows exceed the cap, so the panel takes two thirds of MainPanel's height plus
        // the same 4 px.
        QCOMPARE(panel->PanelHeight(), 2 * Form->MainPanel->height() / 3 + 4);
        QCOMPARE(panel->Grids()[0]->height(), panel->PanelHeight());
        Type("select * from city; select count(*) as n from city");
        CtrlE();
        QVERIFY(WaitIdle(*Form));
        // A new run replaces the grids, so the old pointer must be fetched again.
        grid = panel->Grids()[0];

        // Dragging the name column's header into the editor types its name there.
        Type("select  from city");
        // Column 7 lies between the two spaces of "select  from", so the dropped name lands as
        // "select name from".
        Form->Editor->SetCaret(0, 7);
        QHeaderView *header = grid->horizontalHeader();
        // Presses 5 px inside section 1, the name column; section 0 is id.
        const QPoint from(header->sectionViewportPosition(1) + 5, header->height() / 2);
        QWidget *text = Form->Editor->TextWidget();
        // Every mouse event goes to the header's viewport, so the drop point inside the editor is
        // mapped into that viewport's coordinates.
        const QPoint to = header->viewport()->mapFromGlobal(text->mapToGlobal(QPoint(30, 10)));
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(header->viewport(), to);
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, to);
        QCOMPARE(Form->Editor->Text(), QString("select name from city"));

        // Ctrl+E in a grid runs the editor's text again; Shift+Esc closes the results.
        Form->Editor->SetText("select 'again'");
        grid = panel->Grids()[0];
        grid->setFocus();
        // The key goes to the grid, not to the editor, yet runs the editor's text.
        QTest::keyClick(grid, Qt::Key_E, Qt::ControlModifier);
        QVERIFY(WaitIdle(*Form));
        QCOMPARE(panel->Grids().size(), 1);
        QCOMPARE(panel->Grids()[0]->model()->index(0, 0).data().toString(), QString("again"));
        // A QPointer becomes null once the grid is destroyed; QTRY_VERIFY waits until then.
        QPointer<TResultGrid> last = panel->Grids()[0];
        QTest::keyClick(last, Qt::Key_Escape, Qt::ShiftModifier);
        QTRY_VERIFY(!last);
        QVERIFY(panel->isHidden());
        QVERIFY(!Form->actCloseRes->isEnabled());

        // Only the selection runs when there is one.
        Type("select 1 as a;\nselect 2 as b");
        Form->Editor->SetSelection(1, 0, 1, 13);
        CtrlE();
        QVERIFY(WaitIdle(*Form));
        QCOMPARE(panel->Grids().size(), 1);
        QCOMPARE(panel->Grids()[0]->Model()->List().ColList, QStringList{"b"});

        // A second run while one is going does nothing; a DDL batch says so in green.
        Type("create table t2(x int)");
        CtrlE();
        // Sent while the DDL batch is still running; it must be ignored, leaving only the DDL's
        // message.
        panel->RunQuery("select 1");
        QVERIFY(WaitIdle(*Form));
        QCOMPARE(Messages(panel), QStringList{"The command completed with no results returned"});
    }

    void wideHugeAndBinaryResults()
    {
        QStringList columns;
        for (int i = 1; i <= 2000; ++i)
            columns << QString("%1 as c%1").arg(i);
        // The first statement returns a string of 10485760 'a' characters (10 MiB) and a two-byte
        // blob; the second returns one row of 2000 columns.
        Type("select printf('%.10485760c', 'a') as big, x'01ff' as bin;"
             "select " +
             columns.join(','));
        CtrlE();
        QVERIFY(WaitIdle(*Form));
        const QList<TResultGrid *> grids = Form->Results->Grids();
        QCOMPARE(grids.size(), 2);
        TResultGrid *grid = grids[0];
        const QString shown = grid->model()->index(0, 0).data().toString();
        // The cell shows only the first 300 characters followed by a marker, and its column stays
        // at most 400 px wide.
        QCOMPARE(shown, QString(300, 'a') + " <...>");
        QCOMPARE(grid->model()->index(0, 1).data().toString(), QString("0x01FF"));
        QVERIFY(grid->columnWidth(0) <= 400);
        grid->setFocus();
        // Ctrl+C copies the shown text, marker included.
        QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), shown);
        QTest::keyClick(grid, Qt::Key_Space);
        // Ctrl+Alt+C copies the full value instead, so the clipboard holds over ten million
        // characters; QTRY_COMPARE waits in case it is filled after the key returns.
        QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
        QTRY_COMPARE(QApplication::clipboard()->text().size(), 10 * 1024 * 1024 + 8 + 2);
        QCOMPARE(grids[1]->model()->columnCount(), 2000);
        QCOMPARE(grids[1]->model()->index(0, 1999).data().toString(), QString("2000"));
    }

    void escapeStopsALongFetch()
    {
        // The recursive query never ends, so it can only be stopped by the user.
        Type("with recursive n(i) as (select 1 union all select i + 1 from n) select i from n");
        CtrlE();
        // The batch runs in the background: Process() is already true right after the key, and Run
        // and Exit are disabled while Stop is enabled.
        QVERIFY(Form->Process());
        QVERIFY(!Form->actSQLExecute->isEnabled());
        QVERIFY(!Form->actExit->isEnabled());
        QVERIFY(Form->actSQLStop->isEnabled());
        // Waits until the status reports rows received; the panel stays hidden while the fetch
        // goes on.
        QVERIFY(QTest::qWaitFor(
            [&] { return Form->Results->ProgressStatus().startsWith("Получено"); }));
        QVERIFY(Form->Results->isHidden());
        QTest::keyClick(Form->Editor->TextWidget(), Qt::Key_Escape);
        QVERIFY(WaitIdle(*Form, 5000));
        QCOMPARE(Form->Results->Grids().size(), 1);
        // The rows fetched before Escape are kept in the grid.
        QVERIFY(Form->Results->Grids()[0]->model()->rowCount() >= 10000);
        // Beside a message box a grid is sized for 16 rows and scrolls inside itself.
        QCOMPARE(Form->Results->PanelHeight(), Form->Results->Grids()[0]->HeightFor(16) +
                                                   Form->Results->CompList()[1]->height() + 4);
        QCOMPARE(Messages(Form->Results), QStringList{"Выполнение прервано пользователем"});
    }

    void escapeCancelsAPostgresStatement()
    {
        const QString connectionString = testenv::PostgresConnectionString();
        if (connectionString.isEmpty())
            QSKIP("no PostgreSQL test server");
        // Open replaces Server first, so the old form is destroyed beforehand and never holds a
        // pointer to a destroyed server.
        Form.reset();
        Open(connectionString);
        // The server sends a statement's rows before the next one only past its send buffer.
        Type("select generate_series(1, 5000) as first; select pg_sleep(30)");
        CtrlE();
        // Gives the first statement time to deliver its rows and the server time to start
        // pg_sleep.
        QTest::qWait(500);
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(Form->Editor->TextWidget(), Qt::Key_Escape);
        QVERIFY(WaitIdle(*Form, 5000));
        // Under a second against a 30 s sleep shows that the statement was cancelled on the
        // server, not waited out.
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
        // The grid from the first statement survives the cancel.
        QCOMPARE(Form->Results->Grids().size(), 1);
        QCOMPARE(Messages(Form->Results), QStringList{"Выполнение прервано пользователем"});
        // The window's session keeps its temporary tables between batches.
        Type("create temporary table tmp_k(x int); insert into tmp_k values (7)");
        CtrlE();
        QVERIFY(WaitIdle(*Form));
        Type("select x from tmp_k");
        CtrlE();
        QVERIFY(WaitIdle(*Form));
        QCOMPARE(Form->Results->Grids().size(), 1);
        QCOMPARE(Form->Results->Grids()[0]->model()->index(0, 0).data().toString(), QString("7"));
    }
};

// QTEST_MAIN creates the application and runs every private slot as a test; the moc include is
// needed because the Q_OBJECT class lives in a .cpp file.
QTEST_MAIN(RunTest)
#include "run_uitest.moc"
