/*
 * Opens a query for editing and runs the updatable dataset's other statements on one libpq
 * connection. PgExecuteEditable prepares the statement unnamed and describes it without running
 * it. It then gathers the tables its columns come from and reads each table's kind and key and
 * each column's name and flags from the catalogue. Only then does it send the statement as a batch
 * that a TPgRecordset reads. PgExecuteParams runs one parameterised statement into a memory
 * recordset, and PgPostTransaction chooses how a post is wrapped from the connection's transaction
 * state. Each entry first ends any running batch, so its own calls never meet unread results.
 */
#include "pg_editable.h"

#include "db/error.h"
#include "pg_recordset.h"

#include <QMap>
#include <algorithm>
#include <cstdlib>

namespace db
{

namespace
{

struct TResultFree {
    void operator()(PGresult *AResult) const { PQclear(AResult); }
};
using TResult = std::unique_ptr<PGresult, TResultFree>;

// The result of a call that has to succeed; its error is raised.
TResult Checked(TPgLink &ALink, PGresult *AResult)
{
    // A null result means the send failed or the connection dropped; FailConnection raises the
    // connection's error and does not return.
    if (!AResult)
        ALink.FailConnection();
    // Fail frees the result itself before raising, so only a successful result is handed to the
    // owning pointer.
    if (TPgLink::IsError(AResult))
        ALink.Fail(AResult);
    return TResult(AResult);
}

QString Column(const PGresult *AResult, int ARow, int AColumn)
{
    // libpq gives an empty string for SQL NULL, so a null value reads here as an empty text.
    return QString::fromUtf8(PQgetvalue(AResult, ARow, AColumn));
}

// Each table and its key: the primary key, else the unique index of not-null columns
// with the fewest columns. Key columns are given as attribute numbers.
QByteArray TablesQuery(int AServerVersion)
{
    // From server version 11 on, indnkeyatts counts only key columns and leaves out INCLUDE
    // columns, which indnatts also counts; older servers have no such columns.
    const char *keyCount = AServerVersion >= 110000 ? "i.indnkeyatts" : "i.indnatts";
    // The lateral subquery keeps one index per table: the primary key first, then the fewest key
    // columns, then the lowest index oid. Partial, expression, invalid and nullable-column indexes
    // are skipped. The key comes back as attribute numbers in index order, e.g. "1 3".
    return QStringLiteral(
               "SELECT c.oid, n.nspname, c.relname, c.relkind IN ('r', 'p', 'f'),"
               " (SELECT string_agg(k.attnum::text, ' ' ORDER BY k.n)"
               "    FROM unnest(i.indkey) WITH ORDINALITY AS k(attnum, n)"
               "   WHERE k.n <= %1)"
               " FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
               " LEFT JOIN LATERAL (SELECT i.* FROM pg_index i"
               "   WHERE i.indrelid = c.oid AND i.indisunique AND i.indisvalid"
               "     AND i.indpred IS NULL AND i.indexprs IS NULL"
               "     AND NOT EXISTS (SELECT 1 FROM pg_attribute a"
               "       WHERE a.attrelid = c.oid AND a.attnum = ANY (i.indkey) AND NOT a.attnotnull)"
               "   ORDER BY i.indisprimary DESC, %1, i.indexrelid LIMIT 1) i ON true"
               " WHERE c.oid = ANY ($1::oid[])")
        .arg(QLatin1String(keyCount))
        .toUtf8();
}

// Each column of those tables: its name, whether the server fills it in (identity,
// serial) and whether it is generated.
QByteArray ColumnsQuery(int AServerVersion)
{
    // attidentity exists from version 10 and attgenerated from version 12; on older servers the
    // literal '' makes those tests false.
    const char *identity = AServerVersion >= 100000 ? "a.attidentity" : "''";
    const char *generated = AServerVersion >= 120000 ? "a.attgenerated" : "''";
    // The fourth column is true for an identity column or a default starting with nextval( (a
    // serial); the fifth is true for a generated column or an identity column marked 'a', which
    // the server refuses to take values for.
    return QStringLiteral(
               "SELECT a.attrelid, a.attnum, a.attname,"
               " %1 <> '' OR coalesce(pg_get_expr(d.adbin, d.adrelid) LIKE 'nextval(%', false),"
               " %2 <> '' OR %1 = 'a'"
               " FROM pg_attribute a"
               " LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum"
               " WHERE a.attrelid = ANY ($1::oid[]) AND a.attnum > 0 AND NOT a.attisdropped")
        .arg(QLatin1String(identity), QLatin1String(generated))
        .toUtf8();
}

// One catalogue column, found by its table oid and attribute number.
struct TAttribute {
    QString Name;
    bool ServerValue = false;
    bool ReadOnly = false;
};

} // namespace

TEditableResult PgExecuteEditable(const std::shared_ptr<TPgLink> &ALink, const QString &AStatement)
{
    TPgLink &link = *ALink;
    // Describing needs an idle connection, so a batch still running is ended first.
    link.AbortBatch();
    link.Incoming.clear();
    link.CheckUsable();
    PGconn *conn = link.Conn();
    const QByteArray text = AStatement.toUtf8();
    // Described unnamed and unrun: a single statement, its columns and their tables.
    Checked(link,
            link.Await([&] { return PQsendPrepare(conn, "", text.constData(), 0, nullptr); }));
    // Describing the unnamed prepared statement yields its result columns without running it; no
    // columns means it returns no rows.
    const TResult description =
        Checked(link, link.Await([&] { return PQsendDescribePrepared(conn, ""); }));
    const int count = PQnfields(description.get());
    if (count == 0)
        throw TError(QStringLiteral("The statement returns no rows; only a query can be opened "
                                    "for editing."));

    TEditableResult result;
    result.Dialect.NumberedParameters = true;
    result.Dialect.InsertReturning = true;
    std::vector<Oid> tables;
    for (int i = 0; i < count; ++i) {
        // PQftable gives InvalidOid for a computed column; each other table is kept once, in
        // first-seen order, and that position is later the column's Table index.
        const Oid table = PQftable(description.get(), i);
        if (table != InvalidOid && std::find(tables.begin(), tables.end(), table) == tables.end())
            tables.push_back(table);
    }
    QStringList oids;
    for (const Oid table : tables)
        oids << QString::number(table);
    // Oids 16384 and 16390 give "{16384,16390}", which both catalogue queries bind as $1::oid[].
    const QByteArray oidArray = QStringLiteral("{%1}").arg(oids.join(u',')).toUtf8();
    const char *parameters[] = {oidArray.constData()};
    const int version = PQserverVersion(conn);

    QMap<std::pair<Oid, int>, TAttribute> attributes;
    // With no source table no catalogue query runs, and every column is left without a source.
    if (!tables.empty()) {
        const TResult columns =
            Checked(link, link.Exec(ColumnsQuery(version).constData(), 1, parameters));
        for (int row = 0; row < PQntuples(columns.get()); ++row)
            attributes.insert({Oid(Column(columns.get(), row, 0).toUInt()),
                               Column(columns.get(), row, 1).toInt()},
                              {Column(columns.get(), row, 2),
                               Column(columns.get(), row, 3) == QLatin1String("t"),
                               Column(columns.get(), row, 4) == QLatin1String("t")});
        const TResult found =
            Checked(link, link.Exec(TablesQuery(version).constData(), 1, parameters));
        // One entry per kept oid; a table that pg_class no longer returns keeps a default entry.
        result.Tables.resize(tables.size());
        for (int row = 0; row < PQntuples(found.get()); ++row) {
            const Oid oid = Column(found.get(), row, 0).toUInt();
            TSourceTable &table =
                result.Tables[std::find(tables.begin(), tables.end(), oid) - tables.begin()];
            const QString schema = Column(found.get(), row, 1);
            const QString name = Column(found.get(), row, 2);
            table.Name = result.Dialect.Quote(schema) + u'.' + result.Dialect.Quote(name);
            table.DisplayName = schema == QLatin1String("public") ? name : schema + u'.' + name;
            // Only relkinds r, p and f count as tables; a view or materialized view is marked View
            // and gets no key.
            table.View = Column(found.get(), row, 3) != QLatin1String("t");
            // A materialized view may have a unique index, but it is not written to.
            if (!table.View && !PQgetisnull(found.get(), row, 4))
                for (const QString &number :
                     Column(found.get(), row, 4).split(u' ', Qt::SkipEmptyParts))
                    table.Key << attributes.value({oid, number.toInt()}).Name;
        }
    }

    for (int i = 0; i < count; ++i) {
        TColumnSource source;
        const Oid table = PQftable(description.get(), i);
        if (table != InvalidOid) {
            source.Table =
                static_cast<int>(std::find(tables.begin(), tables.end(), table) - tables.begin());
            const int number = PQftablecol(description.get(), i);
            // System columns have negative attribute numbers, which the columns query leaves out,
            // so they reach the else branch.
            const auto attribute = attributes.constFind({table, number});
            if (attribute != attributes.constEnd()) {
                source.Column = attribute->Name;
                source.ServerValue = attribute->ServerValue;
                source.ReadOnly = attribute->ReadOnly;
            } else {
                // A system column (ctid, xmin): shown, never written.
                source.Column = QString::fromUtf8(PQfname(description.get(), i));
                source.ReadOnly = true;
            }
        }
        result.Columns.push_back(source);
    }

    // The statement runs only now. Send clears Incoming, so notices from describing and the
    // catalogue queries are dropped and only this run's are published.
    link.Send(AStatement);
    result.Rows = TPgRecordset::FromResult(ALink, link.NextResult());
    link.PublishMessages();
    return result;
}

std::unique_ptr<TRecordset> PgExecuteParams(TPgLink &ALink, const QString &ASql,
                                            const std::vector<TParameter> &AParams,
                                            int64_t &AChanged)
{
    ALink.AbortBatch();
    ALink.Incoming.clear();
    ALink.CheckUsable();
    std::vector<std::string> texts;
    // Reserving the full size keeps each earlier c_str pointer valid, since push_back then never
    // reallocates.
    texts.reserve(AParams.size());
    std::vector<const char *> values;
    for (const TParameter &parameter : AParams) {
        // A null or empty value is passed as a null pointer, which libpq sends as SQL NULL.
        if (parameter.Value.IsNull() || parameter.Value.IsEmpty()) {
            values.push_back(nullptr);
            continue;
        }
        texts.push_back(PgParameterText(parameter.Value));
        values.push_back(texts.back().c_str());
    }
    const QByteArray sql = ASql.toUtf8();
    const TResult result =
        Checked(ALink, ALink.Exec(sql.constData(), static_cast<int>(values.size()), values.data()));
    ALink.PublishMessages();
    const char *changed = PQcmdTuples(result.get());
    // PQcmdTuples is empty for a command without a count; "UPDATE 3" gives 3.
    AChanged = *changed ? std::strtoll(changed, nullptr, 10) : 0;

    std::vector<TField> fields;
    std::vector<TPgDecode> decoders;
    // Only a row-returning result is described; for any other status decoders stays empty.
    if (PQresultStatus(result.get()) == PGRES_TUPLES_OK)
        decoders = TPgRecordset::Describe(ALink.Conn(), result.get(), fields);
    auto rows = std::make_unique<TMemoryRecordset>(std::move(fields));
    // No decoders means no rows to copy: an empty, closed recordset with whatever fields were
    // described is returned.
    if (decoders.empty()) {
        rows->Close();
        return rows;
    }
    // One scratch buffer per column, reused for that column across all rows.
    std::vector<std::string> scratch(decoders.size());
    std::vector<TValue> row(decoders.size());
    for (int r = 0; r < PQntuples(result.get()); ++r) {
        for (int c = 0; c < int(decoders.size()); ++c)
            row[c] = PQgetisnull(result.get(), r, c)
                         ? TValue::Null()
                         : PgDecodeValue(decoders[c], PQgetvalue(result.get(), r, c),
                                         PQgetlength(result.get(), r, c), scratch[c]);
        rows->AddRow(row);
    }
    return rows;
}

TPostTransaction PgPostTransaction(TPgLink &ALink)
{
    ALink.AbortBatch();
    ALink.CheckUsable();
    // A transaction the user began, also one that failed: the server then refuses the
    // post with its own message, which is the right one to show.
    return PQtransactionStatus(ALink.Conn()) == PQTRANS_IDLE ? TPostTransaction::Own
                                                             : TPostTransaction::Savepoint;
}

} // namespace db
