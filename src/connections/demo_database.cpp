/*
 * Builds a sample SQLite database and saves it as a server entry when the store holds no earlier
 * data. SetUpDemo checks the store, calls CreateDemoDatabase only when the file is missing, and
 * then saves a one-server list pointing at that file. CreateDemoDatabase makes an empty file,
 * opens it through the access layer and runs DemoStatements in order. The BEGIN and COMMIT entries
 * of that list make every table, index, view and row land together.
 */
#include "demo_database.h"

#include "db/connection.h"
#include "db/error.h"
#include "platform/store.h"
#include "server.h"
#include "server_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace
{

// One statement per entry: the rows come from recursive queries, so the file is
// filled in one transaction by the database itself.
const char *const DemoStatements[] = {
    "BEGIN",
    "CREATE TABLE customers (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  name TEXT NOT NULL,\n"
    "  city TEXT NOT NULL,\n"
    "  email TEXT,\n"
    "  created DATE NOT NULL)",
    "CREATE TABLE products (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  name TEXT NOT NULL,\n"
    "  category TEXT NOT NULL,\n"
    "  price NUMERIC(10,2) NOT NULL)",
    "CREATE TABLE orders (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  customer_id INTEGER NOT NULL REFERENCES customers(id),\n"
    "  order_date DATE NOT NULL,\n"
    "  status TEXT NOT NULL)",
    "CREATE TABLE order_items (\n"
    "  order_id INTEGER NOT NULL REFERENCES orders(id),\n"
    "  product_id INTEGER NOT NULL REFERENCES products(id),\n"
    "  quantity INTEGER NOT NULL,\n"
    "  price NUMERIC(10,2) NOT NULL,\n"
    "  PRIMARY KEY (order_id, product_id))",
    "CREATE INDEX ix_orders_customer ON orders(customer_id)",
    "CREATE INDEX ix_order_items_product ON order_items(product_id)",
    "CREATE VIEW order_totals AS\n"
    "SELECT o.id AS order_id, c.name AS customer, o.order_date, o.status,\n"
    "       SUM(i.quantity * i.price) AS total, COUNT(*) AS lines\n"
    "FROM orders o\n"
    "JOIN customers c ON c.id = o.customer_id\n"
    "JOIN order_items i ON i.order_id = o.id\n"
    "GROUP BY o.id, c.name, o.order_date, o.status",
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)\n"
    "INSERT INTO customers (id, name, city, email, created)\n"
    "SELECT i,\n"
    "  (SELECT value FROM "
    "json_each('[\"Анна\",\"Борис\",\"Вера\",\"Глеб\",\"Дарья\",\"Егор\",\"Жанна\",\"Иван\","
    "\"Ксения\",\"Лев\"]') WHERE key = i % 10)\n"
    "  || ' ' || (SELECT value FROM "
    "json_each('[\"Орлов\",\"Смирнов\",\"Кузнецов\",\"Попов\",\"Соколов\",\"Лебедев\",\"Новиков\"]'"
    ") WHERE key = (i / 10) % 7),\n"
    "  (SELECT value FROM "
    "json_each('[\"Москва\",\"Казань\",\"Пермь\",\"Тверь\",\"Омск\",\"Самара\"]') WHERE key = i % "
    "6),\n"
    "  CASE WHEN i % 9 = 0 THEN NULL ELSE 'customer' || i || '@example.com' END,\n"
    "  date('2023-01-01', '+' || (i * 7 % 700) || ' days')\n"
    "FROM n",
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120)\n"
    "INSERT INTO products (id, name, category, price)\n"
    "SELECT i,\n"
    "  (SELECT value FROM "
    "json_each('[\"Чай\",\"Кофе\",\"Сыр\",\"Хлеб\",\"Мёд\",\"Джем\",\"Орехи\",\"Шоколад\"]') WHERE "
    "key = i % 8)\n"
    "  || ' №' || i,\n"
    "  (SELECT value FROM "
    "json_each('[\"Напитки\",\"Бакалея\",\"Молочное\",\"Выпечка\",\"Сладости\"]') WHERE key = i % "
    "5),\n"
    "  round(50 + (i * 37 % 950) + (i % 100) / 100.0, 2)\n"
    "FROM n",
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)\n"
    "INSERT INTO orders (id, customer_id, order_date, status)\n"
    "SELECT i, 1 + (i * 7919) % 500,\n"
    "  date('2024-01-01', '+' || (i * 13 % 365) || ' days'),\n"
    "  CASE i % 10 WHEN 0 THEN 'отменён' WHEN 1 THEN 'новый' WHEN 2 THEN 'в пути' ELSE 'выполнен' "
    "END\n"
    "FROM n",
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000),\n"
    "  k(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM k WHERE j < 3)\n"
    "INSERT INTO order_items (order_id, product_id, quantity, price)\n"
    "SELECT n.i, 1 + (n.i * 31 + k.j * 17) % 120, 1 + (n.i + k.j) % 5,\n"
    "  (SELECT price FROM products WHERE id = 1 + (n.i * 31 + k.j * 17) % 120)\n"
    "FROM n JOIN k ON k.j <= n.i % 4",
    "COMMIT",
};

} // namespace

// On return the file holds 500 customers, 120 products, 3000 orders and 7500 order lines. Order i
// gets 1 + i % 4 lines (order 6 gets three), and 750 orders fall on each remainder. The product
// offsets 0, 17, 34 and 51 keep each order's product ids distinct under the (order_id, product_id)
// key.
void CreateDemoDatabase(const QString &AFileName)
{
    QDir().mkpath(QFileInfo(AFileName).absolutePath());
    {
        // An empty file is an empty SQLite database; the access layer opens only
        // files that exist.
        QFile file(AFileName);
        // NewOnly refuses a file that already exists, so an existing database is never truncated.
        // That failure throws before the try below, so the existing file is not removed.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw db::TError(QStringLiteral("Cannot create the demo database %1: %2")
                                 .arg(AFileName, file.errorString()));
    }
    try {
        db::TConnection connection;
        connection.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + AFileName);
        connection.Open();
        const std::shared_ptr<db::TSession> session = connection.NewSession();
        // A failing statement throws out of the loop, so COMMIT is never reached and the catch
        // deletes the file.
        for (const char *statement : DemoStatements)
            session->Execute(QString::fromUtf8(statement));
        connection.Close();
    } catch (...) {
        QFile::remove(AFileName); // a half-filled demo is worse than none
        throw;
    }
}

bool SetUpDemo(platform::TStore &AStore, const QString &ADatabaseFile)
{
    // Any saved connection key or an existing store file means this is not a first run, and
    // nothing is created or saved.
    if (AStore.KeyExists(QStringLiteral("\\Software\\Kestrova\\Connections")) ||
        QFileInfo::exists(AStore.FileName()))
        return false;
    // An existing database file is reused as is; only a missing one is built. If building throws,
    // no server entry is saved.
    if (!QFileInfo::exists(ADatabaseFile))
        CreateDemoDatabase(ADatabaseFile);
    TServer demo;
    demo.SetName(QStringLiteral("Demo"));
    demo.ConnectionString = QStringLiteral("Provider=SQLite;Data Source=") + ADatabaseFile;
    demo.EditorSettings.HighlighterScheme = QStringLiteral("SQL_SQLITE");
    // True is returned only after the one-server list has been saved.
    SaveServerList(AStore, {&demo});
    return true;
}
