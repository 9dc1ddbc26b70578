// The main window through its actions, keys and dialogs, on real SQLite files, the
// real store file and, when one is announced, the real PostgreSQL server.
#include "modal.h"
#include "shell/colors_form.h"
#include "shell/connection_builder.h"
#include "shell/connection_form.h"
#include "shell/fixed_font_dialog.h"
#include "connections/demo_database.h"
#include "shell/login_form.h"
#include "shell/main_form.h"
#include "connections/server.h"
#include "shell/server_model.h"
#include "shell/server_node.h"
#include "connections/server_store.h"
#include "shell/settings_form.h"
#include "editor/edit_form.h"
#include "platform/code_editor.h"
#include "platform/guid.h"
#include "platform/store.h"
#include "platform/user.h"
#include "results/result_panel.h"

#include <QAction>
#include <sqlite3.h>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QFontComboBox>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QTreeWidget>
#include <arpa/inet.h>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// Reads a variable from the environment and gives an empty string when it is unset; the PostgreSQL
// tests skip or stop early on an empty host.
QString PgEnv(const char *AName)
{
    return qEnvironmentVariable(AName);
}

} // namespace

// Each test starts with no store file, builds its window through NewForm, and drops it in cleanup;
// Dir and the demo database live for the whole run.
class TMainFormTest : public QObject
{
    Q_OBJECT

private:
    // Holds the demo database and the files that tests create; it is removed when the run ends.
    QTemporaryDir Dir;
    QString DemoFile;
    // Dropping the window closes it the way cleanup notes: its windows first, then the store is
    // written.
    std::unique_ptr<TMainForm> Form;

    // The old window is dropped first, so it has written the store before the new one reads it.
    // Waiting until the window is shown on screen lets keys, geometry and focus work in the steps
    // that follow.
    void NewForm()
    {
        Form.reset();
        Form = std::make_unique<TMainForm>();
        Form->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
    }
    // A server on the loopback address that takes connections and never says a word:
    // the kernel completes the handshake from the listen backlog, so nothing has to
    // accept it. Closed when the test ends.
    struct TSilentServer {
        // The socket is created with the object, and it is bound and listening only once Address
        // is called.
        int Socket = ::socket(AF_INET, SOCK_STREAM, 0);
        ~TSilentServer() { ::close(Socket); }
        // Binds to port 0 so the kernel picks a free port, which getsockname then reads back. Any
        // failure ends the whole run through qFatal, and the backlog of 8 holds the pending
        // connections.
        QString Address()
        {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t size = sizeof address;
            if (::bind(Socket, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
                ::listen(Socket, 8) != 0 ||
                ::getsockname(Socket, reinterpret_cast<sockaddr *>(&address), &size) != 0)
                qFatal("cannot listen on the loopback address");
            return QStringLiteral("127.0.0.1:%1").arg(ntohs(address.sin_port));
        }
    };
    // A connection to the demo database with no login and no password, added through the window as
    // the dialog would add it.
    TServer *AddSqlite(const QString &AName)
    {
        return Form->NewServer(AName, QStringLiteral("Provider=SQLite;Data Source=") + DemoFile, {},
                               {});
    }
    QString SqliteString() const
    {
        return QStringLiteral("Provider=SQLite;Data Source=") + DemoFile;
    }
    // Maps the object name of each of the ten actions that the tests check together to whether it
    // is enabled.
    QMap<QString, bool> Enabled() const
    {
        QMap<QString, bool> result;
        // The enable state is read as it is now; a test that needs fresh states calls TuneActions
        // first.
        for (QAction *action :
             {Form->actDeleteConnection, Form->actEditConnection, Form->actDisconnect,
              Form->actConnect, Form->actTuneConnection, Form->actNewEditor, Form->actOpenFile,
              Form->actSchema, Form->mnCloseEditor, Form->mnCloseAllWnd})
            result[action->objectName()] = action->isEnabled();
        return result;
    }

private slots:
    // The demo database is built once for all tests; tests only read it or lock it for a while.
    void initTestCase()
    {
        QVERIFY(Dir.isValid());
        DemoFile = Dir.filePath(QStringLiteral("demo.db"));
        CreateDemoDatabase(DemoFile);
    }
    // No store file at the start of a test, so the window starts without stored connections or
    // settings.
    void init() { QFile::remove(platform::TStore::DefaultFileName()); }
    void cleanup()
    {
        // Closing without the exit path: windows first, then the store is written.
        Form.reset();
    }

    // With no store: no connections and no focus, and every action in Enabled is off while adding
    // a connection is on. The tree has its default width of 200, the first status panel shows the
    // user, and the second panel is empty.
    void startsEmptyWithoutAStore()
    {
        NewForm();
        QCOMPARE(Form->ServerModel()->ConnectionCount(), 0);
        QVERIFY(!Form->FocusedNode());
        for (auto [name, enabled] : Enabled().asKeyValueRange())
            QVERIFY2(!enabled, qPrintable(name));
        QVERIFY(Form->actAddConnection->isEnabled());
        QVERIFY(!Form->mnSaveServers->isEnabled());
        QVERIFY(!Form->actCloseAll->isEnabled());
        QCOMPARE(Form->StatusText(0), platform::GetUserAtDomain());
        QCOMPARE(Form->StatusText(1), QString());
        QCOMPARE(Form->TreeWidth(), 200);
    }

    void startsWithStoredConnectionsSortedAndFocused()
    {
        {
            // Saved in the order c, unnamed, a. The window shows them in that order, not by name,
            // and focuses the first one.
            TServer a, b, c;
            a.SetName(QStringLiteral("a"));
            b.SetName(QString()); // shown as "<не указано>"
            c.SetName(QStringLiteral("c"));
            platform::TStore store;
            SaveServerList(store, {&c, &b, &a});
        }
        NewForm();
        QCOMPARE(Form->ServerModel()->ConnectionCount(), 3);
        QCOMPARE(Form->NodeText(Form->ServerModel()->Connection(0)), QStringLiteral("c"));
        QCOMPARE(Form->NodeText(Form->ServerModel()->Connection(1)),
                 QStringLiteral("<не указано>"));
        QCOMPARE(Form->FocusedNode(), Form->ServerModel()->Connection(0));
        // The second status panel follows the focused connection.
        QCOMPARE(Form->StatusText(1), QStringLiteral("c:"));
    }

    // Runs through the focus and connection states and checks the enable state of every action
    // against one row per case.
    void tuneActionsFollowsTheFocusedNode()
    {
        NewForm();
        TServer *server = AddSqlite(QStringLiteral("s"));
        using TRow = QMap<QString, bool>;
        auto expect = [this](const char *ACase, const TRow &AExpected) {
            Form->TuneActions();
            const TRow actual = Enabled();
            for (auto [name, enabled] : AExpected.asKeyValueRange())
                QVERIFY2(actual.value(name) == enabled,
                         qPrintable(QString::fromLatin1(ACase) + ": " + name));
        };
        // Delete and edit share one flag, and tune, new editor and open file share AServer, which
        // is on whenever a connection or one of its windows is focused.
        auto row = [](bool ADelete, bool ADisconnect, bool AConnect, bool ASchema,
                      bool ACloseEditor, bool ACloseAll, bool AServer = true) {
            return TRow{{"actDeleteConnection", ADelete}, {"actEditConnection", ADelete},
                        {"actDisconnect", ADisconnect},   {"actConnect", AConnect},
                        {"actTuneConnection", AServer},   {"actNewEditor", AServer},
                        {"actOpenFile", AServer},         {"actSchema", ASchema},
                        {"mnCloseEditor", ACloseEditor},  {"mnCloseAllWnd", ACloseAll}};
        };
        Form->SetFocusedNode(Form->NodeOf(server));
        expect("disconnected", row(true, false, true, false, false, false));
        // An error state enables the same actions as a disconnected one.
        server->MarkFailed();
        expect("error", row(true, false, true, false, false, false));
        server->Open();
        expect("connected", row(false, true, false, true, false, false));
        {
            // Another program's lock on the file holds the catalogue load up.
            sqlite3 *other = nullptr;
            // Another connection holds an exclusive lock on the file, so the catalogue load cannot
            // finish and the loading state can be checked. Rolling back frees the load, and the
            // test waits until it ends before going on.
            sqlite3_open(DemoFile.toUtf8().constData(), &other);
            QCOMPARE(sqlite3_exec(other, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);
            server->LoadData();
            // While loading, the schema action stays off even though the connection is open.
            expect("loading", row(false, true, false, false, false, false));
            sqlite3_exec(other, "rollback", nullptr, nullptr, nullptr);
            sqlite3_close(other);
            QTRY_VERIFY_WITH_TIMEOUT(!server->InLoading(), 10000);
        }
        // Closed before the editor opens, so the first editor row is the disconnected case.
        server->Close();
        TEditForm *editor = Form->NewEditor(server, {}, {});
        QVERIFY(editor);
        // Opening an editor moves focus to its node.
        QCOMPARE(Form->FocusedNode()->Kind(), nkEditor);
        expect("editor, disconnected", row(false, false, true, false, true, false));
        server->Open();
        expect("editor, connected", row(false, true, false, true, true, false));
        Form->SetFocusedNode(Form->NodeOf(server));
        // A connection with an open window may close all its windows but may not be deleted.
        expect("connection with a window", row(false, true, false, true, false, true));
        Form->SetFocusedNode(nullptr);
        // With nothing focused, every action in the row is off, the per-server ones too.
        expect("none", row(false, false, false, false, false, false, false));
        server->Close();
    }

    // Enter on a disconnected connection connects it and opens one editor, whose node becomes
    // focused. Enter on a connected one adds a second editor numbered 2, and disconnecting leaves
    // both windows open.
    void enterConnectsAndOpensAnEditorThenDisconnect()
    {
        NewForm();
        TServer *server = AddSqlite(QStringLiteral("demo"));
        Form->SetFocusedNode(Form->NodeOf(server));
        Form->ServerVT()->setFocus();
        QTest::keyClick(Form->ServerVT(), Qt::Key_Return);
        QCOMPARE(server->State(), stConnected);
        QCOMPARE(Form->NodeOf(server)->ChildCount(), 1);
        QCOMPARE(Form->FocusedNode(), Form->NodeOf(server)->Child(0));
        QCOMPARE(Form->FocusedNode()->Kind(), nkEditor);
        QVERIFY(Form->actCloseAll->isEnabled());
        // The second status panel then shows the name followed by the connection details.
        QVERIFY(Form->StatusText(1).startsWith(QStringLiteral("demo: Provider=\"SQLite\"")));
        // The catalogue loads in the background and its event ends the loading state.
        QTRY_VERIFY_WITH_TIMEOUT(!server->InLoading(), 10000);
        QVERIFY(Form->actSchema->isEnabled());

        // Enter on a connected connection opens one more editor, numbered after the first.
        Form->SetFocusedNode(Form->NodeOf(server));
        QTest::keyClick(Form->ServerVT(), Qt::Key_Return);
        QCOMPARE(Form->NodeOf(server)->ChildCount(), 2);
        // Child(1) is the editor just added; its number follows the first one's.
        QCOMPARE(qobject_cast<TEditForm *>(Form->NodeOf(server)->Child(1)->Window())->Number(), 2);

        Form->actDisconnect->trigger();
        QCOMPARE(server->State(), stDisconnected);
        QVERIFY(!server->Connection->Connected());
        QCOMPARE(Form->NodeOf(server)->ChildCount(), 2); // windows stay open
        QVERIFY(!Form->actDisconnect->isEnabled());
    }

    // A right click moves the focus to the clicked connection before the menu shows, and a double
    // click connects and opens an editor, as Enter does.
    void rightClickSelectsAndDoubleClickRuns()
    {
        NewForm();
        AddSqlite(QStringLiteral("first"));
        TServer *second = AddSqlite(QStringLiteral("second"));
        Form->SetFocusedNode(Form->ServerModel()->Connection(0));
        QTreeView *tree = Form->ServerVT();
        const QPoint point = tree->visualRect(Form->ServerModel()->IndexOf(Form->NodeOf(second))).center();
        // The mouse click only selects; the menu comes from the event sent by hand below.
        QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, point);
        QCOMPARE(Form->FocusedNode(), Form->NodeOf(second));
        // The platform follows a right click with a context-menu event.
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, point,
                                    tree->viewport()->mapToGlobal(point));
        QApplication::sendEvent(tree->viewport(), &menuEvent);
        QTRY_VERIFY(Form->MenuServer->isVisible());
        // For a disconnected connection, connecting is the menu's default action.
        QVERIFY(Form->MenuServer->defaultAction() == Form->actConnect);
        Form->MenuServer->close();
        QVERIFY(Form->StatusText(1).startsWith(QStringLiteral("second:")));
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, point);
        QCOMPARE(second->State(), stConnected);
        QCOMPARE(Form->NodeOf(second)->ChildCount(), 1);
        // Waits for the background catalogue load to end before the test ends.
        QTRY_VERIFY_WITH_TIMEOUT(!second->InLoading(), 10000);
    }

    // The tooltip shows only a name the tree cuts off: the short name gives none, and the long one
    // gives its full name.
    void tooltipsOnlyForCutOffTexts()
    {
        NewForm();
        TServer *shortName = AddSqlite(QStringLiteral("db"));
        TServer *longName =
            AddSqlite(QStringLiteral("a connection name far too long for the tree panel"));
        QTreeView *tree = Form->ServerVT();
        auto tip = [tree, this](TServer *AServer) {
            // Hiding any earlier tip first means isVisible reflects only the event sent here.
            QToolTip::hideText();
            const QPoint point =
                tree->visualRect(Form->ServerModel()->IndexOf(Form->NodeOf(AServer))).center();
            // A ToolTip help event at the row's centre, as the platform sends when the mouse rests
            // there.
            QHelpEvent event(QEvent::ToolTip, point, tree->viewport()->mapToGlobal(point));
            QApplication::sendEvent(tree->viewport(), &event);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        QCOMPARE(tip(shortName), QString());
        QCOMPARE(tip(longName), longName->Name());
    }

    // A second connect on a connected connection starts no new catalogue load.
    void connectingTwiceDoesNothing()
    {
        NewForm();
        TServer *server = AddSqlite(QStringLiteral("x"));
        Form->SetFocusedNode(Form->NodeOf(server));
        Form->actConnectExecute();
        QCOMPARE(server->State(), stConnected);
        QTRY_VERIFY_WITH_TIMEOUT(!server->InLoading(), 10000);
        Form->actConnectExecute(); // disabled action, direct call: still nothing
        QVERIFY(!server->InLoading());
    }

    // An empty fragment checks only the message prefix, since every text contains the empty
    // string.
    void rejectedConnectionStringGivesTheErrorAndStError_data()
    {
        QTest::addColumn<QString>("string");
        QTest::addColumn<QString>("fragment");
        QTest::newRow("unknown provider") << "Provider=Nope;Data Source=x"
                                          << "Nope";
        QTest::newRow("no provider") << "Data Source=x"
                                     << "Provider";
        QTest::newRow("unterminated quote") << "Provider=SQLite;Data Source=\"x"
                                            << "";
        QTest::newRow("missing file") << "Provider=SQLite;Data Source=/nonexistent/kestrova.db"
                                      << "";
    }
    // Each bad string leaves the connection in stError with the message shown, and connecting and
    // editing it stay possible.
    void rejectedConnectionStringGivesTheErrorAndStError()
    {
        QFETCH(QString, string);
        QFETCH(QString, fragment);
        NewForm();
        TServer *server = Form->NewServer(QStringLiteral("bad"), string, {}, {});
        Form->SetFocusedNode(Form->NodeOf(server));
        QString text;
        bool loginShown = false;
        // A missing SQLite file is refused by the driver like a login would be: the
        // prompt comes first; its cancel leaves the state as it was.
        OnModal([&](QWidget *AModal) {
            if (auto *login = qobject_cast<TLoginForm *>(AModal)) {
                loginShown = true;
                login->edPassword->setText(QStringLiteral("x"));
                // Set before accepting, so the handler is in place when the driver's message box
                // opens.
                AnswerMessage(QMessageBox::Ok, &text);
                login->accept();
                return;
            }
            auto *box = qobject_cast<QMessageBox *>(AModal);
            text = box->text();
            box->button(QMessageBox::Ok)->click();
        });
        Form->actConnect->trigger();
        QCOMPARE(server->State(), stError);
        QVERIFY(text.startsWith(QStringLiteral("Ошибка при подключении к bad:\n")));
        QVERIFY2(text.contains(fragment), qPrintable(text));
        QVERIFY(!server->Connection->Connected());
        QVERIFY(Form->actConnect->isEnabled());
        QVERIFY(Form->actEditConnection->isEnabled());
        Q_UNUSED(loginShown);
    }

    // Needs the PostgreSQL server named by the environment; it starts with a stored password that
    // is wrong.
    void loginDialogAgainstPostgres()
    {
        const QString host = PgEnv("KESTROVA_TEST_PGHOST");
        if (host.isEmpty())
            QSKIP("no PostgreSQL test server (run the tests through ./test)");
        const QString string =
            QStringLiteral("Provider=PostgreSQL;Data Source=%1:%2;Initial Catalog=%3")
                .arg(host, PgEnv("KESTROVA_TEST_PGPORT"), PgEnv("KESTROVA_TEST_PGDATABASE"));
        const QString user = PgEnv("KESTROVA_TEST_PGUSER");
        const QString password = PgEnv("KESTROVA_TEST_PGPASSWORD");
        NewForm();
        TServer *server =
            Form->NewServer(QStringLiteral("pg"), string, user, QStringLiteral("wrong"));
        Form->SetFocusedNode(Form->NodeOf(server));

        // Wrong stored password: the prompt with the stored user and an empty password;
        // cancel changes nothing and says nothing.
        bool messageShown = false;
        // Set from inside the prompt's handler, so any modal after the prompt is seen and counted
        // as a message.
        QPointer<QTimer> watch;
        QString title, shownUser, shownPassword;
        bool passwordFocused = false;
        // Records the prompt's title, user, password and focus, sets a watcher for anything that
        // follows, then cancels with Escape.
        OnModal([&](QWidget *AModal) {
            auto *login = qobject_cast<TLoginForm *>(AModal);
            title = AModal->windowTitle();
            if (login) {
                shownUser = login->edUserName->text();
                shownPassword = login->edPassword->text();
                passwordFocused = login->focusWidget() == login->edPassword;
            }
            watch = OnModal([&](QWidget *AMessage) {
                messageShown = true;
                AMessage->close();
            });
            QTest::keyClick(AModal, Qt::Key_Escape);
        });
        Form->actConnect->trigger();
        QCOMPARE(server->State(), stDisconnected);
        QCOMPARE(title, QStringLiteral("Авторизация"));
        QCOMPARE(shownUser, user);
        QCOMPARE(shownPassword, QString());
        QVERIFY(passwordFocused);
        // Gives a message that would follow the cancel time to appear before the check.
        QTest::qWait(100);
        QVERIFY(!messageShown);
        // The watcher goes before the next steps so it cannot close their dialogs.
        delete watch;
        QTRY_VERIFY_WITH_TIMEOUT(!server->InLoading(), 10000);

        // A wrong password typed into the prompt: the error, stError, the typed values kept.
        QString text;
        OnModal([&](QWidget *AModal) {
            auto *login = qobject_cast<TLoginForm *>(AModal);
            // The comma operator closes the modal and still returns void from the lambda; any
            // modal other than the prompt is closed.
            if (!login)
                return AModal->close(), void();
            login->edUserName->setText(user);
            QTest::keyClicks(login->edPassword, QStringLiteral("still-wrong"));
            AnswerMessage(QMessageBox::Ok, &text);
            // Return in the password field accepts the prompt with the typed values.
            QTest::keyClick(login->edPassword, Qt::Key_Return);
        });
        Form->actConnect->trigger();
        QCOMPARE(server->State(), stError);
        QVERIFY(text.startsWith(QStringLiteral("Ошибка при подключении к pg:\n")));
        // The typed password is kept although the connection failed.
        QCOMPARE(server->Password, QStringLiteral("still-wrong"));
        QTRY_VERIFY_WITH_TIMEOUT(!server->InLoading(), 10000);

        // The right password: connected, and kept for the next save.
        OnModal([&](QWidget *AModal) {
            auto *login = qobject_cast<TLoginForm *>(AModal);
            if (!login)
                return AModal->close(), void();
            login->edPassword->setText(password);
            login->accept();
        });
        Form->actConnect->trigger();
        QCOMPARE(server->State(), stConnected);
        QCOMPARE(server->Password, password);
        // Loading the catalogue from the server gets longer than the SQLite tests.
        QTRY_VERIFY_WITH_TIMEOUT(!server->InLoading(), 20000);
        Form->actDisconnect->trigger();
        QCOMPARE(server->State(), stDisconnected);
    }

    // The silent server accepts the connection through the backlog but never answers, so only
    // connect_timeout=2 can end the attempt; the test allows 8 seconds in all.
    void unreachableServerFailsWithinTheConnectTimeout()
    {
        NewForm();
        TSilentServer silent;
        TServer *server = Form->NewServer(
            QStringLiteral("far"),
            QStringLiteral("Provider=PostgreSQL;Data Source=%1;Initial Catalog=x;connect_timeout=2;"
                           "Integrated Security=SSPI")
                .arg(silent.Address()),
            {}, {});
        Form->SetFocusedNode(Form->NodeOf(server));
        QString text;
        AnswerMessage(QMessageBox::Ok, &text);
        QElapsedTimer timer;
        timer.start();
        Form->actConnect->trigger();
        QVERIFY2(timer.elapsed() < 8000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(server->State(), stError);
        QVERIFY(text.startsWith(QStringLiteral("Ошибка при подключении к far:\n")));
        // Longer than the prefix, so the driver's own message follows it.
        QVERIFY(text.size() > QStringLiteral("Ошибка при подключении к far:\n").size());
    }

    // Ctrl+D opens the dialog for a new connection, focused on the name. The string's User ID and
    // Password are split into Login and Password; the stored string keeps User ID but drops
    // Password. The new connection is connected at once and marks the store as changed.
    void addEditAndDeleteThroughTheDialog()
    {
        NewForm();
        OnModal([this](QWidget *AModal) {
            auto *form = qobject_cast<TConnectionForm *>(AModal);
            QVERIFY(form);
            QCOMPARE(form->windowTitle(), QStringLiteral("Новое подключение"));
            QCOMPARE(QApplication::focusWidget(), form->edName);
            QTest::keyClicks(form->edName, QStringLiteral("mine"));
            form->edConnectionString->setText(SqliteString() +
                                              QStringLiteral(";User ID=u;Password=p;"));
            QTest::mouseClick(form->btnOK, Qt::LeftButton);
        });
        QTest::keyClick(Form.get(), Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(Form->ServerModel()->ConnectionCount(), 1);
        TServer *server = Form->ServerModel()->Connection(0)->Server();
        QCOMPARE(server->Name(), QStringLiteral("mine"));
        QCOMPARE(server->ConnectionString, SqliteString() + QStringLiteral(";User ID=u;"));
        QCOMPARE(server->Login, QStringLiteral("u"));
        QCOMPARE(server->Password, QStringLiteral("p"));
        QCOMPARE(server->State(), stConnected); // connected at once
        QVERIFY(Form->mnSaveServers->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!server->InLoading(), 10000);
        Form->mnSaveServersClick();
        // Saving clears the changed mark until the next change.
        QVERIFY(!Form->mnSaveServers->isEnabled());
        Form->actDisconnect->trigger();

        // Unchanged string: the password stays although it is not shown.
        OnModal([](QWidget *AModal) {
            auto *form = qobject_cast<TConnectionForm *>(AModal);
            QCOMPARE(form->windowTitle(), QStringLiteral("Изменить подключение"));
            QVERIFY(!form->edConnectionString->text().contains(QStringLiteral("Password")));
            form->edName->setText(QStringLiteral("renamed"));
            form->accept();
        });
        // After a dialog the main window is active again before its keys work.
        Form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form.get()));
        // F2 opens the dialog to change the focused connection.
        QTest::keyClick(Form.get(), Qt::Key_F2);
        QCOMPARE(server->Name(), QStringLiteral("renamed"));
        QCOMPARE(server->Password, QStringLiteral("p"));
        QVERIFY(Form->StatusText(1).startsWith(QStringLiteral("renamed:")));
        // A changed string takes login and password from itself alone.
        OnModal([this](QWidget *AModal) {
            qobject_cast<TConnectionForm *>(AModal)->edConnectionString->setText(SqliteString());
            qobject_cast<TConnectionForm *>(AModal)->accept();
        });
        Form->actEditConnection->trigger();
        QCOMPARE(server->Login, QString());
        QCOMPARE(server->Password, QString());

        // Delete: No keeps it, Yes removes it from the tree and the store at once.
        const QString key = QStringLiteral("\\Software\\Kestrova\\Connections\\") +
                            platform::GuidToString(server->ServerID);
        QVERIFY(platform::TStore().KeyExists(key));
        QString question;
        AnswerMessage(QMessageBox::No, &question);
        Form->actDeleteConnection->trigger();
        QCOMPARE(question, QStringLiteral("Удалить подключение renamed?"));
        QCOMPARE(Form->ServerModel()->ConnectionCount(), 1);
        AnswerMessage(QMessageBox::Yes);
        Form->actDeleteConnection->trigger();
        QCOMPARE(Form->ServerModel()->ConnectionCount(), 0);
        QVERIFY(!platform::TStore().KeyExists(key));
        QVERIFY(!Form->actConnect->isEnabled());
    }

    // Building a string into a dialog with no name fills the name with the file path. A cancel
    // from the builder keeps the string, and a name the user typed is never replaced.
    void builderFillsTheNameAndKeepsATypedOne()
    {
        NewForm();
        TConnectionForm *form = Form->ConnectionForm();
        form->SetFields({}, {});
        const QString file = Dir.filePath(QStringLiteral("created.db"));
        OnModal([file](QWidget *AModal) {
            auto *builder = qobject_cast<TConnectionBuilder *>(AModal);
            QVERIFY(builder);
            // The first provider item, which the expected string shows to be SQLite.
            builder->lbProviders->setCurrentItem(builder->lbProviders->topLevelItem(0));
            builder->rbCreateNew->setChecked(true);
            builder->edFile->setText(file);
            QTest::mouseClick(builder->btnOK, Qt::LeftButton);
        });
        form->btnConnectionStringClick();
        QVERIFY(QFile::exists(file));
        QCOMPARE(form->ConnectionText(), QStringLiteral("Provider=SQLite;Data Source=") + file);
        QCOMPARE(form->NameText(), file);
        // Cancel keeps the text; a typed name is never replaced.
        form->edName->setText(QStringLiteral("typed"));
        OnModal([](QWidget *AModal) { qobject_cast<QDialog *>(AModal)->reject(); });
        form->btnConnectionStringClick();
        QCOMPARE(form->ConnectionText(), QStringLiteral("Provider=SQLite;Data Source=") + file);
        QCOMPARE(form->NameText(), QStringLiteral("typed"));
    }

    void builderFieldsRoundTripAndRefuseBadFiles()
    {
        const QString seed =
            QStringLiteral("Provider=PostgreSQL;Data Source=db.example:5433;Initial Catalog=sales;"
                           "User ID=anna;Password=a;sslmode=require;connect_timeout=3");
        // Items the fields do not show (connect_timeout) are kept; a password the item
        // syntax would misread goes in quotes.
        TConnectionBuilder pg(nullptr, seed);
        QCOMPARE(pg.edHost->text(), QStringLiteral("db.example"));
        QCOMPARE(pg.sbPort->value(), 5433);
        QCOMPARE(pg.edDatabase->text(), QStringLiteral("sales"));
        QCOMPARE(pg.edPgUser->text(), QStringLiteral("anna"));
        pg.edPgPassword->setText(QStringLiteral("x;\"y"));
        QCOMPARE(pg.BuildString(),
                 QStringLiteral("Provider=PostgreSQL;Data Source=db.example:5433;"
                                "Initial Catalog=sales;User ID=anna;Password=\"x;\"\"y\";"
                                "sslmode=require;connect_timeout=3"));
        // Another kind of provider does not inherit the items meant for this one.
        pg.lbProviders->setCurrentItem(pg.lbProviders->topLevelItem(0));
        QVERIFY(!pg.BuildString().contains(QStringLiteral("connect_timeout")));
        pg.reject();
        // A rejected builder gives back the string it was seeded with, whatever its fields now
        // show.
        QCOMPARE(pg.ConnectionString(), seed);
        // An unterminated quote cannot be parsed, and the builder says so in its result label
        // instead of filling the fields.
        TConnectionBuilder broken(nullptr, QStringLiteral("Provider=PostgreSQL;Password=\"open"));
        QVERIFY(broken.lbTestResult->text().startsWith(
            QStringLiteral("Строку подключения не удалось разобрать")));

        const QString existing = DemoFile;
        TConnectionBuilder sqlite(nullptr,
                                  QStringLiteral("Provider=SQLite;Data Source=") + existing);
        QCOMPARE(sqlite.edFile->text(), existing);
        sqlite.rbCreateNew->setChecked(true);
        // Create-new on a file that exists is refused, and open-existing on a file that is missing
        // is refused without creating it.
        sqlite.accept(); // refuses to overwrite an existing file
        QVERIFY(sqlite.result() != QDialog::Accepted);
        QVERIFY(sqlite.lbTestResult->text().contains(QStringLiteral("уже существует")));
        sqlite.rbOpenExisting->setChecked(true);
        sqlite.edFile->setText(Dir.filePath(QStringLiteral("missing.db")));
        sqlite.accept();
        QVERIFY(sqlite.result() != QDialog::Accepted);
        QVERIFY(!QFile::exists(Dir.filePath(QStringLiteral("missing.db"))));
    }

    // The connection test runs off the window thread and reports through TestFinished with a
    // success flag and a message.
    void builderTestRunsOffTheWindowThread()
    {
        TConnectionBuilder builder(nullptr,
                                   QStringLiteral("Provider=SQLite;Data Source=") + DemoFile);
        QSignalSpy spy(&builder, &TConnectionBuilder::TestFinished);
        builder.btnTestClick();
        // The SQLite test can finish before wait starts listening, so a signal already counted
        // also passes.
        QVERIFY(spy.wait(10000) || spy.count() == 1);
        QCOMPARE(spy.at(0).at(0).toBool(), true);

        // A server that does not answer: the window keeps working while the test waits.
        TSilentServer silent;
        TConnectionBuilder far(nullptr, QStringLiteral("Provider=PostgreSQL;Data Source=%1;"
                                                       "Initial Catalog=x;connect_timeout=2")
                                            .arg(silent.Address()));
        QSignalSpy farSpy(&far, &TConnectionBuilder::TestFinished);
        QElapsedTimer timer;
        timer.start();
        far.btnTestClick();
        // The click returns at once while the silent server keeps the test waiting; the button
        // stays off while Testing is true.
        QVERIFY(timer.elapsed() < 500);
        QVERIFY(far.Testing());
        QVERIFY(!far.btnTest->isEnabled());
        // connect_timeout=2 ends the attempt well inside the 15 seconds, with failure.
        QVERIFY(farSpy.wait(15000));
        QCOMPARE(farSpy.at(0).at(0).toBool(), false);
        QVERIFY(far.lbTestResult->text().startsWith(QStringLiteral("Не удалось подключиться: ")));

        // The real server, with what the fields hold.
        if (PgEnv("KESTROVA_TEST_PGHOST").isEmpty())
            return;
        TConnectionBuilder pg(nullptr, QStringLiteral("Provider=PostgreSQL"));
        pg.edHost->setText(PgEnv("KESTROVA_TEST_PGHOST"));
        pg.sbPort->setValue(PgEnv("KESTROVA_TEST_PGPORT").toInt());
        pg.edDatabase->setText(PgEnv("KESTROVA_TEST_PGDATABASE"));
        pg.edPgUser->setText(PgEnv("KESTROVA_TEST_PGUSER"));
        pg.edPgPassword->setText(PgEnv("KESTROVA_TEST_PGPASSWORD"));
        QSignalSpy pgSpy(&pg, &TConnectionBuilder::TestFinished);
        pg.btnTestClick();
        QVERIFY(pgSpy.wait(15000));
        // On failure, the second signal argument, the message, is printed.
        QVERIFY2(pgSpy.at(0).at(0).toBool(), qPrintable(pgSpy.at(0).at(1).toString()));
        pg.edPgPassword->setText(QStringLiteral("wrong"));
        pg.btnTestClick();
        QVERIFY(pgSpy.wait(15000));
        QCOMPARE(pgSpy.at(1).at(0).toBool(), false);
    }

    // A connection is renamed in place with its editor, and an empty name keeps the old one. An
    // editor node takes a name too, until it has a file, when it shows the file name and is no
    // longer editable.
    void renameInPlaceFollowsTheRules()
    {
        NewForm();
        TServer *server = AddSqlite(QStringLiteral("old"));
        TServerModel *model = Form->ServerModel();
        const QModelIndex index = model->IndexOf(Form->NodeOf(server));
        QVERIFY(model->flags(index) & Qt::ItemIsEditable);
        Form->SetFocusedNode(Form->NodeOf(server));
        Form->ServerVT()->edit(index);
        auto *editor = Form->ServerVT()->findChild<QLineEdit *>();
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("new name"));
        QTest::keyClick(editor, Qt::Key_Return);
        // Polled, since the delegate commits the text after Return.
        QTRY_COMPARE(server->Name(), QStringLiteral("new name"));
        QVERIFY(Form->StatusText(1).startsWith(QStringLiteral("new name:")));
        // The rename does not enable the save menu.
        QVERIFY(!Form->mnSaveServers->isEnabled());
        model->setData(index, QString(), Qt::EditRole); // empty keeps the old name
        QCOMPARE(server->Name(), QStringLiteral("new name"));

        TEditForm *edit = Form->NewEditor(server, {}, {});
        const QModelIndex editorIndex = model->IndexOf(Form->NodeOf(edit));
        QVERIFY(model->flags(editorIndex) & Qt::ItemIsEditable);
        model->setData(editorIndex, QStringLiteral("report"), Qt::EditRole);
        QCOMPARE(edit->NodeName, QStringLiteral("report"));
        QCOMPARE(Form->NodeText(Form->NodeOf(edit)), QStringLiteral("report"));
        edit->FileName = Dir.filePath(QStringLiteral("q.sql"));
        QVERIFY(!(model->flags(editorIndex) & Qt::ItemIsEditable));
        QCOMPARE(Form->NodeText(Form->NodeOf(edit)), QStringLiteral("q.sql"));
        edit->FileName.clear();
    }

    // Only connection nodes are dragged, and only between connections at the top level. Each drop
    // is traced on the names joined in tree order, starting from "abc".
    void dragAndDropMovesConnectionsOnly()
    {
        NewForm();
        TServer *a = AddSqlite(QStringLiteral("a"));
        TServer *b = AddSqlite(QStringLiteral("b"));
        TServer *c = AddSqlite(QStringLiteral("c"));
        Form->NewEditor(b, {}, {});
        TServerModel *model = Form->ServerModel();
        auto names = [model] {
            QStringList result;
            for (int i = 0; i < model->ConnectionCount(); ++i)
                result << model->Connection(i)->Server()->Name();
            return result.join(QString());
        };
        auto drag = [this, model](TServer *AServer) {
            return std::unique_ptr<QMimeData>(model->mimeData({model->IndexOf(Form->NodeOf(AServer))}));
        };
        // onto a connection: before it
        auto data = drag(c);
        // Dropping onto a as parent with no row puts c before a: "abc" becomes "cab".
        QVERIFY(model->canDropMimeData(data.get(), Qt::MoveAction, -1, 0, model->IndexOf(Form->NodeOf(a))));
        model->dropMimeData(data.get(), Qt::MoveAction, -1, 0, model->IndexOf(Form->NodeOf(a)));
        QCOMPARE(names(), QStringLiteral("cab"));
        // onto the empty space below the last connection (the view hands no row): no
        // connection node there, refused
        data = drag(c);
        QVERIFY(!model->canDropMimeData(data.get(), Qt::MoveAction, -1, -1, {}));
        QVERIFY(!model->dropMimeData(data.get(), Qt::MoveAction, -1, -1, {}));
        QCOMPARE(names(), QStringLiteral("cab"));
        // onto the lower edge of the last connection (the row after it): to the end,
        // with its windows
        data = drag(b);
        // Row 3 is after the last connection, and b is already last in "cab", so nothing moves.
        QVERIFY(!model->canDropMimeData(data.get(), Qt::MoveAction, 3, 0, {})); // already there
        data = drag(c);
        // c to the end turns "cab" into "abc"; then b to row 0 gives "bac", and b's editor node
        // moves along with it.
        model->dropMimeData(data.get(), Qt::MoveAction, 3, 0, {});
        QCOMPARE(names(), QStringLiteral("abc"));
        data = drag(b);
        model->dropMimeData(data.get(), Qt::MoveAction, 0, 0, {});
        QCOMPARE(names(), QStringLiteral("bac"));
        QCOMPARE(Form->NodeOf(b)->ChildCount(), 1);
        QCOMPARE(Form->NodeOf(b)->Child(0)->Parent(), Form->NodeOf(b));
        // onto a window node, between window nodes, a window node itself, itself: refused
        data = drag(a);
        QVERIFY(!model->canDropMimeData(data.get(), Qt::MoveAction, -1, 0,
                                        model->IndexOf(Form->NodeOf(b)->Child(0))));
        QVERIFY(!model->canDropMimeData(data.get(), Qt::MoveAction, 0, 0, model->IndexOf(Form->NodeOf(b))));
        QVERIFY(
            !model->canDropMimeData(data.get(), Qt::MoveAction, -1, 0, model->IndexOf(Form->NodeOf(a))));
        // A window node gives no drag data at all.
        QVERIFY(!model->mimeData({model->IndexOf(Form->NodeOf(b)->Child(0))}));
        // a drag from another tree
        TServerModel other;
        // Data from this model is refused by another model.
        QVERIFY(!other.canDropMimeData(data.get(), Qt::MoveAction, 0, 0, {}));
        QVERIFY(!Form->mnSaveServers->isEnabled());
        // the next save numbers them in tree order
        Form->SaveServers();
        QCOMPARE(b->Order, 0);
        QCOMPARE(a->Order, 1);
        QCOMPARE(c->Order, 2);
    }

    // Sizes laid out for Tahoma grow with the font actually drawn: the user panel of
    // the status bar and the tree's rows.
    void textsGetTheRoomTheirFontNeeds()
    {
        // The long user and domain are set only while the window is built, so other tests do not
        // see them.
        qputenv("USERNAME", "a.very.long.user.name.from.the.directory");
        qputenv("USERDNSDOMAIN", "headquarters.example-corporation.org");
        NewForm();
        qunsetenv("USERNAME");
        qunsetenv("USERDNSDOMAIN");
        auto *user = Form->findChild<QLabel *>(QStringLiteral("StatusUser"));
        QVERIFY(user->font().bold());
        // The user label is at least 2 pixels wider than its text drawn in its own bold font.
        QVERIFY(user->width() >= QFontMetrics(user->font()).horizontalAdvance(user->text()) + 2);

        TServer *server = AddSqlite(QStringLiteral("q_1"));
        QTreeView *tree = Form->ServerVT();
        const QModelIndex index = Form->ServerModel()->IndexOf(Form->NodeOf(server));
        // At the default font a row is 22 pixels high; with a 30-pixel font it must grow beyond
        // the font's height plus 4.
        QCOMPARE(tree->visualRect(index).height(), 22);
        QFont large = tree->font();
        large.setPixelSize(30);
        tree->setFont(large);
        tree->doItemsLayout();
        QVERIFY(tree->visualRect(index).height() > QFontMetrics(large).height() + 4);
    }

    // Closing a window that is not focused leaves the focus alone; closing the focused one moves
    // it to a window that remains, and closing the last moves it to the connection.
    void closingWindowsMovesTheFocus()
    {
        NewForm();
        TServer *server = AddSqlite(QStringLiteral("s"));
        server->Open(); // the metadata window opens only for a connected one
        TEditForm *first = Form->NewEditor(server, {}, {});
        TEditForm *second = Form->NewEditor(server, {}, {});
        Form->SetFocusedNode(Form->NodeOf(server));
        Form->actSchema->trigger();
        // The metadata node comes first among the connection's children and takes the focus.
        QCOMPARE(Form->NodeOf(server)->Child(0)->Kind(), nkSchema);
        QCOMPARE(Form->FocusedNode(), Form->NodeOf(server)->Child(0));
        Form->actSchema->trigger(); // a second time: the same window, no new node
        // One metadata node and two editors.
        QCOMPARE(Form->NodeOf(server)->ChildCount(), 3);
        server->Close();

        // Closing a window that is not focused leaves the focus where it is.
        Form->SetFocusedNode(Form->NodeOf(first));
        second->actExit->trigger();
        QTRY_COMPARE(Form->NodeOf(server)->ChildCount(), 2);
        QCOMPARE(Form->FocusedNode(), Form->NodeOf(first));
        // The focused editor goes: the metadata node is the only one left.
        first->actExit->trigger();
        QTRY_COMPARE(Form->NodeOf(server)->ChildCount(), 1);
        QCOMPARE(Form->FocusedNode()->Kind(), nkSchema);
        // Closes the focused metadata window, the last one left.
        Form->mnCloseEditor->trigger();
        QTRY_COMPARE(Form->NodeOf(server)->ChildCount(), 0);
        QCOMPARE(Form->FocusedNode(), Form->NodeOf(server));
        QVERIFY(Form->actDeleteConnection->isEnabled());
    }

    // Vertical tiling restores a minimized window and places both windows side by side at full
    // height; horizontal tiling stacks them at full width. After the maximize action neither
    // window is left maximized or minimized, and closing all removes every window and node.
    void windowArrangement()
    {
        NewForm();
        TServer *server = AddSqlite(QStringLiteral("s"));
        Form->NewEditor(server, {}, {});
        Form->NewEditor(server, {}, {});
        const QList<QMdiSubWindow *> windows = Form->MdiArea()->subWindowList();
        QCOMPARE(windows.size(), 2);
        const QRect area = Form->MdiArea()->viewport()->rect();
        windows[0]->showMinimized();
        Form->actWindowTileVertical->trigger();
        QVERIFY(!windows[0]->isMinimized());
        QCOMPARE(windows[0]->height(), area.height());
        QCOMPARE(windows[1]->height(), area.height());
        QVERIFY(windows[0]->geometry().right() < windows[1]->geometry().left() ||
                windows[1]->geometry().right() < windows[0]->geometry().left());
        Form->actWindowTileHorizontal->trigger();
        QCOMPARE(windows[0]->width(), area.width());
        QVERIFY(windows[0]->geometry().bottom() < windows[1]->geometry().top() ||
                windows[1]->geometry().bottom() < windows[0]->geometry().top());
        windows[0]->showMaximized();
        windows[1]->showMinimized();
        Form->actMaximizeAll->trigger();
        QVERIFY(!windows[0]->isMaximized());
        QVERIFY(!windows[1]->isMinimized());
        Form->actCloseAll->trigger();
        QTRY_COMPARE(Form->MdiArea()->subWindowList().size(), 0);
        QTRY_COMPARE(Form->NodeOf(server)->ChildCount(), 0);
        QVERIFY(!Form->actCloseAll->isEnabled());
    }

    // OK applies the scheme and template group to the connection and marks the store as changed;
    // Escape afterwards discards a new pick.
    void tuneDialogChangesTheLookOnlyOnOk()
    {
        NewForm();
        TServer *server = AddSqlite(QStringLiteral("s"));
        Form->SetFocusedNode(Form->NodeOf(server));
        QString highlighter, color, background, previewBackground, preview, group;
        OnModal([&](QWidget *AModal) {
            auto *form = qobject_cast<TColorsForm *>(AModal);
            if (!form)
                return AModal->close(), void();
            // The first values the dialog shows: the standard SQL highlighter and the default
            // colours, with the panel's tooltip giving the preview's background.
            highlighter = form->lbHighlighter->currentItem()->text();
            color = form->lbColor->currentItem()->text();
            background = form->PanelBackground->toolTip();
            previewBackground = form->Editor->BackgroundColor().name();
            preview = form->Editor->Text();
            // Own colours go when another scheme is picked.
            form->EditorSettings.BackgroundColor = 0x0000ff;
            form->SetColors();
            form->lbColor->setCurrentRow(2);
            form->lbColorClick();
            // The group field keeps only some characters: "a:b\c*" becomes "abc".
            QTest::keyClicks(form->edTemplGroup, QStringLiteral("a:b\\c*"));
            group = form->edTemplGroup->text();
            QTest::mouseClick(form->btnOK, Qt::LeftButton);
        });
        Form->actTuneConnection->trigger();
        QCOMPARE(highlighter, QStringLiteral("SQL - Standard"));
        QCOMPARE(color, QStringLiteral("Default"));
        QCOMPARE(background, previewBackground);
        QVERIFY(!preview.isEmpty());
        QVERIFY(!preview.contains(QStringLiteral("$$$")));
        QCOMPARE(group, QStringLiteral("abc"));
        QCOMPARE(server->EditorSettings.ColorScheme, QStringLiteral("COLOR_BLUE"));
        QCOMPARE(server->EditorSettings.BackgroundColor, -1);
        QCOMPARE(server->TemplGroup, QStringLiteral("abc"));
        QVERIFY(Form->mnSaveServers->isEnabled());
        QCOMPARE(Form->FocusedNode(), Form->NodeOf(server));

        Form->SaveServers();
        OnModal([](QWidget *AModal) {
            auto *form = qobject_cast<TColorsForm *>(AModal);
            if (form)
                form->lbColor->setCurrentRow(3), form->lbColorClick();
            QTest::keyClick(AModal, Qt::Key_Escape);
        });
        Form->actTuneConnection->trigger();
        QCOMPARE(server->EditorSettings.ColorScheme, QStringLiteral("COLOR_BLUE"));
        QVERIFY(!Form->mnSaveServers->isEnabled());
    }

    // OK with nothing changed keeps every setting, Cancel discards the changes made, and accepting
    // applies them; the settings and the tree width survive into the next window.
    void settingsDialogConfirmAndCancel()
    {
        NewForm();
        const TSettings before = Form->Settings;
        OnModal([](QWidget *AModal) {
            auto *form = qobject_cast<TSettingsForm *>(AModal);
            QVERIFY(form);
            QCOMPARE(form->edFont->text(), QStringLiteral("Courier New, 10 pts"));
            QCOMPARE(form->edDataFont->text(), QStringLiteral("MS Sans Serif, 8 pts"));
            QVERIFY(form->chCodeFolding->isChecked());
            QTest::mouseClick(form->btnOK, Qt::LeftButton);
        });
        Form->actSettings->trigger();
        QCOMPARE(Form->Settings.FontName, before.FontName);
        QCOMPARE(Form->Settings.FontSize, before.FontSize);
        QCOMPARE(Form->Settings.FontDataName, before.FontDataName);
        QCOMPARE(Form->Settings.FontDataSize, before.FontDataSize);
        QCOMPARE(Form->Settings.FontDataBold, before.FontDataBold);
        QCOMPARE(Form->Settings.FontDataColor, before.FontDataColor);

        OnModal([](QWidget *AModal) {
            auto *form = qobject_cast<TSettingsForm *>(AModal);
            form->chCodeFolding->setChecked(false);
            form->EditorFont = QFont(QStringLiteral("DejaVu Sans Mono"), 12);
            QTest::mouseClick(form->btnCancel, Qt::LeftButton);
        });
        Form->actSettings->trigger();
        QVERIFY(Form->Settings.CodeFolding);
        QCOMPARE(Form->Settings.FontSize, 10);

        OnModal([](QWidget *AModal) {
            auto *form = qobject_cast<TSettingsForm *>(AModal);
            form->chCodeFolding->setChecked(false);
            // Stored with red in the lowest byte: red 0x11, green 0x22, blue 0x33 give 0x332211.
            form->DataColor = QColor(0x11, 0x22, 0x33);
            form->accept();
        });
        Form->actSettings->trigger();
        QVERIFY(!Form->Settings.CodeFolding);
        QCOMPARE(Form->Settings.FontDataColor, 0x332211);
        // written when the window goes, read at the next start
        Form->SetTreeWidth(260);
        NewForm();
        QVERIFY(!Form->Settings.CodeFolding);
        QCOMPARE(Form->Settings.FontDataColor, 0x332211);
        QCOMPARE(Form->TreeWidth(), 260);
    }

    // A face that is not installed is shown as the one drawn in its place; confirmed
    // untouched, the stored font stays exactly as it was.
    void fontDialogsKeepAnUntouchedFontAndTakeAChosenOne()
    {
        NewForm();
        QFont dataShown;
        QStringList editorFaces;
        int editorSize = 0;
        OnModal([&](QWidget *AModal) {
            auto *form = qobject_cast<TSettingsForm *>(AModal);
            QVERIFY(form);
            OnModal([&](QWidget *ADialog) {
                auto *dialog = qobject_cast<QFontDialog *>(ADialog);
                QVERIFY(dialog);
                dataShown = dialog->currentFont();
                dialog->accept();
            });
            form->btnDataFont->click();
            OnModal([&](QWidget *ADialog) {
                auto *dialog = qobject_cast<TFixedFontDialog *>(ADialog);
                if (!dialog) {
                    // Rejected before failing, so the dialog does not stay open and block the
                    // test.
                    static_cast<QDialog *>(ADialog)->reject();
                    QFAIL("the editor font dialog offers more than a fixed-pitch face and size");
                }
                for (int i = 0; i < dialog->cbFamily->count(); ++i)
                    editorFaces << dialog->cbFamily->itemText(i);
                editorSize = dialog->edSize->value();
                dialog->accept();
            });
            form->btnFont->click();
            QCOMPARE(form->edDataFont->text(), QStringLiteral("MS Sans Serif, 8 pts"));
            QCOMPARE(form->edFont->text(), QStringLiteral("Courier New, 10 pts"));
            form->accept();
        });
        Form->actSettings->trigger();
        // The dialog shows the face actually used for the stored name, and accepting it untouched
        // leaves the stored name, size and boldness unchanged.
        QCOMPARE(dataShown.family(), QFontInfo(QFont(QStringLiteral("MS Sans Serif"))).family());
        QVERIFY(dataShown.bold());
        QCOMPARE(dataShown.pointSize(), 8);
        // The editor's font dialog lists a monospaced face but not its proportional sibling.
        QVERIFY(editorFaces.contains(QStringLiteral("DejaVu Sans Mono")));
        QVERIFY(!editorFaces.contains(QStringLiteral("DejaVu Sans")));
        QCOMPARE(editorSize, 10);
        QCOMPARE(Form->Settings.FontDataName, QStringLiteral("MS Sans Serif"));
        QCOMPARE(Form->Settings.FontDataSize, 8);
        QVERIFY(Form->Settings.FontDataBold);
        QCOMPARE(Form->Settings.FontName, QStringLiteral("Courier New"));
        QCOMPARE(Form->Settings.FontSize, 10);

        OnModal([&](QWidget *AModal) {
            auto *form = qobject_cast<TSettingsForm *>(AModal);
            OnModal([](QWidget *ADialog) {
                auto *dialog = qobject_cast<QFontDialog *>(ADialog);
                dialog->setCurrentFont(QFont(QStringLiteral("DejaVu Serif"), 11));
                dialog->accept();
            });
            form->btnDataFont->click();
            OnModal([](QWidget *ADialog) {
                auto *dialog = qobject_cast<TFixedFontDialog *>(ADialog);
                dialog->cbFamily->setCurrentFont(QFont(QStringLiteral("DejaVu Sans Mono")));
                dialog->edSize->setValue(12);
                dialog->accept();
            });
            form->btnFont->click();
            form->accept();
        });
        Form->actSettings->trigger();
        QCOMPARE(Form->Settings.FontDataName, QStringLiteral("DejaVu Serif"));
        QCOMPARE(Form->Settings.FontDataSize, 11);
        QVERIFY(!Form->Settings.FontDataBold);
        QCOMPARE(Form->Settings.FontName, QStringLiteral("DejaVu Sans Mono"));
        QCOMPARE(Form->Settings.FontSize, 12);
    }

    // A batch that runs until it is stopped.
    static TEditForm *RunEndless(TMainForm *AForm, TServer *AServer)
    {
        TEditForm *editor = AForm->NewEditor(AServer, {}, {});
        editor->Results->RunQuery(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                                                 "SELECT x + 1 FROM c) SELECT count(*) FROM c"));
        return editor;
    }

    // Disconnecting a connection with no batch of its own returns at once, and another
    // connection's batch keeps running. Disconnecting the connection whose batch runs stops that
    // batch and waits for it, within about five seconds.
    void disconnectStopsOnlyItsOwnBatches()
    {
        NewForm();
        TServer *a = AddSqlite(QStringLiteral("a"));
        TServer *b = AddSqlite(QStringLiteral("b"));
        for (TServer *server : {a, b}) {
            Form->SetFocusedNode(Form->NodeOf(server));
            Form->actConnectExecute();
            QCOMPARE(server->State(), stConnected);
            QTRY_VERIFY_WITH_TIMEOUT(!server->InLoading(), 10000);
        }
        TEditForm *other = RunEndless(Form.get(), b);
        // Polled until the batch has really started.
        QTRY_VERIFY(other->Process());
        QVERIFY(Form->IsActiveQuery(b));
        QVERIFY(!Form->IsActiveQuery(a));

        // Only another connection's batch runs: no stop request and no wait.
        Form->SetFocusedNode(Form->NodeOf(a));
        QElapsedTimer timer;
        timer.start();
        Form->actDisconnect->trigger();
        QVERIFY2(timer.elapsed() < 900, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(a->State(), stDisconnected);
        QVERIFY(other->Process());

        // Its own batch is asked to stop and waited for, with the window working.
        Form->SetFocusedNode(Form->NodeOf(b));
        timer.restart();
        Form->actDisconnect->trigger();
        QVERIFY2(timer.elapsed() < 5500, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(b->State(), stDisconnected);
        QTRY_VERIFY(!other->Process());
        QVERIFY(!Form->IsActiveQuery(nullptr));
        QVERIFY(Form->actConnect->isEnabled());
    }

    // Closing all of a connection's windows leaves an editor whose batch is running, and only that
    // one.
    void closeAllWindowsLeavesARunningEditor()
    {
        NewForm();
        TServer *server = AddSqlite(QStringLiteral("s"));
        Form->SetFocusedNode(Form->NodeOf(server));
        Form->actConnectExecute();
        QTRY_VERIFY_WITH_TIMEOUT(!server->InLoading(), 10000);
        Form->NewEditor(server, {}, {});
        TEditForm *running = RunEndless(Form.get(), server);
        QTRY_VERIFY(running->Process());
        Form->SetFocusedNode(Form->NodeOf(server));
        Form->actSchema->trigger();
        QCOMPARE(Form->NodeOf(server)->ChildCount(), 3);
        Form->SetFocusedNode(Form->NodeOf(server));
        QVERIFY(Form->mnCloseAllWnd->isEnabled());
        Form->mnCloseAllWnd->trigger();
        // The metadata window and the idle editor go; the running editor stays.
        QTRY_COMPARE(Form->NodeOf(server)->ChildCount(), 1);
        QCOMPARE(Form->NodeOf(server)->Child(0)->Window(), running);
        QTest::qWait(200);
        // Stopped by hand so the test does not end with a batch running.
        running->Results->Stop();
        QTRY_VERIFY_WITH_TIMEOUT(!running->Process(), 5000);
    }

    // Exit first stops the running batch, then asks, and No keeps the window open with no batch
    // running.
    void exitStopsARunningBatchThenAsks()
    {
        NewForm();
        TServer *server = AddSqlite(QStringLiteral("s"));
        Form->SetFocusedNode(Form->NodeOf(server));
        Form->actConnectExecute();
        TEditForm *editor = RunEndless(Form.get(), server);
        QTRY_VERIFY(editor->Process());
        QTest::qWait(300); // the statement is under way, as when a user decides to quit
        QString question;
        AnswerMessage(QMessageBox::No, &question);
        Form->actExit->trigger();
        QCOMPARE(question, QStringLiteral("Закрыть программу?"));
        QVERIFY(Form->isVisible());
        QVERIFY(!editor->Process()); // stopped, and not started again
        QVERIFY(!Form->IsActiveQuery(nullptr));
    }

    // Exit and the window's close box ask the same question; No keeps the window. After Yes,
    // dropping the window saves the store, so the next window finds the kept connection.
    void exitAsksAndNoKeepsEverything()
    {
        NewForm();
        AddSqlite(QStringLiteral("kept"));
        QString question;
        AnswerMessage(QMessageBox::No, &question);
        Form->actExit->trigger();
        QCOMPARE(question, QStringLiteral("Закрыть программу?"));
        QVERIFY(Form->isVisible());
        // The close box takes the same way.
        question.clear();
        AnswerMessage(QMessageBox::No, &question);
        // close returns false because the close was refused; the question is polled, since it may
        // come after close returns.
        QVERIFY(!Form->close());
        QTRY_COMPARE(question, QStringLiteral("Закрыть программу?"));
        QVERIFY(Form->isVisible());
        AnswerMessage(QMessageBox::Yes);
        Form->actExit->trigger();
        QVERIFY(!Form->isVisible());
        Form.reset(); // saves
        NewForm();
        QCOMPARE(Form->ServerModel()->ConnectionCount(), 1);
        QCOMPARE(Form->ServerModel()->Connection(0)->Server()->Name(), QStringLiteral("kept"));
    }

    // Ctrl+N pressed in an editor's text opens a new window and puts nothing into the text.
    void mainWindowKeysWorkWhileTypingInAnEditor()
    {
        NewForm();
        TServer *server = AddSqlite(QStringLiteral("keys"));
        TEditForm *edit = Form->NewEditor(server, {}, {});
        QWidget *text = edit->Editor->TextWidget();
        QTRY_VERIFY(text->hasFocus());
        const int before = Form->MdiArea()->subWindowList().size();
        QTest::keyClick(text, Qt::Key_N, Qt::ControlModifier);
        QTRY_COMPARE(Form->MdiArea()->subWindowList().size(), before + 1);
        QVERIFY(edit->Editor->Text().isEmpty()); // the key typed nothing
    }
};

// Creates the application and runs every private slot of the test class.
QTEST_MAIN(TMainFormTest)
#include "main_form_uitest.moc"
