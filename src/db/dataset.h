#pragma once

#include "connection.h"
#include "editable.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace db
{

enum class TDatasetState { Inactive, Browse, Edit, Insert };

// Why a result opened read-only.
enum class TReadOnlyReason {
    None,
    NoTable,        // no column comes straight from a table: expressions only
    SeveralTables,  // the columns come from more than one table
    NoKey,          // the table has neither a primary key nor a unique index of
                    // not-null columns (a view has none)
    KeyNotInResult, // the columns that identify a row are not all in the result
};

struct TDatasetContent;
struct TDatasetRow;

// What a server call of a dataset brought back, for TDataset::Finish.
struct TDatasetReply {
    enum TKind { rkOpen, rkRefresh, rkPost, rkDelete };
    TKind Kind = rkOpen;
    QString Error;                            // empty: the call succeeded
    std::shared_ptr<TDatasetContent> Content; // Open, Refresh: the rows read
    std::shared_ptr<TDatasetRow> Row;         // Post: the row read back, if it was
};

// One step of server work of a dataset; runs on any thread.
using TDatasetCall = std::function<TDatasetReply(const TCancelToken &)>;

// An updatable dataset over one statement: its rows held in memory, a current record,
// and editing, inserting and deleting written back to the statement's base table with
// parameters, keyed by the row's identifying columns. A result that cannot be written
// back (several tables, no key, expressions only) opens read-only and says why.
//
// The dataset belongs to one thread. Its server work comes in three steps so that a
// window runs the slow one elsewhere: a ...Call method copies what the work needs, the
// returned call runs on any thread touching only the session and that copy, and Finish
// applies the reply. A failure is raised by Finish as TError and leaves the dataset as
// it was (an edit that could not be posted stays in the buffer).
class TDataset
{
public:
    // ASession: the editor window's session; the statement and its writes run there.
    explicit TDataset(std::shared_ptr<TSession> ASession);
    ~TDataset();
    TDataset(const TDataset &) = delete;
    TDataset &operator=(const TDataset &) = delete;

    TDatasetCall OpenCall(const QString &AStatement) const;
    // Re-runs the statement; the current record stays where its key is still found.
    TDatasetCall RefreshCall() const;
    // Writes the record being edited or inserted. Each post is atomic: its own
    // transaction, or a savepoint inside one the user opened on the session.
    TDatasetCall PostCall() const;
    TDatasetCall DeleteCall() const;
    void Finish(TDatasetReply AReply);
    // The three steps at once, on the calling thread.
    void Run(const TDatasetCall &ACall, const TCancelToken &AToken = TCancelToken());

    void Close();
    bool Active() const { return DatasetState != TDatasetState::Inactive; }
    TDatasetState State() const { return DatasetState; }
    const QString &Statement() const { return SqlText; }

    // The shown columns (hidden key columns a backend added are left out).
    int FieldCount() const { return static_cast<int>(Visible.size()); }
    const TField &Field(int AColumn) const;
    // Records, the one being inserted included; the current one from 0, -1 when none.
    int RecordCount() const;
    int Current() const { return CurrentRow; }
    // 1-based, 0 when there is no record.
    int RecNo() const { return CurrentRow + 1; }
    // Makes ARow current; only while browsing.
    void MoveTo(int ARow);

    // A value as shown: the current record's come from the edit buffer while editing.
    TValue Value(int ARow, int AColumn) const;

    bool CanModify() const { return Reason == TReadOnlyReason::None; }
    TReadOnlyReason ReadOnlyReason() const { return Reason; }
    // The tables or columns the reason is about, as the user knows them.
    const QStringList &ReadOnlyDetail() const { return ReasonDetail; }
    bool ColumnReadOnly(int AColumn) const;

    // Edit: starts editing the current record. Insert: a new record before the current
    // one. Duplicate: a new record with the current one's values, except those the
    // server fills in and read-only ones.
    void Edit();
    void Insert();
    void Duplicate();
    // Assigns a value of the current record, starting an edit when browsing; a
    // read-only column raises TError.
    void SetValue(int AColumn, const TValue &AValue);
    // True once a value of the record being edited or inserted was assigned.
    bool Modified() const;
    // Drops the edit, or the record being inserted.
    void Cancel();

private:
    void Load(TDatasetContent &&AContent, bool AKeepRecord);
    void Analyse();
    int Stride() const;
    TValue Stored(int ARow, int AStorageColumn) const;
    void RequireRecord() const;

    std::shared_ptr<TSession> Session;
    QString SqlText;
    std::unique_ptr<TDatasetContent> Data;
    std::vector<int> Visible; // storage column of each shown column
    TReadOnlyReason Reason = TReadOnlyReason::NoTable;
    QStringList ReasonDetail;
    int Target = -1;                // the table writes go to
    std::vector<int> KeyColumns;    // storage columns identifying a row
    std::vector<int> TargetColumns; // storage columns from that table, in result order
    std::vector<uint8_t> Writable;  // per storage column

    TDatasetState DatasetState = TDatasetState::Inactive;
    int CurrentRow = -1;
    std::vector<TValue> Buffer;    // the record being edited or inserted, all columns
    std::vector<uint8_t> Assigned; // per storage column
};

} // namespace db
