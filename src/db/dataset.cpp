/*
 * Holds a query's result in memory and edits it one row at a time, then writes each change back by
 * SQL that it builds for the result's single source table. The *Call methods build closures that
 * capture the session and any write plan, not the dataset. Each closure returns a TDatasetReply
 * with its failure caught, and Finish applies that reply (Run calls and finishes in one step).
 * Rows lie flat in Values, Stride values per row, and the current row's pending edit sits in
 * Buffer and Assigned. After each load, Analyse decides whether the result can be written and
 * which columns may be.
 */
#include "dataset.h"

#include "dataset_write.h"
#include "error.h"

#include <algorithm>

namespace db
{

// The whole of one read: the rows plus what is needed to write them back. Values holds
// Fields.size() values per row.
struct TDatasetContent {
    QString Statement;
    std::vector<TField> Fields;
    std::vector<TColumnSource> Sources;
    std::vector<TSourceTable> Tables;
    TSqlDialect Dialect;
    std::vector<TValue> Values; // row after row
    TArena Bytes;
};

namespace
{

// Runs AWork and turns a failure into the reply's error, so that nothing is thrown
// across threads.
template <class TWork> TDatasetReply Attempt(TDatasetReply::TKind AKind, TWork AWork)
{
    // Only std::exception failures are caught; the reply keeps its kind so that Finish knows what
    // the work was for.
    TDatasetReply reply;
    reply.Kind = AKind;
    try {
        AWork(reply);
    } catch (const std::exception &error) {
        reply.Error = platform::ErrorText(error);
        // The error text is never left empty, because Finish treats an empty Error as success.
        if (reply.Error.isEmpty())
            reply.Error = QStringLiteral("The database call failed without a message.");
    }
    return reply;
}

std::shared_ptr<TDatasetContent> ReadContent(TSession &ASession, const QString &AStatement,
                                             const TCancelToken &AToken)
{
    auto content = std::make_shared<TDatasetContent>();
    TEditableResult result = ASession.ExecuteEditable(AStatement, AToken);
    content->Statement = AStatement;
    content->Fields = result.Rows->Fields();
    content->Sources = std::move(result.Columns);
    content->Tables = std::move(result.Tables);
    content->Dialect = result.Dialect;
    const int count = result.Rows->FieldCount();
    // Every row is read, and the token is checked before each one, so a cancel stops the fetch
    // between rows.
    for (TRecordset &rows = *result.Rows; !rows.Eof(); rows.MoveNext()) {
        if (AToken.Cancelled())
            throw TError(QStringLiteral("The statement was cancelled."));
        for (int i = 0; i < count; ++i)
            content->Values.push_back(rows.Value(i).CopyTo(content->Bytes));
    }
    result.Rows->Close();
    return content;
}

bool SameValue(const TValue &A, const TValue &B)
{
    if (A.Kind() != B.Kind())
        return false;
    // Values of different kinds never match. Byte values compare by their bytes, all others by
    // their 64-bit integer form.
    return A.HasBytes() ? A.Bytes() == B.Bytes() : A.AsInt64() == B.AsInt64();
}

// The base column's storage column among AColumns: the same spelling first, then
// without case (a driver may spell a key column as it was declared).
int FindColumn(const std::vector<TColumnSource> &ASources, int ATable, const QString &AName)
{
    // The first pass is case-sensitive and the second is not. Only columns of table ATable count,
    // and -1 means none matched.
    for (const Qt::CaseSensitivity sensitivity : {Qt::CaseSensitive, Qt::CaseInsensitive})
        for (size_t i = 0; i < ASources.size(); ++i)
            if (ASources[i].Table == ATable && ASources[i].Column.compare(AName, sensitivity) == 0)
                return static_cast<int>(i);
    return -1;
}

QString NotWritableMessage(const QString &AColumn)
{
    return QStringLiteral("Столбец «%1» здесь изменить нельзя.").arg(AColumn);
}

} // namespace

TDataset::TDataset(std::shared_ptr<TSession> ASession) : Session(std::move(ASession)) {}

TDataset::~TDataset() = default;

TDatasetCall TDataset::OpenCall(const QString &AStatement) const
{
    // The closure touches only its copies, so the dataset itself changes only when Finish applies
    // the reply.
    return [session = Session, AStatement](const TCancelToken &AToken) {
        return Attempt(TDatasetReply::rkOpen, [&](TDatasetReply &AReply) {
            AReply.Content = ReadContent(*session, AStatement, AToken);
        });
    };
}

TDatasetCall TDataset::RefreshCall() const
{
    if (!Active())
        throw TError(QStringLiteral("The dataset is not open."));
    // Reruns SqlText, the statement of the last load, whose reply Finish loads with the current
    // record kept.
    return [session = Session, statement = SqlText](const TCancelToken &AToken) {
        return Attempt(TDatasetReply::rkRefresh, [&](TDatasetReply &AReply) {
            AReply.Content = ReadContent(*session, statement, AToken);
        });
    };
}

TDatasetCall TDataset::PostCall() const
{
    if (DatasetState != TDatasetState::Edit && DatasetState != TDatasetState::Insert)
        throw TError(QStringLiteral("There is no change to post."));
    const bool inserting = DatasetState == TDatasetState::Insert;
    // An edit that assigned nothing sends no SQL. Finish still writes the unchanged buffer back
    // and returns to Browse.
    if (!inserting && !Modified())
        return [](const TCancelToken &) {
            return Attempt(TDatasetReply::rkPost, [](TDatasetReply &) {});
        };

    const TSqlDialect &dialect = Data->Dialect;
    const QString &table = Data->Tables[Target].Name;
    const auto name = [&](int AColumn) { return dialect.Quote(Data->Sources[AColumn].Column); };
    auto plan = std::make_shared<TWritePlan>();
    plan->Kind = inserting ? TWritePlan::wkInsert : TWritePlan::wkUpdate;
    int number = 0;
    // Adds the value and its type to the plan and returns the next numbered marker. An update's
    // SET and WHERE share this numbering: two assigned columns and a one-column key give markers
    // 1, 2, then 3.
    const auto parameter = [&](const TValue &AValue, int AColumn) {
        plan->Values.Add(AValue);
        plan->Types.push_back(Data->Fields[AColumn].Type);
        return dialect.Parameter(++number);
    };
    // The key's columns compared with the row's original values, by parameters.
    const auto where = [&](const auto &AValueOf, const auto &AParameter) {
        // The value getter and marker maker are passed in, so one loop builds both the update's
        // match on the original key and the read-back by the new key.
        QStringList terms;
        for (const int column : KeyColumns)
            terms << name(column) + QStringLiteral(" = ") + AParameter(AValueOf(column), column);
        return terms.join(QStringLiteral(" AND "));
    };
    // Every column of the target table, including hidden ones: the insert returns these, or the
    // read-back selects them.
    QStringList stored;
    for (const int column : TargetColumns)
        stored << name(column);

    QStringList assigned, markers;
    // Only assigned columns appear in the INSERT column list or the SET list.
    for (size_t column = 0; column < Assigned.size(); ++column)
        if (Assigned[column]) {
            assigned << name(int(column));
            markers << parameter(Buffer[column], int(column));
        }
    if (inserting) {
        plan->Sql = QStringLiteral("INSERT INTO ") + table;
        // An insert with no assigned column uses the dialect's own text for that case.
        if (assigned.isEmpty())
            plan->Sql += QLatin1Char(' ') + dialect.EmptyInsert;
        else
            plan->Sql +=
                QStringLiteral(" (%1) VALUES (%2)")
                    .arg(assigned.join(QStringLiteral(", ")), markers.join(QStringLiteral(", ")));
        // The inserted row comes back from the INSERT itself, so no read-back query is built and
        // the plan is returned here.
        if (dialect.InsertReturning) {
            plan->Sql += QStringLiteral(" RETURNING ") + stored.join(QStringLiteral(", "));
            plan->Returning = true;
            return [session = Session, plan](const TCancelToken &AToken) {
                return Attempt(TDatasetReply::rkPost, [&](TDatasetReply &AReply) {
                    AReply.Row = RunWrite(*session, *plan, AToken);
                });
            };
        }
    } else {
        QStringList sets;
        for (qsizetype i = 0; i < assigned.size(); ++i)
            sets << assigned[i] + QStringLiteral(" = ") + markers[i];
        // The WHERE clause uses the stored, original key values, so the row is found even when the
        // edit changed its key.
        plan->Sql =
            QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                .arg(table, sets.join(QStringLiteral(", ")),
                     where([&](int AColumn) { return Stored(CurrentRow, AColumn); }, parameter));
    }

    // Read back by the key as written: the new key of an update, the given key of an
    // insert, or the identity the server gave it.
    int keyNumber = 0;
    bool readable = true;
    // For an insert, a key column left unassigned has no known value. Reading it back works only
    // if the server supplies it, the dialect has a last-id query, and no other key column is in
    // the same state. LastIdParameter records its 0-based position; for a key (id) left unassigned
    // it is 0 and the marker is 1.
    const auto keyParameter = [&](const TValue &AValue, int AColumn) {
        if (inserting && !Assigned[AColumn]) {
            if (!Data->Sources[AColumn].ServerValue || dialect.LastInsertId.isEmpty() ||
                plan->LastIdParameter >= 0)
                readable = false;
            plan->LastIdParameter = keyNumber;
        }
        plan->KeyValues.Add(AValue);
        plan->KeyTypes.push_back(Data->Fields[AColumn].Type);
        return dialect.Parameter(++keyNumber);
    };
    // The key values come from Buffer, that is, the values as written; an unassigned column of an
    // insert holds an empty value.
    const QString keyTerms = where([&](int AColumn) { return Buffer[AColumn]; }, keyParameter);
    // When the row cannot be found again, the plan carries no read-back query.
    if (readable) {
        plan->ReadBack = QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                             .arg(stored.join(QStringLiteral(", ")), table, keyTerms);
        plan->LastIdQuery = dialect.LastInsertId;
    }
    return [session = Session, plan](const TCancelToken &AToken) {
        return Attempt(TDatasetReply::rkPost, [&](TDatasetReply &AReply) {
            AReply.Row = RunWrite(*session, *plan, AToken);
        });
    };
}

TDatasetCall TDataset::DeleteCall() const
{
    // A delete needs a current record with no pending change and a writable result. It matches the
    // row by the stored values of its key columns, with markers numbered from 1.
    RequireRecord();
    if (DatasetState != TDatasetState::Browse)
        throw TError(QStringLiteral("Post or cancel the change before deleting."));
    if (!CanModify())
        throw TError(QStringLiteral("Результат открыт только для чтения."));
    const TSqlDialect &dialect = Data->Dialect;
    auto plan = std::make_shared<TWritePlan>();
    plan->Kind = TWritePlan::wkDelete;
    QStringList terms;
    for (const int column : KeyColumns) {
        plan->Values.Add(Stored(CurrentRow, column));
        plan->Types.push_back(Data->Fields[column].Type);
        terms << dialect.Quote(Data->Sources[column].Column) + QStringLiteral(" = ") +
                     dialect.Parameter(int(terms.size()) + 1);
    }
    plan->Sql = QStringLiteral("DELETE FROM %1 WHERE %2")
                    .arg(Data->Tables[Target].Name, terms.join(QStringLiteral(" AND ")));
    return [session = Session, plan](const TCancelToken &AToken) {
        return Attempt(TDatasetReply::rkDelete,
                       [&](TDatasetReply &) { RunWrite(*session, *plan, AToken); });
    };
}

void TDataset::Run(const TDatasetCall &ACall, const TCancelToken &AToken)
{
    Finish(ACall(AToken));
}

void TDataset::Finish(TDatasetReply AReply)
{
    // The caught failure is raised here, in the caller of Finish.
    if (!AReply.Error.isEmpty())
        throw TError(AReply.Error);
    switch (AReply.Kind) {
    case TDatasetReply::rkOpen:
    case TDatasetReply::rkRefresh:
        Load(std::move(*AReply.Content), AReply.Kind == TDatasetReply::rkRefresh);
        return;
    case TDatasetReply::rkPost: {
        // A post reply that arrives after the change was cancelled is ignored.
        if (DatasetState != TDatasetState::Edit && DatasetState != TDatasetState::Insert)
            return;
        // The row as the server stored it where it was read back; the rest as sent.
        if (AReply.Row)
            for (size_t i = 0; i < TargetColumns.size() && i < AReply.Row->Values.size(); ++i)
                Buffer[TargetColumns[i]] = AReply.Row->Values[i];
        const size_t start = size_t(CurrentRow) * Stride();
        for (size_t column = 0; column < Buffer.size(); ++column)
            Data->Values[start + column] = Buffer[column].CopyTo(Data->Bytes);
        Buffer.clear();
        Assigned.clear();
        DatasetState = TDatasetState::Browse;
        return;
    }
    case TDatasetReply::rkDelete: {
        const auto start = Data->Values.begin() + ptrdiff_t(CurrentRow) * Stride();
        Data->Values.erase(start, start + Stride());
        // With one row and CurrentRow 0, RecordCount becomes 0, so CurrentRow becomes min(0, -1) =
        // -1.
        CurrentRow = std::min(CurrentRow, RecordCount() - 1);
        return;
    }
    }
}

void TDataset::Load(TDatasetContent &&AContent, bool AKeepRecord)
{
    // The current record's key, to find it again among the new rows.
    TDatasetRow key;
    const int oldRow = CurrentRow;
    // The key is remembered only for a refresh of a writable result that has a current record.
    const bool findKey = AKeepRecord && CanModify() && CurrentRow >= 0;
    if (findKey)
        for (const int column : KeyColumns)
            key.Add(Stored(CurrentRow, column));
    // Saved before Analyse replaces KeyColumns, so the two can be compared below.
    const std::vector<int> oldKeyColumns = KeyColumns;

    SqlText = AContent.Statement;
    Data = std::make_unique<TDatasetContent>(std::move(AContent));
    Analyse();
    DatasetState = TDatasetState::Browse;
    Buffer.clear();
    Assigned.clear();
    const int count = RecordCount();
    CurrentRow = count > 0 ? 0 : -1;
    // An open, or an empty result, moves to the first row, or to -1 when there are no rows.
    if (!AKeepRecord || count == 0)
        return;
    // Falls back to the same row number, clamped to the new count, when the key is not found.
    CurrentRow = std::clamp(oldRow, 0, count - 1);
    // If the key's storage columns moved, the remembered values would be compared against other
    // columns.
    if (!findKey || KeyColumns != oldKeyColumns)
        return;
    for (int row = 0; row < count; ++row) {
        size_t i = 0;
        // A row matches only when every key column matches.
        while (i < KeyColumns.size() && SameValue(Stored(row, KeyColumns[i]), key.Values[i]))
            ++i;
        if (i == KeyColumns.size()) {
            CurrentRow = row;
            return;
        }
    }
}

void TDataset::Analyse()
{
    const std::vector<TColumnSource> &sources = Data->Sources;
    Visible.clear();
    std::vector<int> tables;
    // Hidden columns are not shown, and their tables do not count toward the tables of the result.
    for (size_t i = 0; i < sources.size(); ++i) {
        if (sources[i].Hidden)
            continue;
        Visible.push_back(static_cast<int>(i));
        if (sources[i].Table >= 0 &&
            std::find(tables.begin(), tables.end(), sources[i].Table) == tables.end())
            tables.push_back(sources[i].Table);
    }
    Writable.assign(sources.size(), 0);
    KeyColumns.clear();
    TargetColumns.clear();
    Target = -1;
    ReasonDetail.clear();
    if (tables.empty()) {
        Reason = TReadOnlyReason::NoTable;
        return;
    }
    if (tables.size() > 1) {
        Reason = TReadOnlyReason::SeveralTables;
        for (const int table : tables)
            ReasonDetail << Data->Tables[table].DisplayName;
        return;
    }
    const int table = tables.front();
    const TSourceTable &source = Data->Tables[table];
    if (source.Key.isEmpty()) {
        Reason = TReadOnlyReason::NoKey;
        ReasonDetail << source.DisplayName;
        return;
    }
    // Every key column must be present in the result, or no row could be matched for a write.
    for (const QString &column : source.Key) {
        const int index = FindColumn(sources, table, column);
        if (index < 0) {
            Reason = TReadOnlyReason::KeyNotInResult;
            KeyColumns.clear();
            ReasonDetail = source.Key;
            return;
        }
        KeyColumns.push_back(index);
    }
    Reason = TReadOnlyReason::None;
    Target = table;
    QStringList written;
    // TargetColumns also takes in the table's hidden columns, but those are never writable.
    for (size_t i = 0; i < sources.size(); ++i) {
        if (sources[i].Table != table)
            continue;
        TargetColumns.push_back(static_cast<int>(i));
        // A base column shown twice is written through its first column only.
        const bool first = !written.contains(sources[i].Column);
        written << sources[i].Column;
        Writable[i] = first && !sources[i].Hidden && !sources[i].ReadOnly;
    }
}

void TDataset::Close()
{
    Data.reset();
    Visible.clear();
    Buffer.clear();
    Assigned.clear();
    KeyColumns.clear();
    TargetColumns.clear();
    Target = -1;
    Reason = TReadOnlyReason::NoTable;
    ReasonDetail.clear();
    DatasetState = TDatasetState::Inactive;
    CurrentRow = -1;
}

int TDataset::Stride() const
{
    return static_cast<int>(Data->Fields.size());
}

const TField &TDataset::Field(int AColumn) const
{
    return Data->Fields[Visible[AColumn]];
}

int TDataset::RecordCount() const
{
    // Zero when nothing is loaded or the result has no fields, which also avoids dividing by zero.
    return Data && Stride() > 0 ? static_cast<int>(Data->Values.size() / Stride()) : 0;
}

TValue TDataset::Stored(int ARow, int AStorageColumn) const
{
    return Data->Values[size_t(ARow) * Stride() + AStorageColumn];
}

TValue TDataset::Value(int ARow, int AColumn) const
{
    const int column = Visible[AColumn];
    // The row being edited or inserted shows its pending values.
    if (ARow == CurrentRow && !Buffer.empty())
        return Buffer[column];
    return Stored(ARow, column);
}

void TDataset::RequireRecord() const
{
    if (CurrentRow < 0)
        throw TError(QStringLiteral("There is no current record."));
}

void TDataset::MoveTo(int ARow)
{
    if (DatasetState != TDatasetState::Browse)
        throw TError(QStringLiteral("Post or cancel the change before moving to another row."));
    if (ARow < 0 || ARow >= RecordCount())
        throw TError(QStringLiteral("There is no record number %1.").arg(ARow + 1));
    CurrentRow = ARow;
}

bool TDataset::ColumnReadOnly(int AColumn) const
{
    return !Writable[Visible[AColumn]];
}

void TDataset::Edit()
{
    if (DatasetState == TDatasetState::Edit || DatasetState == TDatasetState::Insert)
        return;
    RequireRecord();
    if (!CanModify())
        throw TError(QStringLiteral("Результат открыт только для чтения."));
    // The current row is copied into Buffer, with nothing marked assigned, so Modified stays false
    // until SetValue.
    Buffer.assign(Data->Values.begin() + ptrdiff_t(CurrentRow) * Stride(),
                  Data->Values.begin() + ptrdiff_t(CurrentRow + 1) * Stride());
    Assigned.assign(Buffer.size(), 0);
    DatasetState = TDatasetState::Edit;
}

void TDataset::Insert()
{
    if (DatasetState != TDatasetState::Browse)
        throw TError(QStringLiteral("Post or cancel the change before inserting."));
    if (!CanModify())
        throw TError(QStringLiteral("Результат открыт только для чтения."));
    // On an empty dataset, CurrentRow -1 becomes 0. The blank row goes in before the current row,
    // which moves down by one.
    CurrentRow = std::max(CurrentRow, 0);
    Data->Values.insert(Data->Values.begin() + ptrdiff_t(CurrentRow) * Stride(), Stride(),
                        TValue());
    Buffer.assign(Stride(), TValue());
    Assigned.assign(Buffer.size(), 0);
    DatasetState = TDatasetState::Insert;
}

void TDataset::Duplicate()
{
    RequireRecord();
    // Copied before the new row shifts the rows; the bytes stay where they are.
    const std::vector<TValue> values(Data->Values.begin() + ptrdiff_t(CurrentRow) * Stride(),
                                     Data->Values.begin() + ptrdiff_t(CurrentRow + 1) * Stride());
    Insert();
    // Only writable columns that the server does not fill are copied and marked assigned; the rest
    // stay blank.
    for (size_t column = 0; column < values.size(); ++column)
        if (Writable[column] && !Data->Sources[column].ServerValue) {
            Buffer[column] = values[column];
            Assigned[column] = 1;
        }
}

void TDataset::SetValue(int AColumn, const TValue &AValue)
{
    const int column = Visible[AColumn];
    // Checked before Edit, so a refused column does not start an edit.
    if (!Writable[column])
        throw TError(NotWritableMessage(Data->Fields[column].Name));
    Edit();
    Buffer[column] = AValue.CopyTo(Data->Bytes);
    Assigned[column] = 1;
}

bool TDataset::Modified() const
{
    return std::find(Assigned.begin(), Assigned.end(), 1) != Assigned.end();
}

void TDataset::Cancel()
{
    // Cancelling an insert removes its blank row. An edit never changed the stored row, so
    // dropping Buffer is enough.
    if (DatasetState == TDatasetState::Insert) {
        const auto start = Data->Values.begin() + ptrdiff_t(CurrentRow) * Stride();
        Data->Values.erase(start, start + Stride());
        CurrentRow = std::min(CurrentRow, RecordCount() - 1);
    }
    if (DatasetState == TDatasetState::Edit || DatasetState == TDatasetState::Insert)
        DatasetState = TDatasetState::Browse;
    Buffer.clear();
    Assigned.clear();
}

} // namespace db
