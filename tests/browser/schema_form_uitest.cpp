// The metadata browser, driven as a user drives it: its connection connects and loads
// the catalogue; keys and clicks expand, sort, copy and build a select.

#include "../db/postgres_fixture.h"
#include "browser/schema_form.h"
#include "browser/schema_model.h"
#include "browser/schema_tree.h"
#include "connections/server.h"
#include "metadata/metadata.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>

class TSchemaFormTest : public QObject
{
    Q_OBJECT

private:
    // Holds the SQLite file for the whole test object; init recreates the file for each test.
    QTemporaryDir Dir;
    // The connection the browser reads; cleanup frees it only after the window area is gone.
    std::unique_ptr<TServer> Server;
    // Owns the MDI area, and through it every browser window that Browse opens.
    std::unique_ptr<QMdiArea> Area;
    // The browser under test, owned by its sub-window and set back to null in cleanup.
    TSchemaForm *Form = nullptr;

    // Connects AServer, loads its catalogue and opens its browser in the document area.
    void Browse(TServer &AServer)
    {
        AServer.Open();
        QCOMPARE(AServer.State(), stConnected);
        AServer.LoadData();
        // The catalogue load runs asynchronously, so this waits up to 20 seconds for it before the
        // browser is created.
        QTRY_VERIFY_WITH_TIMEOUT(!AServer.InLoading(), 20000);
        Form = new TSchemaForm(nullptr, &AServer);
        QMdiSubWindow *frame = Area->addSubWindow(Form);
        // Closing the frame deletes it, and the form inside it with it.
        frame->setAttribute(Qt::WA_DeleteOnClose);
        frame->show();
    }

    TSchemaModel *Model() const { return Form->SchemaVT->SchemaModel(); }

    // Column-0 texts of AParent's children in row order; an invalid parent gives the top level.
    QStringList Texts(const QModelIndex &AParent) const
    {
        QStringList texts;
        for (int row = 0; row < Model()->rowCount(AParent); ++row)
            texts << Model()->index(row, 0, AParent).data().toString();
        return texts;
    }

    // The first child of AParent whose text matches exactly, or an invalid index when there is
    // none.
    QModelIndex Find(const QModelIndex &AParent, const QString &AText) const
    {
        for (int row = 0; row < Model()->rowCount(AParent); ++row)
            if (Model()->index(row, 0, AParent).data().toString() == AText)
                return Model()->index(row, 0, AParent);
        return {};
    }

    // Used where a count in a group's text is not known in advance.
    QModelIndex FindPrefix(const QModelIndex &AParent, const QString &APrefix) const
    {
        for (int row = 0; row < Model()->rowCount(AParent); ++row)
            if (Model()->index(row, 0, AParent).data().toString().startsWith(APrefix))
                return Model()->index(row, 0, AParent);
        return {};
    }

    // Focuses a row and opens it with the Right key, as a user would.
    void ExpandByKey(const QModelIndex &AIndex)
    {
        // The view needs focus for the key click to reach its key handling.
        Form->SchemaVT->setFocus();
        Form->SchemaVT->setCurrentIndex(AIndex);
        QTest::keyClick(Form->SchemaVT, Qt::Key_Right);
    }

    QModelIndex OpenTable(const QString &AName)
    {
        // The group text carries the count of the three tables created in init.
        const QModelIndex tables = Find({}, QStringLiteral("Таблицы (3)"));
        ExpandByKey(tables);
        const QModelIndex table = Find(tables, AName);
        ExpandByKey(table);
        // Invalid when the details never arrived.
        if (!QTest::qWaitFor([this] { return !Form->IsFetching(); }, 10000))
            return {};
        // A fresh index is built from the table's row because the earlier one may not survive the
        // model changes made when the details arrive.
        return Model()->index(table.row(), 0, tables);
    }

    void ClickRow(const QModelIndex &AIndex, Qt::KeyboardModifiers AModifiers = {})
    {
        QWidget *viewport = Form->SchemaVT->viewport();
        // Clicks the centre of the row's visual rectangle, so the row has to be in view.
        QTest::mouseClick(viewport, Qt::LeftButton, AModifiers,
                          Form->SchemaVT->visualRect(AIndex).center());
    }

private slots:
    void init()
    {
        const QByteArray path = Dir.filePath(QStringLiteral("shop.db")).toUtf8();
        // The file is removed first, so each test starts from the same schema and the same rows.
        QFile::remove(QString::fromUtf8(path));
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(path.constData(), &db), SQLITE_OK);
        // Orders has one row, Lines two and Empty none, which the row-count sorting test relies
        // on; the index and the view fill the index node and the views group.
        const char *sql =
            "create table Orders (id integer primary key, customer varchar(50) not null, "
            "  price numeric(18, 2), note text);"
            "create index IX_Orders_Customer on Orders (customer, id);"
            "create table Lines (n integer); insert into Lines values (1), (2);"
            "create table Empty (x integer);"
            "create view vTotals as select customer, sum(price) as total from Orders group by 1;"
            "insert into Orders values (1, 'a', 1.5, null);";
        QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);

        Area = std::make_unique<QMdiArea>();
        Area->resize(1000, 700);
        Area->show();
        Server = std::make_unique<TServer>();
        Server->SetName(QStringLiteral("shop"));
        Server->ConnectionString =
            QStringLiteral("Provider=SQLite;Data Source=") + QString::fromUtf8(path);
        // Every test starts with the SQLite connection open, its catalogue loaded and its browser
        // shown.
        Browse(*Server);
    }

    void cleanup()
    {
        // The area goes first, deleting the browser before the TServer it reads.
        Area.reset();
        Server.reset();
        Form = nullptr;
    }

    void opensWithTheCatalogueTopLevels()
    {
        QCOMPARE(Form->windowTitle(), QStringLiteral("shop [Метаданные]"));
        const QStringList top = Texts({});
        QVERIFY2(top.mid(top.size() - 2) == QStringList({"Таблицы (3)", "Представления (1)"}),
                 qPrintable(top.join(u'|')));
        QVERIFY(!top.contains(QStringLiteral("Процедуры")));
        const QHeaderView *header = Form->SchemaVT->header();
        QCOMPARE(header->sectionSize(0), 340);
        QCOMPARE(header->sectionSize(4), 130);
        // Column 2 is the row-count column that the sorting tests click.
        QCOMPARE(Model()->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("Строк"));
        // Nothing below the groups exists before the user opens them.
        QCOMPARE(Model()->rowCount(Find({}, QStringLiteral("Таблицы (3)"))), 0);
    }

    void expandingATableShowsIndexesThenColumns()
    {
        const QModelIndex orders = OpenTable(QStringLiteral("Orders"));
        QVERIFY(orders.isValid());
        // The index node comes first, then the columns in table order; id and customer, the only
        // non-nullable columns, carry no NULL mark.
        QCOMPARE(Texts(orders),
                 QStringList({QStringLiteral("Индексы (1)"), QStringLiteral("id (BigInt [19])"),
                              QStringLiteral("customer (VarWChar [50])"),
                              QStringLiteral("price (Numeric [18.2] NULL)"),
                              QStringLiteral("note (LongVarWChar [max] NULL)")}));
        // Once loaded, the table's text gains its column count of four.
        QCOMPARE(orders.data().toString(), QStringLiteral("Orders (4)"));
        const QModelIndex indexes = Model()->index(0, 0, orders);
        ExpandByKey(indexes);
        QCOMPARE(Texts(indexes),
                 QStringList({QStringLiteral("IX_Orders_Customer (customer, id)")}));
        QCOMPARE(Model()->index(0, 0, indexes).data(Qt::BackgroundRole).value<QColor>(),
                 QColor(255, 255, 244));
        // Column 2 holds the row count, 1 for Orders; column 3 shows a single space.
        QCOMPARE(orders.siblingAtColumn(2).data().toString(), QStringLiteral("1"));
        QCOMPARE(orders.siblingAtColumn(3).data().toString(), QStringLiteral(" "));

        // Collapsing and opening again does not ask the server again.
        QTest::keyClick(Form->SchemaVT, Qt::Key_Left);
        Form->SchemaVT->setCurrentIndex(orders);
        QTest::keyClick(Form->SchemaVT, Qt::Key_Left);
        QCOMPARE(orders.data().toString(), QStringLiteral("Orders"));
        QTest::keyClick(Form->SchemaVT, Qt::Key_Right);
        // Reopening uses the details already loaded: no fetch starts and all five children are
        // back.
        QVERIFY(!Form->IsFetching());
        QCOMPARE(Model()->rowCount(orders), 5);
    }

    void slowDetailsLeaveTheWindowWorking()
    {
        // Another program holds the database file locked: reading the columns waits.
        sqlite3 *other = nullptr;
        sqlite3_open(Dir.filePath(QStringLiteral("shop.db")).toUtf8().constData(), &other);
        // An exclusive transaction from a second connection blocks reads of the file until the
        // rollback.
        QCOMPARE(sqlite3_exec(other, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);

        const QModelIndex tables = Find({}, QStringLiteral("Таблицы (3)"));
        ExpandByKey(tables);
        ExpandByKey(Find(tables, QStringLiteral("Lines")));
        // The fetch is still running while the lock is held, and the view shows a busy cursor
        // meanwhile.
        QVERIFY(Form->IsFetching());
        QCOMPARE(Form->SchemaVT->viewport()->cursor().shape(), Qt::BusyCursor);
        // The window goes on answering the user meanwhile.
        ClickRow(Find(tables, QStringLiteral("Empty")));
        QTest::keyClick(Form->SchemaVT, Qt::Key_C, Qt::ControlModifier);
        // Copying uses CRLF line endings, with one after the last name too.
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Empty\r\n"));
        QVERIFY(Form->IsFetching());

        sqlite3_exec(other, "rollback", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        // After the rollback the fetch ends within 10 seconds, and Lines gains its count of one
        // column.
        QTRY_VERIFY_WITH_TIMEOUT(!Form->IsFetching(), 10000);
        QCOMPARE(Texts(Find(tables, QStringLiteral("Lines (1)"))),
                 QStringList({"n (BigInt [19] NULL)"}));
        QCOMPARE(Form->SchemaVT->viewport()->cursor().shape(), Qt::ArrowCursor);
    }

    void sortsByRowCountAndBackOnASecondClick()
    {
        const QModelIndex tables = Find({}, QStringLiteral("Таблицы (3)"));
        ExpandByKey(tables);
        QHeaderView *header = Form->SchemaVT->header();
        // A point 20 pixels into the header section of column 2, the row-count column.
        const QPoint rows(header->sectionViewportPosition(2) + 20, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, rows);
        QCOMPARE(Texts(tables), QStringList({"Empty", "Orders", "Lines"}));
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, rows);
        QCOMPARE(Texts(tables), QStringList({"Lines", "Orders", "Empty"}));
        const QPoint names(header->sectionViewportPosition(0) + 20, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, names);
        // Clicking the name column sorts by name ascending, and a second click sorts descending.
        QCOMPARE(Texts(tables), QStringList({"Empty", "Lines", "Orders"}));
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, names);
        QCOMPARE(Texts(tables), QStringList({"Orders", "Lines", "Empty"}));
        // Groups above the objects keep their place.
        QCOMPARE(Texts({}).mid(Texts({}).size() - 2),
                 QStringList({"Таблицы (3)", "Представления (1)"}));
    }

    void copiesSelectedNamesOnePerLine()
    {
        const QModelIndex tables = Find({}, QStringLiteral("Таблицы (3)"));
        ExpandByKey(tables);
        ClickRow(Find(tables, QStringLiteral("Orders")));
        ClickRow(Find(tables, QStringLiteral("Empty")), Qt::ControlModifier);
        QTest::keyClick(Form->SchemaVT, Qt::Key_C, Qt::ControlModifier);
        // Empty comes before Orders in the copied text although it was clicked second.
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Empty\r\nOrders\r\n"));
    }

    void selectStatementOpensInANewEditor()
    {
        const QModelIndex tables = Find({}, QStringLiteral("Таблицы (3)"));
        ExpandByKey(tables);
        ClickRow(tables);
        QVERIFY(!Form->mnSelect->isEnabled()); // a group has no columns to select
        ClickRow(Find(tables, QStringLiteral("Orders")));
        QVERIFY(Form->mnSelect->isEnabled());
        QSignalSpy requested(Form, &TSchemaForm::EditorRequested);
        // Ctrl+Alt+S asks for the select; the statement arrives through EditorRequested, so the
        // test waits for the signal.
        QTest::keyClick(Form->SchemaVT, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
        QTRY_COMPARE_WITH_TIMEOUT(requested.count(), 1, 10000);
        // One column per line, aligned under the first after select, with CRLF line breaks.
        QCOMPARE(requested.first().first().toString(),
                 QStringLiteral("select id,\r\n       customer,\r\n       price,\r\n       note\r\n"
                                "from Orders"));
    }

    void typedSearchFindsFromTheTop()
    {
        const QModelIndex tables = Find({}, QStringLiteral("Таблицы (3)"));
        ExpandByKey(tables);
        Form->SchemaVT->setCurrentIndex(Find(tables, QStringLiteral("Orders")));
        QTest::keyClicks(Form->SchemaVT, QStringLiteral("li"));
        // Typing "li" with Orders current selects Lines.
        QCOMPARE(Form->SchemaVT->currentIndex().data().toString(), QStringLiteral("Lines"));
    }

    void disconnectMarksStaleReconnectRebuilds()
    {
        Server->Close();
        // Closing the connection turns the header text red while the old rows stay visible.
        QCOMPARE(Form->SchemaVT->header()->palette().color(QPalette::ButtonText), QColor(Qt::red));
        QVERIFY(!Texts({}).isEmpty()); // the stale catalogue stays visible
        Server->Open();
        Server->LoadData();
        QTRY_VERIFY_WITH_TIMEOUT(!Server->InLoading(), 10000);
        // Reconnecting and reloading restore the black header text and a fresh catalogue.
        QCOMPARE(Form->SchemaVT->header()->palette().color(QPalette::ButtonText),
                 QColor(Qt::black));
        QVERIFY(Texts({}).contains(QStringLiteral("Таблицы (3)")));
    }

    void postgresShowsPrivilegesParametersAndUnknownCountsFirst()
    {
        const QString server = testenv::PostgresConnectionString();
        // The test is skipped when no PostgreSQL test server is configured.
        if (server.isEmpty())
            QSKIP("no PostgreSQL test server");
        const QString conn =
            pgtest::CreateDatabase(server, QStringLiteral("kestrova_metadata_browser"));
        auto admin = pgtest::Open(conn);
        // items gets five analysed rows and a grant to a role created only if absent; pending is
        // never analysed, so its row count is unknown.
        pgtest::Run(*admin,
                    "create schema shop;"
                    "create table shop.items (id int primary key, name text not null);"
                    "insert into shop.items select g, 'x' from generate_series(1, 5) g;"
                    "analyze shop.items;"
                    "create table shop.pending (x int);" // never analysed: no row count
                    "do $$ begin if not exists (select 1 from pg_roles "
                    "where rolname = 'kestrova_md_browser') then "
                    "create role kestrova_md_browser nologin; end if; end $$;"
                    "grant select on shop.items to kestrova_md_browser;"
                    "create function shop.total(a int, b numeric) returns numeric "
                    "language sql as 'select a + b';");
        admin.reset();

        // Deleting the sub-window also deletes the SQLite browser, and Browse sets Form anew
        // below.
        delete Form->parentWidget(); // the browser of the SQLite file goes with its connection
        Server = std::make_unique<TServer>();
        Server->SetName(QStringLiteral("pg"));
        // The user and password come from the environment.
        Server->ConnectionString = conn + QStringLiteral(";User ID=") +
                                   QString::fromLocal8Bit(qgetenv("KESTROVA_TEST_PGUSER")) +
                                   QStringLiteral(";Password=") +
                                   QString::fromLocal8Bit(qgetenv("KESTROVA_TEST_PGPASSWORD"));
        Browse(*Server);
        QVERIFY(Find({}, QStringLiteral("Системные объекты")).isValid());

        const QModelIndex tables = FindPrefix({}, QStringLiteral("Таблицы ("));
        ExpandByKey(tables);
        QCOMPARE(Texts(tables), QStringList({"items", "pending"}));
        QHeaderView *header = Form->SchemaVT->header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(2) + 20, header->height() / 2));
        // Sorting by row count puts pending, whose count is unknown, before items.
        QCOMPARE(Texts(tables), QStringList({"pending", "items"}));
        const QModelIndex items = Find(tables, QStringLiteral("items"));
        QCOMPARE(items.siblingAtColumn(2).data().toString(), QStringLiteral("5"));
        // Column 1 holds the schema name.
        QCOMPARE(items.siblingAtColumn(1).data().toString(), QStringLiteral("shop"));

        ExpandByKey(items);
        QTRY_VERIFY_WITH_TIMEOUT(!Form->IsFetching(), 10000);
        const QModelIndex opened = Find(tables, QStringLiteral("items (2)"));
        // A PostgreSQL table shows a rights node ahead of its indexes and columns.
        QCOMPARE(Texts(opened), QStringList({"Права", "Индексы (1)", "id (Integer [10])",
                                             "name (LongVarWChar [max])"}));
        const QModelIndex rights = Model()->index(0, 0, opened);
        ExpandByKey(rights);
        QVERIFY(Texts(rights).contains(QStringLiteral("kestrova_md_browser (SELECT)")));
        ExpandByKey(Model()->index(1, 0, opened));
        // The primary key's index is listed with the UNIQUE mark.
        QCOMPARE(Texts(Model()->index(1, 0, opened)), QStringList({"items_pkey (id) UNIQUE"}));

        const QModelIndex procs = FindPrefix({}, QStringLiteral("Процедуры ("));
        ExpandByKey(procs);
        const QModelIndex total = Find(procs, QStringLiteral("total"));
        ExpandByKey(total);
        QTRY_VERIFY_WITH_TIMEOUT(!Form->IsFetching(), 10000);
        // The return value comes first, then the parameters in declaration order.
        QCOMPARE(Texts(Model()->index(total.row(), 0, procs)),
                 QStringList({"RETURN_VALUE numeric NULL RETURN", "a integer NULL INPUT",
                              "b numeric NULL INPUT"}));
        ClickRow(Model()->index(total.row(), 0, procs));
        // A function has no columns to select, so the select action stays disabled.
        QVERIFY(!Form->mnSelect->isEnabled());
    }

    // A row of the font's bare line height has its grid line where the underscore of
    // IX_Orders_Customer is drawn: the row must show all the ink of its text.
    void rowsShowTheWholeTextOfANode()
    {
        const QModelIndex orders = OpenTable(QStringLiteral("Orders"));
        const QModelIndex indexes = Model()->index(0, 0, orders);
        ExpandByKey(indexes);
        const QModelIndex line = Model()->index(0, 0, indexes);
        QVERIFY(line.data().toString().startsWith(QStringLiteral("IX_Orders_Customer")));
        // Gives the height in pixels from the first to the last scanline of ARect that holds a
        // dark pixel; each scanline stops at its first dark pixel, and 0 means no ink.
        const auto inkHeight = [](const QImage &AImage, const QRect &ARect) {
            int top = -1, bottom = -1;
            for (int y = ARect.top(); y <= ARect.bottom(); ++y)
                for (int x = ARect.left(); x <= ARect.right(); ++x)
                    if (qGray(AImage.pixel(x, y)) < 100) {
                        top = top < 0 ? y : top;
                        bottom = y;
                        break;
                    }
            return top < 0 ? 0 : bottom - top + 1;
        };
        QImage drawn(600, 60, QImage::Format_RGB32);
        drawn.fill(Qt::white);
        {
            QPainter painter(&drawn);
            painter.setFont(line.data(Qt::FontRole).value<QFont>());
            painter.setPen(Qt::black);
            // The reference text is drawn at baseline 40 in an image 60 pixels high, so its
            // ascenders and descenders fit.
            painter.drawText(QPoint(4, 40), line.data().toString());
        }
        Form->parentWidget()->resize(900, 600);
        Form->SchemaVT->scrollTo(line);
        const QImage shown = Form->SchemaVT->viewport()->grab().toImage();
        QRect row = Form->SchemaVT->visualRect(line);
        // The rectangle is widened to the viewport's right edge, so text past the column's edge is
        // still counted.
        row.setRight(shown.width() - 1);
        QVERIFY(shown.rect().contains(row));
        QVERIFY(inkHeight(drawn, drawn.rect()) > 0);
        // Equal heights mean the row clips neither the top of the text nor its underscore.
        QCOMPARE(inkHeight(shown, row), inkHeight(drawn, drawn.rect()));
    }

    void activationAndCloseAreReported()
    {
        auto *frame = qobject_cast<QMdiSubWindow *>(Form->parentWidget());
        QVERIFY(frame);
        QSignalSpy activated(Form, &TSchemaForm::Activated);
        QSignalSpy closed(Form, &TSchemaForm::Closed);
        // Another sub-window is made active first, so the following setActiveSubWindow really
        // changes the active frame.
        Area->addSubWindow(new QWidget)->show(); // another window comes to the front
        Area->setActiveSubWindow(frame);
        QTRY_VERIFY(activated.count() >= 1);
        frame->close();
        // Closing the frame reports Closed exactly once.
        QCOMPARE(closed.count(), 1);
    }

    void anEarlierLoadsEventDoesNotEndALaterLoad()
    {
        // The next load is held up by another program's lock on the file; starting it
        // stops the first, whose event then arrives while the second still runs.
        sqlite3 *other = nullptr;
        sqlite3_open(Dir.filePath(QStringLiteral("shop.db")).toUtf8().constData(), &other);
        QCOMPARE(sqlite3_exec(other, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);
        Server->LoadData();
        // Starting a load clears the browser at once.
        QVERIFY(Texts({}).isEmpty()); // the browser let go of the old catalogue
        Server->LoadData();
        QTest::qWait(200); // the first load's event is handled meanwhile
        // The first load's event has been handled, yet the second load still runs and the browser
        // stays empty.
        QVERIFY(Server->InLoading());
        QVERIFY(Texts({}).isEmpty());

        sqlite3_exec(other, "rollback", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        QTRY_VERIFY_WITH_TIMEOUT(!Server->InLoading(), 10000);
        // Once the lock is released, the second load fills the browser again.
        QVERIFY(Texts({}).contains(QStringLiteral("Таблицы (3)")));
    }
};

QTEST_MAIN(TSchemaFormTest)
#include "schema_form_uitest.moc"
