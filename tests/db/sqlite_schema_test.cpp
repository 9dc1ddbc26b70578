// The catalogue rowsets of the SQLite provider, read the way the loader and the
// detail views read them: by OLE DB column name.
#include "sqlite_test_util.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace db;

namespace
{

// The named columns of every row, "|"-joined; null values read "NULL".
QStringList Pick(TRecordset &ARecordset, const QStringList &AColumns)
{
    // Reads forward until Eof, so the recordset is used up afterwards; booleans and Int64 values
    // get fixed spellings, every other kind its TextString.
    QStringList rows;
    for (; !ARecordset.Eof(); ARecordset.MoveNext()) {
        QStringList cells;
        for (const QString &column : AColumns) {
            const TValue value = ARecordset.Value(column);
            if (value.IsNull())
                cells << QStringLiteral("NULL");
            else if (value.Kind() == TValue::vkBoolean)
                cells << (value.AsBoolean() ? QStringLiteral("true") : QStringLiteral("false"));
            else if (value.Kind() == TValue::vkInt64)
                cells << QString::number(value.AsInt64());
            else
                cells << value.TextString();
        }
        rows << cells.join(u'|');
    }
    return rows;
}

} // namespace

// The two files are built once for the suite, but each test opens its own session and attaches aux
// to it, so TEMP objects a test creates stay in that test's connection.
class SqliteSchema : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Dir = new QTemporaryDir;
        // Each object gives the catalogue something to report: UNIQUE email and TEXT PRIMARY KEY
        // tag make automatic indexes, orders is a WITHOUT ROWID table with a two-column key and a
        // second index, and the view has columns but no storage.
        sqlitetest::MakeDatabase(
            Dir->filePath(QStringLiteral("main.db")),
            "CREATE TABLE customers(id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL,"
            " email TEXT UNIQUE, balance DECIMAL(10,2) DEFAULT 0);"
            "CREATE TABLE orders(customer_id INTEGER, line_no SMALLINT, amount REAL,"
            " PRIMARY KEY (customer_id, line_no)) WITHOUT ROWID;"
            "CREATE INDEX ix_orders_amount ON orders(amount DESC, line_no);"
            "CREATE TABLE tags(tag TEXT PRIMARY KEY);"
            "CREATE VIEW big_customers AS SELECT id, name FROM customers WHERE balance > 100;"
            "INSERT INTO customers VALUES (1, 'Ann', 'a@x', 150), (2, 'Bob', NULL, 5),"
            " (3, 'Cy', 'c@x', 500);"
            "INSERT INTO orders VALUES (1, 1, 9.5), (1, 2, 3);");
        // Analysed with five rows, then given two more: the analysed count is reported.
        sqlitetest::MakeDatabase(
            Dir->filePath(QStringLiteral("aux.db")),
            "CREATE TABLE archive(id INTEGER, note TEXT);"
            "CREATE INDEX ix_archive ON archive(id);"
            "INSERT INTO archive VALUES (1,'a'),(2,'b'),(3,'c'),(4,'d'),(5,'e');"
            "ANALYZE;"
            "INSERT INTO archive VALUES (6, 'f'), (7, 'g');");
    }
    static void TearDownTestSuite() { delete Dir; }

    void SetUp() override
    {
        Session = sqlitetest::OpenBackend(Dir->filePath(QStringLiteral("main.db")));
        // The attached file appears under schema "aux"; the main file's objects are reported with
        // an empty schema.
        Session->Execute(QStringLiteral("ATTACH DATABASE '%1' AS aux")
                             .arg(Dir->filePath(QStringLiteral("aux.db"))));
    }

    // Restrictions are positional; the cases below show a null QVariant matching any schema, an
    // empty string matching the main file, and the literal "main" matching nothing.
    QStringList Read(TSchema ASchema, const QStringList &AColumns,
                     const QVariantList &ARestrictions = {})
    {
        auto rs = Session->OpenSchema(ASchema, ARestrictions);
        return Pick(*rs, AColumns);
    }

    static inline QTemporaryDir *Dir = nullptr;
    std::unique_ptr<TBackendSession> Session;
};

TEST_F(SqliteSchema, TablesReportMainObjectsWithAnEmptySchema)
{
    const QStringList columns{"TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE"};
    // Expected order: system tables, then tables, then views, with main before aux within each;
    // aux has sqlite_stat1 because ANALYZE ran on that file.
    EXPECT_EQ(Read(adSchemaTables, columns), QStringList({
                                                 "|sqlite_master|SYSTEM TABLE",
                                                 "aux|sqlite_master|SYSTEM TABLE",
                                                 "aux|sqlite_stat1|SYSTEM TABLE",
                                                 "|customers|TABLE",
                                                 "|orders|TABLE",
                                                 "|tags|TABLE",
                                                 "aux|archive|TABLE",
                                                 "|big_customers|VIEW",
                                             }));
    // The loader reads these too; SQLite has no description or creation date.
    EXPECT_EQ(Read(adSchemaTables, {"DESCRIPTION", "DATE_CREATED"},
                   {QVariant(), QString(), QStringLiteral("orders")}),
              QStringList{"NULL|NULL"});

    // Restrictions here run catalog, schema, table name, table type; a catalog that names no
    // database gives no rows.
    struct Case {
        QVariantList Restrictions;
        QStringList Expected;
    } cases[] = {
        {{QVariant(), QStringLiteral("aux"), QVariant(), QStringLiteral("TABLE")},
         {"aux|archive|TABLE"}},
        {{QString(), QString(), QStringLiteral("big_customers")}, {"|big_customers|VIEW"}},
        {{QVariant(), QVariant(), QStringLiteral("archive")}, {"aux|archive|TABLE"}},
        {{QVariant(), QStringLiteral("main")}, {}},
        {{QStringLiteral("elsewhere")}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Read(adSchemaTables, columns, c.Restrictions), c.Expected);
}

TEST_F(SqliteSchema, IndexesHaveOneRowPerColumnInOrder)
{
    const QStringList columns{"TABLE_SCHEMA", "TABLE_NAME", "INDEX_NAME", "ORDINAL_POSITION",
                              "COLUMN_NAME",  "UNIQUE",     "CLUSTERED",  "PRIMARY_KEY"};
    // Each index gives one row per column, numbered from 1 in index order, so ix_orders_amount
    // lists amount before line_no. customers' INTEGER PRIMARY KEY is the rowid itself and gets no
    // index row, and tags' TEXT key is unique and primary but not clustered.
    EXPECT_EQ(Read(adSchemaIndexes, columns),
              QStringList({
                  "|customers|sqlite_autoindex_customers_1|1|email|true|false|false",
                  "|orders|ix_orders_amount|1|amount|false|false|false",
                  "|orders|ix_orders_amount|2|line_no|false|false|false",
                  // A WITHOUT ROWID table is stored in its primary key: clustered.
                  "|orders|sqlite_autoindex_orders_1|1|customer_id|true|true|true",
                  "|orders|sqlite_autoindex_orders_1|2|line_no|true|true|true",
                  "|tags|sqlite_autoindex_tags_1|1|tag|true|false|true",
                  "aux|archive|ix_archive|1|id|false|false|false",
              }));
    // Restrictions: catalog, schema, index name, type, table name.
    EXPECT_EQ(Read(adSchemaIndexes, {"INDEX_NAME", "COLUMN_NAME"},
                   {QVariant(), QString(), QVariant(), QVariant(), QStringLiteral("tags")}),
              QStringList{"sqlite_autoindex_tags_1|tag"});
    // With the schema left null, the index-name restriction finds ix_archive in aux.
    EXPECT_EQ(Read(adSchemaIndexes, {"INDEX_NAME"},
                   {QVariant(), QVariant(), QStringLiteral("ix_archive")}),
              QStringList{"ix_archive"});
}

TEST_F(SqliteSchema, StatisticsCountRowsOrUseTheAnalysedCount)
{
    // The filter keeps rows whose table name does not start with "s", dropping the sqlite_*
    // tables. customers, orders and tags were never analysed and report their row counts, while
    // archive reports the 5 rows sqlite_stat1 recorded though it now holds 7.
    EXPECT_EQ(Read(adSchemaStatistics, {"TABLE_SCHEMA", "TABLE_NAME", "CARDINALITY"},
                   {QVariant(), QVariant(), QVariant()})
                  .filter(QRegularExpression(QStringLiteral("^[^|]*\\|[^s]"))),
              QStringList({"|customers|3", "|orders|2", "|tags|0", "aux|archive|5"}));
}

TEST_F(SqliteSchema, ColumnsDescribeTypesSizesAndNulls)
{
    const QStringList columns{
        "COLUMN_NAME",       "ORDINAL_POSITION", "DATA_TYPE",   "CHARACTER_MAXIMUM_LENGTH",
        "NUMERIC_PRECISION", "NUMERIC_SCALE",    "IS_NULLABLE", "COLUMN_DEFAULT"};
    // DATA_TYPE holds ADO type numbers: 20 adBigInt, 202 adVarWChar, 203 adLongVarWChar, 131
    // adNumeric; DECIMAL(10,2) gives precision 10 and scale 2, and balance's default is read as 0.
    EXPECT_EQ(Read(adSchemaColumns, columns, {QVariant(), QVariant(), QStringLiteral("customers")}),
              QStringList({
                  "id|1|20|NULL|19|NULL|false|NULL", // the rowid itself is never null
                  "name|2|202|40|NULL|NULL|false|NULL",
                  "email|3|203|0|NULL|NULL|true|NULL", // unbounded text: length 0, "max"
                  "balance|4|131|NULL|10|2|true|0",
              }));
    // The key columns of the WITHOUT ROWID table come out not nullable though they were declared
    // without NOT NULL.
    EXPECT_EQ(Read(adSchemaColumns, {"COLUMN_NAME", "IS_NULLABLE"},
                   {QVariant(), QString(), QStringLiteral("orders")}),
              QStringList({"customer_id|false", "line_no|false", "amount|true"}));
    EXPECT_EQ(Read(adSchemaColumns, {"TABLE_SCHEMA", "COLUMN_NAME", "DATA_TYPE"},
                   {QVariant(), QStringLiteral("aux"), QStringLiteral("archive")}),
              QStringList({"aux|id|20", "aux|note|203"}));
    // A view's columns take the types of the table columns they select.
    EXPECT_EQ(Read(adSchemaColumns, {"COLUMN_NAME", "DATA_TYPE"},
                   {QVariant(), QVariant(), QStringLiteral("big_customers")}),
              QStringList({"id|20", "name|202"}));
}

// dangling is a TEMP view whose table is dropped, so its columns cannot be read. The columns
// rowset must skip it and still list every other table, while the tables rowset still names it
// under schema "temp".
TEST_F(SqliteSchema, ABrokenViewDoesNotHideTheOtherColumns)
{
    Session->Execute(QStringLiteral("CREATE TEMP TABLE gone(a); "));
    Session->Execute(QStringLiteral("CREATE TEMP VIEW dangling AS SELECT a FROM gone"));
    Session->Execute(QStringLiteral("DROP TABLE gone"));
    const QStringList columns = Read(adSchemaColumns, {"TABLE_SCHEMA", "TABLE_NAME"});
    EXPECT_TRUE(columns.contains(QStringLiteral("|customers")));
    EXPECT_FALSE(columns.contains(QStringLiteral("temp|dangling")));
    EXPECT_TRUE(Read(adSchemaTables, {"TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE"})
                    .contains(QStringLiteral("temp|dangling|VIEW")));
}

TEST_F(SqliteSchema, TypesKeywordsAndSchemata)
{
    const QStringList types = Read(adSchemaProviderTypes, {"TYPE_NAME", "COLUMN_SIZE"});
    EXPECT_TRUE(types.contains(QStringLiteral("INTEGER|19")));
    EXPECT_TRUE(types.contains(QStringLiteral("VARCHAR|1000000000")));
    // The first restriction picks type names by ADO type, in the provider's order; adding true as
    // the second keeps only INTEGER.
    EXPECT_EQ(Read(adSchemaProviderTypes, {"TYPE_NAME"}, {int(adBigInt)}),
              QStringList({"INTEGER", "INT", "BIGINT"}));
    EXPECT_EQ(Read(adSchemaProviderTypes, {"TYPE_NAME"}, {int(adBigInt), true}),
              QStringList({"INTEGER"}));

    auto keywords = Session->OpenSchema(adSchemaDBInfoKeywords, {});
    QStringList words;
    for (; !keywords->Eof(); keywords->MoveNext())
        words << keywords->Value(0).TextString(); // the loader reads position 0
    EXPECT_TRUE(words.contains(QStringLiteral("SELECT")));
    EXPECT_TRUE(words.contains(QStringLiteral("WITHOUT")));
    // Every keyword the linked library knows is reported, no more and no fewer.
    EXPECT_EQ(words.size(), sqlite3_keyword_count());

    // Schemata are main, temp and the attached aux, in that order.
    EXPECT_EQ(Read(adSchemaSchemata, {"SCHEMA_NAME"}), QStringList({"main", "temp", "aux"}));
}

// Rowsets for objects SQLite has not got are open and empty but still carry the columns a reader
// asks for by name; an unknown schema number is refused with TError.
TEST_F(SqliteSchema, RowsetsWithoutObjectsHaveTheirColumns)
{
    struct Case {
        TSchema Schema;
        QStringList Columns;
    } cases[] = {
        {adSchemaProcedures, {"PROCEDURE_SCHEMA", "PROCEDURE_NAME", "DESCRIPTION", "DATE_CREATED"}},
        {adSchemaProcedureParameters,
         {"PARAMETER_NAME", "TYPE_NAME", "DATA_TYPE", "CHARACTER_MAXIMUM_LENGTH",
          "NUMERIC_PRECISION", "NUMERIC_SCALE", "IS_NULLABLE", "PARAMETER_TYPE"}},
        {adSchemaTablePrivileges, {"GRANTEE", "PRIVILEGE_TYPE"}},
    };
    for (const Case &c : cases) {
        auto rs = Session->OpenSchema(c.Schema, {});
        EXPECT_TRUE(rs->IsOpen());
        EXPECT_TRUE(rs->Eof());
        for (const QString &column : c.Columns)
            EXPECT_GE(rs->FieldIndex(column), 0) << column.toStdString();
    }
    EXPECT_THROW(Session->OpenSchema(static_cast<TSchema>(999), {}), TError);
}
