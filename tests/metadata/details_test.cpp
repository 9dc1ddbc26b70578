// Object details: the line shapes of columns, parameters, privileges and the select list,
// on hand-made rowsets for the odd cases and on a PostgreSQL database for the real ones.

#include "../db/postgres_fixture.h"
#include "db/connection.h"
#include "fake_rowsets.h"
#include "metadata/details.h"
#include "metadata/metadata.h"

#include <gtest/gtest.h>

namespace
{

// The column names this helper's rows are laid out against. Params below does the same for
// parameter rows.
std::unique_ptr<db::TRecordset> Columns(const TRows &ARows)
{
    return Rowset({"COLUMN_NAME", "DATA_TYPE", "CHARACTER_MAXIMUM_LENGTH", "NUMERIC_PRECISION",
                   "NUMERIC_SCALE", "IS_NULLABLE"},
                  ARows);
}

std::unique_ptr<db::TRecordset> Params(const TRows &ARows)
{
    return Rowset({"PARAMETER_NAME", "TYPE_NAME", "DATA_TYPE", "CHARACTER_MAXIMUM_LENGTH",
                   "NUMERIC_PRECISION", "NUMERIC_SCALE", "IS_NULLABLE", "PARAMETER_TYPE"},
                  ARows);
}

TEST(DetailsTest, ColumnLineShapes)
{
    // Precision and scale show as [18.2] and a length alone as [50]. A zero length shows as [max].
    // Nullable, given as true or "YES", adds NULL, while a null value adds nothing. A null name
    // reads "Unknown".
    auto rowset = Columns({
        {T("Price"), I(131), N(), I(18), I(2), B(true)},
        {T("Name"), I(130), I(50), N(), N(), B(false)},
        {T("Body"), I(203), I(0), N(), N(), B(true)},
        {T("Ratio"), I(5), N(), I(10), N(), N()},
        {T("Flag"), I(11), N(), N(), N(), T("YES")},
        {N(), I(3), N(), N(), N(), B(false)},
        {T("Broken"), N(), N(), N(), N(), B(false)}, // no type: ends the reading here
        {T("Never"), I(3), N(), N(), N(), B(false)},
    });
    QStringList lines;
    // A row with no type raises, but the lines already read stay in the list, and "Never" is not
    // reached.
    EXPECT_THROW(ReadFieldLines(*rowset, lines), db::TError);
    EXPECT_EQ(lines, QStringList({"Price (Numeric [18.2] NULL)", "Name (WChar [50])",
                                  "Body (LongVarWChar [max] NULL)", "Ratio (Double [10])",
                                  "Flag (Boolean NULL)", "Unknown (Integer)"}));
}

TEST(DetailsTest, ParameterLineShapes)
{
    // TYPE_NAME is used when given, otherwise the name from DATA_TYPE, as for @amount. Parameter
    // types 1 to 4 end in INPUT, INPUT/OUTPUT, OUTPUT and RETURN. Type 5 and null add nothing.
    auto rowset = Params({
        {T("@id"), T("int"), I(3), N(), I(10), I(0), B(false), I(1)},
        {T("@amount"), N(), I(131), N(), I(10), N(), B(true), I(2)},
        {T("@text"), T("nvarchar"), I(202), I(0), N(), N(), N(), I(3)},
        {T("@RETURN_VALUE"), T("int"), I(3), N(), N(), N(), B(false), I(4)},
        {N(), T("sql_variant"), I(12), I(8016), N(), N(), B(false), I(5)},
        {T("@x"), T("xml"), I(141), N(), N(), N(), B(false), N()},
    });
    QStringList lines;
    ReadParamLines(*rowset, lines);
    EXPECT_EQ(lines, QStringList({"@id int (10.0) INPUT", "@amount Numeric NULL INPUT/OUTPUT",
                                  "@text nvarchar (max) OUTPUT", "@RETURN_VALUE int RETURN",
                                  "Unknown sql_variant (8016)", "@x xml"}));
}

TEST(DetailsTest, PrivilegesGroupByGranteeInFirstSeenOrder)
{
    const std::vector<const char *> columns{"GRANTEE", "PRIVILEGE_TYPE"};
    // Grantees are matched case-sensitively, so "Public" is separate from "public". A null grantee
    // becomes an empty name.
    auto rowset = Rowset(columns, {{T("public"), T("SELECT")},
                                   {T("dbo"), T("DELETE")},
                                   {T("public"), T("INSERT")},
                                   {T("Public"), T("UPDATE")},
                                   {N(), T("SELECT")}});
    EXPECT_EQ(ReadGrantLines(*rowset), QStringList({"public (SELECT, INSERT)", "dbo (DELETE)",
                                                    "Public (UPDATE)", " (SELECT)"}));

    // All or nothing: a failing read gives no line at all.
    auto failing = Rowset(columns, {{T("a"), T("SELECT")}, {T("b"), T("SELECT")}}, 1);
    EXPECT_THROW(ReadGrantLines(*failing), db::TError);
}

TEST(DetailsTest, SelectListAlignsNamesAndDropsTheLastComma)
{
    const struct {
        TRows Rows;
        const char *Text;
    } cases[] = {
        {{{T("a")}, {T("b")}, {T("c")}}, "a,\r\n       b,\r\n       c\r\n"},
        {{{T("c")}}, "c\r\n"},
        {{{N()}, {T("x")}}, "Unknown,\r\n       x\r\n"},
        {{}, ""},
    };
    for (const auto &c : cases) {
        auto rowset = Rowset({"COLUMN_NAME"}, c.Rows);
        QString text;
        ReadSelectList(*rowset, text);
        EXPECT_EQ(text, QString::fromLatin1(c.Text));
    }
    // The move after "b" raises once b's line, comma included, has been appended. So the partial
    // text ends in a comma.
    auto failing = Rowset({"COLUMN_NAME"}, {{T("a")}, {T("b")}, {T("c")}}, 2);
    QString text;
    EXPECT_THROW(ReadSelectList(*failing, text), db::TError);
    EXPECT_EQ(text, "a,\r\n       b,\r\n");
}

TEST(DetailsTest, RestrictionsUseOriginalProcedureNameAndSkipAnEmptySchema)
{
    TMetaRec proc;
    proc.Schema = "dbo";
    proc.Name = "usp_X";
    proc.OriginalName = "usp_X;1";
    proc.MetaType = mtProc;
    const TDetailRequest params = TDetailRequest::For(dkParams, proc);
    EXPECT_EQ(params.Rowset(), db::adSchemaProcedureParameters);
    // Restrictions run catalogue, schema, then name. The catalogue is always null, and the
    // procedure's raw name with ";1" is what is sent.
    EXPECT_EQ(params.Restrictions(), QVariantList({QVariant(), "dbo", "usp_X;1"}));

    TMetaRec table;
    table.Name = "t";
    const TDetailRequest grants = TDetailRequest::For(dkGrants, table);
    EXPECT_EQ(grants.Rowset(), db::adSchemaTablePrivileges);
    // A table with an empty schema sends a null schema, so only the name restricts.
    EXPECT_EQ(grants.Restrictions(), QVariantList({QVariant(), QVariant(), "t"}));
}

// Object details as the browser asks for them, on a real server.
TEST(PostgresDetailsTest, LinesOfARealTableFunctionAndGrants)
{
    PG_DATABASE(conn, "kestrova_metadata_details");
    auto admin = pgtest::Open(conn);
    // The role checks inside the block make reruns on the same database work. Two roles differing
    // only in case show whether grants are grouped case-sensitively.
    pgtest::Run(*admin,
                "drop schema if exists shop cascade; create schema shop;"
                "create table shop.items (id integer not null, name varchar(50) not null, "
                "  price numeric(18, 2), ratio float8, qty numeric(10), note text);"
                "create table shop.\"Mixed Case\" (\"Id\" int);"
                "create table public.lonely (x int);"
                "create function shop.add_item(a integer, inout b numeric, out c text) "
                "  language sql as 'select b, ''x''::text';"
                "do $$ begin "
                "  if not exists (select 1 from pg_roles where rolname = 'kestrova_md_reader') "
                "  then create role kestrova_md_reader nologin; end if; "
                "  if not exists (select 1 from pg_roles where rolname = 'Kestrova_Md_Reader') "
                "  then create role \"Kestrova_Md_Reader\" nologin; end if; end $$;"
                "grant select, insert on shop.items to kestrova_md_reader;"
                "grant update on shop.items to \"Kestrova_Md_Reader\";");
    db::TConnection connection;
    connection.SetConnectionString(conn);
    connection.Open();
    // Fetches one kind of detail for ARec over the open connection and keeps only its lines.
    const auto lines = [&](TDetailKind AKind, const TMetaRec &ARec) {
        return FetchDetails(connection, TDetailRequest::For(AKind, ARec)).Lines;
    };

    TMetaRec items;
    items.Schema = "shop";
    items.Name = "items";
    // An integer has a precision but no scale; unlimited text has length 0, shown as max.
    EXPECT_EQ(lines(dkFields, items),
              QStringList({"id (Integer [10])", "name (VarWChar [50])",
                           "price (Numeric [18.2] NULL)", "ratio (Double [15] NULL)",
                           "qty (Numeric [10.0] NULL)", "note (LongVarWChar [max] NULL)"}));
    EXPECT_EQ(
        FetchDetails(connection, TDetailRequest::For(dkSelectList, items)).Text,
        "id,\r\n       name,\r\n       price,\r\n       ratio,\r\n       qty,\r\n       note\r\n");

    const QStringList grants = lines(dkGrants, items);
    // contains is used, so any other grantees the server lists do not affect the check.
    EXPECT_TRUE(grants.contains("kestrova_md_reader (INSERT, SELECT)"))
        << grants.join('|').toStdString();
    EXPECT_TRUE(grants.contains("Kestrova_Md_Reader (UPDATE)")) << grants.join('|').toStdString();

    TMetaRec mixed;
    mixed.Schema = "shop";
    mixed.Name = "Mixed Case";
    EXPECT_EQ(lines(dkFields, mixed), QStringList({"Id (Integer [10] NULL)"}));

    TMetaRec lonely; // no schema: only the name restricts
    lonely.Name = "lonely";
    EXPECT_EQ(lines(dkFields, lonely), QStringList({"x (Integer [10] NULL)"}));

    TMetaRec proc;
    proc.Schema = "shop";
    proc.Name = proc.OriginalName = "add_item";
    proc.MetaType = mtProc;
    EXPECT_EQ(
        lines(dkParams, proc),
        QStringList({"a integer NULL INPUT", "b numeric NULL INPUT/OUTPUT", "c text NULL OUTPUT"}));

    TMetaRec missing; // an object that is gone: fetched once, nothing found
    missing.Schema = "shop";
    missing.Name = "gone";
    EXPECT_TRUE(lines(dkFields, missing).isEmpty());

    // A connection that has gone gives nothing and raises nothing.
    connection.Close();
    EXPECT_TRUE(lines(dkFields, items).isEmpty());
    EXPECT_TRUE(lines(dkGrants, items).isEmpty());
    EXPECT_EQ(FetchDetails(connection, TDetailRequest::For(dkSelectList, items)).Text, "");
}

} // namespace
