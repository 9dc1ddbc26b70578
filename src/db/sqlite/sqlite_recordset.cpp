/*
 * Runs a batch of SQL one statement at a time and hands out each statement's result as a
 * recordset. TSqliteBatch keeps the UTF-8 text and a pointer to its unprepared tail. Each Next
 * prepares the following statement and wraps it in a TSqliteRecordset, which runs it at once. The
 * recordset holds the batch and the batch holds the handle, so the connection outlives every
 * result. Any error marks the batch failed, and later Next calls then return null.
 */
#include "sqlite_recordset.h"

#include "db/error.h"

#include <climits>

namespace db
{

namespace
{

// How many rows are read ahead at most to find an expression column's type.
constexpr size_t MaxLookAhead = 1000;

QString NoRowMessage(int AIndex)
{
    return QStringLiteral("No current row or no column number %1.").arg(AIndex);
}

} // namespace

TSqliteBatch::TSqliteBatch(std::shared_ptr<TSqliteHandle> AHandle, const QString &AText)
    : HandleRef(std::move(AHandle)), Text(AText.toUtf8()), Tail(Text.constData())
{
    // Prepare takes the remaining length as an int, so a text of more than INT_MAX bytes could not
    // be passed to it.
    if (Text.size() > INT_MAX)
        throw TError(QStringLiteral("The batch is larger than 2 GB."));
}

std::unique_ptr<TRecordset> TSqliteBatch::Next()
{
    const char *end = Text.constData() + Text.size();
    while (!Failed && Tail < end) {
        // This is checked before each statement, so a cancel that falls between two statements
        // still stops the batch.
        if (HandleRef->Cancelled()) {
            // Failed is set first because Fail raises and never returns; any later Next call then
            // returns null.
            Failed = true;
            HandleRef->Fail(SQLITE_INTERRUPT);
        }
        sqlite3_stmt *stmt = nullptr;
        const char *tail = nullptr;
        const int rc = HandleRef->Prepare(Tail, static_cast<int>(end - Tail), &stmt, &tail);
        if (rc != SQLITE_OK) {
            Failed = true;
            HandleRef->Fail(rc);
        }
        Tail = tail;
        // Prepare gives a null stmt for blanks or a comment; Tail still moves past them and the
        // loop tries the rest of the text.
        if (stmt)
            return std::make_unique<TSqliteRecordset>(shared_from_this(), stmt);
    }
    return nullptr;
}

TSqliteRecordset::TSqliteRecordset(std::shared_ptr<TSqliteBatch> ABatch, sqlite3_stmt *AStmt)
    : Batch(std::move(ABatch)), Stmt(AStmt)
{
    const int count = sqlite3_column_count(AStmt);
    if (count == 0) {
        // A statement without columns runs to its end now; its result is closed.
        int rc;
        while ((rc = Batch->Handle().Step(AStmt, true)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE)
            Fail(rc);
        // Opened stays false, so IsOpen reports this result as closed.
        Stmt.reset();
        return;
    }

    std::vector<int> untyped;
    FieldList.reserve(count);
    Reads.reserve(count);
    for (int i = 0; i < count; ++i) {
        const char *declared = sqlite3_column_decltype(AStmt, i);
        const TSqliteColumnType type = SqliteDeclaredType(declared ? declared : "");
        // A column with no declared type, such as an expression, maps to adVariant; its type is
        // taken later from the values it holds.
        if (type.AdoType == adVariant)
            untyped.push_back(i);
        FieldList.push_back(SqliteField(QString::fromUtf8(sqlite3_column_name(AStmt, i)), type));
        Reads.push_back(type.Read);
    }
    Opened = true;
    // The first row is read now, so Eof is right from the start and an error in the first step is
    // raised by the constructor.
    Step(true);
    if (!untyped.empty())
        ResolveUntypedColumns(std::move(untyped));
}

void TSqliteRecordset::ResolveUntypedColumns(std::vector<int> AUntyped)
{
    const size_t count = FieldList.size();
    while (StmtHasRow) {
        // A column gets the storage class of its first non-null value; columns that are still null
        // in this row wait for the next row.
        std::erase_if(AUntyped, [&](int AIndex) {
            const int storage = sqlite3_column_type(Stmt.get(), AIndex);
            if (storage == SQLITE_NULL)
                return false;
            const QString name = FieldList[AIndex].Name;
            FieldList[AIndex] = SqliteField(name, SqliteStorageType(storage));
            return true;
        });
        // After MaxLookAhead buffered rows, any column still unresolved keeps its adVariant field.
        if (AUntyped.empty() || AheadRows >= MaxLookAhead)
            break;
        // Rows are stored whole in order, so with 3 columns row 1's column 2 is Ahead[1 * 3 + 2] =
        // Ahead[5].
        for (size_t i = 0; i < count; ++i)
            Ahead.push_back(
                SqliteValue(Stmt.get(), static_cast<int>(i), Reads[i]).CopyTo(AheadBytes));
        ++AheadRows;
        try {
            // When Fail has ended the statement, StmtHasRow is false and the loop stops; the
            // buffered rows stay readable.
            Step(false);
        } catch (const TError &error) {
            // The rows read ahead come first; the error follows them.
            PendingError = error.Message();
        }
    }
    // Example: a first row holding a null, then no more rows, leaves one buffered row, so AtEnd
    // stays false.
    AtEnd = AheadRows == 0 && !StmtHasRow;
}

void TSqliteRecordset::Step(bool AFirst)
{
    const int rc = Batch->Handle().Step(Stmt.get(), AFirst);
    if (rc == SQLITE_ROW) {
        StmtHasRow = true;
        AtEnd = false;
        return;
    }
    StmtHasRow = false;
    // While buffered rows remain, the recordset is not at its end even though the statement is.
    AtEnd = AheadPos >= AheadRows;
    if (rc != SQLITE_DONE)
        Fail(rc);
    Stmt.reset(); // done: let go of the statement's locks at once
}

void TSqliteRecordset::Fail(int ACode)
{
    // Take the message before the statement goes; the batch ends with this error.
    const QString message = Batch->Handle().Message(ACode);
    Stmt.reset();
    Batch->SetFailed();
    AtEnd = true;
    StmtHasRow = false;
    Batch->Handle().Fail(ACode, message);
}

void TSqliteRecordset::MoveNext()
{
    if (AtEnd)
        return;
    if (AheadPos < AheadRows) {
        // Once the last buffered row is passed, the buffer is dropped and Value reads the
        // statement's own current row again.
        if (++AheadPos < AheadRows)
            return;
        // The read-ahead rows are used up; the statement's current row comes next.
        Ahead = {};
        AheadBytes.Clear();
        AheadRows = AheadPos = 0;
        AtEnd = !StmtHasRow;
        // After a read-ahead failure the statement has ended, so AtEnd is already true when the
        // error is raised.
        if (!PendingError.isEmpty())
            throw TError(std::exchange(PendingError, {}));
        return;
    }
    Step(false);
}

void TSqliteRecordset::Close()
{
    Stmt.reset();
    Opened = false;
    AtEnd = true;
    StmtHasRow = false;
    Ahead = {};
    AheadBytes.Clear();
    AheadRows = AheadPos = 0;
}

TValue TSqliteRecordset::Value(int AIndex) const
{
    // A negative AIndex becomes a very large size_t here, so it fails the same bounds check.
    if (AtEnd || static_cast<size_t>(AIndex) >= FieldList.size())
        throw TError(NoRowMessage(AIndex));
    if (AheadPos < AheadRows)
        return Ahead[AheadPos * FieldList.size() + AIndex];
    return SqliteValue(Stmt.get(), AIndex, Reads[AIndex]);
}

std::unique_ptr<TRecordset> TSqliteRecordset::NextRecordset()
{
    // Skipping the rest of a result does not hide the error that ended the batch.
    const QString pending = std::exchange(PendingError, {});
    // Close finalizes this statement before the next one is prepared.
    Close();
    if (!pending.isEmpty())
        throw TError(pending);
    return Batch->Next();
}

} // namespace db
