/*
 * Builds OLE DB style schema rowsets from the ODBC catalogue functions. OdbcOpenSchema picks a
 * builder by schema. Each builder declares its TSchemaRowset columns and restriction names, turns
 * restrictions into TArgument values (patterns escaped with the driver's escape from
 * PatternEscape), and runs the catalogue function through ALink.Call on the link's one statement
 * handle. It then reads the result with TCatalogRows, maps ODBC result positions and codes onto
 * the OLE DB columns, and returns rowset.Take(). TCatalogRows closes that shared cursor when
 * destroyed, so each builder lets one TCatalogRows go out of scope before it makes the next
 * catalogue call.
 */
#include "odbc_schema.h"

#include "db/error.h"
#include "db/schema_rowset.h"
#include "odbc_types.h"

#include <algorithm>
#include <functional>

namespace db
{

namespace
{

// Every text column of these rowsets is declared with this ADO code.
constexpr int Text = adVarWChar;

// The rows of the result of a catalogue function, each read whole in column order
// (drivers need not allow SQLGetData in any other order): integers as numbers, the
// rest as text. Closes the cursor when it goes.
class TCatalogRows
{
public:
    // Describes every result column once and records only whether it is an integer type, which
    // later decides how Next reads it.
    TCatalogRows(TOdbcLink &ALink, SQLRETURN ARc) : Link(ALink)
    {
        // The catalogue function's return code goes through the link's Check before the result is
        // described.
        Link.Check(ARc);
        SQLSMALLINT count = 0;
        Link.Check(SQLNumResultCols(Link.Stmt(), &count));
        for (SQLSMALLINT i = 1; i <= count; ++i) {
            SQLSMALLINT type = 0, digits = 0, nullable = 0, nameLength = 0;
            SQLULEN size = 0;
            SQLWCHAR name[128];
            // The return code here is not examined; only type is used, so a column whose describe
            // fails keeps type 0 and is read as text.
            SQLDescribeColW(Link.Stmt(), static_cast<SQLUSMALLINT>(i), name, 128, &nameLength,
                            &type, &size, &digits, &nullable);
            // Only TINYINT to BIGINT read as SQL_C_SBIGINT; decimals, floats, dates and every
            // other type are read as text.
            Numeric.push_back(type == SQL_SMALLINT || type == SQL_INTEGER || type == SQL_BIGINT ||
                              type == SQL_TINYINT);
        }
    }
    // SQL_CLOSE closes the cursor but keeps the statement, which the next catalogue call reuses.
    ~TCatalogRows() { SQLFreeStmt(Link.Stmt(), SQL_CLOSE); }

    // Fetches one row and reads all of its columns into Row at once, so operator[] can then be
    // used in any order and any number of times.
    bool Next()
    {
        Link.CheckRunning();
        if (Link.Call([&] { return SQLFetch(Link.Stmt()); }) == SQL_NO_DATA)
            return false;
        Row.clear();
        for (size_t i = 0; i < Numeric.size(); ++i)
            Row << (Numeric[i] ? ReadNumber(i + 1) : ReadText(i + 1));
        return true;
    }
    // Column AColumn (numbered from 1, as ODBC does) of the current row.
    QVariant operator[](int AColumn) const { return Row.value(AColumn - 1); }

private:
    // The buffer length 0 is ignored for a fixed-size C type such as SQL_C_SBIGINT; a SQL NULL
    // yields an invalid QVariant.
    QVariant ReadNumber(size_t AColumn)
    {
        SQLBIGINT value = 0;
        SQLLEN indicator = 0;
        Link.Check(SQLGetData(Link.Stmt(), static_cast<SQLUSMALLINT>(AColumn), SQL_C_SBIGINT,
                              &value, 0, &indicator));
        return indicator == SQL_NULL_DATA ? QVariant() : QVariant(qlonglong(value));
    }
    // Reads the value in pieces of at most 1023 characters plus a terminator, with the indicator
    // in bytes divided by 2 for characters. Example: 3000 characters give indicators 6000, 3954
    // and 1908, appending 1023, 1023 and 954 characters.
    QVariant ReadText(size_t AColumn)
    {
        QString text;
        SQLWCHAR piece[1024];
        while (true) {
            SQLLEN indicator = 0;
            const SQLRETURN rc =
                Link.Check(SQLGetData(Link.Stmt(), static_cast<SQLUSMALLINT>(AColumn), SQL_C_WCHAR,
                                      piece, sizeof piece, &indicator));
            // SQL_NO_DATA after a piece means the value ended exactly at the previous buffer's
            // end.
            if (rc == SQL_NO_DATA)
                break;
            // A SQL NULL returns an invalid QVariant, so callers can tell it from an empty string.
            if (indicator == SQL_NULL_DATA)
                return {};
            // SQL_NO_TOTAL gives no remaining length, so the piece is treated as full and the loop
            // goes on.
            const bool more = indicator == SQL_NO_TOTAL ||
                              indicator >= static_cast<SQLLEN>(sizeof piece);
            // 1023, not 1024, because the driver puts a terminator in the last slot of a truncated
            // piece.
            text += OdbcString(piece, more ? 1023 : indicator / 2);
            if (!more)
                break;
        }
        return text;
    }

    // A reference: the rows must not outlive the link whose statement they read.
    TOdbcLink &Link;
    // One entry per result column; its size is the column count Next reads.
    std::vector<bool> Numeric;
    // Cleared and refilled by each successful Next; indexed from 0, unlike operator[].
    QVariantList Row;
};

// A text argument of a catalogue function: null passes nothing.
class TArgument
{
public:
    // AEscape: the driver's search-pattern escape, for arguments that are patterns.
    TArgument(const QVariant &AValue, const QString &AEscape = {}, bool APattern = false)
    {
        // An invalid, null or empty value all mean no argument: Text gives a null pointer and
        // Length 0.
        if (!AValue.isValid() || AValue.isNull() || AValue.toString().isEmpty())
            return;
        Value = AValue.toString();
        // The escape is doubled first, so the escapes added before _ and % are not doubled again.
        // Example with escape \: a_b\c becomes a\_b\\c. With no escape known, _ and % stay
        // wildcards.
        if (APattern && !AEscape.isEmpty()) {
            Value.replace(AEscape, AEscape + AEscape);
            Value.replace(u'_', AEscape + u'_');
            Value.replace(u'%', AEscape + u'%');
        }
        Given = true;
    }
    // Paired with Length: SQL_NTS marks the text as terminated, and 0 goes with the null pointer.
    SQLWCHAR *Text() { return Given ? OdbcWide(Value) : nullptr; }
    SQLSMALLINT Length() const { return Given ? SQL_NTS : 0; }

private:
    QString Value;
    bool Given = false;
};

// Asks the driver for its search-pattern escape; a failed call returns an empty string, and
// TArgument then passes patterns unescaped. length is in bytes, hence the division by 2.
QString PatternEscape(TOdbcLink &ALink)
{
    SQLWCHAR text[8] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetInfoW(ALink.Dbc(), SQL_SEARCH_PATTERN_ESCAPE, text, sizeof text,
                                   &length)))
        return {};
    return OdbcString(text, length / 2);
}

// Decides whether the CHARACTER_MAXIMUM_LENGTH and CHARACTER_OCTET_LENGTH columns are filled.
bool IsCharacterType(int AAdoType)
{
    return OdbcIsSized(AAdoType);
}

// The types whose NUMERIC_PRECISION is taken from the ODBC column size.
bool IsNumberType(int AAdoType)
{
    switch (AAdoType) {
    case adTinyInt:
    case adSmallInt:
    case adInteger:
    case adBigInt:
    case adUnsignedTinyInt:
    case adUnsignedSmallInt:
    case adUnsignedInt:
    case adUnsignedBigInt:
    case adSingle:
    case adDouble:
    case adNumeric:
    case adDecimal:
    case adCurrency:
        return true;
    default:
        return false;
    }
}

// The ADO code of an ODBC type column; MySQL and MariaDB say "unsigned" in the name.
int AdoTypeOf(const QVariant &ASqlType, const QVariant &ATypeName)
{
    // The match on "unsigned" ignores case and may sit anywhere in the type name.
    return OdbcAdoType(static_cast<SQLSMALLINT>(ASqlType.toInt()),
                       ATypeName.toString().contains(QLatin1String("unsigned"), Qt::CaseInsensitive));
}

// Only SQL_NO_NULLS gives false; SQL_NULLABLE and SQL_NULLABLE_UNKNOWN both give true, and null
// stays null.
QVariant Nullable(const QVariant &AOdbcNullable)
{
    return AOdbcNullable.isNull() ? QVariant() : QVariant(AOdbcNullable.toInt() != SQL_NO_NULLS);
}

// A size as OLE DB's 32-bit unsigned columns carry it.
QVariant Size(const QVariant &AValue)
{
    // Null stays null; negatives become 0 and anything above 2147483647 becomes 2147483647, so
    // 4294967295 yields 2147483647.
    if (AValue.isNull())
        return {};
    return std::clamp<qlonglong>(AValue.toLongLong(), 0, 2147483647);
}

// SQLTables gives catalogue, schema, table name, type and remarks in columns 1 to 5; the OLE DB
// columns it has no data for stay null.
std::unique_ptr<TRecordset> Tables(TOdbcLink &ALink, const QVariantList &ARestrictions)
{
    // The last list names the columns the restrictions are given for, in order, which Restriction
    // looks up by name.
    TSchemaRowset rowset({{"TABLE_CATALOG", Text},
                          {"TABLE_SCHEMA", Text},
                          {"TABLE_NAME", Text},
                          {"TABLE_TYPE", Text},
                          {"TABLE_GUID", adGUID},
                          {"DESCRIPTION", Text},
                          {"TABLE_PROPID", adUnsignedInt},
                          {"DATE_CREATED", adDate},
                          {"DATE_MODIFIED", adDate}},
                         ARestrictions,
                         {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE"});
    // Catalogue and table type go to the driver literally; schema and table name are patterns and
    // are escaped.
    const QString escape = PatternEscape(ALink);
    TArgument catalog(rowset.Restriction("TABLE_CATALOG"));
    TArgument schema(rowset.Restriction("TABLE_SCHEMA"), escape, true);
    TArgument name(rowset.Restriction("TABLE_NAME"), escape, true);
    TArgument type(rowset.Restriction("TABLE_TYPE"));
    // ALink.Call runs the catalogue function on the link's statement; its return code goes to
    // TCatalogRows for checking.
    TCatalogRows rows(ALink, ALink.Call([&] {
        return SQLTablesW(ALink.Stmt(), catalog.Text(), catalog.Length(), schema.Text(),
                          schema.Length(), name.Text(), name.Length(), type.Text(), type.Length());
    }));
    while (rows.Next())
        rowset.Add({rows[1], rows[2], rows[3], rows[4], QVariant(), rows[5], QVariant(),
                    QVariant(), QVariant()});
    return rowset.Take();
}

// SQLColumns gives catalogue, schema and table name (1 to 3), column name (4), data type (5), type
// name (6), column size (7), decimal digits (9), nullable (11), remarks (12), default (13), octet
// length (16) and ordinal position (17).
std::unique_ptr<TRecordset> Columns(TOdbcLink &ALink, const QVariantList &ARestrictions)
{
    TSchemaRowset rowset({{"TABLE_CATALOG", Text},
                          {"TABLE_SCHEMA", Text},
                          {"TABLE_NAME", Text},
                          {"COLUMN_NAME", Text},
                          {"COLUMN_GUID", adGUID},
                          {"COLUMN_PROPID", adUnsignedInt},
                          {"ORDINAL_POSITION", adUnsignedInt},
                          {"COLUMN_HASDEFAULT", adBoolean},
                          {"COLUMN_DEFAULT", Text},
                          {"COLUMN_FLAGS", adUnsignedInt},
                          {"IS_NULLABLE", adBoolean},
                          {"DATA_TYPE", adUnsignedSmallInt},
                          {"TYPE_GUID", adGUID},
                          {"TYPE_NAME", Text},
                          {"CHARACTER_MAXIMUM_LENGTH", adUnsignedInt},
                          {"CHARACTER_OCTET_LENGTH", adUnsignedInt},
                          {"NUMERIC_PRECISION", adUnsignedSmallInt},
                          {"NUMERIC_SCALE", adSmallInt},
                          {"DATETIME_PRECISION", adUnsignedInt},
                          {"DESCRIPTION", Text}},
                         ARestrictions,
                         {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME"});
    const QString escape = PatternEscape(ALink);
    TArgument catalog(rowset.Restriction("TABLE_CATALOG"));
    TArgument schema(rowset.Restriction("TABLE_SCHEMA"), escape, true);
    TArgument table(rowset.Restriction("TABLE_NAME"), escape, true);
    TArgument column(rowset.Restriction("COLUMN_NAME"), escape, true);
    TCatalogRows rows(ALink, ALink.Call([&] {
        return SQLColumnsW(ALink.Stmt(), catalog.Text(), catalog.Length(), schema.Text(),
                           schema.Length(), table.Text(), table.Length(), column.Text(),
                           column.Length());
    }));
    while (rows.Next()) {
        // The ADO type depends on the type name as well, for drivers that spell unsignedness
        // there.
        const int type = AdoTypeOf(rows[5], rows[6]);
        const bool sized = IsCharacterType(type);
        const bool number = IsNumberType(type);
        // For these types the decimal digits are the fractional-seconds precision, so they go to
        // DATETIME_PRECISION.
        const bool dateTime = type == adDBTime || type == adDBTimeStamp;
        // A long type without a limit has size 0 ("max").
        const QVariant length = sized ? (rows[7].isNull() ? QVariant(0) : Size(rows[7])) : QVariant();
        // COLUMN_HASDEFAULT is true whenever the driver reports any default text; the numeric
        // scale is given only for numeric and decimal types.
        rowset.Add({rows[1], rows[2], rows[3], rows[4], QVariant(), QVariant(), rows[17],
                    !rows[13].isNull(), rows[13], QVariant(), Nullable(rows[11]), type, QVariant(),
                    rows[6], length, sized ? Size(rows[16]) : QVariant(),
                    number ? rows[7] : QVariant(),
                    type == adNumeric || type == adDecimal ? rows[9] : QVariant(),
                    dateTime ? rows[9] : QVariant(), rows[12]});
    }
    return rowset.Take();
}

// Kept as QVariant so a null catalogue or schema becomes no argument when passed to TArgument.
struct TTableName {
    QVariant Catalog, Schema, Name;
};

// The base tables that the rowset's restrictions allow, for the functions that take
// one table at a time.
std::vector<TTableName> BaseTables(TOdbcLink &ALink, const TSchemaRowset &ARowset)
{
    // The table type is fixed to TABLE, so views and system tables are never listed here.
    const QString escape = PatternEscape(ALink);
    TArgument catalog(ARowset.Restriction("TABLE_CATALOG"));
    TArgument schema(ARowset.Restriction("TABLE_SCHEMA"), escape, true);
    TArgument name(ARowset.Restriction("TABLE_NAME"), escape, true);
    QString tableType = QStringLiteral("TABLE");
    TArgument type(tableType);
    std::vector<TTableName> result;
    TCatalogRows rows(ALink, ALink.Call([&] {
        return SQLTablesW(ALink.Stmt(), catalog.Text(), catalog.Length(), schema.Text(),
                          schema.Length(), name.Text(), name.Length(), type.Text(), type.Length());
    }));
    // The driver's rows are checked again with Allows on schema and table name; the catalogue is
    // not checked here.
    while (rows.Next())
        if (ARowset.Allows("TABLE_SCHEMA", rows[2]) && ARowset.Allows("TABLE_NAME", rows[3]))
            result.push_back({rows[1], rows[2], rows[3]});
    return result;
}

// Calls AEach with the rows of SQLStatistics for every base table; a table the driver
// cannot describe is left out.
void ForEachStatistics(TOdbcLink &ALink, const TSchemaRowset &ARowset,
                       const std::function<void(const TTableName &, TCatalogRows &)> &AEach)
{
    // BaseTables has finished and closed its cursor before the loop begins, so SQLStatistics can
    // use the same statement.
    for (const TTableName &table : BaseTables(ALink, ARowset)) {
        // These arguments are exact names, not patterns, so no escape is applied.
        TArgument catalog(table.Catalog), schema(table.Schema), name(table.Name);
        try {
            TCatalogRows rows(ALink, ALink.Call([&] {
                return SQLStatisticsW(ALink.Stmt(), catalog.Text(), catalog.Length(),
                                      schema.Text(), schema.Length(), name.Text(), name.Length(),
                                      SQL_INDEX_ALL, SQL_QUICK);
            }));
            // AEach reads the rows while this cursor is open, so it must not make another
            // catalogue call itself.
            AEach(table, rows);
        } catch (const TError &) {
            // After CheckRunning, the error is passed on only when the link is broken; otherwise
            // this table is skipped and the loop continues.
            ALink.CheckRunning();
            if (ALink.IsBroken())
                throw;
        }
    }
}

// Returns the first row's primary key name (SQLPrimaryKeys column 6); no rows, a null name or an
// error all give an empty string.
QString PrimaryKeyName(TOdbcLink &ALink, const TTableName &ATable)
{
    TArgument catalog(ATable.Catalog), schema(ATable.Schema), name(ATable.Name);
    try {
        TCatalogRows rows(ALink, ALink.Call([&] {
            return SQLPrimaryKeysW(ALink.Stmt(), catalog.Text(), catalog.Length(), schema.Text(),
                                   schema.Length(), name.Text(), name.Length());
        }));
        return rows.Next() ? rows[6].toString() : QString();
    } catch (const TError &) {
        ALink.CheckRunning();
        return {};
    }
}

// SQLStatistics gives non-unique (4), index qualifier (5), index name (6), type (7), ordinal
// position (8), column name (9), ASC or DESC (10), cardinality (11), pages (12) and filter (13).
// One OLE DB row is made per index column.
std::unique_ptr<TRecordset> Indexes(TOdbcLink &ALink, const QVariantList &ARestrictions)
{
    TSchemaRowset rowset({{"TABLE_CATALOG", Text},
                          {"TABLE_SCHEMA", Text},
                          {"TABLE_NAME", Text},
                          {"INDEX_CATALOG", Text},
                          {"INDEX_SCHEMA", Text},
                          {"INDEX_NAME", Text},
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
                          {"COLUMN_NAME", Text},
                          {"COLUMN_GUID", adGUID},
                          {"COLUMN_PROPID", adUnsignedInt},
                          {"COLLATION", adSmallInt},
                          {"CARDINALITY", adUnsignedBigInt},
                          {"PAGES", adInteger},
                          {"FILTER_CONDITION", Text},
                          {"INTEGRATED", adBoolean}},
                         ARestrictions,
                         {"TABLE_CATALOG", "TABLE_SCHEMA", "INDEX_NAME", "TYPE", "TABLE_NAME"});
    // ODBC's index types and OLE DB's: clustered and other are B-trees to OLE DB.
    const auto indexType = [](const QVariant &AType) -> QVariant {
        // The numbers are the OLE DB index type values named in the comments.
        switch (AType.toInt()) {
        case SQL_INDEX_HASHED:
            return 2; // DBPROPVAL_IT_HASH
        case SQL_INDEX_CLUSTERED:
            return 1; // DBPROPVAL_IT_BTREE
        default:
            return 4; // DBPROPVAL_IT_OTHER
        }
    };
    // Rows are held back here because PRIMARY_KEY can only be set after the statistics cursors are
    // closed.
    std::vector<QVariantList> found;
    std::vector<TTableName> tables;
    ForEachStatistics(ALink, rowset, [&](const TTableName &ATable, TCatalogRows &ARows) {
        bool any = false;
        while (ARows.Next()) {
            // The table-statistics row and rows without an index name describe no index.
            if (ARows[7].toInt() == SQL_TABLE_STAT || ARows[6].isNull())
                continue;
            any = true;
            const QString collation = ARows[10].toString();
            // INDEX_CATALOG is taken from the index qualifier and INDEX_SCHEMA from the table's
            // schema. UNIQUE is true when non-unique is 0, and COLLATION is 1 for A, 2 for D and
            // null otherwise.
            found.push_back({ATable.Catalog, ATable.Schema, ATable.Name, ARows[5], ATable.Schema,
                             ARows[6], false, ARows[4].isNull() ? QVariant() : QVariant(ARows[4].toInt() == 0),
                             ARows[7].toInt() == SQL_INDEX_CLUSTERED, indexType(ARows[7]),
                             QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
                             QVariant(), ARows[8], ARows[9], QVariant(), QVariant(),
                             collation == QLatin1String("D")   ? QVariant(2)
                             : collation == QLatin1String("A") ? QVariant(1)
                                                               : QVariant(),
                             ARows[11], ARows[12], ARows[13], QVariant()});
        }
        // Only tables that have at least one index get a primary-key lookup.
        if (any)
            tables.push_back(ATable);
    });
    // The primary key is another catalogue call; its name marks its index.
    for (const TTableName &table : tables) {
        // Runs after ForEachStatistics has returned, so no statistics cursor is open on the
        // statement.
        const QString primary = PrimaryKeyName(ALink, table);
        if (primary.isEmpty())
            continue;
        // A row matches on catalogue, schema, table and index name, and every column row of that
        // index is marked. Null catalogues and schemas compare equal as QVariants.
        for (QVariantList &row : found)
            if (row[2] == table.Name && row[1] == table.Schema && row[0] == table.Catalog &&
                row[5].toString() == primary)
                row[6] = true;
    }
    for (const QVariantList &row : found)
        rowset.Add(row);
    return rowset.Take();
}

// Takes the cardinality from the first table-statistics row that has one; break leaves the rest
// unread until the cursor closes.
std::unique_ptr<TRecordset> Statistics(TOdbcLink &ALink, const QVariantList &ARestrictions)
{
    TSchemaRowset rowset({{"TABLE_CATALOG", Text},
                          {"TABLE_SCHEMA", Text},
                          {"TABLE_NAME", Text},
                          {"CARDINALITY", adUnsignedBigInt}},
                         ARestrictions, {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME"});
    // Tables whose statistics have no such row add nothing, and tables that raise a non-fatal
    // error are skipped by ForEachStatistics.
    ForEachStatistics(ALink, rowset, [&](const TTableName &ATable, TCatalogRows &ARows) {
        while (ARows.Next())
            if (ARows[7].toInt() == SQL_TABLE_STAT && !ARows[11].isNull()) {
                rowset.Add({ATable.Catalog, ATable.Schema, ATable.Name, ARows[11]});
                break;
            }
    });
    return rowset.Take();
}

// SQLProcedures gives the names in columns 1 to 3, remarks in 7 and procedure type in 8. A null
// type counts as unknown (1), and SQL_PT_FUNCTION (2) becomes 3.
std::unique_ptr<TRecordset> Procedures(TOdbcLink &ALink, const QVariantList &ARestrictions)
{
    TSchemaRowset rowset({{"PROCEDURE_CATALOG", Text},
                          {"PROCEDURE_SCHEMA", Text},
                          {"PROCEDURE_NAME", Text},
                          {"PROCEDURE_TYPE", adSmallInt},
                          {"PROCEDURE_DEFINITION", Text},
                          {"DESCRIPTION", Text},
                          {"DATE_CREATED", adDate},
                          {"DATE_MODIFIED", adDate}},
                         ARestrictions,
                         {"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA", "PROCEDURE_NAME",
                          "PROCEDURE_TYPE"});
    const QString escape = PatternEscape(ALink);
    TArgument catalog(rowset.Restriction("PROCEDURE_CATALOG"));
    TArgument schema(rowset.Restriction("PROCEDURE_SCHEMA"), escape, true);
    TArgument name(rowset.Restriction("PROCEDURE_NAME"), escape, true);
    TCatalogRows rows(ALink, ALink.Call([&] {
        return SQLProceduresW(ALink.Stmt(), catalog.Text(), catalog.Length(), schema.Text(),
                              schema.Length(), name.Text(), name.Length());
    }));
    // ODBC counts procedure types from 0 (unknown, procedure, function), OLE DB from 1.
    while (rows.Next())
        rowset.Add({rows[1], rows[2], rows[3], rows[8].isNull() ? QVariant(1) : rows[8].toInt() + 1,
                    QVariant(), rows[7], QVariant(), QVariant()});
    return rowset.Take();
}

// SQLProcedureColumns gives the names in 1 to 3, parameter name (4), kind (5), data type (6), type
// name (7), column size (8), decimal digits (10), nullable (12), octet length (17) and ordinal
// position (18).
std::unique_ptr<TRecordset> ProcedureParameters(TOdbcLink &ALink,
                                                const QVariantList &ARestrictions)
{
    TSchemaRowset rowset({{"PROCEDURE_CATALOG", Text},
                          {"PROCEDURE_SCHEMA", Text},
                          {"PROCEDURE_NAME", Text},
                          {"PARAMETER_NAME", Text},
                          {"ORDINAL_POSITION", adUnsignedSmallInt},
                          {"PARAMETER_TYPE", adUnsignedSmallInt},
                          {"PARAMETER_HASDEFAULT", adBoolean},
                          {"PARAMETER_DEFAULT", Text},
                          {"IS_NULLABLE", adBoolean},
                          {"DATA_TYPE", adUnsignedSmallInt},
                          {"CHARACTER_MAXIMUM_LENGTH", adUnsignedInt},
                          {"CHARACTER_OCTET_LENGTH", adUnsignedInt},
                          {"NUMERIC_PRECISION", adUnsignedSmallInt},
                          {"NUMERIC_SCALE", adSmallInt},
                          {"DESCRIPTION", Text},
                          {"TYPE_NAME", Text},
                          {"LOCAL_TYPE_NAME", Text}},
                         ARestrictions,
                         {"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA", "PROCEDURE_NAME",
                          "PARAMETER_NAME"});
    const QString escape = PatternEscape(ALink);
    TArgument catalog(rowset.Restriction("PROCEDURE_CATALOG"));
    TArgument schema(rowset.Restriction("PROCEDURE_SCHEMA"), escape, true);
    TArgument name(rowset.Restriction("PROCEDURE_NAME"), escape, true);
    TArgument parameter(rowset.Restriction("PARAMETER_NAME"), escape, true);
    TCatalogRows rows(ALink, ALink.Call([&] {
        return SQLProcedureColumnsW(ALink.Stmt(), catalog.Text(), catalog.Length(), schema.Text(),
                                    schema.Length(), name.Text(), name.Length(), parameter.Text(),
                                    parameter.Length());
    }));
    while (rows.Next()) {
        // ODBC's parameter kinds and OLE DB's; the columns of a result are no parameter.
        QVariant direction;
        // A kind that matches no case, such as SQL_PARAM_TYPE_UNKNOWN, leaves direction null.
        switch (rows[5].toInt()) {
        case SQL_PARAM_INPUT:
            direction = 1;
            break;
        case SQL_PARAM_INPUT_OUTPUT:
            direction = 2;
            break;
        case SQL_PARAM_OUTPUT:
            direction = 3;
            break;
        case SQL_RETURN_VALUE:
            direction = 4;
            break;
        case SQL_RESULT_COL:
            // This continue applies to the while loop, so result-column rows are dropped.
            continue;
        }
        const int type = AdoTypeOf(rows[6], rows[7]);
        const bool sized = IsCharacterType(type);
        // Sizes follow Columns: character types take their maximum length from the column size
        // (null means 0) and their octet length from column 17.
        rowset.Add({rows[1], rows[2], rows[3], rows[4], rows[18], direction, !rows[19].isNull(),
                    rows[19], Nullable(rows[12]), type,
                    sized ? (rows[8].isNull() ? QVariant(0) : Size(rows[8])) : QVariant(),
                    sized ? Size(rows[17]) : QVariant(), IsNumberType(type) ? rows[8] : QVariant(),
                    type == adNumeric || type == adDecimal ? rows[10] : QVariant(), rows[14],
                    rows[7], QVariant()});
    }
    return rowset.Take();
}

// SQLTablePrivileges gives the table names in columns 1 to 3, grantor (4), grantee (5), privilege
// (6) and grantable (7). Only catalogue, schema and table name are passed to the driver.
std::unique_ptr<TRecordset> TablePrivileges(TOdbcLink &ALink, const QVariantList &ARestrictions)
{
    TSchemaRowset rowset({{"GRANTOR", Text},
                          {"GRANTEE", Text},
                          {"TABLE_CATALOG", Text},
                          {"TABLE_SCHEMA", Text},
                          {"TABLE_NAME", Text},
                          {"PRIVILEGE_TYPE", Text},
                          {"IS_GRANTABLE", adBoolean}},
                         ARestrictions,
                         {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "PRIVILEGE_TYPE",
                          "GRANTOR", "GRANTEE"});
    const QString escape = PatternEscape(ALink);
    TArgument catalog(rowset.Restriction("TABLE_CATALOG"));
    TArgument schema(rowset.Restriction("TABLE_SCHEMA"), escape, true);
    TArgument name(rowset.Restriction("TABLE_NAME"), escape, true);
    TCatalogRows rows(ALink, ALink.Call([&] {
        return SQLTablePrivilegesW(ALink.Stmt(), catalog.Text(), catalog.Length(), schema.Text(),
                                   schema.Length(), name.Text(), name.Length());
    }));
    // IS_GRANTABLE is true only for YES in any case; any other text gives false, and null stays
    // null.
    while (rows.Next())
        rowset.Add({rows[4], rows[5], rows[1], rows[2], rows[3], rows[6],
                    rows[7].isNull() ? QVariant()
                                     : QVariant(rows[7].toString().compare(
                                                    QLatin1String("YES"), Qt::CaseInsensitive) == 0)});
    return rowset.Take();
}

// SQLGetTypeInfo gives type name (1), data type (2), column size (3), literal prefix and suffix
// (4, 5), create parameters (6), nullable (7) and case sensitive (8). It also gives searchable
// (9), unsigned (10), fixed precision (11), auto-unique (12), local name (13) and minimum and
// maximum scale (14, 15).
std::unique_ptr<TRecordset> ProviderTypes(TOdbcLink &ALink, const QVariantList &ARestrictions)
{
    TSchemaRowset rowset({{"TYPE_NAME", Text},
                          {"DATA_TYPE", adUnsignedSmallInt},
                          {"COLUMN_SIZE", adUnsignedInt},
                          {"LITERAL_PREFIX", Text},
                          {"LITERAL_SUFFIX", Text},
                          {"CREATE_PARAMS", Text},
                          {"IS_NULLABLE", adBoolean},
                          {"CASE_SENSITIVE", adBoolean},
                          {"SEARCHABLE", adUnsignedInt},
                          {"UNSIGNED_ATTRIBUTE", adBoolean},
                          {"FIXED_PREC_SCALE", adBoolean},
                          {"AUTO_UNIQUE_VALUE", adBoolean},
                          {"LOCAL_TYPE_NAME", Text},
                          {"MINIMUM_SCALE", adSmallInt},
                          {"MAXIMUM_SCALE", adSmallInt},
                          {"GUID", adGUID},
                          {"TYPELIB", Text},
                          {"VERSION", Text},
                          {"IS_LONG", adBoolean},
                          {"BEST_MATCH", adBoolean},
                          {"IS_FIXEDLENGTH", adBoolean}},
                         ARestrictions, {"DATA_TYPE", "BEST_MATCH"});
    TCatalogRows rows(ALink,
                      ALink.Call([&] { return SQLGetTypeInfoW(ALink.Stmt(), SQL_ALL_TYPES); }));
    // Any non-zero value is true; null stays null.
    const auto flag = [](const QVariant &AValue) {
        return AValue.isNull() ? QVariant() : QVariant(AValue.toInt() != 0);
    };
    // Holds the ADO codes already listed, so best match is decided per ADO code. Two ODBC types
    // that map to one ADO code share a single best match.
    std::vector<int> seen;
    while (rows.Next()) {
        // A null unsigned attribute reads as 0, so the type is taken as signed.
        const bool isUnsigned = rows[10].toInt() != 0;
        // Searchability is shifted by one, so SQL_PRED_BASIC (2) becomes 3.
        const int type = OdbcAdoType(static_cast<SQLSMALLINT>(rows[2].toInt()), isUnsigned);
        // The first type the driver lists for an ODBC type is its best match.
        const bool best = std::find(seen.begin(), seen.end(), type) == seen.end();
        // Pushed even when already present; only the find above matters.
        seen.push_back(type);
        // ODBC counts searchability from 0 (none), OLE DB from 1 (unsearchable).
        rowset.Add({rows[1], type, rows[3].isNull() ? QVariant(0) : Size(rows[3]), rows[4],
                    rows[5], rows[6], Nullable(rows[7]), flag(rows[8]),
                    rows[9].isNull() ? QVariant() : QVariant(rows[9].toInt() + 1), flag(rows[10]),
                    flag(rows[11]), flag(rows[12]), rows[13], rows[14], rows[15], QVariant(),
                    QVariant(), QVariant(), OdbcIsLong(type), best, QVariant()});
    }
    return rowset.Take();
}

// Asks once with no buffer to learn the keyword list's length in bytes, then reads it into a
// buffer one character longer for the terminator.
std::unique_ptr<TRecordset> Keywords(TOdbcLink &ALink)
{
    TSchemaRowset rowset({{"KEYWORD", Text}}, {}, {});
    SQLSMALLINT length = 0;
    SQLGetInfoW(ALink.Dbc(), SQL_KEYWORDS, nullptr, 0, &length);
    // A negative length from the first call becomes 0, giving a one-character buffer.
    std::vector<SQLWCHAR> text(static_cast<size_t>(std::max<SQLSMALLINT>(length, 0)) / 2 + 1);
    // If the second call fails, the rowset has no rows. The comma-separated list is split, empty
    // parts are skipped and spaces trimmed, so "A, B,,C" yields A, B and C.
    if (SQL_SUCCEEDED(SQLGetInfoW(ALink.Dbc(), SQL_KEYWORDS, text.data(),
                                  static_cast<SQLSMALLINT>(text.size() * 2), &length)))
        for (const QString &keyword :
             OdbcString(text.data(), length / 2).split(u',', Qt::SkipEmptyParts))
            rowset.Add({keyword.trimmed()});
    return rowset.Take();
}

// The restrictions go to TSchemaRowset only; the driver gets none. Column 1 is the catalogue and 2
// the schema, and SCHEMA_OWNER stays null.
std::unique_ptr<TRecordset> Schemata(TOdbcLink &ALink, const QVariantList &ARestrictions)
{
    TSchemaRowset rowset({{"CATALOG_NAME", Text}, {"SCHEMA_NAME", Text}, {"SCHEMA_OWNER", Text}},
                         ARestrictions, {"CATALOG_NAME", "SCHEMA_NAME", "SCHEMA_OWNER"});
    // SQL_ALL_SCHEMAS with empty catalog and table names lists the schemas.
    static const QString empty = QStringLiteral("");
    // Static, so the pointers passed to SQLTablesW refer to strings that outlive the call.
    static const QString all = QStringLiteral(SQL_ALL_SCHEMAS);
    TCatalogRows rows(ALink, ALink.Call([&] {
        // The empty names are passed with length 0 and the schema wildcard with SQL_NTS.
        return SQLTablesW(ALink.Stmt(), OdbcWide(empty), 0, OdbcWide(all), SQL_NTS,
                          OdbcWide(empty), 0, OdbcWide(empty), 0);
    }));
    // Rows without a schema name add nothing.
    while (rows.Next())
        if (!rows[2].isNull())
            rowset.Add({rows[1], rows[2], QVariant()});
    return rowset.Take();
}

} // namespace

// Dispatches to the builder for ASchema. Keywords ignores the restrictions.
std::unique_ptr<TRecordset> OdbcOpenSchema(TOdbcLink &ALink, TSchema ASchema,
                                           const QVariantList &ARestrictions)
{
    switch (ASchema) {
    case adSchemaTables:
        return Tables(ALink, ARestrictions);
    case adSchemaColumns:
        return Columns(ALink, ARestrictions);
    case adSchemaIndexes:
        return Indexes(ALink, ARestrictions);
    case adSchemaStatistics:
        return Statistics(ALink, ARestrictions);
    case adSchemaProcedures:
        return Procedures(ALink, ARestrictions);
    case adSchemaProcedureParameters:
        return ProcedureParameters(ALink, ARestrictions);
    case adSchemaTablePrivileges:
        return TablePrivileges(ALink, ARestrictions);
    case adSchemaProviderTypes:
        return ProviderTypes(ALink, ARestrictions);
    case adSchemaDBInfoKeywords:
        return Keywords(ALink);
    case adSchemaSchemata:
        return Schemata(ALink, ARestrictions);
    }
    // Reached for any schema the switch does not handle; the message carries its number.
    throw TError(QStringLiteral("The ODBC provider has no schema rowset number %1.")
                     .arg(static_cast<int>(ASchema)));
}

} // namespace db
