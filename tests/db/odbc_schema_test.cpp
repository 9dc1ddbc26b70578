/*
 * Checks the catalogue rowsets that OpenSchema returns through each ODBC driver, using OLE DB
 * column names and restriction order. Rows flattens a rowset into "a|b|c" strings over named
 * columns, so expectations compare whole rows. Tests create their own tables, index or procedure,
 * query them by restriction or scan unrestricted results, and drop them at the end. A
 * parameterised suite runs per target; the procedure test needs MariaDB alone.
 */
#include "odbc_fixture.h"

#include <QRegularExpression>

using namespace odbctest;

namespace
{

// Each row of a rowset as "value|value|..." over the named columns.
QStringList Rows(db::TBackendSession &ASession, db::TSchema ASchema,
                 const QVariantList &ARestrictions, const QStringList &AColumns)
{
    QStringList rows;
    // Restrictions go by position: catalogue, schema, then table or procedure name; a null
    // QVariant leaves that position open.
    auto rs = ASession.OpenSchema(ASchema, ARestrictions);
    for (; !rs->Eof(); rs->MoveNext()) {
        QStringList cells;
        for (const QString &column : AColumns)
            cells << Text(rs->Value(column));
        rows << cells.join(u'|');
    }
    return rows;
}

class OdbcSchema : public ::testing::TestWithParam<TTarget>
{
};

} // namespace

TEST_P(OdbcSchema, TablesColumnsAndIndexesWithOleDbNames)
{
    ODBC_TARGET(conn, GetParam());
    auto session = Open(conn);
    // Dropping first lets a run proceed after an earlier one failed before its own cleanup.
    Exec(*session, "DROP TABLE IF EXISTS sch_a_b");
    Exec(*session, "DROP TABLE IF EXISTS sch_aXb");
    Exec(*session, "CREATE TABLE sch_a_b(id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(40), "
                   "price DECIMAL(10,2))");
    // sch_aXb would also match the restriction below if "_" were treated as a one-character
    // wildcard.
    Exec(*session, "CREATE TABLE sch_aXb(z INTEGER)");
    Exec(*session, "CREATE UNIQUE INDEX sch_name ON sch_a_b(name, price)");

    // "_" restricts to itself, not to any character.
    const QVariantList table{QVariant(), QVariant(), QStringLiteral("sch_a_b")};
    EXPECT_EQ(Rows(*session, db::adSchemaTables, table, {"TABLE_NAME", "TABLE_TYPE"}),
              QStringList{"sch_a_b|TABLE"});
    // id reports false because it was declared NOT NULL PRIMARY KEY; the other two columns were
    // declared without constraints.
    EXPECT_EQ(Rows(*session, db::adSchemaColumns, table,
                   {"COLUMN_NAME", "ORDINAL_POSITION", "IS_NULLABLE"}),
              QStringList({"id|1|false", "name|2|true", "price|3|true"}));
    // The SQLite driver describes declared types in its own way; the servers exactly.
    if (GetParam() != Sqlite) {
        EXPECT_EQ(Rows(*session, db::adSchemaColumns, table,
                       {"DATA_TYPE", "CHARACTER_MAXIMUM_LENGTH", "NUMERIC_PRECISION",
                        "NUMERIC_SCALE"}),
                  QStringList({"3|NULL|10|NULL", "202|40|NULL|NULL", "131|NULL|10|2"}));
    }
    // Every index of every table without a restriction, its columns in order.
    const QStringList indexes =
        Rows(*session, db::adSchemaIndexes, {},
             {"TABLE_NAME", "INDEX_NAME", "UNIQUE", "ORDINAL_POSITION", "COLUMN_NAME"});
    // A two-column unique index yields one row per column, ORDINAL_POSITION giving each column's
    // place in the index.
    EXPECT_TRUE(indexes.contains("sch_a_b|sch_name|true|1|name")) << indexes.join(" ; ").toStdString();
    EXPECT_TRUE(indexes.contains("sch_a_b|sch_name|true|2|price"));
    // The primary key's index name differs between servers, so any name is accepted as long as it
    // is unique with id at position 1.
    EXPECT_FALSE(indexes.filter(QRegularExpression("^sch_a_b\\|.*\\|true\\|1\\|id$")).isEmpty())
        << indexes.join(" ; ").toStdString();

    const QStringList types = Rows(*session, db::adSchemaProviderTypes, {}, {"TYPE_NAME", "COLUMN_SIZE"});
    EXPECT_GT(types.size(), 5);
    // A TYPE_NAME or COLUMN_SIZE shown as NULL would fail this check.
    EXPECT_TRUE(types.filter("NULL").isEmpty()) << types.join(" ; ").toStdString();
    auto keywords = session->OpenSchema(db::adSchemaDBInfoKeywords, {});
    EXPECT_EQ(keywords->Fields()[0].Name, "KEYWORD");
    Exec(*session, "DROP TABLE sch_a_b");
    Exec(*session, "DROP TABLE sch_aXb");
}

TEST_P(OdbcSchema, EveryRowsetOpensWithItsColumns)
{
    ODBC_TARGET(conn, GetParam());
    auto session = Open(conn);
    const std::pair<db::TSchema, const char *> rowsets[] = {
        {db::adSchemaTables, "DESCRIPTION"},
        {db::adSchemaProcedures, "PROCEDURE_TYPE"},
        {db::adSchemaIndexes, "CLUSTERED"},
        {db::adSchemaStatistics, "CARDINALITY"},
        {db::adSchemaProviderTypes, "BEST_MATCH"},
        {db::adSchemaDBInfoKeywords, "KEYWORD"},
        {db::adSchemaSchemata, "SCHEMA_NAME"},
        {db::adSchemaColumns, "IS_NULLABLE"},
        {db::adSchemaProcedureParameters, "PARAMETER_TYPE"},
        {db::adSchemaTablePrivileges, "GRANTEE"},
    };
    // Each rowset is tried alone: a throw is caught so the remaining rowsets still run.
    for (const auto &[schema, column] : rowsets) {
        try {
            auto rs = session->OpenSchema(schema, {});
            EXPECT_GE(rs->FieldIndex(column), 0) << schema;
        } catch (const db::TError &error) {
            // A driver without the catalogue function fails the rowset alone.
            EXPECT_FALSE(session->IsBroken()) << error.Message().toStdString();
        }
    }
    // The session must still run ordinary queries after every catalogue call, whether it succeeded
    // or failed.
    EXPECT_EQ(Column(*session, "SELECT 1"), QStringList{"1"});
}

INSTANTIATE_TEST_SUITE_P(Drivers, OdbcSchema, ODBC_TARGETS);

TEST(OdbcSchemaProcedures, ProceduresAndTheirParameters)
{
    ODBC_TARGET(conn, MariaDb);
    auto session = Open(conn);
    Exec(*session, "DROP PROCEDURE IF EXISTS sch_proc");
    Exec(*session, "CREATE PROCEDURE sch_proc(IN a INT, INOUT b VARCHAR(10), OUT c DECIMAL(8,3)) "
                   "SELECT a");
    const QVariantList proc{QVariant(), QVariant(), QStringLiteral("sch_proc")};
    // PROCEDURE_TYPE is matched as the number the layer reports, not decoded here.
    EXPECT_EQ(Rows(*session, db::adSchemaProcedures, proc, {"PROCEDURE_NAME", "PROCEDURE_TYPE"}),
              QStringList{"sch_proc|2"});
    // PARAMETER_TYPE follows the declared modes in order: a is IN and gives 1, b is INOUT and
    // gives 2, c is OUT and gives 3.
    EXPECT_EQ(Rows(*session, db::adSchemaProcedureParameters, proc,
                   {"PARAMETER_NAME", "PARAMETER_TYPE", "DATA_TYPE", "CHARACTER_MAXIMUM_LENGTH",
                    "NUMERIC_PRECISION", "NUMERIC_SCALE"}),
              QStringList({"a|1|3|NULL|10|NULL", "b|2|202|10|NULL|NULL", "c|3|131|NULL|8|3"}));
    Exec(*session, "DROP PROCEDURE sch_proc");
}
