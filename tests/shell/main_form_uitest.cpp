// The main window through its actions and keys: the connection tree, connecting, the
// windows and the exit, on real SQLite files, the real store file and, when one is
// announced, the real PostgreSQL server.
#include "main_form_fixture.h"

class TMainFormTest : public TMainFormFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { Prepare(); }
    void init() { ForgetStore(); }
    // Closing without the exit path: windows first, then the store is written.
    void cleanup() { Form.reset(); }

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
        QCOMPARE(Form->StatusText(1), QStringLiteral("c:"));
    }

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
        server->MarkFailed();
        expect("error", row(true, false, true, false, false, false));
        server->Open();
        expect("connected", row(false, true, false, true, false, false));
        {
            // Another program's lock on the file holds the catalogue load up.
            sqlite3 *other = nullptr;
            sqlite3_open(DemoFile.toUtf8().constData(), &other);
            QCOMPARE(sqlite3_exec(other, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);
            server->LoadData();
            expect("loading", row(false, true, false, false, false, false));
            sqlite3_exec(other, "rollback", nullptr, nullptr, nullptr);
            sqlite3_close(other);
            QTRY_VERIFY_WITH_TIMEOUT(!server->InLoading(), 10000);
        }
        server->Close();
        TEditForm *editor = Form->NewEditor(server, {}, {});
        QVERIFY(editor);
        QCOMPARE(Form->FocusedNode()->Kind(), nkEditor);
        expect("editor, disconnected", row(false, false, true, false, true, false));
        server->Open();
        expect("editor, connected", row(false, true, false, true, true, false));
        Form->SetFocusedNode(Form->NodeOf(server));
        expect("connection with a window", row(false, true, false, true, false, true));
        Form->SetFocusedNode(nullptr);
        expect("none", row(false, false, false, false, false, false, false));
        server->Close();
    }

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
        QVERIFY(Form->StatusText(1).startsWith(QStringLiteral("demo: Provider=\"SQLite\"")));
        // The catalogue loads in the background and its event ends the loading state.
        QTRY_VERIFY_WITH_TIMEOUT(!server->InLoading(), 10000);
        QVERIFY(Form->actSchema->isEnabled());

        // Enter on a connected connection opens one more editor, numbered after the first.
        Form->SetFocusedNode(Form->NodeOf(server));
        QTest::keyClick(Form->ServerVT(), Qt::Key_Return);
        QCOMPARE(Form->NodeOf(server)->ChildCount(), 2);
        QCOMPARE(qobject_cast<TEditForm *>(Form->NodeOf(server)->Child(1)->Window())->Number(), 2);

        Form->actDisconnect->trigger();
        QCOMPARE(server->State(), stDisconnected);
        QVERIFY(!server->Connection->Connected());
        QCOMPARE(Form->NodeOf(server)->ChildCount(), 2); // windows stay open
        QVERIFY(!Form->actDisconnect->isEnabled());
    }

    void rightClickSelectsAndDoubleClickRuns()
    {
        NewForm();
        AddSqlite(QStringLiteral("first"));
        TServer *second = AddSqlite(QStringLiteral("second"));
        Form->SetFocusedNode(Form->ServerModel()->Connection(0));
        QTreeView *tree = Form->ServerVT();
        const QPoint point = tree->visualRect(Form->ServerModel()->IndexOf(Form->NodeOf(second))).center();
        QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, point);
        QCOMPARE(Form->FocusedNode(), Form->NodeOf(second));
        // The platform follows a right click with a context-menu event.
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, point,
                                    tree->viewport()->mapToGlobal(point));
        QApplication::sendEvent(tree->viewport(), &menuEvent);
        QTRY_VERIFY(Form->MenuServer->isVisible());
        QVERIFY(Form->MenuServer->defaultAction() == Form->actConnect);
        Form->MenuServer->close();
        QVERIFY(Form->StatusText(1).startsWith(QStringLiteral("second:")));
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, point);
        QCOMPARE(second->State(), stConnected);
        QCOMPARE(Form->NodeOf(second)->ChildCount(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!second->InLoading(), 10000);
    }

    void tooltipsOnlyForCutOffTexts()
    {
        NewForm();
        TServer *shortName = AddSqlite(QStringLiteral("db"));
        TServer *longName =
            AddSqlite(QStringLiteral("a connection name far too long for the tree panel"));
        QTreeView *tree = Form->ServerVT();
        auto tip = [tree, this](TServer *AServer) {
            QToolTip::hideText();
            const QPoint point =
                tree->visualRect(Form->ServerModel()->IndexOf(Form->NodeOf(AServer))).center();
            QHelpEvent event(QEvent::ToolTip, point, tree->viewport()->mapToGlobal(point));
            QApplication::sendEvent(tree->viewport(), &event);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        QCOMPARE(tip(shortName), QString());
        QCOMPARE(tip(longName), longName->Name());
    }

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
        QPointer<QTimer> watch;
        QString title, shownUser, shownPassword;
        bool passwordFocused = false;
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
        QTest::qWait(100);
        QVERIFY(!messageShown);
        delete watch;
        QTRY_VERIFY_WITH_TIMEOUT(!server->InLoading(), 10000);

        // A wrong password typed into the prompt: the error, stError, the typed values kept.
        QString text;
        OnModal([&](QWidget *AModal) {
            auto *login = qobject_cast<TLoginForm *>(AModal);
            if (!login)
                return AModal->close(), void();
            login->edUserName->setText(user);
            QTest::keyClicks(login->edPassword, QStringLiteral("still-wrong"));
            AnswerMessage(QMessageBox::Ok, &text);
            QTest::keyClick(login->edPassword, Qt::Key_Return);
        });
        Form->actConnect->trigger();
        QCOMPARE(server->State(), stError);
        QVERIFY(text.startsWith(QStringLiteral("Ошибка при подключении к pg:\n")));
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
        QTRY_VERIFY_WITH_TIMEOUT(!server->InLoading(), 20000);
        Form->actDisconnect->trigger();
        QCOMPARE(server->State(), stDisconnected);

        // Integrated sign-in (the operating-system user, no password over TCP) that the
        // server refuses: its error, never the login prompt.
        server->ConnectionString = string + QStringLiteral(";Integrated Security=SSPI");
        text.clear();
        AnswerMessage(QMessageBox::Ok, &text);
        Form->actConnect->trigger();
        QCOMPARE(server->State(), stError);
        QVERIFY2(text.startsWith(QStringLiteral("Ошибка при подключении к pg:\n")), qPrintable(text));
    }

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
        QVERIFY(text.size() > QStringLiteral("Ошибка при подключении к far:\n").size());
    }

    void closingWindowsMovesTheFocus()
    {
        NewForm();
        TServer *server = AddSqlite(QStringLiteral("s"));
        server->Open(); // the metadata window opens only for a connected one
        TEditForm *first = Form->NewEditor(server, {}, {});
        TEditForm *second = Form->NewEditor(server, {}, {});
        Form->SetFocusedNode(Form->NodeOf(server));
        Form->actSchema->trigger();
        QCOMPARE(Form->NodeOf(server)->Child(0)->Kind(), nkSchema);
        QCOMPARE(Form->FocusedNode(), Form->NodeOf(server)->Child(0));
        Form->actSchema->trigger(); // a second time: the same window, no new node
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
        Form->mnCloseEditor->trigger();
        QTRY_COMPARE(Form->NodeOf(server)->ChildCount(), 0);
        QCOMPARE(Form->FocusedNode(), Form->NodeOf(server));
        QVERIFY(Form->actDeleteConnection->isEnabled());
    }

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
        QTRY_COMPARE(Form->NodeOf(server)->ChildCount(), 1);
        QCOMPARE(Form->NodeOf(server)->Child(0)->Window(), running);
        QTest::qWait(200);
        running->Results->Stop();
        QTRY_VERIFY_WITH_TIMEOUT(!running->Process(), 5000);
    }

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

QTEST_MAIN(TMainFormTest)
#include "main_form_uitest.moc"
