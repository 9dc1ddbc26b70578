#include "results/result_list.h"

#include "db/error.h"
#include "results/block_pool.h"
#include "results/cell_text.h"
#include "results/utils.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

namespace
{
constexpr size_t ValuesPerBlock = TBlockPool::BlockBytes / sizeof(db::TValue);

size_t Utf8Length(std::string_view AText)
{
    size_t n = 0;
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
        while (start > 0 && n - start < 4 &&
               (static_cast<unsigned char>(AText[start]) & 0xC0) == 0x80)
            --start;
        // Decode the last character; a broken sequence is not white space.
        const unsigned char lead = static_cast<unsigned char>(AText[start]);
        const size_t length = n - start;
        if (length != (lead >= 0xF0 ? 4u : lead >= 0xE0 ? 3u : lead >= 0xC0 ? 2u : 0u))
            break;
        char32_t code = lead & (0x7F >> length);
        for (size_t i = start + 1; i < n; ++i)
            code = (code << 6) | (static_cast<unsigned char>(AText[i]) & 0x3F);
        if (!QChar::isSpace(code))
            break;
        n = start;
    }
    return n;
}

// Length of the text a double is shown with (15 significant digits, trailing zeros
// dropped; exponent notation below 1e-4 and from 1e15 on, as "%.15g" does), from its
// rounded digits instead of formatting it. Formatting costs about as much as reading
// the value from the database; a column of small fractions would pay it on every row.
// Magnitudes from 1e-8 to 1e37 are counted here (the scale to 15 digits is then an
// exact power of ten); the rest, and values next to a rounding carry, are formatted.
int DoubleTextLength(double AValue)
{
    static constexpr double exact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr int lowest = -8, highest = 36; // decimal exponents counted here
    // The magnitude times 10^(14 - AExponent), rounded once: a product or quotient by an
    // exact power.
    const auto scale = [](double AMagnitude, int AExponent) {
        const int shift = 14 - AExponent;
        return shift >= 0 ? AMagnitude * exact[shift] : AMagnitude / exact[-shift];
    };
    const double magnitude = std::fabs(AValue);
    if (magnitude >= 1e-8 && magnitude < 1e37) {
        // The decimal exponent: the binary one times log10(2) is off by one at most.
        const int binary =
            static_cast<int>((std::bit_cast<uint64_t>(magnitude) >> 52) & 0x7FF) - 1023;
        int exponent = std::clamp((binary * 1233) >> 12, lowest, highest);
        double scaled = scale(magnitude, exponent);
        if (scaled >= 1e15 && exponent < highest)
            scaled = scale(magnitude, ++exponent);
        else if (scaled < 1e14 && exponent > lowest)
            scaled = scale(magnitude, --exponent);
        // The 15 significant digits as an integer. Below 2^50 the scaled value is within
        // 1/16 of the exact one, so further than that from a half both round alike.
        const double fraction = scaled - static_cast<double>(static_cast<uint64_t>(scaled));
        if (std::fabs(fraction - 0.5) > 0.0625 && scaled >= 1e14 && scaled < 1e15 - 1) {
            // Trailing zeros of the digits, 14 at most, in halving steps (constant
            // divisors: the compiler turns them into multiplications).
            uint64_t digits = static_cast<uint64_t>(scaled + 0.5);
            int significant = 15;
            if (digits % 100000000 == 0) {
                digits /= 100000000;
                significant -= 8;
            }
            if (digits % 10000 == 0) {
                digits /= 10000;
                significant -= 4;
            }
            if (digits % 100 == 0) {
                digits /= 100;
                significant -= 2;
            }
            if (digits % 10 == 0)
                significant -= 1;
            const int sign = AValue < 0 ? 1 : 0;
            if (exponent < -4 || exponent >= 15) // "d.ddde-05", "de+21"
                return sign + (significant > 1 ? significant + 1 : 1) + 4;
            if (exponent < 0) // "0.", the zeros after the point, the digits
                return sign + 1 - exponent + significant;
            const int decimals = std::max(0, significant - exponent - 1);
            return sign + exponent + 1 + (decimals > 0 ? decimals + 1 : 0);
        }
    }
    if (AValue == 0)
        return 1;
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, AValue, std::chars_format::general, 15);
    return static_cast<int>(result.ptr - buffer);
}

// "-1.23456789012345E-100"
constexpr int MaxDoubleTextLength = 22;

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
// a column width needs nothing more. Binary data is never formatted for it: a 1 MB
// value would make a 4 MB string per row.
size_t TextLength(const db::TValue &AValue)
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
        return DoubleTextLength(AValue.AsSingle());
    case db::TValue::vkDouble:
        return DoubleTextLength(AValue.AsDouble());
    case db::TValue::vkDate:
    case db::TValue::vkTime:
    case db::TValue::vkDateTime:
        return DateTimeLength(AValue);
    case db::TValue::vkDecimal:
        return AValue.Bytes().size();
    case db::TValue::vkText:
        return Utf8Length(AValue.Bytes().substr(0, TrimmedSize(AValue.Bytes())));
    case db::TValue::vkBinary: // "0x" and two digits a byte
        return 2 + 2 * AValue.Bytes().size();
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
    case db::TValue::vkBinary:
        if (AValue.Bytes().size() < static_cast<size_t>(AW) / 2)
            return;
        break;
    case db::TValue::vkSingle:
    case db::TValue::vkDouble:
        if (AW >= MaxDoubleTextLength)
            return;
        break;
    default:
        break;
    }
    AW = static_cast<int>(std::clamp<size_t>(TextLength(AValue), AW, INT_MAX));
}

// Stores a value as two 8-byte halves. A value comes back from a call in two registers
// and lands on the stack in two stores; copied as one 16-byte load, it would wait for
// those stores to drain on every value. The empty asm keeps the halves apart.
inline void Put(db::TValue *ATarget, const db::TValue &AValue)
{
    uint64_t low, high;
    std::memcpy(&low, &AValue, 8);
    std::memcpy(&high, reinterpret_cast<const char *>(&AValue) + 8, 8);
    asm("" : "+r"(low), "+r"(high));
    std::memcpy(static_cast<void *>(ATarget), &low, 8);
    std::memcpy(reinterpret_cast<char *>(ATarget) + 8, &high, 8);
}

} // namespace

TResultList::TResultList(std::vector<db::TField> AFields, size_t ARowLimit)
    : FieldList(std::move(AFields)), Columns(FieldList.size()),
      RowLimit(std::min(ARowLimit, MaxRows)), Bytes(TBlockPool::BlockBytes, &TBlockPool::Instance())
{
    const size_t columns = std::max<size_t>(1, Columns);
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
        StringColumn.push_back(db::IsStringType(field.Type));
    }
    W.assign(FieldList.size(), 0);
}

TResultList::~TResultList()
{
    TBlockRef *blocks = Directory.load(std::memory_order_relaxed);
    for (size_t i = 0; i < BlockCount; ++i) {
        TBlockPool::Instance().Give(reinterpret_cast<std::byte *>(blocks[i].Values));
        delete[] blocks[i].Marks;
    }
}

void TResultList::AddBlock()
{
    if (BlockCount == DirectoryCapacity) {
        // Readers may hold the old directory: it stays, and they see the new one from
        // their next row on.
        const size_t capacity = std::max<size_t>(16, 2 * DirectoryCapacity);
        auto directory = std::make_unique<TBlockRef[]>(capacity);
        if (BlockCount > 0)
            std::copy_n(Directories.back().get(), BlockCount, directory.get());
        Directories.reserve(Directories.size() + 1);
        Directory.store(directory.get(), std::memory_order_release);
        Directories.push_back(std::move(directory));
        DirectoryCapacity = capacity;
    }
    auto marks = std::make_unique<uint8_t[]>(BlockMask + 1);
    std::byte *values = TBlockPool::Instance().Take();
    Directories.back()[BlockCount] = {reinterpret_cast<db::TValue *>(values), marks.release()};
    ++BlockCount;
}

db::TValue *TResultList::NewRow()
{
    if (Rows >= RowLimit)
        throw db::TError(QStringLiteral("Строк больше, чем вмещает таблица: показаны первые %1.")
                             .arg(RowLimit));
    if ((Rows & BlockMask) == 0) {
        AddBlock();
        NextRow = Directories.back()[BlockCount - 1].Values;
    }
    db::TValue *row = NextRow;
    NextRow += Columns;
    return row;
}

db::TValue TResultList::Keep(const db::TValue &AValue, bool ACharacter)
{
    const std::string_view bytes = AValue.Bytes();
    if (!ACharacter) {
        if (!AValue.HasBytes())
            return AValue;
        const char *kept = Bytes.Store(bytes.data(), bytes.size());
        switch (AValue.Kind()) {
        case db::TValue::vkText:
            return db::TValue::Text(kept, bytes.size());
        case db::TValue::vkDecimal:
            return db::TValue::Decimal(kept, bytes.size());
        default:
            return db::TValue::Binary(kept, bytes.size());
        }
    }
    // Character values are kept as text without trailing white space, their NULL as "".
    if (AValue.Kind() == db::TValue::vkText || AValue.Kind() == db::TValue::vkDecimal) {
        const size_t size = TrimmedSize(bytes);
        return db::TValue::Text(Bytes.Store(bytes.data(), size), size);
    }
    if (AValue.IsNull() || AValue.IsEmpty())
        return db::TValue::Text("", 0);
    const QByteArray text = FullText(AValue).toUtf8();
    const size_t size = TrimmedSize(std::string_view(text.constData(), text.size()));
    return db::TValue::Text(Bytes.Store(text.constData(), size), size);
}

void TResultList::AppendFrom(const db::TRecordset &ARecordset)
{
    db::TValue *row = NewRow();
    const int columns = ColumnCount();
    for (int j = 0; j < columns; ++j) {
        const db::TValue value = ARecordset.Value(j);
        if (StringColumn[j] || value.HasBytes()) {
            const db::TValue kept = Keep(value, StringColumn[j]);
            Put(row + j, kept);
            Widen(W[j], kept);
            continue;
        }
        Put(row + j, value);
        Widen(W[j], value);
    }
    Published.store(++Rows, std::memory_order_release);
}

void TResultList::AppendRow(const std::vector<db::TValue> &AValues)
{
    db::TValue *row = NewRow();
    for (int j = 0; j < ColumnCount(); ++j) {
        const db::TValue value =
            j < static_cast<int>(AValues.size()) ? Keep(AValues[j], false) : db::TValue::Null();
        Put(row + j, value);
        Widen(W[j], value);
    }
    Published.store(++Rows, std::memory_order_release);
}

void TResultList::SetAllSelected(bool AValue)
{
    const size_t rows = RowCount();
    const TBlockRef *blocks = Directory.load(std::memory_order_acquire);
    for (size_t first = 0; first < rows; first += BlockMask + 1)
        std::memset(blocks[first >> BlockShift].Marks, AValue ? 1 : 0,
                    std::min(BlockMask + 1, rows - first));
}

std::vector<uint8_t> TResultList::Marks(size_t ARows) const
{
    std::vector<uint8_t> marks(ARows);
    const TBlockRef *blocks = Directory.load(std::memory_order_acquire);
    for (size_t first = 0; first < ARows; first += BlockMask + 1)
        std::memcpy(marks.data() + first, blocks[first >> BlockShift].Marks,
                    std::min(BlockMask + 1, ARows - first));
    return marks;
}

size_t TResultList::BytesUsed() const
{
    return BlockCount * (BlockMask + 1) * (Columns * sizeof(db::TValue) + 1) +
           Bytes.BytesReserved();
}
