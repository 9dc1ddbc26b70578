// Adding, editing, building, renaming and moving connections through the main window's
// dialogs and its tree.
#include "main_form_fixture.h"

class TConnectionDialogsTest : public TMainFormFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { Prepare(); }
    // Runs before every slot, so no slot starts with connections stored by an earlier one.
    void init() { ForgetStore(); }
    // Closing without the exit path: windows first, then the store is written.
    void cleanup() { Form.reset(); }

    void addEditAndDeleteThroughTheDialog()
    {
        NewForm();
        // The handler is registered before the key that opens the dialog, because the dialog runs
        // modally and the key click does not return until it closes.
        OnModal([this](QWidget *AModal) {
            auto *form = qobject_cast<TConnectionForm *>(AModal);
            QVERIFY(form);
            QCOMPARE(form->windowTitle(), QStringLiteral("Новое подключение"));
            // Keyboard focus starts in the name field, so typed keys go there without a click.
            QCOMPARE(QApplication::focusWidget(), form->edName);
            QTest::keyClicks(form->edName, QStringLiteral("mine"));
            // Login and password are typed into the string itself; the dialog splits them out when
            // it is accepted.
            form->edConnectionString->setText(SqliteString() +
                                              QStringLiteral(";User ID=u;Password=p;"));
            QTest::mouseClick(form->btnOK, Qt::LeftButton);
        });
        // Ctrl+D on the main window opens the new-connection dialog, and the connection exists
        // once it returns.
        QTest::keyClick(Form.get(), Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(Form->ServerModel()->ConnectionCount(), 1);
        TServer *server = Form->ServerModel()->Connection(0)->Server();
        QCOMPARE(server->Name(), QStringLiteral("mine"));
        // The Password item is removed from the stored string, while User ID and the semicolon
        // after it stay; the password is kept only in the Password field.
        QCOMPARE(server->ConnectionString, SqliteString() + QStringLiteral(";User ID=u;"));
        QCOMPARE(server->Login, QStringLiteral("u"));
        QCOMPARE(server->Password, QStringLiteral("p"));
        QCOMPARE(server->State(), stConnected); // connected at once
        QVERIFY(Form->mnSaveServers->isEnabled());
        // Saving waits until loading ends; a save then disables the save item until something
        // changes again.
        QTRY_VERIFY_WITH_TIMEOUT(!server->InLoading(), 10000);
        Form->mnSaveServersClick();
        QVERIFY(!Form->mnSaveServers->isEnabled());
        Form->actDisconnect->trigger();

        // Unchanged string: the password stays although it is not shown.
        OnModal([](QWidget *AModal) {
            auto *form = qobject_cast<TConnectionForm *>(AModal);
            QCOMPARE(form->windowTitle(), QStringLiteral("Изменить подключение"));
            // The edit dialog shows the stored string, which no longer holds the password.
            QVERIFY(!form->edConnectionString->text().contains(QStringLiteral("Password")));
            form->edName->setText(QStringLiteral("renamed"));
            form->accept();
        });
        // After a dialog the main window is active again before its keys work.
        Form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form.get()));
        // F2 opens the edit dialog for the focused connection; the renamed connection keeps the
        // password because its string was left unchanged.
        QTest::keyClick(Form.get(), Qt::Key_F2);
        QCOMPARE(server->Name(), QStringLiteral("renamed"));
        QCOMPARE(server->Password, QStringLiteral("p"));
        // Status field 1 begins with the connection's name and a colon, so it follows a rename.
        QVERIFY(Form->StatusText(1).startsWith(QStringLiteral("renamed:")));
        // A changed string takes login and password from itself alone.
        OnModal([this](QWidget *AModal) {
            // Replacing the string with one that has no credentials clears both Login and
            // Password, even though the old ones were never shown.
            qobject_cast<TConnectionForm *>(AModal)->edConnectionString->setText(SqliteString());
            qobject_cast<TConnectionForm *>(AModal)->accept();
        });
        Form->actEditConnection->trigger();
        QCOMPARE(server->Login, QString());
        QCOMPARE(server->Password, QString());

        // Delete: No keeps it, Yes removes it from the tree and the store at once.
        const QString key = QStringLiteral("\\Software\\Kestrova\\Connections\\") +
                            platform::GuidToString(server->ServerID);
        // The store key is built from the server's GUID; it exists because of the save made
        // earlier in this slot.
        QVERIFY(platform::TStore().KeyExists(key));
        QString question;
        // The answer is set before the action that asks, and the question text is captured to
        // check which connection is named.
        AnswerMessage(QMessageBox::No, &question);
        Form->actDeleteConnection->trigger();
        QCOMPARE(question, QStringLiteral("Удалить подключение renamed?"));
        QCOMPARE(Form->ServerModel()->ConnectionCount(), 1);
        AnswerMessage(QMessageBox::Yes);
        Form->actDeleteConnection->trigger();
        // Yes removes the node and its store key at once; with no connection left, Connect is
        // disabled.
        QCOMPARE(Form->ServerModel()->ConnectionCount(), 0);
        QVERIFY(!platform::TStore().KeyExists(key));
        QVERIFY(!Form->actConnect->isEnabled());
    }

    void builderFillsTheNameAndKeepsATypedOne()
    {
        NewForm();
        TConnectionForm *form = Form->ConnectionForm();
        // Both fields are emptied first, so the builder starts from nothing and the name is free
        // to be filled.
        form->SetFields({}, {});
        const QString file = Dir.filePath(QStringLiteral("created.db"));
        OnModal([file](QWidget *AModal) {
            auto *builder = qobject_cast<TConnectionBuilder *>(AModal);
            QVERIFY(builder);
            // The first provider item produces a Provider=SQLite string, and Create new makes the
            // file when OK is clicked.
            builder->lbProviders->setCurrentItem(builder->lbProviders->topLevelItem(0));
            builder->rbCreateNew->setChecked(true);
            builder->edFile->setText(file);
            QTest::mouseClick(builder->btnOK, Qt::LeftButton);
        });
        form->btnConnectionStringClick();
        QVERIFY(QFile::exists(file));
        QCOMPARE(form->ConnectionText(), QStringLiteral("Provider=SQLite;Data Source=") + file);
        // The empty name is filled with the file path taken from the built string.
        QCOMPARE(form->NameText(), file);
        // Cancel keeps the text; a typed name is never replaced.
        form->edName->setText(QStringLiteral("typed"));
        // Cancelling the builder leaves the string as it was and does not touch a name the user
        // typed.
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
        // Data Source host:port is split into the host field and the port spin box, e.g.
        // db.example:5433 gives db.example and 5433.
        QCOMPARE(pg.edHost->text(), QStringLiteral("db.example"));
        QCOMPARE(pg.sbPort->value(), 5433);
        QCOMPARE(pg.edDatabase->text(), QStringLiteral("sales"));
        QCOMPARE(pg.edPgUser->text(), QStringLiteral("anna"));
        // A password with ; and " is written in double quotes with each inner quote doubled: x;"y
        // becomes "x;""y".
        pg.edPgPassword->setText(QStringLiteral("x;\"y"));
        QCOMPARE(pg.BuildString(),
                 QStringLiteral("Provider=PostgreSQL;Data Source=db.example:5433;"
                                "Initial Catalog=sales;User ID=anna;Password=\"x;\"\"y\";"
                                "sslmode=require;connect_timeout=3"));
        // Another kind of provider does not inherit the items meant for this one.
        pg.lbProviders->setCurrentItem(pg.lbProviders->topLevelItem(0));
        QVERIFY(!pg.BuildString().contains(QStringLiteral("connect_timeout")));
        // After reject, ConnectionString gives back the seed unchanged, whatever the fields were
        // edited to.
        pg.reject();
        QCOMPARE(pg.ConnectionString(), seed);
        // An unclosed quote cannot be parsed, and the builder reports that in lbTestResult when it
        // is constructed.
        TConnectionBuilder broken(nullptr, QStringLiteral("Provider=PostgreSQL;Password=\"open"));
        QVERIFY(broken.lbTestResult->text().startsWith(
            QStringLiteral("Строку подключения не удалось разобрать")));

        const QString existing = DemoFile;
        TConnectionBuilder sqlite(nullptr,
                                  QStringLiteral("Provider=SQLite;Data Source=") + existing);
        QCOMPARE(sqlite.edFile->text(), existing);
        sqlite.rbCreateNew->setChecked(true);
        // With Create new on a file that exists, accept does not close the dialog and the message
        // says the file already exists.
        sqlite.accept(); // refuses to overwrite an existing file
        QVERIFY(sqlite.result() != QDialog::Accepted);
        QVERIFY(sqlite.lbTestResult->text().contains(QStringLiteral("уже существует")));
        sqlite.rbOpenExisting->setChecked(true);
        // Open existing on a missing file is also refused, and no file is created as a side
        // effect.
        sqlite.edFile->setText(Dir.filePath(QStringLiteral("missing.db")));
        sqlite.accept();
        QVERIFY(sqlite.result() != QDialog::Accepted);
        QVERIFY(!QFile::exists(Dir.filePath(QStringLiteral("missing.db"))));
    }

    void builderTestRunsOffTheWindowThread()
    {
        TConnectionBuilder builder(nullptr,
                                   QStringLiteral("Provider=SQLite;Data Source=") + DemoFile);
        QSignalSpy spy(&builder, &TConnectionBuilder::TestFinished);
        builder.btnTestClick();
        // The or-clause accepts a result that arrived before wait began, since wait counts only
        // new emissions.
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
        // The click returns within 500 ms although the connect timeout is 2 s, so the attempt runs
        // off the window thread. Meanwhile Testing() is true and the Test button is disabled.
        QVERIFY(timer.elapsed() < 500);
        QVERIFY(far.Testing());
        QVERIFY(!far.btnTest->isEnabled());
        // The 15 s wait leaves room for the 2 s connect timeout before a failure is reported.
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
        QVERIFY2(pgSpy.at(0).at(0).toBool(), qPrintable(pgSpy.at(0).at(1).toString()));
        pg.edPgPassword->setText(QStringLiteral("wrong"));
        pg.btnTestClick();
        QVERIFY(pgSpy.wait(15000));
        // The second run adds a second emission to the same spy, so its verdict is at index 1.
        QCOMPARE(pgSpy.at(1).at(0).toBool(), false);
    }

    void renameInPlaceFollowsTheRules()
    {
        NewForm();
        TServer *server = AddSqlite(QStringLiteral("old"));
        TServerModel *model = Form->ServerModel();
        const QModelIndex index = model->IndexOf(Form->NodeOf(server));
        // A connection row is editable, so the view can open an in-place line edit, which
        // findChild then locates.
        QVERIFY(model->flags(index) & Qt::ItemIsEditable);
        Form->SetFocusedNode(Form->NodeOf(server));
        Form->ServerVT()->edit(index);
        auto *editor = Form->ServerVT()->findChild<QLineEdit *>();
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("new name"));
        QTest::keyClick(editor, Qt::Key_Return);
        // QTRY retries because the edit may be committed after Return has been handled.
        QTRY_COMPARE(server->Name(), QStringLiteral("new name"));
        QVERIFY(Form->StatusText(1).startsWith(QStringLiteral("new name:")));
        // An in-place rename leaves the save item disabled.
        QVERIFY(!Form->mnSaveServers->isEnabled());
        // An empty text is ignored and the name stays as it was.
        model->setData(index, QString(), Qt::EditRole); // empty keeps the old name
        QCOMPARE(server->Name(), QStringLiteral("new name"));

        // An editor node can be renamed only while its FileName is empty. Once it has a file, the
        // row is read-only and its text shows the file's name, q.sql, instead of NodeName.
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

    void dragAndDropMovesConnectionsOnly()
    {
        NewForm();
        TServer *a = AddSqlite(QStringLiteral("a"));
        TServer *b = AddSqlite(QStringLiteral("b"));
        TServer *c = AddSqlite(QStringLiteral("c"));
        // b gets one editor window as a child; the moves below must carry that window along.
        Form->NewEditor(b, {}, {});
        TServerModel *model = Form->ServerModel();
        // Joins the one-letter names in tree order, e.g. "cab" for c, a, b.
        auto names = [model] {
            QStringList result;
            for (int i = 0; i < model->ConnectionCount(); ++i)
                result << model->Connection(i)->Server()->Name();
            return result.join(QString());
        };
        // The caller owns the QMimeData that mimeData returns, so it is held in a unique_ptr.
        auto drag = [this, model](TServer *AServer) {
            return std::unique_ptr<QMimeData>(model->mimeData({model->IndexOf(Form->NodeOf(AServer))}));
        };
        // onto a connection: before it
        auto data = drag(c);
        // Row -1 with a connection as parent means a drop onto it: c moves before a, so abc
        // becomes cab.
        QVERIFY(model->canDropMimeData(data.get(), Qt::MoveAction, -1, 0, model->IndexOf(Form->NodeOf(a))));
        model->dropMimeData(data.get(), Qt::MoveAction, -1, 0, model->IndexOf(Form->NodeOf(a)));
        QCOMPARE(names(), QStringLiteral("cab"));
        // onto the empty space below the last connection (the view hands no row): no
        // connection node there, refused
        data = drag(c);
        // No row and no parent is empty space, and both the check and the drop refuse it.
        QVERIFY(!model->canDropMimeData(data.get(), Qt::MoveAction, -1, -1, {}));
        QVERIFY(!model->dropMimeData(data.get(), Qt::MoveAction, -1, -1, {}));
        QCOMPARE(names(), QStringLiteral("cab"));
        // onto the lower edge of the last connection (the row after it): to the end,
        // with its windows
        data = drag(b);
        // Row 3 under the root means after the last connection; b is already last in cab, so the
        // move is refused.
        QVERIFY(!model->canDropMimeData(data.get(), Qt::MoveAction, 3, 0, {})); // already there
        data = drag(c);
        // c goes to the end, so cab becomes abc.
        model->dropMimeData(data.get(), Qt::MoveAction, 3, 0, {});
        QCOMPARE(names(), QStringLiteral("abc"));
        data = drag(b);
        // Row 0 moves b to the front, giving bac; its editor moves with it and still points to b
        // as its parent.
        model->dropMimeData(data.get(), Qt::MoveAction, 0, 0, {});
        QCOMPARE(names(), QStringLiteral("bac"));
        QCOMPARE(Form->NodeOf(b)->ChildCount(), 1);
        QCOMPARE(Form->NodeOf(b)->Child(0)->Parent(), Form->NodeOf(b));
        // onto a window node, between window nodes, a window node itself, itself: refused
        data = drag(a);
        // Drops onto a window node, between b's windows, and of a onto itself are refused, and a
        // window node gives no drag data at all.
        QVERIFY(!model->canDropMimeData(data.get(), Qt::MoveAction, -1, 0,
                                        model->IndexOf(Form->NodeOf(b)->Child(0))));
        QVERIFY(!model->canDropMimeData(data.get(), Qt::MoveAction, 0, 0, model->IndexOf(Form->NodeOf(b))));
        QVERIFY(
            !model->canDropMimeData(data.get(), Qt::MoveAction, -1, 0, model->IndexOf(Form->NodeOf(a))));
        QVERIFY(!model->mimeData({model->IndexOf(Form->NodeOf(b)->Child(0))}));
        // a drag from another tree
        TServerModel other;
        // Another model refuses data dragged from this one.
        QVERIFY(!other.canDropMimeData(data.get(), Qt::MoveAction, 0, 0, {}));
        // Moves leave the save item disabled.
        QVERIFY(!Form->mnSaveServers->isEnabled());
        // the next save numbers them in tree order
        Form->SaveServers();
        QCOMPARE(b->Order, 0);
        QCOMPARE(a->Order, 1);
        QCOMPARE(c->Order, 2);
    }
};

QTEST_MAIN(TConnectionDialogsTest)
#include "connection_dialogs_uitest.moc"
