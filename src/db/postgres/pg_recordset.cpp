/*
 * Reads one statement's results from a batch running on a shared link, one libpq result at a time.
 * The constructor claims the link as its reader, Take keeps each result that holds rows, and
 * MoveNext and SkipRows pull further results until the statement's last one. Only the recordset
 * the link names as Reader may fetch. Building the next statement's recordset moves that role on,
 * which leaves earlier recordsets at end. Columns are described once, from the first result, and
 * each value is decoded when it is read.
 */
#include "pg_recordset.h"

#include "db/error.h"

#include <cstring>

namespace db
{

TPgRecordset::TPgRecordset(std::shared_ptr<TPgLink> ALink, PGresult *AResult)
    : Link(std::move(ALink))
{
    // Set even for a closed recordset, so any earlier recordset on this link stops fetching and
    // reads as at end.
    Link->Reader = this;
    const ExecStatusType status = AResult ? PQresultStatus(AResult) : PGRES_EMPTY_QUERY;
    if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) {
        if (AResult)
            PQclear(AResult); // a statement that returns no rows: a closed recordset
        return;
    }
    Open = true;
    Decoders = Describe(Link->Conn(), AResult, FieldList);
    Scratch.resize(Decoders.size());
    StatementDone = false;
    Take(AResult);
}

std::vector<TPgDecode> TPgRecordset::Describe(PGconn *AConn, const PGresult *AResult,
                                              std::vector<TField> &AFields)
{
    // Dates are read in the ISO style the session starts with; a batch that changed
    // the style gets them as the server's text instead.
    const char *dateStyle = PQparameterStatus(AConn, "DateStyle");
    const bool isoDates = dateStyle && std::strncmp(dateStyle, "ISO", 3) == 0;
    const int count = PQnfields(AResult);
    std::vector<TPgDecode> decoders;
    AFields.reserve(count);
    decoders.reserve(count);
    for (int i = 0; i < count; ++i) {
        const TPgTypeInfo info = PgTypeInfo(PQftype(AResult, i), PQfmod(AResult, i));
        AFields.push_back(TField{QString::fromUtf8(PQfname(AResult, i)), info.AdoType,
                                 info.DefinedSize, info.Precision, info.NumericScale});
        const bool dateText = info.Decode == TPgDecode::Date || info.Decode == TPgDecode::Timestamp;
        // With an SQL-style DateStyle, a timestamp column decodes as Text; with ISO it keeps its
        // Timestamp decoder.
        decoders.push_back(dateText && !isoDates ? TPgDecode::Text : info.Decode);
    }
    return decoders;
}

TPgRecordset::~TPgRecordset()
{
    Close();
}

std::unique_ptr<TRecordset> TPgRecordset::FromResult(const std::shared_ptr<TPgLink> &ALink,
                                                     PGresult *AResult)
{
    if (AResult && TPgLink::IsError(AResult))
        ALink->Fail(AResult);
    return std::make_unique<TPgRecordset>(ALink, AResult);
}

void TPgRecordset::Take(PGresult *AResult)
{
    Row = 0;
    AtEnd = true;
    // No result means the statement has none left.
    if (!AResult) {
        StatementDone = true;
        return;
    }
    if (TPgLink::IsError(AResult)) {
        StatementDone = true;
        Link->Fail(AResult);
    }
    switch (PQresultStatus(AResult)) {
    case PGRES_SINGLE_TUPLE:
        Rows = AResult;
        AtEnd = false;
        return;
    case PGRES_TUPLES_OK: // the end of the rows (all of them if single rows were refused)
        StatementDone = true;
        if (PQntuples(AResult) > 0) {
            Rows = AResult;
            AtEnd = false;
        } else {
            PQclear(AResult);
        }
        return;
    default:
        StatementDone = true;
        PQclear(AResult);
        return;
    }
}

void TPgRecordset::MoveNext()
{
    if (Eof())
        return;
    // In single-row mode each result holds one row: Row goes from 0 to 1, which is not below 1, so
    // the next result is fetched.
    if (++Row < PQntuples(Rows))
        return;
    PQclear(Rows);
    Rows = nullptr;
    AtEnd = true;
    // A newer recordset owns the link's results, so this one stops at its own end.
    if (!StatementDone && IsReader())
        Take(Link->NextResult());
}

void TPgRecordset::SkipRows()
{
    while (true) {
        if (Rows) {
            PQclear(Rows);
            Rows = nullptr;
        }
        AtEnd = true;
        if (StatementDone || !IsReader())
            return;
        Take(Link->NextResult());
    }
}

std::unique_ptr<TRecordset> TPgRecordset::NextRecordset()
{
    if (!IsReader())
        return nullptr;
    SkipRows();
    PGresult *result = Link->NextResult();
    if (!result) {
        Link->PublishMessages();
        return nullptr;
    }
    // The new recordset's constructor takes over the link, so this one reads as at end from here
    // on.
    std::unique_ptr<TRecordset> next = FromResult(Link, result);
    Link->PublishMessages();
    return next;
}

void TPgRecordset::Close()
{
    // Only the current reader ends the batch; a recordset that lost the link leaves it running.
    if (IsReader())
        Link->AbortBatch();
    if (Rows) {
        PQclear(Rows);
        Rows = nullptr;
    }
    Open = false;
    AtEnd = true;
}

TValue TPgRecordset::Value(int AIndex) const
{
    if (!Rows || AtEnd || AIndex < 0 || AIndex >= FieldCount())
        throw TError(QStringLiteral("No current row or no column number %1.").arg(AIndex));
    if (PQgetisnull(Rows, Row, AIndex))
        return TValue::Null();
    return PgDecodeValue(Decoders[AIndex], PQgetvalue(Rows, Row, AIndex),
                         PQgetlength(Rows, Row, AIndex), Scratch[AIndex]);
}

} // namespace db
