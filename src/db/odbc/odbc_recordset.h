#pragma once

#include "db/recordset.h"
#include "odbc_link.h"
#include "odbc_types.h"

#include <memory>
#include <string>

namespace db
{

// One result set of a running batch, fetched in blocks into bound column arrays (a few
// hundred rows a call). A value longer than its column's buffer, and every value of a
// column the driver cannot bind, is read whole with SQLGetData in pieces.
class TOdbcRecordset : public TRecordset
{
public:
    // Runs the next pending statement of the link's batch; its first result, open
    // when it has columns.
    static std::unique_ptr<TRecordset> RunNext(const std::shared_ptr<TOdbcLink> &ALink);

    // The current result of the link's statement; ANoRows when the driver said the
    // statement touched no rows (SQL_NO_DATA).
    TOdbcRecordset(std::shared_ptr<TOdbcLink> ALink, bool ANoRows);
    ~TOdbcRecordset() override;

    bool IsOpen() const override { return Open; }
    // A recordset whose batch was ended or moved on to another result has no rows.
    bool Eof() const override { return !Open || AtEnd || !IsReader(); }
    void MoveNext() override;
    void Close() override;
    TValue Value(int AIndex) const override;
    std::unique_ptr<TRecordset> NextRecordset() override;

private:
    struct TColumn {
        TOdbcRead Read = TOdbcRead::Text;
        SQLSMALLINT CType = SQL_C_WCHAR;
        SQLLEN Width = 0; // bytes of one value in Buffer, terminator included
        bool Bound = true;
        bool Variable = false; // text or binary: its values vary in length
        bool Fits = false;     // its declared size fits the buffer
        std::unique_ptr<char[]> Buffer;
        std::unique_ptr<SQLLEN[]> Indicators;
        // The current row's value when it was read with SQLGetData.
        bool HasWhole = false;
        bool WholeNull = false;
        std::string Whole;
        mutable std::string Scratch; // converted bytes of the value handed out last
    };

    void Describe();
    void Bind();
    void FetchBlock();
    void LoadRow();
    void ReadWhole(int AIndex);
    bool IsReader() const { return Link->Reader == this; }

    std::shared_ptr<TOdbcLink> Link;
    std::vector<TColumn> Columns;
    std::vector<int> VariableColumns;
    SQLULEN ArraySize = 1;
    SQLULEN Fetched = 0;
    SQLULEN Row = 0;
    std::unique_ptr<SQLUSMALLINT[]> Status;
    bool Open = false;
    bool AtEnd = true;
};

} // namespace db
