#pragma once

#include "db/recordset.h"
#include "db/value.h"

#include <QStringList>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The fetched rows of one result set, kept compactly: 16-byte values in fixed-size
// blocks (no reallocation peak while a million rows arrive), text and other bytes in an
// arena on blocks of the same size, one mark byte per row.
//
// One thread appends (the run) while others read the rows appended so far: RowCount()
// hands each row to readers with its values in place, and neither the blocks nor their
// directory move under a reader. A run shares the list with the grid that shows it, so
// that the grid can show the first rows while the rest arrive.
class TResultList
{
public:
    // Rows a list holds at most: a grid counts its rows in int and orders them by 32-bit
    // indexes. Appending beyond raises TError instead of wrapping round.
    static constexpr size_t MaxRows = INT_MAX;
    using TRow = uint32_t;
    static_assert(MaxRows <= UINT32_MAX, "a row index must hold every row");

    // ARowLimit lowers MaxRows (tests).
    explicit TResultList(std::vector<db::TField> AFields, size_t ARowLimit = MaxRows);
    ~TResultList();
    TResultList(const TResultList &) = delete;
    TResultList &operator=(const TResultList &) = delete;

    const std::vector<db::TField> &Fields() const { return FieldList; }
    int ColumnCount() const { return static_cast<int>(FieldList.size()); }
    // The rows appended so far; each one counted here can be read from any thread.
    size_t RowCount() const { return Published.load(std::memory_order_acquire); }
    // A run marks the list it fills before others see it, and unmarks it after its last
    // row; until then more rows may follow those counted.
    void BeginFill() { Filling.store(true, std::memory_order_relaxed); }
    void EndFill() { Filling.store(false, std::memory_order_release); }
    bool Complete() const { return !Filling.load(std::memory_order_acquire); }

    // Copies the current row of ARecordset: character values lose their trailing white
    // space and a NULL among them becomes the empty text; W grows to the longest text.
    // Raises TError when the list already holds its limit of rows.
    void AppendFrom(const db::TRecordset &ARecordset);
    // Appends a row of values whose bytes are copied (fixtures, tests).
    void AppendRow(const std::vector<db::TValue> &AValues);

    const db::TValue &Value(size_t ARow, int AColumn) const
    {
        const TBlockRef &block = Directory.load(std::memory_order_acquire)[ARow >> BlockShift];
        return block.Values[(ARow & BlockMask) * Columns + AColumn];
    }

    bool Selected(size_t ARow) const { return Mark(ARow) != 0; }
    void SetSelected(size_t ARow, bool AValue) { Mark(ARow) = AValue ? 1 : 0; }
    // Marks or unmarks every row appended so far.
    void SetAllSelected(bool AValue);
    // The marks of the first ARows rows, one byte each: what a job off the window thread
    // reads while the user goes on marking.
    std::vector<uint8_t> Marks(size_t ARows) const;

    // Bytes held: values, marks and the blocks and allocations holding their bytes.
    size_t BytesUsed() const;

    // ADO type code and name of each column.
    std::vector<int> TypeList;
    QStringList ColList;
    // The longest text length seen in each column (for a column's width, so it stops
    // at INT_MAX). The appender writes it: read it while the appender waits for a
    // hand-off, or once the list is complete.
    std::vector<int> W;

private:
    struct TBlockRef {
        db::TValue *Values;
        uint8_t *Marks;
    };

    uint8_t &Mark(size_t ARow) const
    {
        return Directory.load(std::memory_order_acquire)[ARow >> BlockShift]
            .Marks[ARow & BlockMask];
    }
    db::TValue *NewRow();
    void AddBlock();
    db::TValue Keep(const db::TValue &AValue, bool ACharacter);

    std::vector<db::TField> FieldList;
    std::vector<uint8_t> StringColumn;
    size_t Columns = 0;
    size_t RowLimit = MaxRows;
    unsigned BlockShift = 0;
    size_t BlockMask = 0;

    // The block directory readers index; it is replaced by a larger copy as blocks are
    // added, and every directory ever used lives as long as the list, so that a reader
    // holding an old one still reads valid entries.
    std::atomic<TBlockRef *> Directory{nullptr};
    std::vector<std::unique_ptr<TBlockRef[]>> Directories;
    size_t DirectoryCapacity = 0;
    size_t BlockCount = 0;
    // Appender's own: rows appended, and where the next row goes.
    size_t Rows = 0;
    db::TValue *NextRow = nullptr;
    std::atomic<size_t> Published{0};
    std::atomic<bool> Filling{false};
    db::TArena Bytes;
};
