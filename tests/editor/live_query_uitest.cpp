/*
 * Drives the edit form's live query shortcut against a fresh SQLite file that holds a two-row city
 * table. Each test sets the editor text and presses Ctrl+Alt+E. Before the key press, a timer is
 * armed that finds the modal window, records what it shows and closes it. The tests then compare
 * the recorded list with the expected caption, columns and record label, or with an error box's
 * caption and text. The timer has to be armed first, since the key click may not return while the
 * modal window is open.
 */
#include "connections/server.h"
#include "connections/settings.h"
#include "editor/edit_form.h"
#include "platform/code_editor.h"
#include "results/live_query_form.h"
#include "results/live_query_model.h"
#include "results/result_grid.h"
#include "results/result_panel.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

// Ctrl+Alt+E in the editor window opens its statement in the live query window.
class LiveQueryTest : public QObject
{
    Q_OBJECT

private:
    // The database file lives here for the whole test object, so every test reuses the same path.
    QTemporaryDir Dir;
    TSettings Settings;
    std::unique_ptr<TServer> Server;
    std::unique_ptr<TEditForm> Form;

    // What the modal window that the next Ctrl+Alt+E opens shows: its caption, its
    // columns and its label, or a message box's text; then it is closed.
    QStringList Seen;

    // Rearms itself every 100 ms until a live query form or a message box is the modal widget.
    // Shift+Escape on the grid closes the live query form, and accept() closes the box.
    void WatchNextWindow()
    {
        Seen.clear();
        QTimer::singleShot(100, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *live = qobject_cast<TLiveQueryForm *>(modal)) {
                Seen << live->windowTitle();
                for (int i = 0; i < live->DataSource->columnCount(); ++i)
                    Seen << live->DataSource->headerData(i, Qt::Horizontal, Qt::DisplayRole)
                                .toString();
                Seen << live->lbRecNo->text();
                QTest::keyClick(live->DBGrid, Qt::Key_Escape, Qt::ShiftModifier);
            } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                Seen << box->windowTitle() << box->text();
                box->accept();
            } else {
                // Nothing modal yet: look again after another 100 ms.
                WatchNextWindow();
            }
        });
    }

    // Waits until something was recorded and no modal window remains, so the next step acts on the
    // editor again.
    void CtrlAltE(QWidget *ATarget)
    {
        WatchNextWindow();
        QTest::keyClick(ATarget, Qt::Key_E, Qt::ControlModifier | Qt::AltModifier);
        QTRY_VERIFY(!Seen.isEmpty());
        QTRY_VERIFY(!QApplication::activeModalWidget());
    }

private slots:
    // The file is removed and recreated empty before each test, so the table starts with exactly
    // the two inserted rows. Ctrl+E runs the script, and Process() stays true until it finishes,
    // for at most 30 s.
    void init()
    {
        QFile::remove(Dir.filePath("demo.db"));
        QFile made(Dir.filePath("demo.db"));
        QVERIFY(made.open(QIODevice::WriteOnly));
        made.close();
        Server = std::make_unique<TServer>();
        Server->SetName("demo");
        Server->ConnectionString = "Provider=SQLite;Data Source=" + Dir.filePath("demo.db");
        Server->Open();
        Form = std::make_unique<TEditForm>(nullptr, Server.get(), Settings, QString(), 1);
        Form->resize(900, 700);
        Form->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
        Form->Editor->SetText("create table city(id integer primary key, name text);"
                              "insert into city(name) values ('Oslo'), ('Bern')");
        Form->Editor->SetFocusToText();
        QTest::keyClick(Form->Editor->TextWidget(), Qt::Key_E, Qt::ControlModifier);
        QVERIFY(QTest::qWaitFor([this] { return !Form->Process(); }, 30000));
    }

    void cleanup()
    {
        // The form holds a pointer to the server, so it is destroyed first.
        Form.reset();
        Server.reset();
    }

    void opensTheSelectionOrTheWholeText()
    {
        Form->Editor->SetText("select id, name from city order by id");
        CtrlAltE(Form->Editor->TextWidget());
        // Without a selection the whole text runs: both rows ordered by id, with the label at the
        // first of two records.
        QCOMPARE(Seen, (QStringList{Form->windowTitle(), "id", "name", "1 из 2"}));

        Form->Editor->SetText("select 1 as a;\nselect name from city where id = 2");
        Form->Editor->SetSelection(1, 0, 1, 34);
        CtrlAltE(Form->Editor->TextWidget());
        QCOMPARE(Seen, (QStringList{Form->windowTitle(), "name", "1 из 1"}));
        // The editor's session is the window's: the batches still run after it closed.
        QVERIFY(Form->actSQLExecute->isEnabled() && Form->actLiveQuery->isEnabled());
    }

    void aFailedStatementShowsTheErrorOnly()
    {
        Form->Editor->SetText("select * from nowhere");
        CtrlAltE(Form->Editor->TextWidget());
        // Seen holds the box's caption, then its text; value() returns an empty string if nothing
        // was recorded at that position.
        QCOMPARE(Seen.value(0), QStringLiteral("Ошибка"));
        QVERIFY(Seen.value(1).startsWith(QStringLiteral("Ошибка выполнения запроса: \r\n")));
        QVERIFY(Seen.value(1).contains(QStringLiteral("nowhere")));
    }

    // The result panel's grid and message box ask for the live query too.
    void aGridAsksForTheLiveQuery()
    {
        Form->Editor->SetText("select name from city");
        QTest::keyClick(Form->Editor->TextWidget(), Qt::Key_E, Qt::ControlModifier);
        QVERIFY(QTest::qWaitFor([this] { return !Form->Process(); }, 30000));
        // The Ctrl+E above left a result grid in the results panel; with focus in that grid, the
        // shortcut must still open the live query.
        auto *grid = Form->Results->findChild<TResultGrid *>();
        QVERIFY(grid);
        grid->setFocus();
        CtrlAltE(grid);
        QCOMPARE(Seen, (QStringList{Form->windowTitle(), "name", "1 из 2"}));
    }
};

QTEST_MAIN(LiveQueryTest)
#include "live_query_uitest.moc"
