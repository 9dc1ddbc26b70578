/*
 * Opens an SQLite query for editing and runs parameterised statements. SqliteExecuteEditable
 * prepares the single statement and maps each result column to its source table through SQLite's
 * column metadata. It then reads each table's catalogue and picks a key for it: the rowid alias,
 * the primary key, or a unique index over not-null columns. For a lone rowid table left without a
 * key, it splices ", rowid" before the top-level FROM and prepares that text to confirm that the
 * added column really is the rowid. SqliteExecuteParams binds TValues by kind and reads every row
 * into a memory recordset; all preparing and stepping goes through TSqliteHandle, which waits on
 * locks, applies timeouts and throws.
 */
#include "sqlite_editable.h"

#include "db/error.h"
#include "sqlite_recordset.h"

#include <QVariant>
#include <climits>

namespace db
{

namespace
{

using TStatement = std::unique_ptr<sqlite3_stmt, TSqliteFinalizer>;

TStatement Prepare(TSqliteHandle &AHandle, const QByteArray &AText, const char **ATail = nullptr)
{
    // SQLite takes the length as an int, so longer text cannot be passed. The returned statement
    // is null when the text holds only blanks or comments, and ATail is moved past the statement
    // that was compiled.
    if (AText.size() > INT_MAX)
        throw TError(QStringLiteral("The statement is larger than 2 GB."));
    sqlite3_stmt *stmt = nullptr;
    const int rc = AHandle.Prepare(AText.constData(), static_cast<int>(AText.size()), &stmt, ATail);
    if (rc != SQLITE_OK)
        AHandle.Fail(rc);
    return TStatement(stmt);
}

// The one statement of AText; blanks, comments and semicolons may surround it.
TStatement PrepareSingle(TSqliteHandle &AHandle, const QByteArray &AText)
{
    const char *end = AText.constData() + AText.size();
    const char *tail = AText.constData();
    TStatement first;
    while (tail < end) {
        // fromRawData does not copy, so the tail pointer SQLite advances still points into AText.
        // A null statement, such as a trailing semicolon or a comment, is skipped because tail has
        // already moved past it.
        TStatement next = Prepare(AHandle, QByteArray::fromRawData(tail, end - tail), &tail);
        if (!next)
            continue;
        if (first)
            throw TError(QStringLiteral("Only one statement can be opened for editing; the text "
                                        "holds more than one."));
        first = std::move(next);
    }
    if (!first)
        throw TError(QStringLiteral("The text holds no statement."));
    return first;
}

// The rows of a catalogue query of the handle's own: integers as numbers, the rest as text.
std::vector<QVariantList> Query(TSqliteHandle &AHandle, const char *ASql, const QStringList &ABind)
{
    // Parameters are bound by position as ?1, ?2 and so on. Each UTF-8 copy stays in bound until
    // the function returns, which SQLITE_STATIC requires.
    TStatement stmt = Prepare(AHandle, QByteArray(ASql));
    std::vector<QByteArray> bound;
    for (const QString &value : ABind) {
        bound.push_back(value.toUtf8());
        sqlite3_bind_text(stmt.get(), static_cast<int>(bound.size()), bound.back().constData(),
                          static_cast<int>(bound.back().size()), SQLITE_STATIC);
    }
    std::vector<QVariantList> rows;
    int rc;
    // Only the first step is flagged as first, so the handle arms its command timeout and its lock
    // retries once per query.
    for (bool first = true; (rc = AHandle.Step(stmt.get(), first)) == SQLITE_ROW; first = false) {
        QVariantList row;
        for (int i = 0; i < sqlite3_column_count(stmt.get()); ++i)
            row << (sqlite3_column_type(stmt.get(), i) == SQLITE_INTEGER
                        ? QVariant(qlonglong(sqlite3_column_int64(stmt.get(), i)))
                        : QVariant(QString::fromUtf8(
                              reinterpret_cast<const char *>(sqlite3_column_text(stmt.get(), i)))));
        rows.push_back(row);
    }
    // Any result other than SQLITE_DONE is thrown through Fail.
    if (rc != SQLITE_DONE)
        AHandle.Fail(rc);
    return rows;
}

QString Text(const char *AUtf8)
{
    // Column metadata calls return null for expression columns; this turns that into an empty
    // string.
    return AUtf8 ? QString::fromUtf8(AUtf8) : QString();
}

// What the catalogue says of one table.
struct TTableFacts {
    struct TColumn {
        QString Name;
        bool NotNull = false;
        int Pk = 0;     // position in the primary key, from 1; 0: not in it
        int Hidden = 0; // 2, 3: a generated column
    };
    bool WithoutRowid = false;
    std::vector<TColumn> Columns;
    QStringList PrimaryKey;
    QString RowidAlias; // the INTEGER PRIMARY KEY column: another name of the rowid
    std::vector<QStringList> UniqueKeys; // unique indexes of not-null columns

    bool HasColumn(const QString &AName) const
    {
        for (const TColumn &column : Columns)
            if (column.Name.compare(AName, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
};

TTableFacts Describe(TSqliteHandle &AHandle, const QString &ASchema, const QString &ATable)
{
    TTableFacts facts;
    const QStringList where{ATable, ASchema};
    for (const QVariantList &row :
         Query(AHandle, "SELECT wr FROM pragma_table_list(?1) WHERE schema = ?2", where))
        facts.WithoutRowid = row[0].toLongLong() != 0;
    QString pkType;
    // ORDER BY pk puts the non-key columns first and then the key columns as 1, 2, …, so
    // PrimaryKey comes out in key order. pkType ends as the type of the last key column, which
    // matters only for a one-column key.
    for (const QVariantList &row : Query(AHandle,
                                         "SELECT name, type, \"notnull\", pk, hidden "
                                         "FROM pragma_table_xinfo(?1, ?2) ORDER BY pk",
                                         where)) {
        TTableFacts::TColumn column{row[0].toString(), row[2].toLongLong() != 0,
                                    int(row[3].toLongLong()), int(row[4].toLongLong())};
        if (column.Pk > 0) {
            facts.PrimaryKey << column.Name;
            pkType = row[1].toString();
        }
        facts.Columns.push_back(column);
    }
    // Only a rowid table whose key is one column declared exactly INTEGER has an alias. "id
    // INTEGER PRIMARY KEY" qualifies, while "id INT PRIMARY KEY" or a two-column key does not.
    if (!facts.WithoutRowid && facts.PrimaryKey.size() == 1 &&
        pkType.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
        facts.RowidAlias = facts.PrimaryKey.front();
    const auto notNull = [&](const QString &AName) {
        for (const TTableFacts::TColumn &column : facts.Columns)
            if (column.Name.compare(AName, Qt::CaseInsensitive) == 0)
                return column.NotNull;
        return false;
    };
    // Only unique indexes without a WHERE clause are read. An index counts only if every one of
    // its columns is named and declared NOT NULL.
    for (const QVariantList &index : Query(AHandle,
                                           "SELECT name FROM pragma_index_list(?1, ?2) "
                                           "WHERE \"unique\" AND NOT partial",
                                           where)) {
        QStringList columns;
        bool usable = true;
        for (const QVariantList &row :
             Query(AHandle, "SELECT name FROM pragma_index_info(?1, ?2) ORDER BY seqno",
                   {index[0].toString(), ASchema})) {
            // An expression has no name; NULLs are never equal in a unique index.
            usable = usable && !row[0].toString().isEmpty() && notNull(row[0].toString());
            columns << row[0].toString();
        }
        if (usable && !columns.isEmpty())
            facts.UniqueKeys.push_back(columns);
    }
    return facts;
}

bool IsWordStart(QChar AChar)
{
    return AChar.isLetter() || AChar == u'_';
}

bool IsWordPart(QChar AChar)
{
    return AChar.isLetterOrNumber() || AChar == u'_' || AChar == u'$';
}

} // namespace

qsizetype SqliteRowidPoint(const QString &AStatement)
{
    // The scanner skips blanks, comments and quoted tokens and tracks the parenthesis depth, so
    // words inside subqueries or function calls are never counted. For "SELECT a, b FROM t" it
    // returns 12, the position of FROM, and "SELECT 1", which has no FROM, gives -1.
    const QString &text = AStatement;
    const qsizetype size = text.size();
    int depth = 0;
    int words = 0; // top-level words seen
    qsizetype from = -1;
    for (qsizetype i = 0; i < size;) {
        const QChar c = text[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == u'-' && i + 1 < size && text[i + 1] == u'-') {
            // A line comment runs up to the newline, which the next pass then skips as a blank.
            while (i < size && text[i] != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < size && text[i + 1] == u'*') {
            const qsizetype end = text.indexOf(QLatin1String("*/"), i + 2);
            // An unterminated block comment or quoted token swallows the rest of the text.
            i = end < 0 ? size : end + 2;
        } else if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
            const QChar close = c == u'[' ? QChar(u']') : c;
            // A doubled quote inside is the quote itself; the scan just goes on.
            const qsizetype end = text.indexOf(close, i + 1);
            i = end < 0 ? size : end + 1;
        } else if (c == u'(') {
            ++depth;
            ++i;
        } else if (c == u')') {
            --depth;
            ++i;
        } else if (IsWordStart(c)) {
            qsizetype end = i + 1;
            while (end < size && IsWordPart(text[end]))
                ++end;
            if (depth == 0) {
                const QString word = text.mid(i, end - i).toUpper();
                ++words;
                if (words == 1 && word != QLatin1String("SELECT"))
                    return -1;
                if (words == 2 && word == QLatin1String("DISTINCT"))
                    return -1;
                if (word == QLatin1String("FROM") && from < 0)
                    from = i;
                // These words are only rejected after FROM has been seen.
                if (from >= 0 &&
                    (word == QLatin1String("GROUP") || word == QLatin1String("UNION") ||
                     word == QLatin1String("INTERSECT") || word == QLatin1String("EXCEPT")))
                    return -1;
            }
            i = end;
        } else {
            if (depth == 0 && words == 0)
                return -1; // a statement that does not start with a word
            ++i;
        }
    }
    return from;
}

TEditableResult SqliteExecuteEditable(const std::shared_ptr<TSqliteHandle> &AHandle,
                                      const QString &AStatement)
{
    TSqliteHandle &handle = *AHandle;
    TEditableResult result;
    result.Dialect = SqliteDialect();
    QString statement = AStatement;
    {
        TStatement stmt = PrepareSingle(handle, AStatement.toUtf8());
        // A statement with no result columns, such as an UPDATE, cannot be edited.
        const int count = sqlite3_column_count(stmt.get());
        if (count == 0)
            throw TError(QStringLiteral("The statement returns no rows; only a query can be "
                                        "opened for editing."));
        std::vector<std::pair<QString, QString>> tables; // schema, table
        std::vector<TTableFacts> facts;
        for (int i = 0; i < count; ++i) {
            TColumnSource source;
            const QString schema = Text(sqlite3_column_database_name(stmt.get(), i));
            const QString table = Text(sqlite3_column_table_name(stmt.get(), i));
            source.Column = Text(sqlite3_column_origin_name(stmt.get(), i));
            // A computed column has no table name and is assigned no source table. Tables are
            // deduplicated by their (schema, table) pair, so the index into tables, facts and
            // result.Tables is the same. For columns drawn from t, u and t, the Table values are
            // 0, 1 and 0.
            if (!table.isEmpty()) {
                const auto at = std::find(tables.begin(), tables.end(), std::pair(schema, table));
                source.Table = static_cast<int>(at - tables.begin());
                if (at == tables.end()) {
                    tables.emplace_back(schema, table);
                    facts.push_back(Describe(handle, schema, table));
                }
            }
            result.Columns.push_back(source);
        }

        for (size_t t = 0; t < tables.size(); ++t) {
            const TTableFacts &table = facts[t];
            TSourceTable source;
            source.Name = result.Dialect.Quote(tables[t].first) + QLatin1Char('.') +
                          result.Dialect.Quote(tables[t].second);
            // Tables in the main schema are shown by name alone; any other schema is shown as
            // "schema.table".
            source.DisplayName = tables[t].first == QLatin1String("main")
                                     ? tables[t].second
                                     : tables[t].first + QLatin1Char('.') + tables[t].second;
            // A key is present only when every one of its columns appears in the result from this
            // table, compared without case. An empty key is never present.
            const auto present = [&](const QStringList &AKey) {
                for (const QString &name : AKey) {
                    const auto found = std::find_if(
                        result.Columns.begin(), result.Columns.end(), [&](const auto &AColumn) {
                            return AColumn.Table == int(t) &&
                                   AColumn.Column.compare(name, Qt::CaseInsensitive) == 0;
                        });
                    if (found == result.Columns.end())
                        return false;
                }
                return !AKey.isEmpty();
            };
            bool nullablePk = false;
            for (TColumnSource &column : result.Columns) {
                if (column.Table != int(t))
                    continue;
                for (const TTableFacts::TColumn &each : table.Columns)
                    if (each.Name.compare(column.Column, Qt::CaseInsensitive) == 0) {
                        column.ReadOnly = each.Hidden == 2 || each.Hidden == 3;
                        // Only the selected columns are checked for a nullable primary key column.
                        // A rowid table can store NULL in a non-INTEGER primary key column, so
                        // such a key cannot identify rows. A WITHOUT ROWID table forbids this,
                        // which is why the next test skips the check for it.
                        nullablePk = nullablePk || (each.Pk > 0 && !each.NotNull);
                    }
                column.ServerValue =
                    column.Column.compare(table.RowidAlias, Qt::CaseInsensitive) == 0;
            }
            // The rowid where the result has it, else a key the table declares.
            if (!table.RowidAlias.isEmpty() && present({table.RowidAlias}))
                source.Key = QStringList{table.RowidAlias};
            else if (present(table.PrimaryKey) && (table.WithoutRowid || !nullablePk))
                source.Key = table.PrimaryKey;
            else
                for (const QStringList &key : table.UniqueKeys)
                    if (source.Key.isEmpty() && present(key))
                        source.Key = key;
            result.Tables.push_back(source);
        }

        // A rowid table whose key the result leaves out is keyed by its rowid, added
        // where that leaves the rows as they are.
        const qsizetype point =
            tables.size() == 1 && result.Tables[0].Key.isEmpty() && !facts[0].WithoutRowid
                ? SqliteRowidPoint(AStatement)
                : -1;
        if (point >= 0) {
            // For "SELECT a, b FROM t" this gives "SELECT a, b , rowid FROM t".
            const QString injected =
                AStatement.left(point) + QStringLiteral(", rowid ") + AStatement.mid(point);
            sqlite3_stmt *raw = nullptr;
            const QByteArray text = injected.toUtf8();
            TStatement check;
            // A failed prepare is not thrown: check stays null, isRowid becomes false, and the
            // original statement is kept.
            if (handle.Prepare(text.constData(), static_cast<int>(text.size()), &raw, nullptr) ==
                SQLITE_OK)
                check.reset(raw);
            // The origin is read only when exactly one column was added, and it sits at index
            // count.
            const QString origin = check && sqlite3_column_count(raw) == count + 1
                                       ? Text(sqlite3_column_origin_name(raw, count))
                                       : QString();
            // The rowid itself, not a column that happens to be called so.
            const bool isRowid =
                check && Text(sqlite3_column_table_name(raw, count)) == tables[0].second &&
                Text(sqlite3_column_database_name(raw, count)) == tables[0].first &&
                ((origin == QLatin1String("rowid") && !facts[0].HasColumn(origin)) ||
                 (!origin.isEmpty() && origin == facts[0].RowidAlias));
            if (isRowid) {
                // The hidden column is appended last, which matches its position at the end of the
                // injected select list.
                statement = injected;
                TColumnSource hidden;
                hidden.Table = 0;
                hidden.Column = origin;
                hidden.ServerValue = true;
                hidden.Hidden = true;
                result.Columns.push_back(hidden);
                result.Tables[0].Key = QStringList{origin};
            }
        }
        if (result.Tables.size() == 1 && result.Tables[0].Key.isEmpty())
            result.Tables[0].Key = facts[0].PrimaryKey; // to say which key is missing
    }
    // The batch runs the final text, which may be the injected one, after the inner block has
    // finalised the check statements.
    auto batch = std::make_shared<TSqliteBatch>(AHandle, statement);
    result.Rows = batch->Next();
    return result;
}

std::unique_ptr<TRecordset> SqliteExecuteParams(TSqliteHandle &AHandle, const QString &ASql,
                                                const std::vector<TParameter> &AParams,
                                                int64_t &AChanged)
{
    AChanged = 0;
    // Only the first statement of ASql is compiled, and any text after it is not run.
    TStatement stmt = Prepare(AHandle, ASql.toUtf8());
    if (!stmt)
        throw TError(QStringLiteral("The text holds no statement."));
    sqlite3_stmt *raw = stmt.get();
    std::vector<std::string> texts; // the bytes of values bound as text
    // At most one text is stored per parameter, so this reservation keeps push_back from
    // reallocating. Reallocation would move short strings held inside the std::string objects and
    // leave the SQLITE_STATIC pointers already bound dangling.
    texts.reserve(AParams.size());
    for (size_t i = 0; i < AParams.size(); ++i) {
        const TValue &value = AParams[i].Value;
        const int number = static_cast<int>(i + 1);
        const auto bindText = [&](std::string AText) {
            texts.push_back(std::move(AText));
            sqlite3_bind_text(raw, number, texts.back().data(), int(texts.back().size()),
                              SQLITE_STATIC);
        };
        switch (value.Kind()) {
        case TValue::vkEmpty:
        case TValue::vkNull:
            sqlite3_bind_null(raw, number);
            break;
        case TValue::vkBoolean:
        case TValue::vkInt64:
            sqlite3_bind_int64(raw, number, value.AsInt64());
            break;
        case TValue::vkUInt64:
            // SQLite integers are signed 64-bit, so a larger value such as 2^63 is bound as its
            // decimal text "9223372036854775808".
            if (value.AsUInt64() <= uint64_t(INT64_MAX))
                sqlite3_bind_int64(raw, number, static_cast<int64_t>(value.AsUInt64()));
            else
                bindText(std::to_string(value.AsUInt64()));
            break;
        case TValue::vkSingle:
            sqlite3_bind_double(raw, number, value.AsSingle());
            break;
        case TValue::vkDouble:
            sqlite3_bind_double(raw, number, value.AsDouble());
            break;
        case TValue::vkCurrency:
            bindText(CurrencyText(value.AsInt64()));
            break;
        case TValue::vkDate:
            bindText(IsoDateText(CivilFromDays(value.AsInt64())));
            break;
        case TValue::vkTime:
            bindText(IsoClockText(value.AsInt64()));
            break;
        case TValue::vkDateTime:
            // The date part and the clock part are joined with one space.
            bindText(IsoDateText(CivilFromDays(DayOf(value.AsInt64()))) + ' ' +
                     IsoClockText(ClockOf(value.AsInt64())));
            break;
        case TValue::vkDecimal:
        case TValue::vkText:
            // Decimal and text bytes are bound in place with SQLITE_STATIC; they come from
            // AParams, which outlives every step of this call.
            sqlite3_bind_text(raw, number, value.Bytes().data(), int(value.Bytes().size()),
                              SQLITE_STATIC);
            break;
        case TValue::vkBinary:
            sqlite3_bind_blob(raw, number, value.Bytes().data(), int(value.Bytes().size()),
                              SQLITE_STATIC);
            break;
        }
    }
    const int count = sqlite3_column_count(raw);
    std::vector<TField> fields;
    std::vector<TSqliteRead> reads;
    for (int i = 0; i < count; ++i) {
        const char *declared = sqlite3_column_decltype(raw, i);
        // Columns without a declared type, such as expressions, take the type for an empty
        // declaration.
        const TSqliteColumnType type = SqliteDeclaredType(declared ? declared : "");
        fields.push_back(SqliteField(Text(sqlite3_column_name(raw, i)), type));
        reads.push_back(type.Read);
    }
    auto rows = std::make_unique<TMemoryRecordset>(std::move(fields));
    // One row vector is reused for every row because AddRow copies the values' bytes, and SQLite's
    // bytes are valid only until the next step.
    std::vector<TValue> row(count);
    int rc;
    for (bool first = true; (rc = AHandle.Step(raw, first)) == SQLITE_ROW; first = false) {
        for (int i = 0; i < count; ++i)
            row[i] = SqliteValue(raw, i, reads[i]);
        rows->AddRow(row);
    }
    if (rc != SQLITE_DONE)
        AHandle.Fail(rc);
    // The count is read only for statements that write, so a SELECT reports 0 instead of a count
    // left over from an earlier statement.
    if (!sqlite3_stmt_readonly(raw))
        AChanged = sqlite3_changes64(AHandle.Db());
    if (count == 0)
        rows->Close();
    return rows;
}

TSqlDialect SqliteDialect()
{
    TSqlDialect dialect;
    // RETURNING came with SQLite 3.35; before it, the rowid of the last insert.
    dialect.InsertReturning = sqlite3_libversion_number() >= 3035000;
    if (!dialect.InsertReturning)
        dialect.LastInsertId = QStringLiteral("SELECT last_insert_rowid()");
    return dialect;
}

} // namespace db
