/*
 * Holds the bytes that fetched values point to, builds TValue, and converts calendar dates, clock
 * times, doubles and currency to and from their exact text and number forms. A byte value first
 * points at the caller's buffer. CopyTo moves its bytes into a TArena through the inline Store,
 * which falls back on StoreElsewhere when the current chunk lacks room. Chunks come from a
 * TChunkSource when one is given and go back to it on Clear, while values over a sixteenth of a
 * chunk get an allocation of their own. The date helpers map between day counts and civil dates
 * with floor division, so negative counts work.
 */
#include "value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace db
{

// Nothing is allocated yet. Cursor null and Left 0 send the first nonempty Store to
// StoreElsewhere.
TArena::TArena(size_t AChunkSize, TChunkSource *ASource) : ChunkSize(AChunkSize), Source(ASource) {}

// Clear hands chunks to Source, so a given source must outlive the arena.
TArena::~TArena()
{
    Clear();
}

// The source arena is left with no chunks, cursor or space, so its own destructor frees nothing.
// Its chunk size and source are kept.
TArena::TArena(TArena &&AOther) noexcept
    : Chunks(std::exchange(AOther.Chunks, {})), LargeValues(std::exchange(AOther.LargeValues, {})),
      ChunkSize(AOther.ChunkSize), Source(AOther.Source),
      Cursor(std::exchange(AOther.Cursor, nullptr)), Left(std::exchange(AOther.Left, 0)),
      Reserved(std::exchange(AOther.Reserved, 0))
{
}

TArena &TArena::operator=(TArena &&AOther) noexcept
{
    if (this != &AOther) {
        // This arena's chunks go back to its own source before Source is replaced.
        Clear();
        Chunks = std::exchange(AOther.Chunks, {});
        LargeValues = std::exchange(AOther.LargeValues, {});
        ChunkSize = AOther.ChunkSize;
        Source = AOther.Source;
        Cursor = std::exchange(AOther.Cursor, nullptr);
        Left = std::exchange(AOther.Left, 0);
        Reserved = std::exchange(AOther.Reserved, 0);
    }
    return *this;
}

// Reached when Store's fast path fails: a size of 0, which wraps to the largest size_t in Store's
// check, or a size larger than Left.
const char *TArena::StoreElsewhere(const void *AData, size_t ASize)
{
    if (ASize == 0)
        return "";
    // With the default 256 KiB chunk the limit is 16384 bytes. A 20000-byte value is allocated
    // alone, and the current chunk keeps filling with later small values.
    if (ASize > ChunkSize / 16) {
        LargeValues.push_back(std::make_unique_for_overwrite<char[]>(ASize));
        Reserved += ASize;
        std::memcpy(LargeValues.back().get(), AData, ASize);
        return LargeValues.back().get();
    }
    // Reserving before taking the chunk means push_back cannot throw once the chunk is taken, so a
    // failed allocation never loses it.
    Chunks.reserve(Chunks.size() + 1);
    char *chunk = Source ? Source->Take(ChunkSize) : new char[ChunkSize];
    Chunks.push_back(chunk);
    Reserved += ChunkSize;
    // The old chunk's rest is abandoned. It is smaller than this value, so under a sixteenth of a
    // chunk.
    Cursor = chunk;
    Left = ChunkSize;
    // This now takes the fast path, because ASize is at most ChunkSize / 16, which a fresh chunk
    // holds.
    return Store(AData, ASize);
}

// Every address handed out becomes invalid. Chunks go back with the size they were taken with.
void TArena::Clear()
{
    for (char *chunk : Chunks) {
        if (Source)
            Source->Give(chunk, ChunkSize);
        else
            delete[] chunk;
    }
    Chunks.clear();
    LargeValues.clear();
    Cursor = nullptr;
    Left = 0;
    Reserved = 0;
}

namespace
{
[[noreturn]] void ValueTooLarge()
{
    throw std::length_error("a single value is larger than 4 GB");
}
} // namespace

// Small enough to be inlined into the factories below, so that a value is built in the
// two registers it is returned in: built in memory by parts and then read back whole,
// it would stall on every text value of a fetch.
inline void TValue::SetBytes(const char *AData, size_t ASize)
{
    // Size is kept in 32 bits to keep TValue at 16 bytes, so a larger value throws instead of
    // being cut short.
    if (ASize > UINT32_MAX) [[unlikely]]
        ValueTooLarge();
    // An empty value never holds a null pointer, so Bytes() always gives a valid view.
    Payload.P = ASize ? AData : "";
    Size = static_cast<uint32_t>(ASize);
}

TValue TValue::Boolean(bool A)
{
    TValue v(vkBoolean);
    v.Payload.I = A ? 1 : 0;
    return v;
}

TValue TValue::Int64(int64_t A)
{
    TValue v(vkInt64);
    v.Payload.I = A;
    return v;
}

TValue TValue::UInt64(uint64_t A)
{
    TValue v(vkUInt64);
    v.Payload.U = A;
    return v;
}

TValue TValue::Single(float A)
{
    TValue v(vkSingle);
    v.Payload.F = A;
    return v;
}

TValue TValue::Double(double A)
{
    TValue v(vkDouble);
    v.Payload.D = A;
    return v;
}

TValue TValue::Currency(int64_t ATenThousandths)
{
    TValue v(vkCurrency);
    v.Payload.I = ATenThousandths;
    return v;
}

TValue TValue::Date(int64_t ADays)
{
    TValue v(vkDate);
    v.Payload.I = ADays;
    return v;
}

TValue TValue::Time(int64_t AMicroseconds)
{
    TValue v(vkTime);
    v.Payload.I = AMicroseconds;
    return v;
}

TValue TValue::DateTime(int64_t AMicroseconds)
{
    TValue v(vkDateTime);
    v.Payload.I = AMicroseconds;
    return v;
}

// The bytes are not copied; AUtf8 must stay valid until the value is dropped or copied with
// CopyTo.
TValue TValue::Text(const char *AUtf8, size_t ASize)
{
    TValue v(vkText);
    v.SetBytes(AUtf8, ASize);
    return v;
}

TValue TValue::Decimal(const char *AText, size_t ASize)
{
    TValue v(vkDecimal);
    v.SetBytes(AText, ASize);
    return v;
}

TValue TValue::Binary(const void *AData, size_t ASize)
{
    TValue v(vkBinary);
    v.SetBytes(static_cast<const char *>(AData), ASize);
    return v;
}

QString TValue::TextString() const
{
    // Binary and all other kinds give an empty string, not a decoding of their bytes.
    if (ValueKind != vkText && ValueKind != vkDecimal)
        return {};
    return QString::fromUtf8(Payload.P, Size);
}

std::optional<int64_t> DaysFromCivil(int64_t AYear, int AMonth, int ADay)
{
    static constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (AYear < -MaxValueYear || AYear > MaxValueYear || AMonth < 1 || AMonth > 12 || ADay < 1)
        return std::nullopt;
    // For example, 1900 is not leap (divisible by 100 but not 400), while 2000 is.
    const bool leap = (AYear % 4 == 0 && AYear % 100 != 0) || AYear % 400 == 0;
    // February gets its extra day only in a leap year.
    if (ADay > monthDays[AMonth - 1] + (AMonth == 2 && leap))
        return std::nullopt;
    // H. Hinnant's days_from_civil: years counted from March, in 400-year eras.
    const int64_t year = AYear - (AMonth <= 2);
    // Floor division, so negative years fall into the era before, not era 0.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (AMonth > 2 ? AMonth - 3 : AMonth + 9) + 2) / 5 + ADay - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // Trace for 1970-01-01: year 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080. Then
    // 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

TCivilDate CivilFromDays(int64_t ADays)
{
    // H. Hinnant's civil_from_days, the inverse of the function above.
    const int64_t z = ADays + 719468;
    // Floor division again, so negative day counts give eras before the first.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shifted = (5 * dayOfYear + 2) / 153;
    TCivilDate date;
    date.Day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
    // shifted counts months from March, 0 to 11. Values 10 and 11 are January and February, which
    // belong to the following civil year, hence the adjustment to Year.
    date.Month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
    date.Year = yearOfEra + era * 400 + (date.Month <= 2);
    return date;
}

// Example: year -5, month 3, day 1 gives "-0005-03-01". The sign is written apart so the year is
// padded to four digits.
std::string IsoDateText(const TCivilDate &ADate)
{
    char text[32];
    const int size = std::snprintf(
        text, sizeof text, "%s%04lld-%02d-%02d", ADate.Year < 0 ? "-" : "",
        static_cast<long long>(ADate.Year < 0 ? -ADate.Year : ADate.Year), ADate.Month, ADate.Day);
    return std::string(text, static_cast<size_t>(size));
}

// Example: 3723500000 gives "01:02:03" and fraction 500000. Trailing zeros are trimmed to 5 with
// one digit, so the result is "01:02:03.5".
std::string IsoClockText(int64_t AMicroseconds)
{
    const int64_t seconds = AMicroseconds / 1000000;
    int64_t fraction = AMicroseconds % 1000000;
    char text[32];
    int size = std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                             static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    if (fraction) {
        int digits = 6;
        // The loop ends because the fraction is nonzero here.
        while (fraction % 10 == 0) {
            fraction /= 10;
            --digits;
        }
        size += std::snprintf(text + size, sizeof text - size, ".%0*lld", digits,
                              static_cast<long long>(fraction));
    }
    return std::string(text, static_cast<size_t>(size));
}

std::string DoubleText(double AValue)
{
    if (std::isnan(AValue))
        return "NaN";
    if (std::isinf(AValue))
        return AValue > 0 ? "Infinity" : "-Infinity";
    char text[32];
    // Without a format, to_chars gives the shortest text that reads back as the same double, and
    // 32 bytes hold any such text.
    const auto result = std::to_chars(text, text + sizeof text, AValue);
    return std::string(text, result.ptr);
}

std::string CurrencyText(int64_t ATenThousandths)
{
    // Negating in unsigned arithmetic gives INT64_MIN a magnitude without overflow. Example:
    // -12345 gives "-1.2345".
    const uint64_t magnitude = ATenThousandths < 0 ? 0 - static_cast<uint64_t>(ATenThousandths)
                                                   : static_cast<uint64_t>(ATenThousandths);
    char text[32];
    const int size =
        std::snprintf(text, sizeof text, "%s%llu.%04llu", ATenThousandths < 0 ? "-" : "",
                      static_cast<unsigned long long>(magnitude / 10000),
                      static_cast<unsigned long long>(magnitude % 10000));
    return std::string(text, static_cast<size_t>(size));
}

int64_t DayOf(int64_t AMicroseconds)
{
    const int64_t day = AMicroseconds / MicrosecondsPerDay;
    // Floor division: -1 microsecond belongs to day -1, and ClockOf then gives 86399999999.
    return AMicroseconds % MicrosecondsPerDay < 0 ? day - 1 : day;
}

int64_t ClockOf(int64_t AMicroseconds)
{
    return AMicroseconds - DayOf(AMicroseconds) * MicrosecondsPerDay;
}

TValue TValue::CopyTo(TArena &AArena) const
{
    // Kinds without bytes are copied as they are. An empty byte value comes back pointing at the
    // shared empty string, not into the arena.
    if (!HasBytes())
        return *this;
    TValue copy = *this;
    copy.Payload.P = AArena.Store(Payload.P, Size);
    return copy;
}

} // namespace db
