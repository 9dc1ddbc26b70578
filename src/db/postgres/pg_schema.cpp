/*
 * Builds schema rowsets (tables, columns, procedures and their parameters, indexes, statistics,
 * provider types, keywords, schemata, table privileges) from the PostgreSQL system catalogs.
 * FindQuery picks a fixed query for the schema; its columns match the rowset's own in order and
 * may be followed by helper columns. PgOpenSchema binds the caller's restrictions to the query's
 * $1..$n parameters as text and runs it. It converts each column by its declared type and, where
 * the query has a hook, lets the hook fill computed columns from the helpers through TRow. The
 * rows are copied into an in-memory recordset before the libpq result is freed.
 */
#include "pg_schema.h"

#include "db/error.h"
#include "pg_types.h"

#include <QByteArray>
#include <cstdlib>
#include <functional>

namespace db
{

namespace
{

// A rowset column's name and declared type code; the type picks the text conversion in FromText.
struct TColumn {
    const char *Name;
    int Type;
};

// One row under construction: the query's values, then what the program adds.
class TRow
{
public:
    // Keeps a reference to the field list, so the fields must outlive the row; Values must be
    // sized to the fields before Set is called.
    TRow(const std::vector<TField> &AFields, const PGresult *AResult, int ARow)
        : Fields(AFields), Result(AResult), RowIndex(ARow)
    {
    }
    // A helper column the query returns after the rowset's own columns.
    const char *Helper(int AIndex) const
    {
        // Helper 0 is the first column after the rowset's own: with 17 fields it reads result
        // column 17.
        return PQgetvalue(Result, RowIndex, static_cast<int>(Fields.size()) + AIndex);
    }
    // A null helper reads as empty text from libpq, which atoi turns into 0.
    int HelperInt(int AIndex) const { return std::atoi(Helper(AIndex)); }
    // Finds the column by name with a linear search; a name that is not among the fields is
    // ignored.
    void Set(const char *AName, const TValue &AValue)
    {
        for (size_t i = 0; i < Fields.size(); ++i)
            if (Fields[i].Name == QLatin1String(AName)) {
                Values[i] = AValue;
                return;
            }
    }
    // An absent value leaves the column as it was, which is null when set up by PgOpenSchema.
    template <typename T> void SetOptional(const char *AName, const std::optional<T> &AValue)
    {
        if (AValue)
            Set(AName, TValue::Int64(*AValue));
    }
    std::vector<TValue> Values;

private:
    const std::vector<TField> &Fields;
    const PGresult *Result;
    int RowIndex;
};

using THook = std::function<void(TRow &)>;

// Columns lists the rowset's columns in query order; Sql uses parameters $1 to $Restrictions;
// Hook, when set, runs once per row after the query's values are converted.
struct TRowsetQuery {
    std::vector<TColumn> Columns;
    const char *Sql;
    int Restrictions; // how many $n the query takes
    THook Hook;
};

// Converts a column's text by its declared type: booleans by PostgreSQL's 't', integer types as
// base-10 64-bit integers, and everything else, dates and GUIDs included, as text of the given
// length.
TValue FromText(int AType, const char *AText, int ALength)
{
    switch (AType) {
    case adBoolean:
        // 't' gives true; 'f' or any other first character gives false.
        return TValue::Boolean(AText[0] == 't');
    case adSmallInt:
    case adInteger:
    case adBigInt:
    case adUnsignedSmallInt:
    case adUnsignedInt:
    case adUnsignedBigInt:
        // Unsigned types also come back as signed 64-bit; strtoll stops at the first non-digit.
        return TValue::Int64(std::strtoll(AText, nullptr, 10));
    default:
        return TValue::Text(AText, static_cast<size_t>(ALength));
    }
}

// Objects of other sessions' temporary schemas and TOAST storage are nobody's business.
#define VISIBLE_NAMESPACE "(n.nspname !~ '^pg_(toast|temp_)' or n.oid = pg_my_temp_schema()) "
// A null catalog matches every row; any other name must equal current_database(), or the query
// returns no rows.
#define CATALOG_RESTRICTION "($1::text is null or $1::text = current_database()) "

// Functions and procedures, overloads numbered by creation ("f;1", "f;2") so that each
// one's parameters can be asked for; a name that is not overloaded stays as it is. The
// thousands of built-in functions are listed only when their schema is asked for.
#define PROCEDURE_LIST                                                                             \
    "with procs as (select p.oid, n.nspname, p.proname, p.prokind, p.prorettype, "                 \
    "p.proretset, p.proargmodes, p.proargnames, "                                                  \
    "coalesce(p.proallargtypes, p.proargtypes::oid[]) as argtypes, "                               \
    "case when count(*) over w > 1 then p.proname || ';' || row_number() over (w order by "        \
    "p.oid) else p.proname end as listed_name "                                                    \
    "from pg_proc p join pg_namespace n on n.oid = p.pronamespace "                                \
    "where " VISIBLE_NAMESPACE "and ($2::text is null or n.nspname = $2::text) "                   \
    "and ($2::text is not null or n.nspname not in ('pg_catalog', 'information_schema')) "         \
    "and ($3::text is null or p.proname in ($3::text, regexp_replace($3::text, ';[0-9]+$', "       \
    "''))) "                                                                                       \
    "window w as (partition by p.pronamespace, p.proname)) "

// Fills DATA_TYPE from the type's oid and modifier. When ADetails is set, it also fills the
// length, precision, scale and datetime-precision columns that PgTypeInfo supplies; those it
// leaves empty stay null.
void SetDataType(TRow &ARow, unsigned AOid, int ATypmod, bool ADetails)
{
    const TPgTypeInfo info = PgTypeInfo(AOid, ATypmod);
    ARow.Set("DATA_TYPE", TValue::Int64(info.AdoType));
    if (!ADetails)
        return;
    ARow.SetOptional("CHARACTER_MAXIMUM_LENGTH", info.CharacterLength);
    ARow.SetOptional("CHARACTER_OCTET_LENGTH", info.OctetLength);
    ARow.SetOptional("NUMERIC_PRECISION", info.NumericPrecision);
    ARow.SetOptional("NUMERIC_SCALE", info.NumericScaleOfColumn);
    ARow.SetOptional("DATETIME_PRECISION", info.DateTimePrecision);
}

// Only adLongVarWChar and adLongVarBinary count as long; provider types and column flags both use
// this test.
bool IsLong(int AAdoType)
{
    return AAdoType == adLongVarWChar || AAdoType == adLongVarBinary;
}

// The queries are function-local statics, built on the first call; an unknown schema gives
// nullptr, which PgOpenSchema turns into an error.
const TRowsetQuery *FindQuery(TSchema ASchema)
{
    // TABLE_TYPE is computed in the inner select so the $4 restriction can compare against it
    // outside. Objects in pg_catalog or information_schema are SYSTEM VIEW or SYSTEM TABLE, a
    // temporary relation is LOCAL TEMPORARY, views and materialized views are VIEW, and ordinary,
    // partitioned and foreign tables are TABLE. The restrictions are catalog, schema, name and
    // type.
    static const TRowsetQuery tables{
        {{"TABLE_CATALOG", adVarWChar},
         {"TABLE_SCHEMA", adVarWChar},
         {"TABLE_NAME", adVarWChar},
         {"TABLE_TYPE", adVarWChar},
         {"TABLE_GUID", adGUID},
         {"DESCRIPTION", adVarWChar},
         {"TABLE_PROPID", adUnsignedInt},
         {"DATE_CREATED", adDate},
         {"DATE_MODIFIED", adDate}},
        "select * from (select current_database(), n.nspname, c.relname, "
        "case when n.nspname in ('pg_catalog', 'information_schema') then "
        "case when c.relkind in ('v', 'm') then 'SYSTEM VIEW' else 'SYSTEM TABLE' end "
        "when c.relpersistence = 't' then 'LOCAL TEMPORARY' "
        "when c.relkind in ('v', 'm') then 'VIEW' else 'TABLE' end as table_type, "
        "null, d.description, null, null, null "
        "from pg_class c join pg_namespace n on n.oid = c.relnamespace "
        "left join pg_description d on d.objoid = c.oid and d.classoid = 'pg_class'::regclass "
        "and d.objsubid = 0 "
        "where c.relkind in ('r', 'p', 'f', 'v', 'm') and " VISIBLE_NAMESPACE
        "and " CATALOG_RESTRICTION "and ($2::text is null or n.nspname = $2::text) "
        "and ($3::text is null or c.relname = $3::text) "
        "order by n.nspname, c.relname) t where ($4::text is null or table_type = $4::text)",
        4,
        {}};

    // PROCEDURE_TYPE is 2 for a procedure (prokind 'p') and 3 for any other kind, and $4 restricts
    // on that number. A name restriction matches the listed name or the plain name. With overloads
    // f;1 and f;2, 'f;2' gives only the second while 'f' gives both, since PROCEDURE_LIST keeps
    // both overloads once the suffix is stripped.
    static const TRowsetQuery procedures{
        {{"PROCEDURE_CATALOG", adVarWChar},
         {"PROCEDURE_SCHEMA", adVarWChar},
         {"PROCEDURE_NAME", adVarWChar},
         {"PROCEDURE_TYPE", adSmallInt},
         {"PROCEDURE_DEFINITION", adVarWChar},
         {"DESCRIPTION", adVarWChar},
         {"DATE_CREATED", adDate},
         {"DATE_MODIFIED", adDate}},
        PROCEDURE_LIST
        "select current_database(), p.nspname, p.listed_name, "
        "case p.prokind when 'p' then 2 else 3 end, null, d.description, null, null "
        "from procs p left join pg_description d on d.objoid = p.oid "
        "and d.classoid = 'pg_proc'::regclass and d.objsubid = 0 "
        "where " CATALOG_RESTRICTION
        "and ($3::text is null or p.listed_name = $3::text or p.proname = $3::text) "
        "and ($4::int is null or $4::int = case p.prokind when 'p' then 2 else 3 end) "
        "order by p.nspname, p.proname, p.oid",
        4,
        {}};

    // The params CTE gives one row per argument, ordinal from 1, with mode 'i' when the function
    // lists no modes and '$n' as the name of an unnamed argument. It adds a RETURN_VALUE row at
    // ordinal 0 for a non-procedure that returns something other than void and has no out, inout
    // or table arguments. PARAMETER_TYPE maps input and variadic to 1, inout to 2, out and table
    // to 3, and the return value to 4; only input-like modes report a default. The last select
    // column, a domain's base type oid or else the type itself, is helper 0.
    static const TRowsetQuery parameters{
        {{"PROCEDURE_CATALOG", adVarWChar},
         {"PROCEDURE_SCHEMA", adVarWChar},
         {"PROCEDURE_NAME", adVarWChar},
         {"PARAMETER_NAME", adVarWChar},
         {"ORDINAL_POSITION", adUnsignedSmallInt},
         {"PARAMETER_TYPE", adUnsignedSmallInt},
         {"PARAMETER_HASDEFAULT", adBoolean},
         {"PARAMETER_DEFAULT", adVarWChar},
         {"IS_NULLABLE", adBoolean},
         {"DATA_TYPE", adUnsignedSmallInt},
         {"CHARACTER_MAXIMUM_LENGTH", adUnsignedInt},
         {"CHARACTER_OCTET_LENGTH", adUnsignedInt},
         {"NUMERIC_PRECISION", adUnsignedSmallInt},
         {"NUMERIC_SCALE", adSmallInt},
         {"DESCRIPTION", adVarWChar},
         {"TYPE_NAME", adVarWChar},
         {"LOCAL_TYPE_NAME", adVarWChar}},
        PROCEDURE_LIST
        ", params as ("
        "select p.oid, p.nspname, p.proname, p.listed_name, a.ordinal::int as ordinal, a.typ, "
        "coalesce(p.proargmodes[a.ordinal], 'i') as mode, "
        "coalesce(nullif(p.proargnames[a.ordinal], ''), '$' || a.ordinal) as pname, "
        "false as retset "
        "from procs p cross join lateral unnest(p.argtypes) with ordinality as a(typ, ordinal) "
        "union all "
        "select p.oid, p.nspname, p.proname, p.listed_name, 0, p.prorettype, 'r', "
        "'RETURN_VALUE', p.proretset from procs p "
        "where p.prokind <> 'p' and p.prorettype <> 'pg_catalog.void'::regtype "
        "and not coalesce(p.proargmodes && array['o', 'b', 't']::\"char\"[], false)) "
        "select current_database(), x.nspname, x.listed_name, x.pname, x.ordinal, "
        "case x.mode when 'r' then 4 when 'b' then 2 when 'o' then 3 when 't' then 3 else 1 "
        "end, "
        "x.mode in ('i', 'b', 'v') and pg_get_function_arg_default(x.oid, x.ordinal) is not "
        "null, "
        "case when x.mode in ('i', 'b', 'v') then pg_get_function_arg_default(x.oid, "
        "x.ordinal) end, "
        "true, null, null, null, null, null, null, "
        "case when x.retset then 'SETOF ' else '' end || format_type(x.typ, null), "
        "format_type(x.typ, null), "
        "coalesce(nullif(t.typbasetype, 0), x.typ) "
        "from params x left join pg_type t on t.oid = x.typ "
        "where " CATALOG_RESTRICTION
        "and ($3::text is null or x.listed_name = $3::text or x.proname = $3::text) "
        "and ($4::text is null or x.pname = $4::text) "
        "order by x.nspname, x.proname, x.oid, x.ordinal",
        4,
        // Function parameters carry no length or precision in PostgreSQL.
        [](TRow &ARow) { SetDataType(ARow, static_cast<unsigned>(ARow.HelperInt(0)), -1, false); }};

    // One row per key column: generate_series runs over the key attributes only, so INCLUDE
    // columns are not listed, and ORDINAL_POSITION is the 0-based key slot plus 1. TYPE is 1 for
    // btree, 2 for hash and 4 for any other access method. COLLATION is 2 when the column's
    // descending option bit is set, else 1. The restrictions are catalog, schema, index name, type
    // and table name, in that order.
    static const TRowsetQuery indexes{
        {{"TABLE_CATALOG", adVarWChar},
         {"TABLE_SCHEMA", adVarWChar},
         {"TABLE_NAME", adVarWChar},
         {"INDEX_CATALOG", adVarWChar},
         {"INDEX_SCHEMA", adVarWChar},
         {"INDEX_NAME", adVarWChar},
         {"PRIMARY_KEY", adBoolean},
         {"UNIQUE", adBoolean},
         {"CLUSTERED", adBoolean},
         {"TYPE", adUnsignedSmallInt},
         {"FILL_FACTOR", adInteger},
         {"INITIAL_SIZE", adInteger},
         {"NULLS", adInteger},
         {"SORT_BOOKMARKS", adBoolean},
         {"AUTO_UPDATE", adBoolean},
         {"NULL_COLLATION", adInteger},
         {"ORDINAL_POSITION", adUnsignedInt},
         {"COLUMN_NAME", adVarWChar},
         {"COLUMN_GUID", adGUID},
         {"COLUMN_PROPID", adUnsignedInt},
         {"COLLATION", adSmallInt},
         {"CARDINALITY", adUnsignedBigInt},
         {"PAGES", adInteger},
         {"FILTER_CONDITION", adVarWChar},
         {"INTEGRATED", adBoolean}},
        "select current_database(), n.nspname, t.relname, current_database(), n.nspname, "
        "i.relname, x.indisprimary, x.indisunique, x.indisclustered, "
        "case am.amname when 'btree' then 1 when 'hash' then 2 else 4 end, "
        "null, null, null, false, true, null, k.k + 1, a.attname, null, null, "
        "case when x.indoption[k.k] & 1 = 1 then 2 else 1 end, null, i.relpages, "
        "pg_get_expr(x.indpred, x.indrelid), false "
        "from pg_index x join pg_class i on i.oid = x.indexrelid "
        "join pg_class t on t.oid = x.indrelid "
        "join pg_namespace n on n.oid = t.relnamespace "
        "join pg_am am on am.oid = i.relam "
        "cross join lateral generate_series(0, x.indnkeyatts - 1) as k(k) "
        // An expression column has no name: attnum 0 finds no attribute.
        "left join pg_attribute a on a.attrelid = t.oid and a.attnum = x.indkey[k.k] "
        "and a.attnum > 0 "
        "where " VISIBLE_NAMESPACE "and " CATALOG_RESTRICTION
        "and ($2::text is null or n.nspname = $2::text) "
        "and ($3::text is null or i.relname = $3::text) "
        "and ($4::int is null or $4::int = case am.amname when 'btree' then 1 "
        "when 'hash' then 2 else 4 end) "
        "and ($5::text is null or t.relname = $5::text) "
        "order by n.nspname, t.relname, i.relname, k.k",
        5,
        {}};

    // A negative reltuples is always left out. A server at or above 140000 lists every other
    // table, while an older one, say 130011, also needs relpages or reltuples above 0. CARDINALITY
    // is reltuples rounded to a whole number.
    static const TRowsetQuery statistics{
        {{"TABLE_CATALOG", adVarWChar},
         {"TABLE_SCHEMA", adVarWChar},
         {"TABLE_NAME", adVarWChar},
         {"CARDINALITY", adUnsignedBigInt}},
        // The planner's estimate, once the table has been analysed or vacuumed; before
        // version 14 an empty never-analysed table also shows 0 pages and 0 rows.
        "select current_database(), n.nspname, c.relname, round(c.reltuples)::bigint "
        "from pg_class c join pg_namespace n on n.oid = c.relnamespace "
        "where c.relkind in ('r', 'p', 'm', 'f') and " VISIBLE_NAMESPACE
        "and c.reltuples >= 0 and (current_setting('server_version_num')::int >= 140000 "
        "or c.relpages > 0 or c.reltuples > 0) "
        "and " CATALOG_RESTRICTION "and ($2::text is null or n.nspname = $2::text) "
        "and ($3::text is null or c.relname = $3::text) "
        "order by n.nspname, c.relname",
        3,
        {}};

    // Takes no query parameters; its DATA_TYPE and BEST_MATCH restrictions are checked in
    // PgOpenSchema after the hook. Numeric and boolean categories get no literal quotes and all
    // others a single quote. CREATE_PARAMS is named only for varchar, bpchar and numeric, and only
    // numeric gets scales 0 to 1000. Array types are left out. The helpers are the type's oid, its
    // base oid (itself unless a domain) and typlen.
    static const TRowsetQuery providerTypes{
        {{"TYPE_NAME", adVarWChar},       {"DATA_TYPE", adUnsignedSmallInt},
         {"COLUMN_SIZE", adUnsignedInt},  {"LITERAL_PREFIX", adVarWChar},
         {"LITERAL_SUFFIX", adVarWChar},  {"CREATE_PARAMS", adVarWChar},
         {"IS_NULLABLE", adBoolean},      {"CASE_SENSITIVE", adBoolean},
         {"SEARCHABLE", adUnsignedInt},   {"UNSIGNED_ATTRIBUTE", adBoolean},
         {"FIXED_PREC_SCALE", adBoolean}, {"AUTO_UNIQUE_VALUE", adBoolean},
         {"LOCAL_TYPE_NAME", adVarWChar}, {"MINIMUM_SCALE", adSmallInt},
         {"MAXIMUM_SCALE", adSmallInt},   {"GUID", adGUID},
         {"TYPELIB", adVarWChar},         {"VERSION", adVarWChar},
         {"IS_LONG", adBoolean},          {"BEST_MATCH", adBoolean},
         {"IS_FIXEDLENGTH", adBoolean}},
        "select case when n.nspname = 'pg_catalog' then t.typname::text "
        "else format_type(t.oid, null) end, null, null, "
        "case when t.typcategory in ('N', 'B') then null else '''' end, "
        "case when t.typcategory in ('N', 'B') then null else '''' end, "
        "case t.typname when 'varchar' then 'max length' when 'bpchar' then 'length' "
        "when 'numeric' then 'precision,scale' end, "
        "true, t.typcategory = 'S', 4, case when t.typcategory = 'N' then false end, "
        "t.typname = 'money', false, format_type(t.oid, null), "
        "case when t.typname = 'numeric' then 0 end, "
        "case when t.typname = 'numeric' then 1000 end, null, null, null, "
        "null, null, t.typlen > 0, "
        "t.oid, coalesce(nullif(t.typbasetype, 0), t.oid), t.typlen "
        "from pg_type t join pg_namespace n on n.oid = t.typnamespace "
        "where t.typisdefined and t.typtype in ('b', 'd', 'e', 'r') "
        "and t.typcategory <> 'A' and n.nspname <> 'information_schema' "
        "and " VISIBLE_NAMESPACE "order by t.oid",
        0,
        [](TRow &ARow) {
            const unsigned oid = static_cast<unsigned>(ARow.HelperInt(0));
            // The base is the domain's base type or the type itself, so a domain reports its base
            // type's code and size.
            const unsigned base = static_cast<unsigned>(ARow.HelperInt(1));
            const int type = PgTypeCode(base);
            ARow.Set("DATA_TYPE", TValue::Int64(type));
            ARow.Set("COLUMN_SIZE", TValue::Int64(PgColumnSize(base, ARow.HelperInt(2))));
            ARow.Set("IS_LONG", TValue::Boolean(IsLong(type)));
            // A domain is never the best match because its oid differs from its base's; int4
            // itself is, if PgIsKnownType accepts it.
            ARow.Set("BEST_MATCH", TValue::Boolean(oid == base && PgIsKnownType(oid)));
        }};

    // Every keyword from the server's own list, upper-cased and sorted; no restrictions.
    static const TRowsetQuery keywords{
        {{"KEYWORD", adVarWChar}}, "select upper(word) from pg_get_keywords() order by 1", 0, {}};

    // Unlike VISIBLE_NAMESPACE, this hides every temporary schema, the session's own included, as
    // well as TOAST schemas. The restrictions are catalog, schema name and owner name; the
    // character set name is the current database's encoding.
    static const TRowsetQuery schemata{
        {{"CATALOG_NAME", adVarWChar},
         {"SCHEMA_NAME", adVarWChar},
         {"SCHEMA_OWNER", adVarWChar},
         {"DEFAULT_CHARACTER_SET_CATALOG", adVarWChar},
         {"DEFAULT_CHARACTER_SET_SCHEMA", adVarWChar},
         {"DEFAULT_CHARACTER_SET_NAME", adVarWChar}},
        "select current_database(), n.nspname, pg_get_userbyid(n.nspowner), null, null, "
        "pg_encoding_to_char(d.encoding) "
        "from pg_namespace n join pg_database d on d.datname = current_database() "
        "where n.nspname !~ '^pg_(toast|temp_)' and " CATALOG_RESTRICTION
        "and ($2::text is null or n.nspname = $2::text) "
        "and ($3::text is null or pg_get_userbyid(n.nspowner) = $3::text) "
        "order by n.nspname",
        3,
        {}};

    // DATA_TYPE, the length, precision and scale columns and COLUMN_FLAGS come back null and are
    // filled by the hook from three helpers: the base type oid, the type modifier and typlen.
    // DOMAIN_* are set only for a column whose type is a domain. Only user columns (attnum above
    // 0) that are not dropped are listed, in table order. The restrictions are catalog, schema,
    // table and column.
    static const TRowsetQuery columns{
        {{"TABLE_CATALOG", adVarWChar},
         {"TABLE_SCHEMA", adVarWChar},
         {"TABLE_NAME", adVarWChar},
         {"COLUMN_NAME", adVarWChar},
         {"COLUMN_GUID", adGUID},
         {"COLUMN_PROPID", adUnsignedInt},
         {"ORDINAL_POSITION", adUnsignedInt},
         {"COLUMN_HASDEFAULT", adBoolean},
         {"COLUMN_DEFAULT", adVarWChar},
         {"COLUMN_FLAGS", adUnsignedInt},
         {"IS_NULLABLE", adBoolean},
         {"DATA_TYPE", adUnsignedSmallInt},
         {"TYPE_GUID", adGUID},
         {"CHARACTER_MAXIMUM_LENGTH", adUnsignedInt},
         {"CHARACTER_OCTET_LENGTH", adUnsignedInt},
         {"NUMERIC_PRECISION", adUnsignedSmallInt},
         {"NUMERIC_SCALE", adSmallInt},
         {"DATETIME_PRECISION", adUnsignedInt},
         {"CHARACTER_SET_CATALOG", adVarWChar},
         {"CHARACTER_SET_SCHEMA", adVarWChar},
         {"CHARACTER_SET_NAME", adVarWChar},
         {"COLLATION_CATALOG", adVarWChar},
         {"COLLATION_SCHEMA", adVarWChar},
         {"COLLATION_NAME", adVarWChar},
         {"DOMAIN_CATALOG", adVarWChar},
         {"DOMAIN_SCHEMA", adVarWChar},
         {"DOMAIN_NAME", adVarWChar},
         {"DESCRIPTION", adVarWChar}},
        "select current_database(), n.nspname, c.relname, a.attname, null, null, a.attnum, "
        "a.atthasdef, pg_get_expr(ad.adbin, ad.adrelid), null, not a.attnotnull, null, null, "
        "null, null, null, null, null, null, null, null, null, null, null, "
        "case when t.typtype = 'd' then current_database() end, "
        "case when t.typtype = 'd' then tn.nspname end, "
        "case when t.typtype = 'd' then t.typname end, d.description, "
        // A domain's column reads as its base type, with the domain's own modifier.
        "coalesce(nullif(t.typbasetype, 0), a.atttypid), "
        "case when t.typtype = 'd' and a.atttypmod < 0 then t.typtypmod else a.atttypmod end, "
        "t.typlen "
        "from pg_attribute a join pg_class c on c.oid = a.attrelid "
        "join pg_namespace n on n.oid = c.relnamespace "
        "join pg_type t on t.oid = a.atttypid "
        "join pg_namespace tn on tn.oid = t.typnamespace "
        "left join pg_attrdef ad on ad.adrelid = a.attrelid and ad.adnum = a.attnum "
        "left join pg_description d on d.objoid = c.oid and d.classoid = 'pg_class'::regclass "
        "and d.objsubid = a.attnum "
        "where a.attnum > 0 and not a.attisdropped and c.relkind in ('r', 'p', 'f', 'v', 'm') "
        "and " VISIBLE_NAMESPACE "and " CATALOG_RESTRICTION
        "and ($2::text is null or n.nspname = $2::text) "
        "and ($3::text is null or c.relname = $3::text) "
        "and ($4::text is null or a.attname = $4::text) "
        "order by n.nspname, c.relname, a.attnum",
        4,
        [](TRow &ARow) {
            const unsigned base = static_cast<unsigned>(ARow.HelperInt(0));
            const int typmod = ARow.HelperInt(1);
            SetDataType(ARow, base, typmod, true);
            // DBCOLUMNFLAGS: fixed length 0x10, nullable 0x20 | 0x40, long 0x80.
            int flags = 0;
            // A typlen above 0 is a fixed width; -1 and -2 mark variable-length and C-string
            // types.
            if (ARow.HelperInt(2) > 0)
                flags |= 0x10;
            // Values[10] is IS_NULLABLE, already converted from the query's text.
            if (ARow.Values[10].AsBoolean())
                flags |= 0x60;
            if (IsLong(PgTypeInfo(base, typmod).AdoType))
                flags |= 0x80;
            // A nullable int4 column has typlen 4 and is not long, so its flags are 0x10 | 0x60 =
            // 0x70.
            ARow.Set("COLUMN_FLAGS", TValue::Int64(flags));
        }};

    // One row per ACL entry, kept in the ACL's order by position; grantee 0 stands for PUBLIC.
    // Grantor and grantee names are computed in the inner select, so the $4 and $5 restrictions
    // are applied to them outside.
    static const TRowsetQuery privileges{
        {{"GRANTOR", adVarWChar},
         {"GRANTEE", adVarWChar},
         {"TABLE_CATALOG", adVarWChar},
         {"TABLE_SCHEMA", adVarWChar},
         {"TABLE_NAME", adVarWChar},
         {"PRIVILEGE_TYPE", adVarWChar},
         {"IS_GRANTABLE", adBoolean}},
        "select * from (select pg_get_userbyid(a.grantor) as grantor, "
        "case when a.grantee = 0 then 'PUBLIC' else pg_get_userbyid(a.grantee) end "
        "as grantee, current_database(), n.nspname, c.relname, a.privilege_type, "
        "a.is_grantable "
        "from pg_class c join pg_namespace n on n.oid = c.relnamespace "
        // No ACL means the owner's default privileges.
        "cross join lateral aclexplode(coalesce(c.relacl, acldefault('r', c.relowner))) "
        "with ordinality as a(grantor, grantee, privilege_type, is_grantable, position) "
        "where c.relkind in ('r', 'p', 'f', 'v', 'm') and " VISIBLE_NAMESPACE
        "and " CATALOG_RESTRICTION "and ($2::text is null or n.nspname = $2::text) "
        "and ($3::text is null or c.relname = $3::text) "
        "order by n.nspname, c.relname, a.position) p "
        "where ($4::text is null or grantor = $4::text) "
        "and ($5::text is null or grantee = $5::text)",
        5,
        {}};

    switch (ASchema) {
    case adSchemaTables:
        return &tables;
    case adSchemaProcedures:
        return &procedures;
    case adSchemaProcedureParameters:
        return &parameters;
    case adSchemaIndexes:
        return &indexes;
    case adSchemaStatistics:
        return &statistics;
    case adSchemaProviderTypes:
        return &providerTypes;
    case adSchemaDBInfoKeywords:
        return &keywords;
    case adSchemaSchemata:
        return &schemata;
    case adSchemaColumns:
        return &columns;
    case adSchemaTablePrivileges:
        return &privileges;
    }
    // Any other schema value has no query here.
    return nullptr;
}

// A restriction as a query parameter; none (null) when missing, null or empty.
QByteArray Restriction(const QVariantList &ARestrictions, int AIndex, bool &AGiven)
{
    // AGiven is cleared first, so each early return reports no restriction.
    AGiven = false;
    if (AIndex >= ARestrictions.size())
        return {};
    const QVariant &value = ARestrictions[AIndex];
    // Missing, invalid and null restrictions all bind as SQL null, which each query's '$n is null
    // or' test lets through.
    if (!value.isValid() || value.isNull())
        return {};
    const QByteArray text = value.toString().toUtf8();
    // An empty string counts as not given, so it too binds as null and matches everything rather
    // than nothing.
    AGiven = !text.isEmpty();
    return text;
}

} // namespace

// An unknown schema throws TError before anything is sent to the server.
std::unique_ptr<TRecordset> PgOpenSchema(TPgLink &ALink, TSchema ASchema,
                                         const QVariantList &ARestrictions)
{
    const TRowsetQuery *query = FindQuery(ASchema);
    if (!query)
        throw TError(QStringLiteral("PostgreSQL has no schema rowset number %1.").arg(ASchema));

    // texts owns each restriction's bytes while values points into them, so texts must stay
    // unchanged until Exec returns; a null pointer in values sends SQL null.
    std::vector<QByteArray> texts(query->Restrictions);
    std::vector<const char *> values(query->Restrictions, nullptr);
    for (int i = 0; i < query->Restrictions; ++i) {
        bool given;
        texts[i] = Restriction(ARestrictions, i, given);
        if (given)
            values[i] = texts[i].constData();
    }
    // The parameter count is the query's, not the caller's: extra restrictions are ignored and
    // missing ones bind as null.
    PGresult *result = ALink.Exec(query->Sql, query->Restrictions, values.data());
    // A null result goes to FailConnection first; every result that is not TUPLES_OK, errors
    // included, then goes to Fail.
    if (!result || PQresultStatus(result) != PGRES_TUPLES_OK) {
        if (!result)
            ALink.FailConnection();
        ALink.Fail(result);
    }

    std::vector<TField> fields;
    for (const TColumn &column : query->Columns)
        fields.push_back(TField{QString::fromLatin1(column.Name), column.Type, 0, 0, 0});
    auto rowset = std::make_unique<TMemoryRecordset>(fields);
    const int rows = PQntuples(result);
    for (int r = 0; r < rows; ++r) {
        TRow row(fields, result, r);
        // Every value starts null and only non-null query columns are converted, so helper columns
        // past the field list are never copied.
        row.Values.resize(fields.size(), TValue::Null());
        for (size_t c = 0; c < fields.size(); ++c)
            if (!PQgetisnull(result, r, static_cast<int>(c)))
                row.Values[c] = FromText(fields[c].Type, PQgetvalue(result, r, static_cast<int>(c)),
                                         PQgetlength(result, r, static_cast<int>(c)));
        // The hook runs before filtering, since the provider-types filter reads DATA_TYPE and
        // BEST_MATCH, which only the hook sets.
        if (query->Hook)
            query->Hook(row);
        // The provider-types restrictions (DATA_TYPE, BEST_MATCH) concern computed columns.
        if (ASchema == adSchemaProviderTypes) {
            bool given;
            const QByteArray type = Restriction(ARestrictions, 0, given);
            // The DATA_TYPE restriction is compared as an integer: a restriction of 3 keeps only
            // rows whose DATA_TYPE is 3, and text that is not a number converts to 0.
            if (given && row.Values[1].AsInt64() != type.toLongLong())
                continue;
            const QVariant best = ARestrictions.value(1);
            // BEST_MATCH is column 19; unlike the other restrictions, any valid non-null value
            // applies here, converted with toBool.
            if (best.isValid() && !best.isNull() && row.Values[19].AsBoolean() != best.toBool())
                continue;
        }
        rowset->AddRow(row.Values);
    }
    // The libpq result is freed only after every row has been copied.
    PQclear(result);
    return rowset;
}

} // namespace db
