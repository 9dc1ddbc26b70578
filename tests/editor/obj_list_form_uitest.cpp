// The name completion list, driven through the editor's keys and clicks: a SQLite file
// with a known catalogue, and the test PostgreSQL server for schemas and procedures.

#include "../db/postgres_fixture.h"
#include "connections/server.h"
#include "connections/settings.h"
#include "editor/edit_form.h"
#include "editor/obj_list_form.h"
#include "metadata/metadata.h"
#include "platform/code_editor.h"

#include <QAbstractScrollArea>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QSizeGrip>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>
#include <sqlite3.h>

// Several editors in one MDI area share a single completion list, passed to each TEditForm. The
// tests check which form owns the list, which entry it focuses, and what Enter, Space, Escape and
// mouse clicks put into the text.
class TObjListFormTest : public QObject
{
    Q_OBJECT

    QTemporaryDir Dir;
    TSettings Settings;
    std::unique_ptr<QMdiArea> Area;
    std::unique_ptr<TObjListForm> List;
    // Owns every server opened during a test; cleanup clears it after the area and the list, so no
    // editor outlives its server.
    std::vector<std::unique_ptr<TServer>> Servers;
    // Window number given to each new editor; reset at the start of every test.
    int Number = 0;
    // Never reset, so every SQLite file gets a new name in Dir, even when two tests ask for the
    // same name.
    int Files = 0;

    // A connection to a new SQLite file made by ASql, with its catalogue loaded.
    TServer *Sqlite(const char *AName, const char *ASql)
    {
        // Paths take the form "<n>-<name>", e.g. "3-shop.db" for the third file of the run.
        const QByteArray path =
            Dir.filePath(QStringLiteral("%1-%2").arg(++Files).arg(QLatin1String(AName))).toUtf8();
        sqlite3 *db = nullptr;
        sqlite3_open(path.constData(), &db);
        // sqlite3_exec runs every statement of ASql in turn and stops at the first failure.
        const int rc = sqlite3_exec(db, ASql, nullptr, nullptr, nullptr);
        sqlite3_close(db);
        // A failed script yields null, which the callers catch with QVERIFY.
        if (rc != SQLITE_OK)
            return nullptr;
        return Connect(QStringLiteral("Provider=SQLite;Data Source=") + QString::fromUtf8(path));
    }
    TServer *Connect(const QString &AConnectionString)
    {
        // Opens the server and loads its catalogue, waiting up to 20 s for loading to end. On a
        // timeout the unique_ptr drops the server and null is returned. Servers that load are
        // named s0, s1 and so on, in the order they are kept.
        auto server = std::make_unique<TServer>();
        server->SetName(QStringLiteral("s%1").arg(Servers.size()));
        server->ConnectionString = AConnectionString;
        server->Open();
        server->LoadData();
        if (!QTest::qWaitFor([&] { return !server->InLoading(); }, 20000))
            return nullptr;
        Servers.push_back(std::move(server));
        return Servers.back().get();
    }
    // The catalogue's tables and views; the list's rows are these, in this order.
    TServer *Shop()
    {
        // Besides plain ASCII names, the catalogue holds a quoted name in another alphabet and one
        // with a leading number sign, so matching is tested on both.
        return Sqlite("shop.db", "create table Customers (id int);"
                                 "create table Orders (id int);"
                                 "create table orders_2020 (id int);"
                                 "create table OrderLines (id int);"
                                 "create view OrderTotals as select 1 as n;"
                                 "create table Products (id int);"
                                 "create table \"Сотрудники\" (id int);"
                                 "create table \"#tmp\" (id int);");
    }
    TEditForm *NewEditor(TServer *AServer)
    {
        // Each editor gets the shared list and the next window number; its sub-window deletes the
        // form when closed, which the closing test relies on.
        auto *form = new TEditForm(nullptr, AServer, Settings, {}, ++Number, {List.get(), {}});
        QMdiSubWindow *sub = Area->addSubWindow(form);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->resize(700, 500);
        sub->show();
        // Activated and focused so that key clicks reach this editor's text widget.
        Area->setActiveSubWindow(sub);
        form->Editor->SetFocusToText();
        return form;
    }
    static void Key(TEditForm *AForm, Qt::Key AKey, Qt::KeyboardModifiers AMods = {})
    {
        QTest::keyClick(AForm->Editor->TextWidget(), AKey, AMods);
    }
    static void Type(TEditForm *AForm, const QString &AText)
    {
        QTest::keyClicks(AForm->Editor->TextWidget(), AText);
    }
    // The focused entry's name, or "-" without one.
    QString Focused() const
    {
        const TMetaRec *rec = List->FocusedRec();
        return rec ? rec->Name : QStringLiteral("-");
    }
    // The first name in AServer's table list that starts with AText, ignoring case.
    static QString FirstStartingWith(TServer *AServer, const QString &AText)
    {
        // Walks the catalogue in its own order and returns the first case-insensitive prefix
        // match. The tests use it instead of a fixed name wherever several names share the prefix.
        for (const TMetaRec *rec : AServer->Metadata()->TablesAndViews)
            if (rec->Name.startsWith(AText, Qt::CaseInsensitive))
                return rec->Name;
        return QStringLiteral("-");
    }
    QRect RowRect(const QString &AName) const
    {
        // Returns an empty, invalid rect when no row shows AName; callers check isValid() before
        // clicking.
        for (int row = 0; row < List->VT->model()->rowCount(); ++row)
            if (List->VT->model()->index(row, 0).data().toString() == AName)
                return List->VT->visualRect(List->VT->model()->index(row, 0));
        return {};
    }

private slots:
    // A fresh list and area for every test, so no focus, owner or size carries over from an
    // earlier one.
    void init()
    {
        Number = 0;
        List = std::make_unique<TObjListForm>();
        Area = std::make_unique<QMdiArea>();
        Area->resize(900, 700);
        Area->show();
        QVERIFY(QTest::qWaitForWindowExposed(Area.get()));
    }
    void cleanup()
    {
        // The area goes first because it deletes the editors, which still refer to the list and to
        // their servers.
        Area.reset();
        List.reset();
        Servers.clear();
    }

    // Each row gives the second line of text, the caret column on it and the word TypedName must
    // return. Blanks, tabs, dots, brackets, commas and the signs § ° ´ end the word. Letters of
    // any alphabet, digits, _, #, @, « and characters beyond the basic plane belong to it. Columns
    // count characters, not UTF-16 units: in "x 😀y", column 4 is the end of the line.
    void wordBeforeCaret_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("word");
        QTest::newRow("a whole word") << "select ord" << 10 << "ord";
        QTest::newRow("inside a word") << "select ord" << 9 << "or";
        QTest::newRow("start of the line") << "ord" << 0 << "";
        QTest::newRow("after a blank") << "select " << 7 << "";
        QTest::newRow("the dot ends it") << "from dbo.Ord" << 12 << "Ord";
        QTest::newRow("right after a dot") << "from dbo." << 9 << "";
        QTest::newRow("brackets") << "from [Order" << 11 << "Order";
        QTest::newRow("tab") << "x\tord" << 5 << "ord";
        QTest::newRow("other alphabets") << "from Сотр" << 9 << "Сотр";
        QTest::newRow("number and at signs") << "from #tmp, @v" << 13 << "@v";
        QTest::newRow("temporary table") << "from #tmp" << 9 << "#tmp";
        QTest::newRow("digits and underscore") << "x=orders_20" << 11 << "orders_20";
        QTest::newRow("section sign") << "a§b" << 3 << "b";
        QTest::newRow("degree sign") << "a°b" << 3 << "b";
        QTest::newRow("acute accent") << "a´b" << 3 << "b";
        QTest::newRow("guillemet is a word character") << "«ab" << 3 << "«ab";
        QTest::newRow("beyond the basic plane") << "x 😀y" << 4 << "😀y";
    }
    void wordBeforeCaret()
    {
        QFETCH(QString, line);
        QFETCH(int, column);
        QFETCH(QString, word);
        TEditForm *form = NewEditor(nullptr);
        // The row's line goes second, so the scan back from column 0 must not run into "first
        // line".
        form->Editor->SetText(QStringLiteral("first line\n") + line);
        form->Editor->SetCaret(1, column);
        QCOMPARE(form->TypedName(), word);
    }

    void selectionIsTheWordAndIsReplaced()
    {
        TServer *server = Shop();
        QVERIFY(server);
        TEditForm *form = NewEditor(server);
        form->Editor->SetText(QStringLiteral("select * from prod where"));
        form->Editor->SetSelection(0, 18, 0, 14); // "prod", made right to left
        QCOMPARE(form->TypedName(), QStringLiteral("prod"));
        Key(form, Qt::Key_Space, Qt::ControlModifier);
        QCOMPARE(Focused(), QStringLiteral("Products"));
        // With a selection, the selected text is the typed word, and choosing an entry replaces it
        // whichever way it was selected.
        Key(form, Qt::Key_Return);
        QCOMPARE(form->Editor->Text(), QStringLiteral("select * from Products where"));
    }

    void nothingOpensWhileLoadingOrWithoutObjects()
    {
        TServer *shop = Shop();
        QVERIFY(shop);
        TEditForm *form = NewEditor(shop);
        // Reloading right after opening leaves the catalogue loading, and while it loads
        // Ctrl+Space must not open the list.
        shop->LoadData();
        QVERIFY(shop->InLoading());
        Key(form, Qt::Key_Space, Qt::ControlModifier);
        QVERIFY(!List->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!shop->InLoading(), 20000);
        // SQLite has no procedures.
        Key(form, Qt::Key_P, Qt::ControlModifier);
        QVERIFY(!List->isVisible());
        QCOMPARE(form->Editor->Text(), QString()); // Ctrl+P and Ctrl+Space typed nothing

        TServer *empty = Sqlite("empty.db", "pragma user_version = 1;");
        QVERIFY(empty);
        TEditForm *other = NewEditor(empty);
        Key(other, Qt::Key_Space, Qt::ControlModifier);
        QVERIFY(!List->isVisible());
        QVERIFY(!other->InObjSearch());
    }

    void typingNarrowsMovingTheCaretDoesNot()
    {
        TServer *server = Shop();
        QVERIFY(server);
        TEditForm *form = NewEditor(server);
        Type(form, QStringLiteral("select * from ord"));
        Key(form, Qt::Key_Space, Qt::ControlModifier);
        QVERIFY(List->isVisible());
        QVERIFY(form->InObjSearch());
        QCOMPARE(List->ObjType(), otTable);
        // The list holds the whole catalogue, not only the matches; typing moves the focus among
        // all rows.
        QCOMPARE(List->VT->model()->rowCount(), int(server->Metadata()->TablesAndViews.size()));
        QCOMPARE(Focused(), FirstStartingWith(server, QStringLiteral("ord")));
        QVERIFY(form->Editor->TextHasFocus());
        // Under the caret's line, beside the caret.
        const QPoint below = form->Editor->PointBelowCaret();
        QCOMPARE(List->pos(), below);

        // "ord" + "ert" gives "ordert", a prefix only of OrderTotals.
        Type(form, QStringLiteral("ert"));
        QTRY_COMPARE(Focused(), QStringLiteral("OrderTotals"));
        // Backspace leaves "order", which several names share, so the expected entry comes from
        // catalogue order.
        Key(form, Qt::Key_Backspace);
        QTRY_COMPARE(Focused(), FirstStartingWith(server, QStringLiteral("order")));
        // "orders_" matches only orders_2020.
        Type(form, QStringLiteral("s_"));
        QTRY_COMPARE(Focused(), QStringLiteral("orders_2020"));
        // "select * from orders_" ends at column 21; two Left presses bring the caret to 19
        // without changing the focus, and the short wait lets any pending narrowing run first.
        Key(form, Qt::Key_Left);
        Key(form, Qt::Key_Left);
        QTest::qWait(20);
        QCOMPARE(Focused(), QStringLiteral("orders_2020"));
        QCOMPARE(form->Editor->CaretColumn(), 19);

        // Up and Down move in the list, not in the text.
        const int row = List->VT->currentIndex().row();
        Key(form, Qt::Key_Down);
        QCOMPARE(List->VT->currentIndex().row(), row + 1);
        Key(form, Qt::Key_Up);
        Key(form, Qt::Key_Up);
        QCOMPARE(List->VT->currentIndex().row(), row - 1);
        QCOMPARE(form->Editor->CaretColumn(), 19);

        // "orders_zz" matches nothing: no entry is focused, the view returns to the top and the
        // list stays open.
        Type(form, QStringLiteral("zz"));
        QTRY_COMPARE(Focused(), QStringLiteral("-"));
        QCOMPARE(List->VT->verticalScrollBar()->value(), 0);
        QVERIFY(List->isVisible());
    }

    void enterSpaceAndEsc()
    {
        TServer *server = Shop();
        QVERIFY(server);
        TEditForm *form = NewEditor(server);
        // "CUST" matches Customers ignoring case; Enter swaps the typed word for the catalogue's
        // spelling and leaves the caret at its end, 5 + 9 = 14.
        Type(form, QStringLiteral("from CUST"));
        Key(form, Qt::Key_Space, Qt::ControlModifier);
        Key(form, Qt::Key_Return);
        QVERIFY(!List->isVisible());
        QCOMPARE(form->Editor->Text(), QStringLiteral("from Customers"));
        QCOMPARE(form->Editor->CaretColumn(), 14);

        // Space chooses and is then typed after the name.
        form->Editor->SetText(QStringLiteral("x сотр"));
        form->Editor->SetCaret(0, 6);
        Key(form, Qt::Key_Space, Qt::ControlModifier);
        // The lower-case prefix still finds the capitalised name in the same alphabet.
        QCOMPARE(Focused(), QStringLiteral("Сотрудники"));
        Key(form, Qt::Key_Space);
        QCOMPARE(form->Editor->Text(), QStringLiteral("x Сотрудники "));
        QVERIFY(!List->isVisible());

        // Right after a dot no entry is focused: Enter inserts nothing, Space just types.
        form->Editor->SetText(QStringLiteral("main."));
        form->Editor->SetCaret(0, 5);
        Key(form, Qt::Key_Space, Qt::ControlModifier);
        QVERIFY(List->isVisible());
        QCOMPARE(Focused(), QStringLiteral("-"));
        Key(form, Qt::Key_Return);
        QVERIFY(!List->isVisible());
        QCOMPARE(form->Editor->Text(), QStringLiteral("main."));
        Key(form, Qt::Key_Space, Qt::ControlModifier);
        Key(form, Qt::Key_Space);
        QCOMPARE(form->Editor->Text(), QStringLiteral("main. "));
        QVERIFY(!List->isVisible());

        // Escape closes the list and leaves the typed text as it was.
        Type(form, QStringLiteral("pro"));
        Key(form, Qt::Key_Space, Qt::ControlModifier);
        Key(form, Qt::Key_Escape);
        QVERIFY(!List->isVisible());
        QCOMPARE(form->Editor->Text(), QStringLiteral("main. pro"));
        // Without the list, Enter is a line break again.
        Key(form, Qt::Key_Return);
        QCOMPARE(form->Editor->LineCount(), 2);
    }

    void clickIntoTheListThenTyping()
    {
        TServer *server = Shop();
        QVERIFY(server);
        TEditForm *form = NewEditor(server);
        Type(form, QStringLiteral("from o"));
        Key(form, Qt::Key_Space, Qt::ControlModifier);
        // A mouse click on a row moves focus into the view. Keys typed there must still reach the
        // editor text and narrow as before, and focus must return to the text.
        const QRect rect = RowRect(QStringLiteral("OrderLines"));
        QVERIFY(rect.isValid());
        QTest::mouseClick(List->VT->viewport(), Qt::LeftButton, {}, rect.center());
        QCOMPARE(Focused(), QStringLiteral("OrderLines"));
        QVERIFY(List->isVisible());
        QTest::keyClicks(List->VT, QStringLiteral("rders_"));
        QCOMPARE(form->Editor->Text(), QStringLiteral("from orders_"));
        QTRY_COMPARE(Focused(), QStringLiteral("orders_2020"));
        QTRY_VERIFY(form->Editor->TextHasFocus());

        // In the list, Down moves and Enter chooses.
        QTest::keyClick(List->VT, Qt::Key_Up);
        // Read from the list rather than named, because the row above orders_2020 depends on
        // catalogue order.
        const QString chosen = Focused();
        QTest::keyClick(List->VT, Qt::Key_Return);
        QCOMPARE(form->Editor->Text(), QStringLiteral("from ") + chosen);
        QVERIFY(!List->isVisible());

        // A double click chooses too; a click in the text closes the list.
        Type(form, QStringLiteral(", "));
        Key(form, Qt::Key_Space, Qt::ControlModifier);
        const QPoint products = RowRect(QStringLiteral("Products")).center();
        QTest::mouseClick(List->VT->viewport(), Qt::LeftButton, {}, products);
        // The single click focuses Products; the double click then inserts it after the typed ",
        // ".
        QTest::mouseDClick(List->VT->viewport(), Qt::LeftButton, {}, products);
        QCOMPARE(form->Editor->Text(), QStringLiteral("from %1, Products").arg(chosen));
        Key(form, Qt::Key_Space, Qt::ControlModifier);
        QVERIFY(List->isVisible());
        // A click on the first line of the editor's viewport, away from the list, closes it.
        QTest::mouseClick(
            qobject_cast<QAbstractScrollArea *>(form->Editor->TextWidget())->viewport(),
            Qt::LeftButton, {}, QPoint(200, 5));
        QVERIFY(!List->isVisible());
    }

    void closingTheEditorOrReloadingTheCatalogueClosesTheList()
    {
        TServer *server = Shop();
        QVERIFY(server);
        // Both editors use the same server and share the one list.
        TEditForm *first = NewEditor(server);
        TEditForm *second = NewEditor(server);
        Type(first, QStringLiteral("or"));
        Key(first, Qt::Key_Space, Qt::ControlModifier);
        QVERIFY(first->InObjSearch());
        // Another window takes the list over.
        Type(second, QStringLiteral("pr"));
        Key(second, Qt::Key_Space, Qt::ControlModifier);
        QVERIFY(second->InObjSearch());
        QVERIFY(!first->InObjSearch());
        QCOMPARE(Focused(), QStringLiteral("Products"));
        // The first editor no longer owns the list, so Enter there breaks the line, giving two
        // lines, and the list stays open for the second editor.
        Key(first, Qt::Key_Return); // not this window's list any more
        QCOMPARE(first->Editor->LineCount(), 2);
        QVERIFY(List->isVisible());

        // Starting a reload closes the list and empties its model at once, before loading ends.
        server->LoadData();
        QVERIFY(!List->isVisible());
        QCOMPARE(List->VT->model()->rowCount(), 0); // nothing points into the old catalogue
        QTRY_VERIFY_WITH_TIMEOUT(!server->InLoading(), 20000);
        Key(second, Qt::Key_Space, Qt::ControlModifier);
        QVERIFY(List->isVisible());

        // Closing the last sub-window deletes the second editor; the list closes and forgets its
        // caller.
        Area->subWindowList().last()->close();
        QVERIFY(!List->isVisible());
        QCOMPARE(List->CallingForm(), nullptr);
        Key(first, Qt::Key_Space, Qt::ControlModifier);
        QVERIFY(first->InObjSearch());
        // Deleting the first editor's sub-window outright, without close(), must close the list as
        // well.
        delete first->parentWidget();
        QVERIFY(!List->isVisible());
    }

    void sizeGripAndScrollBar()
    {
        TServer *server = Shop();
        QVERIFY(server);
        TEditForm *form = NewEditor(server);
        Key(form, Qt::Key_Space, Qt::ControlModifier);
        // The first opening uses the default size of 322x363, in which all eight rows fit, so
        // there is no scroll bar. The grip is a 20x20 square, 1 pixel in from the bottom-right
        // corner.
        QCOMPARE(List->size(), QSize(322, 363));
        QVERIFY(!List->VT->verticalScrollBar()->isVisible());
        QCOMPARE(List->lbGrip->geometry(), QRect(322 - 21, 363 - 21, 20, 20));
        List->resize(300, 60); // as the grip does
        QTRY_VERIFY(List->VT->verticalScrollBar()->isVisible());
        const int bar = List->VT->verticalScrollBar()->width();
        // Once the bar shows, the grip moves left by its width: x = 300 - 21 - bar.
        QCOMPARE(List->lbGrip->geometry(), QRect(300 - 21 - bar, 60 - 21, 20, 20));
        Key(form, Qt::Key_Escape);
        Key(form, Qt::Key_Space, Qt::ControlModifier);
        QCOMPARE(List->size(), QSize(300, 60)); // kept for the next opening
    }

    void postgresSchemasAndProcedures()
    {
        // The test is skipped when no PostgreSQL connection string is configured.
        const QString server = testenv::PostgresConnectionString();
        if (server.isEmpty())
            QSKIP("no PostgreSQL test server");
        // A fresh database is made; the admin connection creates the objects and is closed before
        // the connection under test opens.
        const QString conn = pgtest::CreateDatabase(server, QStringLiteral("kestrova_obj_list"));
        auto admin = pgtest::Open(conn);
        // Two schemas hold a table of the same name, and schema "DBO" differs from dbo only in
        // case, so the schema prefix rule is tested on an exact match and on a case-only match.
        pgtest::Run(*admin, "create schema dbo; create schema sales; create schema \"DBO\";"
                            "create table dbo.\"Orders\" (id int);"
                            "create table sales.\"Orders\" (id int);"
                            "create table \"DBO\".\"Orderly\" (id int);"
                            "create function sales.total(a int) returns int "
                            "language sql as 'select a';"
                            "create function dbo.totals(a int) returns int "
                            "language sql as 'select a';");
        admin.reset();
        // The user and password come from environment variables and are appended to the connection
        // string.
        TServer *pg = Connect(conn + QStringLiteral(";User ID=") +
                              QString::fromLocal8Bit(qgetenv("KESTROVA_TEST_PGUSER")) +
                              QStringLiteral(";Password=") +
                              QString::fromLocal8Bit(qgetenv("KESTROVA_TEST_PGPASSWORD")));
        QVERIFY(pg);
        TEditForm *form = NewEditor(pg);

        // Orders of dbo comes before Orders of sales, and goes in without its schema.
        Type(form, QStringLiteral("select * from orders"));
        Key(form, Qt::Key_Space, Qt::ControlModifier);
        QCOMPARE(List->FocusedRec()->Schema, QStringLiteral("dbo"));
        Key(form, Qt::Key_Return);
        QCOMPARE(form->Editor->Text(), QStringLiteral("select * from Orders"));
        Type(form, QStringLiteral(", orders"));
        Key(form, Qt::Key_Space, Qt::ControlModifier);
        // Down moves from the dbo table to the sales one, which goes in with its schema.
        Key(form, Qt::Key_Down);
        Key(form, Qt::Key_Return);
        QCOMPARE(form->Editor->Text(), QStringLiteral("select * from Orders, sales.Orders"));
        // Only "dbo" exactly goes without its schema.
        Type(form, QStringLiteral(", orderl"));
        Key(form, Qt::Key_Space, Qt::ControlModifier);
        Key(form, Qt::Key_Return);
        QVERIFY(form->Editor->Text().endsWith(QStringLiteral(", DBO.Orderly")));

        // Ctrl+P opens the procedure list instead. "tot" focuses total, which lives in sales and
        // so is inserted with its schema.
        form->Editor->SetText(QStringLiteral("select tot"));
        form->Editor->SetCaret(0, 10);
        Key(form, Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(List->ObjType(), otProc);
        QCOMPARE(List->VT->model()->rowCount(), int(pg->Metadata()->Procs.size()));
        QCOMPARE(Focused(), QStringLiteral("total"));
        Key(form, Qt::Key_Return);
        QCOMPARE(form->Editor->Text(), QStringLiteral("select sales.total"));
    }
};

QTEST_MAIN(TObjListFormTest)
#include "obj_list_form_uitest.moc"
