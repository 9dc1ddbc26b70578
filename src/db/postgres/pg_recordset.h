#pragma once

#include "db/recordset.h"
#include "pg_link.h"
#include "pg_types.h"

#include <string>

namespace db
{

// One result set of a running batch, read row by row as libpq delivers it.
class TPgRecordset : public TRecordset
{
public:
    // Takes the first result of a statement (a row, the end of its rows, or a command's
    // completion); AResult must not be an error.
    TPgRecordset(std::shared_ptr<TPgLink> ALink, PGresult *AResult);
    ~TPgRecordset() override;

    bool IsOpen() const override { return Open; }
    // A recordset whose batch was ended or moved on to another statement has no rows.
    bool Eof() const override { return !Open || AtEnd || !IsReader(); }
    void MoveNext() override;
    void Close() override;
    TValue Value(int AIndex) const override;
    std::unique_ptr<TRecordset> NextRecordset() override;

    // The fields of a result with rows, and how each column's values are decoded.
    static std::vector<TPgDecode> Describe(PGconn *AConn, const PGresult *AResult,
                                           std::vector<TField> &AFields);
    // The recordset of a statement's first result; raises the error of an error result.
    static std::unique_ptr<TRecordset> FromResult(const std::shared_ptr<TPgLink> &ALink,
                                                  PGresult *AResult);

private:
    void Take(PGresult *AResult);
    // Reads the rest of this statement's rows, if any.
    void SkipRows();
    bool IsReader() const { return Link->Reader == this; }

    std::shared_ptr<TPgLink> Link;
    PGresult *Rows = nullptr; // the result holding the current row
    int Row = 0;
    bool Open = false;
    bool AtEnd = true;
    bool StatementDone = true; // the statement's last result has been read
    std::vector<TPgDecode> Decoders;
    mutable std::vector<std::string> Scratch; // decoded bytes, one buffer per column
};

} // namespace db
