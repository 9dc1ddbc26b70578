#include "db/connection.h"
#include "results/cell_text.h"
#include "results/live_query_form.h"
#include "results/live_query_model.h"
#include "test_env.h"

#include <QAction>
#include <QElapsedTimer>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QSplitter>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace
{

// The same tables on each database: customers with a key the server gives, a long
// text, and orders to join them with.
const char *const SqliteSchema =
    "CREATE TABLE customers (id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL,"
    " note VARCHAR(4000), amount NUMERIC);"
    "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER);";
const char *const PostgresSchema =
    "DROP TABLE IF EXISTS orders, customers;"
    "CREATE TABLE customers (id serial PRIMARY KEY, name varchar(40) NOT NULL,"
    " note varchar(4000), amount numeric);"
    "CREATE TABLE orders (id serial PRIMARY KEY, customer_id integer);";
const char *const Rows =
    "INSERT INTO customers (name, note, amount) VALUES ('Anna', NULL, 10.5),"
    " ('Boris', 'x', 20), ('Vera', NULL, NULL);"
    "INSERT INTO orders (customer_id) VALUES (1), (2);";

void Exec(db::TSession &ASession, const QString &ABatch)
{
    for (auto rs = ASession.Execute(ABatch); rs; rs = rs->NextRecordset())
        while (!rs->Eof())
            rs->MoveNext();
}

// The rows of a query as "a|b|..." lines, NULL as <null>.
QStringList Lines(db::TSession &ASession, const QString &ASql)
{
    QStringList lines;
    for (auto rs = ASession.Execute(ASql); !rs->Eof(); rs->MoveNext()) {
        QStringList cells;
        for (int i = 0; i < rs->FieldCount(); ++i) {
            const db::TValue value = rs->Value(i);
            cells << (value.IsNull() ? QStringLiteral("<null>") : FullText(value));
        }
        lines << cells.join(u'|');
    }
    return lines;
}

// Answers the next modal dialog: a message box with AButton, keeping its text and
// title; a progress dialog is cancelled.
// Gives up after ATries looks, so that it never answers a later test's dialog.
void AnswerNextDialog(QString *AText = nullptr, QString *ATitle = nullptr,
                      QMessageBox::StandardButton AButton = QMessageBox::Ok, int ATries = 100)
{
    QTimer::singleShot(50, [=] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            if (AText)
                *AText = box->text();
            if (ATitle)
                *ATitle = box->windowTitle();
            box->button(AButton) ? box->button(AButton)->click() : box->reject();
        } else if (auto *progress = qobject_cast<QProgressDialog *>(modal)) {
            emit progress->canceled();
        } else if (ATries > 1) {
            AnswerNextDialog(AText, ATitle, AButton, ATries - 1);
        }
    });
}

QColor Rgb(int ABgr)
{
    return QColor(ABgr & 0xFF, (ABgr >> 8) & 0xFF, (ABgr >> 16) & 0xFF);
}

} // namespace

// The live query window on SQLite and on the test PostgreSQL server: what the user sees
// and what reaches the database, checked through a second connection.
class LiveQueryFormTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir Dir;
    db::TConnection Mine, Theirs;
    std::shared_ptr<db::TSession> Session, Other;
    std::unique_ptr<TLiveQueryForm> Form;

    void Backends()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgres") << QStringLiteral("postgres");
    }

    // Connects both sides to a fresh database of the row's backend with the tables
    // above; false when the test cannot go on (PostgreSQL without the test server).
    bool Connect()
    {
        QFETCH(QString, backend);
        QString conn;
        if (backend == QLatin1String("sqlite")) {
            const QString file = Dir.filePath(QStringLiteral("%1.db").arg(QTest::currentTestFunction()));
            QFile::remove(file);
            QFile made(file);
            if (!made.open(QIODevice::WriteOnly)) {
                QTest::qFail("cannot create the database file", __FILE__, __LINE__);
                return false;
            }
            conn = QStringLiteral("Provider=SQLite;Data Source=") + file;
        } else {
            const QString server = testenv::PostgresConnectionString();
            if (server.isEmpty()) {
                QTest::qSkip("no PostgreSQL test server (run the tests through ./test)", __FILE__,
                             __LINE__);
                return false;
            }
            static bool made = false;
            if (!std::exchange(made, true)) {
                db::TConnection admin;
                admin.SetConnectionString(server);
                admin.Open();
                Exec(*admin.NewSession(), "DROP DATABASE IF EXISTS results_live_form WITH (FORCE)");
                Exec(*admin.NewSession(), "CREATE DATABASE results_live_form");
            }
            conn = server + QStringLiteral(";Initial Catalog=results_live_form");
        }
        Mine.SetConnectionString(conn);
        Mine.Open();
        Session = Mine.NewSession();
        Theirs.SetConnectionString(conn);
        Theirs.Open();
        Other = Theirs.NewSession();
        Exec(*Other, QString::fromLatin1(backend == QLatin1String("sqlite") ? SqliteSchema
                                                                          : PostgresSchema) +
                         QString::fromLatin1(Rows));
        return true;
    }

    // Opens AStatement in a shown window; false when the open failed.
    bool Open(const QString &AStatement)
    {
        Form = std::make_unique<TLiveQueryForm>(nullptr, Session);
        if (!Form->Open(AStatement))
            return false;
        Form->show();
        return QTest::qWaitForWindowExposed(Form.get());
    }

    bool Idle() { return QTest::qWaitFor([this] { return !Form->Busy(); }, 20000); }

    QModelIndex Cell(int ARow, int AColumn) const { return Form->DataSource->index(ARow, AColumn); }

    // The line editor open in the grid; closed ones linger hidden until deleted.
    QLineEdit *OpenLine() const
    {
        for (QLineEdit *line : Form->DBGrid->viewport()->findChildren<QLineEdit *>())
            if (line->isVisible())
                return line;
        return nullptr;
    }

    // The row of the record named AName.
    int Row(const QString &AName) const
    {
        for (int row = 0; row < Form->DataSource->rowCount(); ++row)
            if (Form->DataSource->data(Cell(row, 1), Qt::DisplayRole).toString() == AName)
                return row;
        return -1;
    }

    // Types AText into the cell's editor, as a user does, and leaves it with Enter.
    void Type(int ARow, int AColumn, const QString &AText)
    {
        Form->DBGrid->setCurrentIndex(Cell(ARow, AColumn));
        Form->DBGrid->edit(Cell(ARow, AColumn));
        QLineEdit *editor = OpenLine();
        QVERIFY(editor);
        // Typed as one insertion: QTest cannot type letters outside ASCII.
        editor->selectAll();
        editor->insert(AText);
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate hands the value over and closes the editor from the event loop.
        QTRY_VERIFY(!OpenLine());
    }

    // The colour the grid paints in a cell's corner, inside the frame and away from its text.
    QColor Paint(int ARow, int AColumn) const
    {
        const QRect rect = Form->DBGrid->visualRect(Cell(ARow, AColumn));
        const QImage image = Form->DBGrid->viewport()->grab().toImage();
        return image.pixelColor(rect.left() + 1, rect.top() + 1);
    }

    void Post()
    {
        Form->nbPost->click();
        QVERIFY(Idle());
    }

private slots:
    void cleanup()
    {
        if (Form) {
            Form->DataSource->Dataset().Cancel();
            Form->close();
        }
        Form.reset();
        Session.reset();
        Other.reset();
        Mine.Close();
        Theirs.Close();
    }

    void opensAndBrowses_data() { Backends(); }
    // The label follows the record, long text columns stay 300 pixels wide, and the
    // current row is aqua with a silver frame round every cell.
    void opensAndBrowses()
    {
        if (!Connect())
            return;
        QVERIFY(Open("select id, name, note, amount from customers order by id"));
        QCOMPARE(Form->lbRecNo->text(), QStringLiteral("1 из 3"));
        QCOMPARE(Form->DBGrid->columnWidth(2), 300);
        QVERIFY(Form->lbRecNo->toolTip().isEmpty());
        QVERIFY(Form->nbInsert->isEnabled() && Form->nbEdit->isEnabled());
        Form->DBGrid->setCurrentIndex(Cell(0, 0));
        QCOMPARE(Paint(0, 1), Rgb(0xFFFF00));
        QCOMPARE(Paint(1, 1), QColor(Qt::white));
        const QRect rect = Form->DBGrid->visualRect(Cell(1, 1));
        QCOMPARE(Form->DBGrid->viewport()->grab().toImage().pixelColor(rect.topLeft()),
                 Rgb(0xC0C0C0));
        Form->nbLast->click();
        QCOMPARE(Form->lbRecNo->text(), QStringLiteral("3 из 3"));
        QCOMPARE(Form->DBGrid->currentIndex().row(), 2);
        QVERIFY(!Form->nbNext->isEnabled());
        Form->DBGrid->setCurrentIndex(Cell(1, 0));
        QCOMPARE(Form->lbRecNo->text(), QStringLiteral("2 из 3"));
    }

    void noRows_data() { Backends(); }
    void noRows()
    {
        if (!Connect())
            return;
        QVERIFY(Open("select * from customers where id < 0"));
        QCOMPARE(Form->lbRecNo->text(), QStringLiteral("Нет записей"));
        QVERIFY(!Form->nbDelete->isEnabled());
        Form->nbInsert->click();
        QCOMPARE(Form->lbRecNo->text(), QStringLiteral("Новая запись"));
    }

    void editPostsToTheServer_data() { Backends(); }
    // Typing starts the edit (lime), Post writes it; the other connection sees it.
    void editPostsToTheServer()
    {
        if (!Connect())
            return;
        QVERIFY(Open("select id, name, amount from customers order by id"));
        Form->activateWindow();
        Type(1, 1, QStringLiteral("Борис"));
        QCOMPARE(Form->DataSource->Dataset().State(), db::TDatasetState::Edit);
        QCOMPARE(Paint(1, 2), Rgb(0x00FF00));
        Type(1, 2, QStringLiteral("7,25"));
        Post();
        QCOMPARE(Form->DataSource->Dataset().State(), db::TDatasetState::Browse);
        QCOMPARE(Lines(*Other, "select name, amount from customers where id = 2"),
                 QStringList{QStringLiteral("Борис|7.25")});
        // Text that is no number is refused and the cell keeps its value.
        QString message;
        AnswerNextDialog(&message);
        Type(1, 2, QStringLiteral("-"));
        QTRY_VERIFY(!message.isEmpty());
        QVERIFY(message.contains(QStringLiteral("amount")));
        QCOMPARE(Form->DataSource->data(Cell(1, 2), Qt::DisplayRole).toString(),
                 QStringLiteral("7.25"));
    }

    void insertDuplicateDelete_data() { Backends(); }
    // A new record is yellow and leaves its key to the server, and so does a duplicate;
    // a delete asks first and removes the row.
    void insertDuplicateDelete()
    {
        if (!Connect())
            return;
        QVERIFY(Open("select id, name, amount from customers order by id"));
        Form->nbInsert->click();
        QCOMPARE(Form->lbRecNo->text(), QStringLiteral("Новая запись"));
        const int row = Form->DataSource->Dataset().Current();
        QCOMPARE(Paint(row, 2), Rgb(0x00FFFF));
        Type(row, 1, QStringLiteral("Dmitri"));
        Post();
        QCOMPARE(Lines(*Other, "select id, name from customers where name = 'Dmitri'"),
                 QStringList{QStringLiteral("4|Dmitri")});
        QCOMPARE(Form->DataSource->data(Cell(Form->DataSource->Dataset().Current(), 0),
                                        Qt::DisplayRole)
                     .toString(),
                 QStringLiteral("4"));

        Form->DBGrid->setCurrentIndex(Cell(Row("Anna"), 1));
        Form->MenuGridPopup();
        QVERIFY(Form->mnCopyRec->isEnabled());
        Form->mnCopyRec->trigger();
        QCOMPARE(Form->DataSource->Dataset().State(), db::TDatasetState::Insert);
        Post();
        QCOMPARE(Lines(*Other, "select id, amount from customers where name = 'Anna' order by id"),
                 (QStringList{QStringLiteral("1|10.5"), QStringLiteral("5|10.5")}));

        Form->DBGrid->setCurrentIndex(Cell(Row("Boris"), 1));
        AnswerNextDialog(nullptr, nullptr, QMessageBox::No);
        Form->nbDelete->click();
        QVERIFY(Idle());
        QCOMPARE(Lines(*Other, "select count(*) from customers"), QStringList{"5"});
        AnswerNextDialog(nullptr, nullptr, QMessageBox::Yes);
        Form->nbDelete->click();
        QVERIFY(Idle());
        QCOMPARE(Lines(*Other, "select name from customers where id = 2"), QStringList());
        QCOMPARE(Form->lbRecNo->text(), QStringLiteral("4 из 4"));
    }

    void nullSetAndCleared_data() { Backends(); }
    // Ctrl+0 in a cell sets NULL, also over an open editor; typing clears it again.
    void nullSetAndCleared()
    {
        if (!Connect())
            return;
        QVERIFY(Open("select id, name, note from customers order by id"));
        Form->activateWindow();
        Form->DBGrid->setFocus();
        Form->DBGrid->setCurrentIndex(Cell(1, 2));
        Form->DBGrid->edit(Cell(1, 2));
        QWidget *editor = OpenLine();
        QVERIFY(editor);
        QTest::keyClick(editor, Qt::Key_0, Qt::ControlModifier);
        QVERIFY(Form->DataSource->Dataset().Value(1, 2).IsNull());
        Post();
        QCOMPARE(Lines(*Other, "select note from customers where id = 2"), QStringList{"<null>"});
        Type(1, 2, QStringLiteral("back"));
        Post();
        QCOMPARE(Lines(*Other, "select note from customers where id = 2"), QStringList{"back"});
        // A column that cannot be NULL says so, and the record keeps its edit.
        Form->DBGrid->setCurrentIndex(Cell(1, 1));
        QTest::keyClick(Form->DBGrid, Qt::Key_0, Qt::ControlModifier);
        QString message;
        AnswerNextDialog(&message);
        Post();
        QVERIFY(!message.isEmpty());
        QCOMPARE(Form->DataSource->Dataset().State(), db::TDatasetState::Edit);
        QCOMPARE(Lines(*Other, "select name from customers where id = 2"), QStringList{"Boris"});
    }

    void conflictKeepsTheEdit_data() { Backends(); }
    // A row changed by someone else meanwhile is not overwritten; what was typed stays.
    void conflictKeepsTheEdit()
    {
        if (!Connect())
            return;
        QVERIFY(Open("select id, name from customers order by id"));
        Exec(*Other, "delete from customers where id = 3");
        Type(2, 1, QStringLiteral("Vera II"));
        QString message;
        AnswerNextDialog(&message);
        Post();
        QVERIFY2(message.contains(QStringLiteral("изменена или удалена")), qPrintable(message));
        QCOMPARE(Form->DataSource->Dataset().State(), db::TDatasetState::Edit);
        QCOMPARE(Form->DataSource->data(Cell(2, 1), Qt::DisplayRole).toString(),
                 QStringLiteral("Vera II"));
    }

    void refreshKeepsTheRecord_data() { Backends(); }
    void refreshKeepsTheRecord()
    {
        if (!Connect())
            return;
        QVERIFY(Open("select id, name from customers order by name desc"));
        Form->DBGrid->setCurrentIndex(Cell(1, 1)); // Boris
        Exec(*Other, "update customers set name = 'Aaron' where id = 3;"
                     "insert into customers (name) values ('Zoe')");
        Form->nbRefresh->click();
        QVERIFY(Idle());
        QCOMPARE(Form->lbRecNo->text(), QStringLiteral("2 из 4"));
        QCOMPARE(Form->DataSource->data(Cell(0, 1), Qt::DisplayRole).toString(), QStringLiteral("Zoe"));
        QCOMPARE(Form->DataSource->data(Cell(Form->DataSource->Dataset().Current(), 1),
                                        Qt::DisplayRole)
                     .toString(),
                 QStringLiteral("Boris"));
    }

    void joinOpensReadOnly_data() { Backends(); }
    void joinOpensReadOnly()
    {
        if (!Connect())
            return;
        QVERIFY(Open("select c.name, o.id from customers c join orders o on o.customer_id = c.id"));
        QCOMPARE(Form->lbRecNo->text(), QStringLiteral("1 из 2"));
        QVERIFY(Form->lbRecNo->toolTip().contains(QStringLiteral("нескольких таблиц")));
        for (QToolButton *button : {Form->nbInsert, Form->nbDelete, Form->nbEdit})
            QVERIFY(!button->isEnabled());
        QVERIFY(!(Form->DataSource->flags(Cell(0, 0)) & Qt::ItemIsEditable));
        Form->MenuGridPopup();
        QVERIFY(!Form->mnCopyRec->isEnabled());
        QVERIFY(Form->nbNext->isEnabled());
    }

    void expressionColumnIsReadOnly_data() { Backends(); }
    void expressionColumnIsReadOnly()
    {
        if (!Connect())
            return;
        QVERIFY(Open("select id, name, upper(name) as shout from customers order by id"));
        QVERIFY(Form->DataSource->flags(Cell(0, 1)) & Qt::ItemIsEditable);
        QVERIFY(!(Form->DataSource->flags(Cell(0, 2)) & Qt::ItemIsEditable));
    }

    void failedStatementShowsTheErrorAndNoWindow_data() { Backends(); }
    void failedStatementShowsTheErrorAndNoWindow()
    {
        if (!Connect())
            return;
        QString text, title;
        AnswerNextDialog(&text, &title);
        QVERIFY(!Open("select * from no_such_table"));
        QVERIFY(!Form->isVisible());
        QCOMPARE(title, QStringLiteral("Ошибка"));
        QVERIFY2(text.startsWith(QStringLiteral("Ошибка выполнения запроса: \r\n")) &&
                     text.contains(QStringLiteral("no_such_table")),
                 qPrintable(text));
    }

    void memoFollowsTheColumn_data() { Backends(); }
    // Ctrl+P shows the memo on the current column and hides it again; it follows the
    // column entered, and what is typed in it goes to the record.
    void memoFollowsTheColumn()
    {
        if (!Connect())
            return;
        QVERIFY(Open("select id, name, note from customers order by id"));
        Form->activateWindow();
        Form->DBGrid->setFocus();
        Form->DBGrid->setCurrentIndex(Cell(1, 1));
        QTest::keyClick(Form->DBGrid, Qt::Key_P, Qt::ControlModifier);
        QVERIFY(Form->DBMemo->isVisible() && Form->tbMemo->isChecked());
        QCOMPARE(Form->DBMemo->toPlainText(), QStringLiteral("Boris"));
        Form->DBGrid->setCurrentIndex(Cell(1, 2));
        QCOMPARE(Form->DBMemo->toPlainText(), QStringLiteral("x"));
        Form->DBMemo->setFocus();
        Form->DBMemo->selectAll();
        Form->DBMemo->insertPlainText(QStringLiteral("line 1\nline 2"));
        Form->DBGrid->setFocus();
        Post();
        QCOMPARE(Lines(*Other, "select note from customers where id = 2"),
                 QStringList{QStringLiteral("line 1\nline 2")});
        QTest::keyClick(Form->DBGrid, Qt::Key_P, Qt::ControlModifier);
        QVERIFY(!Form->DBMemo->isVisible() && !Form->tbMemo->isChecked());
    }

    // A statement that takes long gets a window that stops it; stopped, it shows no error.
    void slowStatementCanBeStopped()
    {
        const QString server = testenv::PostgresConnectionString();
        if (server.isEmpty())
            QSKIP("no PostgreSQL test server (run the tests through ./test)");
        Mine.SetConnectionString(server);
        Mine.Open();
        Session = Mine.NewSession();
        Form = std::make_unique<TLiveQueryForm>(nullptr, Session);
        QString text = QStringLiteral("<none>");
        bool offered = false;
        QTimer::singleShot(1000, [&] {
            for (QWidget *window : QApplication::topLevelWidgets())
                if (auto *progress = qobject_cast<QProgressDialog *>(window);
                    progress && progress->isVisible()) {
                    offered = true;
                    AnswerNextDialog(&text, nullptr, QMessageBox::Ok, 20); // an error box, if any
                    emit progress->canceled(); // as its button does
                }
        });
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!Form->Open("select pg_sleep(30)"));
        QVERIFY(offered);
        QVERIFY(clock.elapsed() < 10000);
        QTest::qWait(1200);
        QCOMPARE(text, QStringLiteral("<none>"));
    }

    void closingAsksForAChangedRecord_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
    }
    // Esc drops the record's change; Shift+Esc closes, offering to save a change first.
    void closingAsksForAChangedRecord()
    {
        if (!Connect())
            return;
        QVERIFY(Open("select id, name from customers order by id"));
        Form->activateWindow();
        Type(0, 1, QStringLiteral("Anya"));
        QTest::keyClick(Form->DBGrid, Qt::Key_Escape);
        QCOMPARE(Form->DataSource->Dataset().State(), db::TDatasetState::Browse);
        QCOMPARE(Form->DataSource->data(Cell(0, 1), Qt::DisplayRole).toString(), QStringLiteral("Anna"));
        QVERIFY(Form->isVisible());
        Type(0, 1, QStringLiteral("Anya"));
        QString question;
        AnswerNextDialog(&question, nullptr, QMessageBox::Yes);
        QTest::keyClick(Form->DBGrid, Qt::Key_Escape, Qt::ShiftModifier);
        QTRY_VERIFY(!Form->isVisible());
        QVERIFY2(question.contains(QStringLiteral("Сохранить")), qPrintable(question));
        QCOMPARE(Lines(*Other, "select name from customers where id = 1"), QStringList{"Anya"});
    }
};

QTEST_MAIN(LiveQueryFormTest)
#include "live_query_form_uitest.moc"
