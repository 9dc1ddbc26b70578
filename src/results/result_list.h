#pragma once

#include "db/recordset.h"
#include "db/value.h"

#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The fetched rows of one result set, kept compactly: 16-byte values in fixed-size
// blocks (no reallocation peak while a million rows arrive), text and other bytes packed
// into blocks of the same size, one mark byte per row. Owned by the grid that shows it.
class TResultList
{
public:
    static constexpr size_t BlockBytes = 2 << 20;

    explicit TResultList(std::vector<db::TField> AFields);
    TResultList(const TResultList &) = delete;
    TResultList &operator=(const TResultList &) = delete;

    const std::vector<db::TField> &Fields() const { return FieldList; }
    int ColumnCount() const { return static_cast<int>(FieldList.size()); }
    size_t RowCount() const { return Rows; }

    // Copies the current row of ARecordset: character values lose their trailing white
    // space and a NULL among them becomes the empty text; W grows to the longest text.
    void AppendFrom(const db::TRecordset &ARecordset);
    // Appends a row of values whose bytes are copied (fixtures, tests).
    void AppendRow(const std::vector<db::TValue> &AValues);

    const db::TValue &Value(size_t ARow, int AColumn) const
    {
        return reinterpret_cast<const db::TValue *>(
            Blocks[ARow >> BlockShift].get())[((ARow & BlockMask) * FieldList.size()) + AColumn];
    }

    bool Selected(size_t ARow) const { return Marks[ARow] != 0; }
    void SetSelected(size_t ARow, bool AValue) { Marks[ARow] = AValue ? 1 : 0; }
    void SetAllSelected(bool AValue);

    // Bytes held: values, marks and the blocks and allocations holding their bytes.
    size_t BytesUsed() const;

    // ADO type code and name of each column, and the longest text length seen in each.
    std::vector<int> TypeList;
    QStringList ColList;
    std::vector<int> W;

private:
    db::TValue *NewRow();
    db::TValue Keep(const db::TValue &AValue, bool ACharacter);
    const char *StoreBytes(const char *AData, size_t ASize);

    std::vector<db::TField> FieldList;
    std::vector<uint8_t> StringColumn;
    // Blocks of BlockBytes straight from the system; freed blocks serve the next results.
    struct TBlockRelease {
        void operator()(std::byte *ABlock) const;
    };
    using TBlock = std::unique_ptr<std::byte[], TBlockRelease>;
    std::vector<TBlock> Blocks;
    std::vector<uint8_t> Marks;
    // Bytes of text, decimal and binary values: small ones packed into blocks, large
    // ones (a long document in a cell) in allocations of their own.
    std::vector<TBlock> ByteBlocks;
    std::vector<std::unique_ptr<char[]>> LargeValues;
    char *ByteCursor = nullptr;
    size_t BytesLeft = 0;
    size_t LargeBytes = 0;
    size_t Rows = 0;
    unsigned BlockShift = 0;
    size_t BlockMask = 0;
};
