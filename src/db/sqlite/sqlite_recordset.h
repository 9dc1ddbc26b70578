#pragma once

#include "sqlite_handle.h"
#include "sqlite_types.h"

#include <QByteArray>
#include <memory>

namespace db
{

// The statements of one batch, prepared one at a time from the text's tail, so that
// each statement sees what the ones before it did (a table created, a row inserted).
class TSqliteBatch : public std::enable_shared_from_this<TSqliteBatch>
{
public:
    TSqliteBatch(std::shared_ptr<TSqliteHandle> AHandle, const QString &AText);

    // The result of the next statement, run; null after the last one or after an
    // error. Empty statements and comments are skipped.
    std::unique_ptr<TRecordset> Next();
    void SetFailed() { Failed = true; }
    TSqliteHandle &Handle() const { return *HandleRef; }

private:
    const std::shared_ptr<TSqliteHandle> HandleRef;
    const QByteArray Text;
    const char *Tail;
    bool Failed = false;
};

// The result of one statement. Without columns it is closed (the statement ran to
// its end when it was made); with columns it is open, even with no rows, and reads
// row by row straight from the statement.
class TSqliteRecordset : public TRecordset
{
public:
    TSqliteRecordset(std::shared_ptr<TSqliteBatch> ABatch, sqlite3_stmt *AStmt);

    bool IsOpen() const override { return Opened; }
    bool Eof() const override { return AtEnd; }
    void MoveNext() override;
    void Close() override;
    TValue Value(int AIndex) const override;
    std::unique_ptr<TRecordset> NextRecordset() override;

private:
    void Step(bool AFirst);
    [[noreturn]] void Fail(int ACode);
    void ResolveUntypedColumns(std::vector<int> AUntyped);

    std::shared_ptr<TSqliteBatch> Batch;
    std::unique_ptr<sqlite3_stmt, TSqliteFinalizer> Stmt;
    std::vector<TSqliteRead> Reads;
    bool Opened = false;
    bool AtEnd = true;
    bool StmtHasRow = false;
    // Rows read ahead to find the type of expression columns whose first values are
    // null; they are handed out before the statement's current row.
    std::vector<TValue> Ahead;
    TArena AheadBytes{64 * 1024};
    size_t AheadRows = 0;
    size_t AheadPos = 0;
    QString PendingError; // a failure met while reading ahead, raised after those rows
};

} // namespace db
