/*
 * Reads the results of a batch that runs on the statement handle shared through TOdbcLink. RunNext
 * sends the next pending statement, and the constructor either reports the rows it changed or sets
 * up a result: Describe chooses how each column is read and how wide its buffer is, Bind decides
 * which columns are bound and how many rows one SQLFetch returns, and FetchBlock fetches the first
 * block. MoveNext and LoadRow walk the block's rows, reading long or unbound values whole with
 * SQLGetData, and Value decodes from those or from the bound buffers. NextRecordset moves on to
 * the next result or the next pending statement, and ends the batch when there is none.
 */
#include "odbc_recordset.h"

#include "db/error.h"

#include <algorithm>
#include <cstring>

namespace db
{

namespace
{

// Characters of text, and bytes of binary data, that a column buffer holds at most; a
// longer value is read whole with SQLGetData.
constexpr SQLULEN InlineChars = 1024;
constexpr SQLULEN InlineBytes = 4096;
// Rows fetched per call, and the memory their buffers may take.
constexpr SQLULEN MaxArraySize = 256;
// Worked in Bind: eight bound 1024-character UTF-16 text columns take 2 + 8 × (4098 + 8) = 32850
// bytes a row, so 4194304 / 32850 gives 127 rows a fetch.
constexpr size_t BufferBudget = 4 * 1024 * 1024;
// SQLGetData pieces: small first, larger for long values.
constexpr size_t FirstPiece = 64 * 1024;
constexpr size_t LargestPiece = 4 * 1024 * 1024;

QString NoRowMessage(int AIndex)
{
    return QStringLiteral("No current row or no column number %1.").arg(AIndex);
}

// Bytes the driver writes after character data: one SQLWCHAR for wide text, none for binary, and
// one for any other type.
size_t Terminator(SQLSMALLINT ACType)
{
    return ACType == SQL_C_WCHAR ? sizeof(SQLWCHAR) : ACType == SQL_C_BINARY ? 0 : 1;
}

// The bytes of one value in a column buffer.
SQLLEN BufferWidth(TOdbcRead ARead, SQLSMALLINT ACType, SQLULEN AColumnSize)
{
    switch (ARead) {
    case TOdbcRead::Integer:
    case TOdbcRead::Unsigned:
    case TOdbcRead::Double:
        return 8;
    case TOdbcRead::Single:
        return 4;
    case TOdbcRead::Boolean:
        return 1;
    case TOdbcRead::Date:
        return sizeof(SQL_DATE_STRUCT);
    case TOdbcRead::Timestamp:
        return sizeof(SQL_TIMESTAMP_STRUCT);
    case TOdbcRead::Decimal: // sign, point and terminator besides the digits
        // Column size 10 gives 13, raised to 48; size 600 gives 603, lowered to 512.
        return static_cast<SQLLEN>(std::clamp<SQLULEN>(AColumnSize + 3, 48, 512));
    case TOdbcRead::Time:
    case TOdbcRead::Ascii:
        return 64;
    case TOdbcRead::Binary:
        return static_cast<SQLLEN>(
            AColumnSize == 0 || AColumnSize > InlineBytes ? InlineBytes : AColumnSize);
    case TOdbcRead::Text: {
        const SQLULEN chars =
            AColumnSize == 0 || AColumnSize > InlineChars ? InlineChars : AColumnSize;
        // A character takes up to four bytes in UTF-8 and in UTF-16.
        return static_cast<SQLLEN>(chars * 4 + Terminator(ACType));
    }
    }
    // Reached only by a read kind outside the cases above.
    return 64;
}

} // namespace

// Callers must make sure Pending is not empty. Running is set before CheckRunning, so that the
// EndBatch after a throw still closes the cursor.
std::unique_ptr<TRecordset> TOdbcRecordset::RunNext(const std::shared_ptr<TOdbcLink> &ALink)
{
    const QString statement = ALink->Pending.takeFirst();
    ALink->Running = true;
    ALink->CheckRunning();
    const SQLRETURN rc = ALink->Call([&] {
        // Under the Utf8Statements trait the text goes through the narrow entry point as UTF-8;
        // the byte array lives until the call returns.
        if (!ALink->Traits().Utf8Statements)
            return SQLExecDirectW(ALink->Stmt(), OdbcWide(statement), SQL_NTS);
        QByteArray text = statement.toUtf8();
        return SQLExecDirect(ALink->Stmt(), reinterpret_cast<SQLCHAR *>(text.data()), SQL_NTS);
    });
    // SQL_NO_DATA from the execute means the statement touched no rows, so the new recordset skips
    // asking for columns.
    return std::make_unique<TOdbcRecordset>(ALink, rc == SQL_NO_DATA);
}

// Becomes the link's reader as soon as it exists, so that a later EndBatch closes this cursor.
TOdbcRecordset::TOdbcRecordset(std::shared_ptr<TOdbcLink> ALink, bool ANoRows)
    : Link(std::move(ALink))
{
    Link->Reader = this;
    SQLSMALLINT count = 0;
    if (!ANoRows)
        Link->Check(SQLNumResultCols(Link->Stmt(), &count));
    if (count <= 0) {
        // A statement without rows: a closed result and, where the driver counts them,
        // the rows it changed.
        SQLLEN changed = 0;
        if (!ANoRows && !SQL_SUCCEEDED(SQLRowCount(Link->Stmt(), &changed)))
            changed = -1;
        // Worked: a count of 1 gives the singular text, 5 gives "(5 rows affected)", and a count
        // of 0 is shown only after SQL_NO_DATA; -1, from a driver that does not count or a failed
        // SQLRowCount, shows nothing.
        if (changed == 1)
            Link->Incoming << QStringLiteral("(1 row affected)");
        else if (changed >= 0 && (changed > 0 || ANoRows))
            Link->Incoming << QStringLiteral("(%1 rows affected)").arg(changed);
        return;
    }
    // Describe needs the sized column list, and Bind needs the widths Describe sets. Open is set
    // before the first fetch.
    Columns.resize(static_cast<size_t>(count));
    Describe();
    Bind();
    Open = true;
    FetchBlock();
}

TOdbcRecordset::~TOdbcRecordset()
{
    Close();
}

void TOdbcRecordset::Describe()
{
    const SQLHSTMT stmt = Link->Stmt();
    FieldList.reserve(Columns.size());
    std::vector<SQLWCHAR> name(256);
    for (size_t i = 0; i < Columns.size(); ++i) {
        const auto number = static_cast<SQLUSMALLINT>(i + 1);
        SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLRETURN rc = SQLDescribeColW(stmt, number, name.data(), static_cast<SQLSMALLINT>(name.size()),
                                       &nameLength, &sqlType, &size, &digits, &nullable);
        // nameLength counts characters without the terminator, so the buffer is grown to
        // nameLength + 1 and the column described again.
        if (rc == SQL_SUCCESS_WITH_INFO && nameLength >= static_cast<SQLSMALLINT>(name.size())) {
            name.resize(static_cast<size_t>(nameLength) + 1);
            rc = SQLDescribeColW(stmt, number, name.data(), static_cast<SQLSMALLINT>(name.size()),
                                 &nameLength, &sqlType, &size, &digits, &nullable);
        }
        Link->Check(rc);
        const TOdbcType &type = OdbcType(sqlType);
        SQLLEN isUnsigned = SQL_FALSE;
        // Signedness is asked for only for integer reads, and only an unsigned BIGINT gets the
        // Unsigned read, since smaller unsigned integers fit in int64.
        if (type.Read == TOdbcRead::Integer)
            SQLColAttributeW(stmt, number, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &isUnsigned);
        const bool unsignedColumn = isUnsigned == SQL_TRUE;
        FieldList.push_back(OdbcField(OdbcString(name.data(), nameLength), sqlType, size, digits,
                                      unsignedColumn));
        TColumn &column = Columns[i];
        column.Read = unsignedColumn && sqlType == SQL_BIGINT ? TOdbcRead::Unsigned : type.Read;
        column.CType = OdbcCType(column.Read, Link->Traits().Utf8Char);
        column.Width = BufferWidth(column.Read, column.CType, size);
        column.Variable = column.CType == SQL_C_CHAR || column.CType == SQL_C_WCHAR ||
                          column.CType == SQL_C_BINARY;
        const bool fixedText = column.Read == TOdbcRead::Decimal ||
                               column.Read == TOdbcRead::Time || column.Read == TOdbcRead::Ascii;
        // A variable column counts as fitting only when the driver reports exact sizes. Worked: a
        // declared size of 100 characters fits, while a size of 0 does not; Decimal, Time and
        // Ascii always fit, as their widths allow for them.
        column.Fits = !column.Variable ||
                      (Link->Traits().ExactSizes &&
                       (fixedText || (size > 0 && size <= (column.Read == TOdbcRead::Binary
                                                               ? InlineBytes
                                                               : InlineChars))));
    }
}

void TOdbcRecordset::Bind()
{
    const SQLUINTEGER extensions = Link->GetDataExtensions();
    const bool getBound = extensions & SQL_GD_BOUND;
    const bool getBlock =
        getBound && (extensions & SQL_GD_BLOCK) && Link->Traits().PositionedGetData;
    const bool anyColumn = extensions & SQL_GD_ANY_COLUMN;
    const bool anyLong =
        std::any_of(Columns.begin(), Columns.end(), [](const TColumn &A) { return !A.Fits; });

    // A driver that cannot read a bound column again with SQLGetData gets the columns
    // that may be long unbound, and without SQL_GD_ANY_COLUMN every column after them.
    bool unbound = false;
    // Worked without SQL_GD_BOUND: for columns integer, text, integer, the first integer stays
    // bound, the text is unbound, and the last integer is unbound unless SQL_GD_ANY_COLUMN is set.
    // Without any variable column, every column stays bound.
    if (!getBound)
        for (TColumn &column : Columns) {
            unbound = unbound || column.Variable;
            column.Bound = !(unbound && (column.Variable || !anyColumn));
        }
    // Reading one value of a block again needs SQL_GD_BLOCK; without it one row a call.
    size_t rowBytes = sizeof(SQLUSMALLINT);
    for (const TColumn &column : Columns)
        rowBytes += column.Bound ? static_cast<size_t>(column.Width) + sizeof(SQLLEN) : 0;
    const bool oneRow = unbound || (anyLong && !getBlock);
    ArraySize = oneRow ? 1 : std::clamp<SQLULEN>(BufferBudget / std::max<size_t>(rowBytes, 1), 1,
                                                 MaxArraySize);

    // Resets the array size and the row pointers left by an earlier result before binding anew.
    Link->Unbind();
    const SQLHSTMT stmt = Link->Stmt();
    if (ArraySize > 1) {
        Link->Check(SQLSetStmtAttrW(stmt, SQL_ATTR_ROW_BIND_TYPE,
                                    reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0));
        Link->Check(SQLSetStmtAttrW(stmt, SQL_ATTR_ROW_ARRAY_SIZE,
                                    reinterpret_cast<SQLPOINTER>(ArraySize), 0));
        // A driver without block cursors may have settled for fewer rows.
        SQLULEN actual = ArraySize;
        // The value read back is kept only within 1..ArraySize.
        if (SQL_SUCCEEDED(SQLGetStmtAttrW(stmt, SQL_ATTR_ROW_ARRAY_SIZE, &actual, 0, nullptr)))
            ArraySize = std::clamp<SQLULEN>(actual, 1, ArraySize);
    }
    // The driver writes through these pointers on each fetch, so Status and Fetched must outlive
    // the bindings; NextRecordset and EndBatch unbind before moving on.
    Status = std::make_unique<SQLUSMALLINT[]>(ArraySize);
    Link->Check(SQLSetStmtAttrW(stmt, SQL_ATTR_ROW_STATUS_PTR, Status.get(), 0));
    Link->Check(SQLSetStmtAttrW(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &Fetched, 0));
    for (size_t i = 0; i < Columns.size(); ++i) {
        TColumn &column = Columns[i];
        // LoadRow visits these columns on each row: unbound ones are always read whole, bound
        // variable ones only when truncated.
        if (column.Variable || !column.Bound)
            VariableColumns.push_back(static_cast<int>(i));
        if (!column.Bound)
            continue;
        // Bound by column: row r of a column starts at Buffer + r × Width.
        column.Buffer = std::make_unique_for_overwrite<char[]>(column.Width * ArraySize);
        column.Indicators = std::make_unique_for_overwrite<SQLLEN[]>(ArraySize);
        Link->Check(SQLBindCol(stmt, static_cast<SQLUSMALLINT>(i + 1), column.CType,
                               column.Buffer.get(), column.Width, column.Indicators.get()));
    }
}

void TOdbcRecordset::FetchBlock()
{
    // The state is set to the end first, so a throw from the fetch, or a fetch that returns no
    // rows, leaves the recordset at its end.
    AtEnd = true;
    Fetched = 0;
    Row = 0;
    Link->CheckRunning();
    const SQLRETURN rc = Link->Call([&] { return SQLFetch(Link->Stmt()); });
    if (rc == SQL_NO_DATA || Fetched == 0)
        return;
    AtEnd = false;
    LoadRow();
}

void TOdbcRecordset::LoadRow()
{
    // The reason given is the informational messages Check collected from the driver.
    if (Status[Row] == SQL_ROW_ERROR)
        Link->Fail(QStringLiteral("The driver could not read row %1 of the result: %2")
                       .arg(Row + 1)
                       .arg(Link->Incoming.isEmpty() ? QStringLiteral("no reason given")
                                                     : Link->Incoming.join(u' ')));
    // With one row a fetch the cursor is already on that row; in a block SQLSetPos must first move
    // it to the 1-based row Row + 1.
    bool positioned = ArraySize == 1;
    for (const int index : VariableColumns) {
        TColumn &column = Columns[static_cast<size_t>(index)];
        column.HasWhole = false;
        if (column.Bound) {
            const SQLLEN size = column.Indicators[Row];
            // Worked: a 202-byte wide-text buffer holds at most 200 bytes, so an indicator of 210
            // or SQL_NO_TOTAL means the value is cut short.
            const bool truncated =
                size == SQL_NO_TOTAL ||
                size > column.Width - static_cast<SQLLEN>(Terminator(column.CType));
            if (!truncated)
                continue;
            if (!positioned) {
                // A value longer than its declared size inside a block cannot be read again
                // without positioned SQLGetData, so the read fails.
                if (column.Fits && ArraySize > 1 && !Link->Traits().PositionedGetData)
                    Link->Fail(QStringLiteral("The driver returned a value longer than its "
                                              "column's declared size (column %1).")
                                   .arg(FieldList[static_cast<size_t>(index)].Name));
                Link->Check(SQLSetPos(Link->Stmt(), static_cast<SQLSETPOSIROW>(Row + 1),
                                      SQL_POSITION, SQL_LOCK_NO_CHANGE));
                positioned = true;
            }
        }
        ReadWhole(index);
    }
}

void TOdbcRecordset::ReadWhole(int AIndex)
{
    TColumn &column = Columns[static_cast<size_t>(AIndex)];
    const size_t terminator = Terminator(column.CType);
    column.Whole.clear();
    column.WholeNull = false;
    column.HasWhole = true;
    // Pieces grow 64 KiB, 128 KiB and so on, up to 4 MiB, each appended after what was read.
    size_t piece = FirstPiece;
    while (true) {
        const size_t have = column.Whole.size();
        column.Whole.resize(have + piece);
        SQLLEN size = 0;
        const SQLRETURN rc = Link->Call([&] {
            return SQLGetData(Link->Stmt(), static_cast<SQLUSMALLINT>(AIndex + 1), column.CType,
                              column.Whole.data() + have, static_cast<SQLLEN>(piece), &size);
        });
        // SQL_NO_DATA means earlier calls returned the whole value, so the unused piece is
        // trimmed.
        if (rc == SQL_NO_DATA) {
            column.Whole.resize(have);
            return;
        }
        if (size == SQL_NULL_DATA) {
            column.WholeNull = true;
            column.Whole.clear();
            return;
        }
        // Worked for wide text: a 65536-byte piece holds 65534 bytes of data; a reported 100000
        // means more, so 65534 are kept and the next piece of 131072 bytes follows them.
        const bool more = size == SQL_NO_TOTAL || static_cast<size_t>(size) > piece - terminator;
        column.Whole.resize(have + (more ? piece - terminator : static_cast<size_t>(size)));
        if (!more || rc == SQL_SUCCESS)
            return;
        piece = std::min(piece * 2, LargestPiece);
    }
}

// Rows marked SQL_ROW_NOROW inside the block are skipped, and a spent block leads to the next
// fetch.
void TOdbcRecordset::MoveNext()
{
    if (Eof())
        return;
    while (++Row < Fetched) {
        if (Status[Row] != SQL_ROW_NOROW) {
            LoadRow();
            return;
        }
    }
    FetchBlock();
}

TValue TOdbcRecordset::Value(int AIndex) const
{
    if (Eof() || AIndex < 0 || AIndex >= FieldCount())
        throw TError(NoRowMessage(AIndex));
    const TColumn &column = Columns[static_cast<size_t>(AIndex)];
    const char *data;
    size_t size;
    // A value read whole takes precedence; otherwise the bound buffer at the current row is used.
    // memcpy reads the fixed types, as row offsets of Row × Width need not be aligned.
    if (column.HasWhole) {
        if (column.WholeNull)
            return TValue::Null();
        data = column.Whole.data();
        size = column.Whole.size();
    } else {
        const SQLLEN indicator = column.Indicators[Row];
        if (indicator == SQL_NULL_DATA)
            return TValue::Null();
        data = column.Buffer.get() + Row * column.Width;
        // A negative indicator other than NULL counts as length 0.
        size = static_cast<size_t>(std::max<SQLLEN>(indicator, 0));
    }
    switch (column.Read) {
    case TOdbcRead::Integer: {
        int64_t value;
        std::memcpy(&value, data, sizeof value);
        return TValue::Int64(value);
    }
    case TOdbcRead::Unsigned: {
        uint64_t value;
        std::memcpy(&value, data, sizeof value);
        return TValue::UInt64(value);
    }
    case TOdbcRead::Double: {
        double value;
        std::memcpy(&value, data, sizeof value);
        return TValue::Double(value);
    }
    case TOdbcRead::Single: {
        float value;
        std::memcpy(&value, data, sizeof value);
        return TValue::Single(value);
    }
    case TOdbcRead::Boolean:
        return TValue::Boolean(*data != 0);
    case TOdbcRead::Date: {
        SQL_DATE_STRUCT value;
        std::memcpy(&value, data, sizeof value);
        return OdbcDateValue(value, column.Scratch);
    }
    case TOdbcRead::Timestamp: {
        SQL_TIMESTAMP_STRUCT value;
        std::memcpy(&value, data, sizeof value);
        return OdbcTimestampValue(value, column.Scratch);
    }
    case TOdbcRead::Decimal:
        return OdbcDecimalValue(data, size, column.Scratch);
    case TOdbcRead::Time:
        return OdbcTimeValue(data, size);
    case TOdbcRead::Binary:
        return TValue::Binary(data, size);
    case TOdbcRead::Ascii:
    case TOdbcRead::Text:
        if (column.CType == SQL_C_WCHAR) {
            // The wide bytes are halved into UTF-16 code units, and the UTF-8 result is written
            // into the column's Scratch.
            const size_t length = OdbcUtf16ToUtf8(reinterpret_cast<const char16_t *>(data),
                                                  size / sizeof(SQLWCHAR), column.Scratch);
            return TValue::Text(column.Scratch.data(), length);
        }
        return TValue::Text(data, size);
    }
    return TValue::Null();
}

std::unique_ptr<TRecordset> TOdbcRecordset::NextRecordset()
{
    if (!IsReader())
        return nullptr;
    // These buffers go with this recordset, so the handle is unbound before the next result binds
    // its own.
    Open = false;
    AtEnd = true;
    // The next result binds buffers of its own; these go with this recordset.
    Link->Unbind();
    Link->CheckRunning();
    const SQLRETURN rc = Link->Call([&] { return SQLMoreResults(Link->Stmt()); });
    std::unique_ptr<TRecordset> next;
    // A further result of the same statement becomes a new recordset; otherwise the next pending
    // statement runs; when neither is left, the batch ends. The messages of this step are then
    // published.
    if (rc != SQL_NO_DATA)
        next = std::make_unique<TOdbcRecordset>(Link, false);
    else if (!Link->Pending.isEmpty())
        next = RunNext(Link);
    else
        Link->EndBatch();
    Link->PublishMessages();
    return next;
}

void TOdbcRecordset::Close()
{
    // Only while IsReader holds is the shared handle's batch ended; otherwise this recordset is
    // just marked closed.
    if (IsReader())
        Link->EndBatch();
    Open = false;
    AtEnd = true;
}

} // namespace db
