/*
 * Checks the schema rowsets that a PostgreSQL session returns through OpenSchema against a known
 * set of objects. SetUp opens a session on the program's own database and, once per process, runs
 * kFixture to create the schemas, tables, views, index, statistics, role, grants and routines that
 * the tests read; no test changes them. Rows turns a rowset into one "|"-joined line per row using
 * Text, so each expectation is a string list in the order the provider returns. Restrictions are
 * positional, and a null QVariant at a position leaves that position unrestricted.
 */
#include "postgres_fixture.h"

namespace
{

// Runs as one batch through pgtest::Run. CLUSTER marks items_pkey as the clustered index and
// ANALYZE records the statistics; the index and statistics tests read both, and the 50 inserted
// rows become CARDINALITY 50. The role is dropped first because a role belongs to the whole
// server, so it outlives the database that pgtest::CreateDatabase drops and recreates.
const char *const kFixture = R"sql(
CREATE SCHEMA s1; CREATE SCHEMA s2;
CREATE TABLE s1.items (id int PRIMARY KEY, name varchar(40) NOT NULL, price numeric(18,2),
                       note text DEFAULT 'none');
CREATE TABLE s2.items (id bigint);
COMMENT ON TABLE s1.items IS 'Things we sell';
COMMENT ON COLUMN s1.items.price IS 'Net price';
CREATE VIEW s1.cheap AS SELECT id, name FROM s1.items WHERE price < 10;
CREATE MATERIALIZED VIEW s1.totals AS SELECT count(*) AS n FROM s1.items;
CREATE TABLE s1.parted (d date) PARTITION BY RANGE (d);
CREATE INDEX items_lower ON s1.items (lower(name), id DESC);
CLUSTER s1.items USING items_pkey;
INSERT INTO s1.items SELECT g, 'n' || g, g FROM generate_series(1, 50) g;
ANALYZE s1.items;
DROP ROLE IF EXISTS kestrova_pg_reader;
CREATE ROLE kestrova_pg_reader;
GRANT SELECT, INSERT ON s1.items TO kestrova_pg_reader;
CREATE FUNCTION s1.area(r float8) RETURNS float8 LANGUAGE sql AS 'SELECT pi() * r * r';
CREATE FUNCTION s1.area(w int, h int DEFAULT 1) RETURNS int LANGUAGE sql AS 'SELECT w * h';
COMMENT ON FUNCTION s1.area(float8) IS 'Circle';
CREATE FUNCTION s1.pairs(n int, OUT a int, OUT b text) RETURNS SETOF record LANGUAGE sql
    AS 'SELECT g, g::text FROM generate_series(1, n) g';
CREATE PROCEDURE s1.reset(INOUT counter int) LANGUAGE plpgsql AS $$BEGIN counter := 0; END$$;
)sql";

// Renders each kind the way pgtest::Column does: null as "<null>", integers in decimal, booleans
// as true or false, and everything else by its TextString. This lets one joined line mix kinds and
// still compare as plain text.
QString Text(const db::TValue &AValue)
{
    switch (AValue.Kind()) {
    case db::TValue::vkNull:
        return "<null>";
    case db::TValue::vkInt64:
        return QString::number(AValue.AsInt64());
    case db::TValue::vkBoolean:
        return AValue.AsBoolean() ? "true" : "false";
    default:
        return AValue.TextString();
    }
}

// The named columns of every row, joined by "|".
QStringList Rows(db::TBackendSession &ASession, db::TSchema ASchema,
                 const QVariantList &ARestrictions, const QStringList &AColumns)
{
    QStringList rows;
    // Columns are looked up by name, so a test lists only the columns it checks, in any order it
    // likes.
    auto rs = ASession.OpenSchema(ASchema, ARestrictions);
    for (; !rs->Eof(); rs->MoveNext()) {
        QStringList values;
        for (const QString &column : AColumns)
            values << Text(rs->Value(column));
        rows << values.join('|');
    }
    return rows;
}

// Each test gets a fresh session on the shared database, but only the first SetUp in the process
// loads kFixture.
class PostgresSchema : public testing::Test
{
protected:
    void SetUp() override
    {
        // As in PG_DATABASE, this skips the test without a server and otherwise declares `server`,
        // which is used on the next lines.
        KESTROVA_REQUIRE_POSTGRES(server);
        // Static, because kFixture must run only once per process: a second run would fail on
        // CREATE SCHEMA s1. pgtest::Database drops and recreates the database on its first call,
        // so each process starts from an empty one.
        static bool made = false;
        const QString conn = pgtest::Database(server, "kestrova_pg_schema");
        Session = pgtest::Open(conn);
        if (!made)
            pgtest::Run(*Session, kFixture);
        // If Run throws, this line is never reached and made stays false, so the next SetUp runs
        // kFixture again.
        made = true;
    }
    std::unique_ptr<db::TBackendSession> Session;
    // A null QVariant that leaves its restriction position open while later positions still
    // restrict.
    const QVariant Any;
};

} // namespace

TEST_F(PostgresSchema, TablesAndViewsWithTheirKindAndComment)
{
    // The restriction {Any, "s1"} keeps only schema s1, with rows ordered by name. The
    // materialized view totals reports VIEW and the partitioned table parted reports TABLE. Only
    // items has a table comment, so the other rows have a null DESCRIPTION.
    EXPECT_EQ(Rows(*Session, db::adSchemaTables, {Any, "s1"},
                   {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE", "DESCRIPTION"}),
              QStringList({"kestrova_pg_schema|s1|cheap|VIEW|<null>",
                           "kestrova_pg_schema|s1|items|TABLE|Things we sell",
                           "kestrova_pg_schema|s1|parted|TABLE|<null>",
                           "kestrova_pg_schema|s1|totals|VIEW|<null>"}));
    // With no restrictions, catalog schemas are listed as well, typed SYSTEM TABLE or SYSTEM VIEW.
    const QStringList all =
        Rows(*Session, db::adSchemaTables, {}, {"TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE"});
    EXPECT_TRUE(all.contains("s2|items|TABLE"));
    EXPECT_TRUE(all.contains("pg_catalog|pg_class|SYSTEM TABLE"));
    EXPECT_TRUE(all.contains("information_schema|tables|SYSTEM VIEW"));
    // The fourth restriction is the table type; both schemas' items tables match and come in
    // schema order.
    EXPECT_EQ(Rows(*Session, db::adSchemaTables, {Any, Any, "items", "TABLE"}, {"TABLE_SCHEMA"}),
              QStringList({"s1", "s2"}));
    // Another database's catalog has nothing here.
    EXPECT_TRUE(Rows(*Session, db::adSchemaTables, {"postgres"}, {"TABLE_NAME"}).isEmpty());
}

// One row per key column. The expression lower(name) in items_lower has no column, so its
// COLUMN_NAME is null at position 1. The descending id is at position 2 with COLLATION 2, against
// 1 for the ascending columns. Only items_pkey is unique, primary and clustered.
TEST_F(PostgresSchema, IndexesOneRowPerKeyColumnInOrder)
{
    // Restrictions: catalog, schema, index name, type, table name.
    EXPECT_EQ(Rows(*Session, db::adSchemaIndexes, {Any, "s1", Any, Any, "items"},
                   {"TABLE_NAME", "INDEX_NAME", "ORDINAL_POSITION", "COLUMN_NAME", "UNIQUE",
                    "CLUSTERED", "PRIMARY_KEY", "COLLATION"}),
              QStringList({"items|items_lower|1|<null>|false|false|false|1",
                           "items|items_lower|2|id|false|false|false|2",
                           "items|items_pkey|1|id|true|true|true|1"}));
}

TEST_F(PostgresSchema, StatisticsOnlyForAnalysedTables)
{
    // s2.items was never analysed and is absent; the 50 is the row count that the fixture's
    // ANALYZE recorded for s1.items.
    const QStringList rows = Rows(*Session, db::adSchemaStatistics, {Any, Any, "items"},
                                  {"TABLE_SCHEMA", "TABLE_NAME", "CARDINALITY"});
    EXPECT_EQ(rows, QStringList{"s1|items|50"});
}

TEST_F(PostgresSchema, OverloadsAreNumberedAndEachHasItsParameters)
{
    // The two overloads of area get ";1" and ";2" suffixes, and later restrictions use that
    // suffixed name. Only area(float8) carries a DESCRIPTION. reset, the single procedure, has a
    // different PROCEDURE_TYPE from the three functions.
    EXPECT_EQ(
        Rows(*Session, db::adSchemaProcedures, {Any, "s1"},
             {"PROCEDURE_NAME", "PROCEDURE_TYPE", "DESCRIPTION"}),
        QStringList({"area;1|3|Circle", "area;2|3|<null>", "pairs|3|<null>", "reset|2|<null>"}));
    // Built-in functions only when their schema is asked for.
    const QStringList listed = Rows(*Session, db::adSchemaProcedures, {}, {"PROCEDURE_SCHEMA"});
    // With no schema restriction, only the four s1 routines are listed and nothing from
    // pg_catalog.
    EXPECT_EQ(listed.size(), 4);
    EXPECT_EQ(listed.filter("pg_catalog").size(), 0);
    // Naming pg_catalog in the schema restriction brings its built-in functions into the listing.
    EXPECT_TRUE(Rows(*Session, db::adSchemaProcedures, {Any, "pg_catalog", "pg_backend_pid"},
                     {"PROCEDURE_NAME"})
                    .contains("pg_backend_pid"));
    const QStringList columns = {"PROCEDURE_NAME",       "PARAMETER_NAME",   "ORDINAL_POSITION",
                                 "PARAMETER_TYPE",       "DATA_TYPE",        "TYPE_NAME",
                                 "PARAMETER_HASDEFAULT", "PARAMETER_DEFAULT"};
    // area;2 yields a RETURN_VALUE row at ordinal 0, then w and h. Only h has a default, which is
    // reported as the text 1.
    EXPECT_EQ(
        Rows(*Session, db::adSchemaProcedureParameters, {Any, "s1", "area;2"}, columns),
        QStringList({"area;2|RETURN_VALUE|0|4|3|integer|false|<null>",
                     "area;2|w|1|1|3|integer|false|<null>", "area;2|h|2|1|3|integer|true|1"}));
    // The bare name "area" matches both overloads, and each one lists its own parameters in order.
    EXPECT_EQ(Rows(*Session, db::adSchemaProcedureParameters, {Any, "s1", "area"},
                   {"PROCEDURE_NAME", "PARAMETER_NAME"}),
              QStringList({"area;1|RETURN_VALUE", "area;1|r", "area;2|RETURN_VALUE", "area;2|w",
                           "area;2|h"}));
    // pairs has no RETURN_VALUE row. Its OUT parameters a and b follow n and share a
    // PARAMETER_TYPE different from n's, while the text b differs from the ints in DATA_TYPE.
    EXPECT_EQ(Rows(*Session, db::adSchemaProcedureParameters, {Any, "s1", "pairs"},
                   {"PARAMETER_NAME", "PARAMETER_TYPE", "DATA_TYPE"}),
              QStringList({"n|1|3", "a|3|3", "b|3|203"}));
    // The INOUT counter of the procedure has yet another PARAMETER_TYPE, and the procedure has no
    // RETURN_VALUE row.
    EXPECT_EQ(Rows(*Session, db::adSchemaProcedureParameters, {Any, "s1", "reset"},
                   {"PARAMETER_NAME", "PARAMETER_TYPE"}),
              QStringList({"counter|2"}));
}

TEST_F(PostgresSchema, ColumnsWithTypeSizeNullabilityAndDefault)
{
    // Columns come in table order. CHARACTER_MAXIMUM_LENGTH is 40 for varchar(40) and 0 for
    // unbounded text. NUMERIC_PRECISION is 10 for int, and 18 with scale 2 for the numeric.
    // COLUMN_DEFAULT is the server's expression text, cast included, and only price carries a
    // column comment.
    EXPECT_EQ(Rows(*Session, db::adSchemaColumns, {Any, "s1", "items"},
                   {"COLUMN_NAME", "ORDINAL_POSITION", "DATA_TYPE", "IS_NULLABLE",
                    "CHARACTER_MAXIMUM_LENGTH", "NUMERIC_PRECISION", "NUMERIC_SCALE",
                    "COLUMN_DEFAULT", "DESCRIPTION"}),
              QStringList({"id|1|3|false|<null>|10|<null>|<null>|<null>",
                           "name|2|202|false|40|<null>|<null>|<null>|<null>",
                           "price|3|131|true|<null>|18|2|<null>|Net price",
                           "note|4|203|true|0|<null>|<null>|'none'::text|<null>"}));
    // s2.items.id is bigint, so its DATA_TYPE differs from that of the int id in s1.
    EXPECT_EQ(
        Rows(*Session, db::adSchemaColumns, {Any, "s2", "items"}, {"COLUMN_NAME", "DATA_TYPE"}),
        QStringList({"id|20"}));
}

TEST_F(PostgresSchema, PrivilegesPerGrantee)
{
    const QStringList rows = Rows(*Session, db::adSchemaTablePrivileges, {Any, "s1", "items"},
                                  {"GRANTEE", "PRIVILEGE_TYPE"});
    // The fixture's two grants give one row per privilege, ordered by privilege name.
    EXPECT_EQ(rows.filter("kestrova_pg_reader"),
              QStringList({"kestrova_pg_reader|INSERT", "kestrova_pg_reader|SELECT"}));
    // The user named by KESTROVA_TEST_PGUSER also holds DELETE, which kestrova_pg_reader was never
    // granted.
    EXPECT_TRUE(rows.contains(qgetenv("KESTROVA_TEST_PGUSER") + "|DELETE"));
    // Restricted by grantee (the fifth restriction).
    EXPECT_EQ(Rows(*Session, db::adSchemaTablePrivileges,
                   {Any, "s1", "items", Any, "kestrova_pg_reader"}, {"GRANTEE"})
                  .size(),
              2);
}

TEST_F(PostgresSchema, SchemataKeywordsAndTypesForTheCatalogue)
{
    const QStringList schemata = Rows(*Session, db::adSchemaSchemata, {}, {"SCHEMA_NAME"});
    for (const char *name : {"s1", "s2", "public", "pg_catalog", "information_schema"})
        EXPECT_TRUE(schemata.contains(name)) << name;
    // pg_toast is a server schema that the listing leaves out, while pg_catalog and
    // information_schema stay in.
    EXPECT_FALSE(schemata.contains("pg_toast"));

    const QStringList keywords = Rows(*Session, db::adSchemaDBInfoKeywords, {}, {"KEYWORD"});
    EXPECT_TRUE(keywords.contains("SELECT"));
    EXPECT_TRUE(keywords.contains("LATERAL"));

    // Every type has a name and a size: the catalogue reads both of every row.
    const QStringList types =
        Rows(*Session, db::adSchemaProviderTypes, {}, {"TYPE_NAME", "DATA_TYPE", "COLUMN_SIZE"});
    EXPECT_TRUE(types.contains("int4|3|10"));
    EXPECT_TRUE(types.contains("varchar|202|10485760"));
    EXPECT_TRUE(types.contains("numeric|131|1000"));
    // The failure message lists every row that has a null in any of the three columns.
    EXPECT_TRUE(types.filter("<null>").isEmpty()) << types.filter("<null>").join(' ').toStdString();
    // For this rowset the first restriction is a DATA_TYPE, and adBigInt matches int8 alone.
    EXPECT_EQ(Rows(*Session, db::adSchemaProviderTypes, {db::adBigInt}, {"TYPE_NAME"}),
              QStringList{"int8"});
}
