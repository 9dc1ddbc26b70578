#include "results/result_list.h"

#include "db/error.h"
#include "results/cell_text.h"
#include "results/utils.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>
#include <sys/mman.h>

namespace
{
constexpr size_t ValuesPerBlock = TResultList::BlockBytes / sizeof(db::TValue);
// Blocks after these use huge pages: a small result keeps to the 4 KB pages it touches.
constexpr size_t SmallBlocks = 2;

std::byte *AllocateBlock(bool AHuge)
{
    constexpr size_t size = TResultList::BlockBytes;
    void *raw = mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + size - 1) & ~(size - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    if (start + 2 * size > aligned + size)
        munmap(reinterpret_cast<void *>(aligned + size), start + 2 * size - (aligned + size));
    // Fewer page faults: a million rows would otherwise fault in 4 KB at a time.
    if (AHuge)
        madvise(reinterpret_cast<void *>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<std::byte *>(aligned);
}

int Utf8Length(std::string_view AText)
{
    int n = 0;
    for (const char c : AText)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

constexpr uint64_t Pow10[] = {1ULL,
                              10ULL,
                              100ULL,
                              1000ULL,
                              10000ULL,
                              100000ULL,
                              1000000ULL,
                              10000000ULL,
                              100000000ULL,
                              1000000000ULL,
                              10000000000ULL,
                              100000000000ULL,
                              1000000000000ULL,
                              10000000000000ULL,
                              100000000000000ULL,
                              1000000000000000ULL,
                              10000000000000000ULL,
                              100000000000000000ULL,
                              1000000000000000000ULL,
                              10000000000000000000ULL};

int DigitCount(uint64_t AValue)
{
    int n = 1;
    while (n < 20 && AValue >= Pow10[n])
        ++n;
    return n;
}

// True when an integer of magnitude AMagnitude has at most ADigits digits.
bool FitsDigits(uint64_t AMagnitude, int ADigits)
{
    return ADigits >= 20 || (ADigits > 0 && AMagnitude < Pow10[ADigits]);
}

// Trailing white space of UTF-8 text: ASCII blanks and control characters, and the
// Unicode spaces that a trimmed text would lose too.
size_t TrimmedSize(std::string_view AText)
{
    size_t n = AText.size();
    while (n > 0) {
        const unsigned char c = static_cast<unsigned char>(AText[n - 1]);
        if (c <= ' ') {
            --n;
            continue;
        }
        if (c < 0x80)
            break;
        size_t start = n - 1;
        while (start > 0 && (static_cast<unsigned char>(AText[start]) & 0xC0) == 0x80)
            --start;
        const QString ch = QString::fromUtf8(AText.data() + start, n - start);
        if (ch.isEmpty() || !ch.at(0).isSpace())
            break;
        n = start;
    }
    return n;
}
// Dates and times of one kind show texts of (nearly) one length: the widest is worked
// out once, instead of formatting a date per row.
int DateTimeLength(const db::TValue &AValue)
{
    static const int lengths[] = {
        static_cast<int>(FullText(db::TValue::Date(11319)).size()), // 2000-12-28
        static_cast<int>(FullText(db::TValue::Time(86399000000)).size()),
        static_cast<int>(FullText(db::TValue::Time(86399999999)).size()),
        static_cast<int>(
            FullText(db::TValue::DateTime(11319 * 86400000000LL + 86399000000)).size()),
        static_cast<int>(
            FullText(db::TValue::DateTime(11319 * 86400000000LL + 86399999999)).size()),
    };
    const int64_t v = AValue.AsInt64();
    constexpr int64_t day = 86400000000LL;
    switch (AValue.Kind()) {
    case db::TValue::vkDate:
        return lengths[0];
    case db::TValue::vkTime:
        return v < 0 || v >= day ? static_cast<int>(FullText(AValue).size())
                                 : lengths[v % 1000000 ? 2 : 1];
    default:
        if (v % day == 0)
            return lengths[0];
        return lengths[v % 1000000 ? 4 : 3];
    }
}

// Length of a value's text without building it where the text is cheap to predict;
// a column width needs nothing more.
int TextLength(const db::TValue &AValue)
{
    switch (AValue.Kind()) {
    case db::TValue::vkEmpty:
    case db::TValue::vkNull:
        return 0;
    case db::TValue::vkBoolean:
        return AValue.AsBoolean() ? 4 : 5;
    case db::TValue::vkInt64: {
        const int64_t v = AValue.AsInt64();
        return v < 0 ? 1 + DigitCount(0 - static_cast<uint64_t>(v)) : DigitCount(v);
    }
    case db::TValue::vkUInt64:
        return DigitCount(AValue.AsUInt64());
    case db::TValue::vkSingle:
    case db::TValue::vkDouble: {
        // The shortest exact form is quick to find and at most two digits longer than
        // the 15 significant digits shown.
        const double v =
            AValue.Kind() == db::TValue::vkSingle ? AValue.AsSingle() : AValue.AsDouble();
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
        return static_cast<int>(result.ptr - buffer);
    }
    case db::TValue::vkDate:
    case db::TValue::vkTime:
    case db::TValue::vkDateTime:
        return DateTimeLength(AValue);
    case db::TValue::vkDecimal:
        return static_cast<int>(AValue.Bytes().size());
    case db::TValue::vkText:
        return Utf8Length(AValue.Bytes().substr(0, TrimmedSize(AValue.Bytes())));
    default:
        return FullText(AValue).size();
    }
}

// Grows AW to the value's text length. Most values cannot be longer than the longest
// seen so far, and for those nothing is counted.
inline void Widen(int &AW, const db::TValue &AValue)
{
    switch (AValue.Kind()) {
    case db::TValue::vkInt64: {
        const int64_t v = AValue.AsInt64();
        if (v < 0 ? FitsDigits(0 - static_cast<uint64_t>(v), AW - 1) : FitsDigits(v, AW))
            return;
        break;
    }
    case db::TValue::vkUInt64:
        if (FitsDigits(AValue.AsUInt64(), AW))
            return;
        break;
    case db::TValue::vkText:
    case db::TValue::vkDecimal:
        // A text has no more characters than bytes.
        if (AValue.Bytes().size() <= static_cast<size_t>(AW))
            return;
        break;
    default:
        break;
    }
    AW = std::max(AW, TextLength(AValue));
}

} // namespace

TResultList::TResultList(std::vector<db::TField> AFields) : FieldList(std::move(AFields))
{
    const size_t columns = std::max<size_t>(1, FieldList.size());
    if (columns > ValuesPerBlock)
        throw db::TError(QStringLiteral("A result of %1 columns has more columns than a grid can "
                                        "hold (%2 at most).")
                             .arg(columns)
                             .arg(ValuesPerBlock));
    const size_t rowsPerBlock = std::bit_floor(std::max<size_t>(1, ValuesPerBlock / columns));
    BlockShift = std::countr_zero(rowsPerBlock);
    BlockMask = rowsPerBlock - 1;
    for (const db::TField &field : FieldList) {
        TypeList.push_back(field.Type);
        ColList.append(field.Name);
        StringColumn.push_back(IsStringType(field.Type));
    }
    W.assign(FieldList.size(), 0);
}

db::TValue *TResultList::NewRow()
{
    const size_t columns = FieldList.size();
    if ((Rows & BlockMask) == 0)
        Blocks.emplace_back(AllocateBlock(Blocks.size() >= SmallBlocks));
    Marks.push_back(0);
    db::TValue *row =
        reinterpret_cast<db::TValue *>(Blocks.back().get()) + (Rows & BlockMask) * columns;
    ++Rows;
    return row;
}

db::TValue TResultList::Keep(const db::TValue &AValue, bool ACharacter)
{
    if (!ACharacter)
        return AValue.CopyTo(Arena);
    // Character values are kept without trailing blanks, and their NULL as "".
    if (AValue.Kind() == db::TValue::vkText || AValue.Kind() == db::TValue::vkDecimal) {
        const std::string_view bytes = AValue.Bytes();
        const size_t size = TrimmedSize(bytes);
        if (size == bytes.size() && AValue.Kind() == db::TValue::vkText)
            return AValue.CopyTo(Arena);
        return db::TValue::Text(bytes.data(), size).CopyTo(Arena);
    }
    if (AValue.IsNull() || AValue.IsEmpty())
        return db::TValue::Text("", 0);
    const QByteArray text = FullText(AValue).trimmed().toUtf8();
    return db::TValue::Text(text.constData(), text.size()).CopyTo(Arena);
}

void TResultList::AppendFrom(const db::TRecordset &ARecordset)
{
    db::TValue *row = NewRow();
    const int columns = ColumnCount();
    for (int j = 0; j < columns; ++j) {
        // Whole 16-byte moves: copying the value field by field stalls the store buffer.
        const db::TValue source = ARecordset.Value(j);
        if (!StringColumn[j] && !source.HasBytes()) {
            std::memcpy(static_cast<void *>(row + j), &source, sizeof source);
            Widen(W[j], source);
            continue;
        }
        const db::TValue kept = Keep(source, StringColumn[j]);
        std::memcpy(static_cast<void *>(row + j), &kept, sizeof kept);
        Widen(W[j], row[j]);
    }
}

void TResultList::AppendRow(const std::vector<db::TValue> &AValues)
{
    db::TValue *row = NewRow();
    for (int j = 0; j < ColumnCount(); ++j) {
        std::construct_at(row + j, j < static_cast<int>(AValues.size()) ? AValues[j].CopyTo(Arena)
                                                                        : db::TValue::Null());
        Widen(W[j], row[j]);
    }
}

void TResultList::SetAllSelected(bool AValue)
{
    std::fill(Marks.begin(), Marks.end(), AValue ? 1 : 0);
}

void TResultList::TBlockRelease::operator()(std::byte *ABlock) const
{
    munmap(ABlock, BlockBytes);
}

size_t TResultList::BytesUsed() const
{
    return Blocks.size() * (BlockMask + 1) * FieldList.size() * sizeof(db::TValue) +
           Marks.capacity() + Arena.BytesReserved();
}
