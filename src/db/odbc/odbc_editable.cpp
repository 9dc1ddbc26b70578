/*
 * Opens a single query for editing in the grid and runs parameterised statements over an ODBC
 * link. The column descriptors and catalogue functions show which base table and column each
 * result column comes from, and each table's key. OdbcExecuteEditable prepares the statement,
 * refuses it if it has no result columns, executes it, and reads the attributes. It then hands the
 * live statement to a TOdbcRecordset. OdbcExecuteParams fills TBound buffers from TValue
 * parameters, binds and runs them, and copies every row into a memory recordset before
 * TParameterGuard resets the handle. OdbcPostTransaction reuses OdbcExecuteParams to ask MySQL or
 * PostgreSQL whether the user has a transaction open. The SQL particular to a database is chosen
 * from a substring of SQL_DBMS_NAME.
 */
#include "odbc_editable.h"

#include "db/error.h"
#include "odbc_recordset.h"
#include "odbc_split.h"
#include "odbc_types.h"

#include <algorithm>
#include <cstring>

namespace db
{

namespace
{

// The databases whose writes the layer knows how to spell beyond plain SQL.
enum class TDbms { Other, PostgreSql, MySql, Sqlite };

TDbms Dbms(SQLHDBC ADbc)
{
    // The match ignores case and tests substrings, so both "MariaDB" and "MySQL" give
    // TDbms::MySql.
    const QString name = OdbcInfoText(ADbc, SQL_DBMS_NAME);
    if (name.contains(QLatin1String("PostgreSQL"), Qt::CaseInsensitive))
        return TDbms::PostgreSql;
    if (name.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive) ||
        name.contains(QLatin1String("MySQL"), Qt::CaseInsensitive))
        return TDbms::MySql;
    if (name.contains(QLatin1String("SQLite"), Qt::CaseInsensitive))
        return TDbms::Sqlite;
    return TDbms::Other;
}

TSqlDialect Dialect(SQLHDBC ADbc)
{
    TSqlDialect dialect;
    // A blank quote character: the driver quotes no identifiers.
    const QString quote = OdbcInfoText(ADbc, SQL_IDENTIFIER_QUOTE_CHAR).trimmed();
    // The same character opens and closes identifiers; an empty value leaves the dialect quoting
    // nothing.
    dialect.QuoteOpen = dialect.QuoteClose = quote;
    // Only PostgreSQL gets RETURNING. MySQL and SQLite fetch the new key with a query of their
    // own, and Other keeps the dialect's defaults.
    switch (Dbms(ADbc)) {
    case TDbms::PostgreSql:
        dialect.InsertReturning = true;
        break;
    case TDbms::MySql:
        dialect.LastInsertId = QStringLiteral("SELECT LAST_INSERT_ID()");
        dialect.EmptyInsert = QStringLiteral("() VALUES ()");
        break;
    case TDbms::Sqlite:
        // The SQLite driver gives no rows for an INSERT ... RETURNING.
        dialect.LastInsertId = QStringLiteral("SELECT last_insert_rowid()");
        break;
    case TDbms::Other:
        break;
    }
    return dialect;
}

QString TextAttribute(SQLHSTMT AStmt, SQLUSMALLINT AColumn, SQLUSMALLINT AField)
{
    SQLWCHAR text[256] = {};
    SQLSMALLINT length = 0;
    // The buffer length and the returned length are in bytes. The length is clamped to the buffer
    // minus its terminator, then halved to code units: a reported 600 bytes gives min(600, 510) /
    // 2 = 255 characters. A failure gives an empty name, which the caller reads as no source
    // table.
    if (!SQL_SUCCEEDED(
            SQLColAttributeW(AStmt, AColumn, AField, text, sizeof text, &length, nullptr)))
        return {};
    return OdbcString(text, std::min<SQLSMALLINT>(length, sizeof text - sizeof(SQLWCHAR)) /
                                static_cast<SQLSMALLINT>(sizeof(SQLWCHAR)));
}

SQLLEN NumberAttribute(SQLHSTMT AStmt, SQLUSMALLINT AColumn, SQLUSMALLINT AField)
{
    SQLLEN value = 0;
    // A failure reads as 0. That is SQL_FALSE for SQL_DESC_AUTO_UNIQUE_VALUE, and the value of
    // SQL_ATTR_READONLY for SQL_DESC_UPDATABLE, so a column whose attributes cannot be read is
    // treated as read-only.
    if (!SQL_SUCCEEDED(SQLColAttributeW(AStmt, AColumn, AField, nullptr, 0, nullptr, &value)))
        return 0;
    return value;
}

// A catalogue function's argument: NULL (any, or the current one) when empty.
struct TName {
    explicit TName(const QString &AText) : Text(AText) {}
    // An empty text passes a null pointer with length 0, which catalogue functions take as no
    // restriction; otherwise the text is NUL-terminated (SQL_NTS) and valid while the TName lives.
    SQLWCHAR *Data() const { return Text.isEmpty() ? nullptr : OdbcWide(Text); }
    SQLSMALLINT Length() const { return Text.isEmpty() ? 0 : SQL_NTS; }
    QString Text;
};

// The names in column ANameColumn of a catalogue result; empty when a row's
// APseudoColumn (0: none) says the column is not a real one.
QStringList CatalogNames(SQLHSTMT AStmt, SQLUSMALLINT ANameColumn, SQLUSMALLINT APseudoColumn)
{
    QStringList names;
    // A failed read, a NULL name, or a length the driver cannot give (all negative) discards the
    // whole list, so a key read only in part is never used. One pseudo column among the rows also
    // empties it, so a key is made only of real columns.
    while (SQL_SUCCEEDED(SQLFetch(AStmt))) {
        SQLWCHAR name[256] = {};
        SQLLEN length = 0;
        if (!SQL_SUCCEEDED(
                SQLGetData(AStmt, ANameColumn, SQL_C_WCHAR, name, sizeof name, &length)) ||
            length < 0)
            return {};
        if (APseudoColumn) {
            SQLSMALLINT pseudo = 0;
            SQLLEN indicator = 0;
            if (SQL_SUCCEEDED(
                    SQLGetData(AStmt, APseudoColumn, SQL_C_SSHORT, &pseudo, 0, &indicator)) &&
                indicator != SQL_NULL_DATA && pseudo == SQL_PC_PSEUDO)
                return {};
        }
        // The clamp and division by the character size work as in TextAttribute, turning a byte
        // count into UTF-16 code units.
        names << OdbcString(name, std::min<SQLLEN>(length, sizeof name - sizeof(SQLWCHAR)) /
                                      SQLLEN(sizeof(SQLWCHAR)));
    }
    return names;
}

// The primary key of a table, else the best unique identifier of not-null columns.
// Read on a statement of its own, so that the result the user sees stays open; a
// driver that refuses gives no key, and the result is read-only.
QStringList TableKey(SQLHDBC ADbc, const QString &ACatalog, const QString &ASchema,
                     const QString &ATable)
{
    // A schema is enough to find the table; psqlODBC finds nothing when the catalog
    // is given as well.
    const TName catalog(ASchema.isEmpty() ? ACatalog : QString()), schema(ASchema), table(ATable);
    try {
        // A TError raised while this statement is made or used gives an empty key, the same
        // outcome as a driver that refuses.
        TOdbcHandle stmt(SQL_HANDLE_STMT, ADbc);
        QStringList key;
        if (SQL_SUCCEEDED(SQLPrimaryKeysW(stmt.Get(), catalog.Data(), catalog.Length(),
                                          schema.Data(), schema.Length(), table.Data(),
                                          table.Length())))
            key = CatalogNames(stmt.Get(), 4, 0);
        // Closes the primary-key cursor so that the same handle can run SQLSpecialColumns; a
        // cursor still open would make that call fail.
        SQLFreeStmt(stmt.Get(), SQL_CLOSE);
        // Falls back only when no primary key was found, asking for columns that identify a row
        // for the whole transaction and excluding those that may be NULL.
        if (key.isEmpty() && SQL_SUCCEEDED(SQLSpecialColumnsW(
                                 stmt.Get(), SQL_BEST_ROWID, catalog.Data(), catalog.Length(),
                                 schema.Data(), schema.Length(), table.Data(), table.Length(),
                                 SQL_SCOPE_TRANSACTION, SQL_NO_NULLS)))
            key = CatalogNames(stmt.Get(), 2, 8);
        return key;
    } catch (const TError &) {
        return {};
    }
}

// Runs AStatement on the link's statement handle, prepared or direct, as the driver
// takes text.
SQLRETURN Call(TOdbcLink &ALink, const QString &AStatement, bool APrepare)
{
    return ALink.Call([&] {
        if (!ALink.Traits().Utf8Statements)
            return APrepare ? SQLPrepareW(ALink.Stmt(), OdbcWide(AStatement), SQL_NTS)
                            : SQLExecDirectW(ALink.Stmt(), OdbcWide(AStatement), SQL_NTS);
        // The UTF-8 copy is a local of the lambda, so the pointer stays valid until the ANSI call
        // returns.
        QByteArray text = AStatement.toUtf8();
        auto *data = reinterpret_cast<SQLCHAR *>(text.data());
        return APrepare ? SQLPrepare(ALink.Stmt(), data, SQL_NTS)
                        : SQLExecDirect(ALink.Stmt(), data, SQL_NTS);
    });
}

// One bound parameter: its C value lives here until the statement has run.
struct TBound {
    // The defaults (SQL_C_CHAR, SQL_VARCHAR, size 1, indicator 0) hold until Bind chooses a case;
    // the NULL case keeps the C type and changes only the indicator and the SQL type.
    SQLSMALLINT CType = SQL_C_CHAR;
    SQLSMALLINT SqlType = SQL_VARCHAR;
    SQLULEN Size = 1;
    SQLSMALLINT Digits = 0;
    SQLLEN Indicator = 0;
    union {
        int64_t Integer;
        uint64_t Unsigned;
        double Double;
        float Single;
        unsigned char Bit;
        SQL_DATE_STRUCT Date;
        SQL_TIMESTAMP_STRUCT Stamp;
    } Fixed{};
    std::string Bytes; // text, decimal, binary
    bool Variable = false;

    // The indicator is the byte length, so wide text counts two bytes per code unit, as
    // SQLBindParameter expects for SQL_C_WCHAR.
    void SetBytes(std::string ABytes, SQLSMALLINT ACType)
    {
        Bytes = std::move(ABytes);
        CType = ACType;
        Indicator = static_cast<SQLLEN>(Bytes.size());
        Variable = true;
    }
    // Fixed-size kinds point into the union, and variable ones into Bytes. The caller must take
    // this address only once the TBound has reached its final place, since moving a short
    // std::string can move its characters.
    SQLPOINTER Buffer() { return Variable ? static_cast<SQLPOINTER>(Bytes.data()) : &Fixed; }
};

TBound Bind(const TParameter &AParameter, bool AUtf8Text)
{
    TBound bound;
    const TValue &value = AParameter.Value;
    // A zero from OdbcSqlType means no declared type, and each case then falls back to the SQL
    // type that matches the value's kind.
    const SQLSMALLINT columnType = OdbcSqlType(AParameter.Type);
    const auto fixed = [&](SQLSMALLINT ACType, SQLSMALLINT ASqlType) {
        bound.CType = ACType;
        bound.SqlType = columnType ? columnType : ASqlType;
    };
    switch (value.Kind()) {
    case TValue::vkEmpty:
    case TValue::vkNull:
        bound.Indicator = SQL_NULL_DATA;
        bound.SqlType = columnType ? columnType : SQL_VARCHAR;
        return bound;
    case TValue::vkBoolean:
        fixed(SQL_C_BIT, SQL_BIT);
        bound.Fixed.Bit = value.AsBoolean() ? 1 : 0;
        break;
    case TValue::vkInt64:
        fixed(SQL_C_SBIGINT, SQL_BIGINT);
        bound.Fixed.Integer = value.AsInt64();
        break;
    case TValue::vkUInt64:
        fixed(SQL_C_UBIGINT, SQL_BIGINT);
        bound.Fixed.Unsigned = value.AsUInt64();
        break;
    case TValue::vkSingle:
        fixed(SQL_C_FLOAT, SQL_REAL);
        bound.Fixed.Single = value.AsSingle();
        break;
    case TValue::vkDouble:
        fixed(SQL_C_DOUBLE, SQL_DOUBLE);
        bound.Fixed.Double = value.AsDouble();
        break;
    case TValue::vkDate: {
        fixed(SQL_C_TYPE_DATE, SQL_TYPE_DATE);
        // The value is a day count that CivilFromDays turns into year, month and day. Size 10 is
        // the length of "yyyy-mm-dd".
        const TCivilDate date = CivilFromDays(value.AsInt64());
        bound.Fixed.Date = {SQLSMALLINT(date.Year), SQLUSMALLINT(date.Month),
                            SQLUSMALLINT(date.Day)};
        bound.Size = 10;
        break;
    }
    case TValue::vkDateTime: {
        fixed(SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP);
        const TCivilDate date = CivilFromDays(DayOf(value.AsInt64()));
        // The clock is in microseconds, and ODBC's fraction is in nanoseconds. For example,
        // 45296789012 gives 45296 seconds, which is 12:34:56, and a fraction of 789012000. Size 26
        // fits "yyyy-mm-dd hh:mm:ss.ffffff", and Digits 6 is the fraction's length.
        const int64_t clock = ClockOf(value.AsInt64());
        const int64_t seconds = clock / 1000000;
        bound.Fixed.Stamp = {SQLSMALLINT(date.Year),
                             SQLUSMALLINT(date.Month),
                             SQLUSMALLINT(date.Day),
                             SQLUSMALLINT(seconds / 3600),
                             SQLUSMALLINT(seconds / 60 % 60),
                             SQLUSMALLINT(seconds % 60),
                             SQLUINTEGER(clock % 1000000 * 1000)};
        bound.Size = 26;
        bound.Digits = 6;
        break;
    }
    case TValue::vkTime: // the time structure has no fraction of a second
        // Sent as text so that the fraction survives; Size is the text's length.
        bound.SetBytes(IsoClockText(value.AsInt64()), SQL_C_CHAR);
        bound.SqlType = columnType ? columnType : SQL_TYPE_TIME;
        bound.Size = bound.Bytes.size();
        break;
    case TValue::vkCurrency:
    case TValue::vkDecimal: {
        bound.SetBytes(value.Kind() == TValue::vkCurrency ? CurrencyText(value.AsInt64())
                                                          : std::string(value.Bytes()),
                       SQL_C_CHAR);
        bound.SqlType = columnType ? columnType : SQL_DECIMAL;
        // Digits counts the characters after the point, and Size counts the decimal digits (at
        // least 1). For "-123.450", the point is at index 4, so Digits is 8 − 4 − 1 = 3, and Size
        // is 6.
        const size_t point = bound.Bytes.find('.');
        bound.Digits = point == std::string::npos ? 0 : SQLSMALLINT(bound.Bytes.size() - point - 1);
        bound.Size =
            std::max<size_t>(1, std::count_if(bound.Bytes.begin(), bound.Bytes.end(),
                                              [](char C) { return C >= '0' && C <= '9'; }));
        break;
    }
    case TValue::vkText: {
        const std::string_view utf8 = value.Bytes();
        // Drivers that read SQL_C_CHAR as UTF-8 get the bytes as they are; the others get UTF-16
        // as SQL_C_WCHAR.
        if (AUtf8Text) {
            bound.SetBytes(std::string(utf8), SQL_C_CHAR);
        } else {
            const QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
            bound.SetBytes(std::string(reinterpret_cast<const char *>(text.utf16()),
                                       size_t(text.size()) * sizeof(char16_t)),
                           SQL_C_WCHAR);
        }
        bound.SqlType = columnType ? columnType : SQL_WVARCHAR;
        // Size is the number of UTF-16 code units whichever form is sent, and at least 1. For "é",
        // Size is 1 and the indicator is 2 bytes, whether UTF-8 or UTF-16.
        bound.Size =
            std::max<SQLULEN>(1, QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).size());
        break;
    }
    case TValue::vkBinary:
        bound.SetBytes(std::string(value.Bytes()), SQL_C_BINARY);
        bound.SqlType = columnType ? columnType : SQL_VARBINARY;
        // At least 1, so an empty value is never declared with a column size of zero.
        bound.Size = std::max<SQLULEN>(1, bound.Bytes.size());
        break;
    }
    return bound;
}

// Ends what a parameterised statement left on the handle, however it ended.
struct TParameterGuard {
    TOdbcLink &Link;
    // Runs on every way out, including a throw from a bind or from the call. SQL_RESET_PARAMS
    // drops the bindings so that a later statement on this handle does not see them.
    ~TParameterGuard()
    {
        Link.EndBatch();
        SQLFreeStmt(Link.Stmt(), SQL_RESET_PARAMS);
    }
};

} // namespace

TEditableResult OdbcExecuteEditable(const std::shared_ptr<TOdbcLink> &ALink,
                                    const QString &AStatement)
{
    TOdbcLink &link = *ALink;
    link.Begin();
    // Exactly one statement is allowed: an empty text and a batch are both refused before anything
    // runs.
    const QStringList statements = OdbcSplitStatements(AStatement);
    if (statements.isEmpty())
        throw TError(QStringLiteral("The text holds no statement."));
    if (statements.size() > 1)
        throw TError(QStringLiteral("Only one statement can be opened for editing; the text "
                                    "holds more than one."));
    link.Running = true;
    link.CheckRunning();
    // Prepared first, so that a statement without rows is refused before it runs.
    Call(link, statements.front(), true);
    SQLSMALLINT count = 0;
    // SQLNumResultCols works on a prepared statement before it runs, so a statement without rows
    // is refused unexecuted. EndBatch is called by hand because this function has no guard.
    link.Check(SQLNumResultCols(link.Stmt(), &count));
    if (count <= 0) {
        link.EndBatch();
        throw TError(QStringLiteral("The statement returns no rows; only a query can be opened "
                                    "for editing."));
    }
    const SQLRETURN rc = link.Call([&] { return SQLExecute(link.Stmt()); });

    TEditableResult result;
    result.Dialect = Dialect(link.Dbc());
    SQLUINTEGER catalogUsage = 0, schemaUsage = 0;
    // Failed calls leave both masks at 0, so the table name is then written without a schema or
    // catalog.
    SQLGetInfoW(link.Dbc(), SQL_CATALOG_USAGE, &catalogUsage, sizeof catalogUsage, nullptr);
    SQLGetInfoW(link.Dbc(), SQL_SCHEMA_USAGE, &schemaUsage, sizeof schemaUsage, nullptr);
    const QString separator = OdbcInfoText(link.Dbc(), SQL_CATALOG_NAME_SEPARATOR);
    // Equality ignores the catalog; the first non-empty catalog seen for a table is kept.
    struct TName3 {
        QString Catalog, Schema, Table;
        // psqlODBC names the catalog for some columns of a table and not for others.
        bool operator==(const TName3 &AOther) const
        {
            return Schema == AOther.Schema && Table == AOther.Table;
        }
    };
    std::vector<TName3> tables;
    QStringList types; // of the columns from tables
    for (SQLUSMALLINT column = 1; column <= SQLUSMALLINT(count); ++column) {
        const SQLHSTMT stmt = link.Stmt();
        TColumnSource source;
        const TName3 table{TextAttribute(stmt, column, SQL_DESC_CATALOG_NAME),
                           TextAttribute(stmt, column, SQL_DESC_SCHEMA_NAME),
                           TextAttribute(stmt, column, SQL_DESC_BASE_TABLE_NAME)};
        if (!table.Table.isEmpty()) {
            const auto at = std::find(tables.begin(), tables.end(), table);
            // The index is taken before the push: a new table's position, tables.size(), is the
            // index it gets. With two tables already known, a third gets 2.
            source.Table = static_cast<int>(at - tables.begin());
            if (at == tables.end())
                tables.push_back(table);
            else if (at->Catalog.isEmpty())
                at->Catalog = table.Catalog;
            source.Column = TextAttribute(stmt, column, SQL_DESC_BASE_COLUMN_NAME);
            // A column from a table but without a base column name keeps no source table.
            if (source.Column.isEmpty())
                source.Table = -1;
            source.ServerValue =
                NumberAttribute(stmt, column, SQL_DESC_AUTO_UNIQUE_VALUE) == SQL_TRUE;
            types.push_back(TextAttribute(stmt, column, SQL_DESC_TYPE_NAME));
            // Only SQL_ATTR_READONLY, or an attribute that cannot be read, marks the column
            // read-only; SQL_ATTR_READWRITE_UNKNOWN leaves it editable.
            source.ReadOnly =
                NumberAttribute(stmt, column, SQL_DESC_UPDATABLE) == SQL_ATTR_READONLY;
        }
        result.Columns.push_back(source);
    }
    // The recordset shares the link and keeps the statement open for the grid; TableKey below uses
    // statement handles of its own and does not disturb it.
    result.Rows = std::make_unique<TOdbcRecordset>(ALink, rc == SQL_NO_DATA);

    for (const TName3 &table : tables) {
        TSourceTable source;
        QStringList parts;
        // A table is qualified by its schema when the driver allows schemas in DML, otherwise by
        // its catalog, never both. Schema "public", table "orders" and quote "\"" give
        // "\"public\".\"orders\"", displayed as public.orders.
        if (!table.Schema.isEmpty() && (schemaUsage & SQL_SU_DML_STATEMENTS))
            parts << table.Schema;
        else if (!table.Catalog.isEmpty() && (catalogUsage & SQL_CU_DML_STATEMENTS))
            parts << table.Catalog;
        source.DisplayName =
            table.Schema.isEmpty() ? table.Table : table.Schema + u'.' + table.Table;
        for (QString &part : parts)
            part = result.Dialect.Quote(part);
        // A driver that gives no catalog separator gets ".".
        source.Name = (parts + QStringList{result.Dialect.Quote(table.Table)})
                          .join(separator.isEmpty() ? QStringLiteral(".") : separator);
        source.Key = TableKey(link.Dbc(), table.Catalog, table.Schema, table.Table);
        result.Tables.push_back(source);
    }
    // The SQLite driver does not say that an INTEGER PRIMARY KEY is the rowid, which
    // the database fills in.
    if (Dbms(link.Dbc()) == TDbms::Sqlite) {
        int typed = 0;
        for (TColumnSource &column : result.Columns) {
            if (column.Table < 0)
                continue;
            const QStringList &key = result.Tables[size_t(column.Table)].Key;
            // A column counts as filled in by the server only when its table's key is this one
            // column and its declared type is INTEGER in any case; a BIGINT key does not count.
            column.ServerValue =
                key.size() == 1 && key.front() == column.Column &&
                types[typed].compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
            ++typed;
        }
    }
    link.PublishMessages();
    return result;
}

std::unique_ptr<TRecordset> OdbcExecuteParams(const std::shared_ptr<TOdbcLink> &ALink,
                                              const QString &ASql,
                                              const std::vector<TParameter> &AParams,
                                              int64_t &AChanged)
{
    TOdbcLink &link = *ALink;
    link.Begin();
    TParameterGuard guard{link};
    std::vector<TBound> bound;
    // Binding is a second pass over the finished vector, so every address handed to the driver
    // points at a buffer that no longer moves.
    bound.reserve(AParams.size()); // the driver keeps the addresses of these
    for (const TParameter &parameter : AParams)
        bound.push_back(Bind(parameter, link.Traits().Utf8Char));
    for (size_t i = 0; i < bound.size(); ++i) {
        TBound &each = bound[i];
        // Parameters are numbered from 1. For fixed-size kinds Bytes is empty, so the buffer
        // length passed is 0, which ODBC ignores for fixed C types.
        link.Check(SQLBindParameter(link.Stmt(), SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, each.CType,
                                    each.SqlType, each.Size, each.Digits, each.Buffer(),
                                    static_cast<SQLLEN>(each.Bytes.size()), &each.Indicator));
    }
    link.Running = true;
    link.CheckRunning();
    const SQLRETURN rc = Call(link, ASql, false);
    SQLLEN changed = 0;
    // SQL_NO_DATA means no rows were affected; a failed count or a negative one is reported as 0.
    if (rc != SQL_NO_DATA && !SQL_SUCCEEDED(SQLRowCount(link.Stmt(), &changed)))
        changed = 0;
    AChanged = std::max<SQLLEN>(changed, 0);

    // Every row is copied into memory so the returned recordset does not depend on the statement
    // handle, which the guard resets on return; a statement without a result gives a closed copy.
    TOdbcRecordset rows(ALink, rc == SQL_NO_DATA);
    auto copy = std::make_unique<TMemoryRecordset>(rows.Fields());
    std::vector<TValue> row(size_t(rows.FieldCount()));
    for (; !rows.Eof(); rows.MoveNext()) {
        for (int i = 0; i < rows.FieldCount(); ++i)
            row[size_t(i)] = rows.Value(i);
        copy->AddRow(row);
    }
    if (!rows.IsOpen())
        copy->Close();
    link.PublishMessages();
    return copy;
}

TPostTransaction OdbcPostTransaction(const std::shared_ptr<TOdbcLink> &ALink)
{
    // Whether the user has a transaction open is a question each database answers in
    // its own way; where none is known, each statement commits by itself.
    QString question;
    // SQLite is always posted inside a savepoint, and an unknown database commits each statement
    // by itself.
    switch (Dbms(ALink->Dbc())) {
    case TDbms::Sqlite:
        return TPostTransaction::Savepoint;
    case TDbms::Other:
        return TPostTransaction::None;
    case TDbms::MySql:
        question = QStringLiteral("SELECT @@in_transaction");
        break;
    case TDbms::PostgreSql:
        // The transaction's start time is the statement's own outside a transaction
        // block, and an earlier one inside it.
        question =
            QStringLiteral("SELECT CASE WHEN now() = statement_timestamp() THEN 0 ELSE 1 END");
        break;
    }
    int64_t changed = 0;
    const std::unique_ptr<TRecordset> answer = OdbcExecuteParams(ALink, question, {}, changed);
    // An empty answer or 0 means no open transaction, so the post commits on its own.
    const bool open = !answer->Eof() && answer->Value(0).AsInt64() != 0;
    return open ? TPostTransaction::Savepoint : TPostTransaction::Own;
}

} // namespace db
