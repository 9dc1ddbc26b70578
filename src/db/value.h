#pragma once

#include "ado_type.h"

#include <QString>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db
{

// Where an arena's chunks come from and go back to. A result list hands the arena its
// pool, so that the chunks of closed results serve the next ones.
class TChunkSource
{
public:
    virtual ~TChunkSource() = default;
    // A chunk of AArena's chunk size; raises std::bad_alloc.
    virtual char *Take(size_t ASize) = 0;
    virtual void Give(char *AChunk, size_t ASize) = 0;
};

// Append-only storage for the bytes of text, decimal and binary values. Addresses
// handed out stay valid until the arena is cleared or destroyed, so a result set can
// keep millions of values as plain pointers into it. Small values are packed into
// chunks (from the heap, or from ASource); a value larger than a sixteenth of a chunk
// gets an allocation of its own, so that it never wastes a chunk's rest.
class TArena
{
public:
    explicit TArena(size_t AChunkSize = 256 * 1024, TChunkSource *ASource = nullptr);
    ~TArena();
    TArena(TArena &&AOther) noexcept;
    TArena &operator=(TArena &&AOther) noexcept;

    // Inline: a fetch stores a value or more per row, and the common case is a copy.
    const char *Store(const void *AData, size_t ASize)
    {
        if (ASize - 1 < Left) { // ASize in 1..Left
            char *target = Cursor;
            std::memcpy(target, AData, ASize);
            Cursor += ASize;
            Left -= ASize;
            return target;
        }
        return StoreElsewhere(AData, ASize);
    }
    void Clear();
    // Bytes taken from the system, for memory accounting.
    size_t BytesReserved() const { return Reserved; }

private:
    const char *StoreElsewhere(const void *AData, size_t ASize);

    std::vector<char *> Chunks;
    std::vector<std::unique_ptr<char[]>> LargeValues;
    size_t ChunkSize;
    TChunkSource *Source;
    char *Cursor = nullptr;
    size_t Left = 0;
    size_t Reserved = 0;
};

// One fetched value in 16 bytes. Numbers, dates and booleans are held inline; the
// bytes of text, decimals (their exact text, all digits kept) and binary data are not
// owned: they point into a buffer of the producer (a driver row) or into a TArena of
// the value's owner. CopyTo moves them into an arena for keeping.
class TValue
{
public:
    enum TKind : uint8_t {
        vkEmpty, // unassigned
        vkNull,
        vkBoolean,
        vkInt64,
        vkUInt64,
        vkSingle,
        vkDouble,
        vkCurrency, // fixed point, 1/10000 units
        vkDate,     // days since 1970-01-01
        vkTime,     // microseconds since midnight
        vkDateTime, // microseconds since 1970-01-01 00:00, wall-clock time, no zone
        vkDecimal,  // exact decimal as text: optional "-", digits, optional "." digits
        vkText,     // UTF-8
        vkBinary,
    };

    TValue() = default;
    static TValue Null() { return TValue(vkNull); }
    static TValue Boolean(bool A);
    static TValue Int64(int64_t A);
    static TValue UInt64(uint64_t A);
    static TValue Single(float A);
    static TValue Double(double A);
    static TValue Currency(int64_t ATenThousandths);
    static TValue Date(int64_t ADays);
    static TValue Time(int64_t AMicroseconds);
    static TValue DateTime(int64_t AMicroseconds);
    static TValue Text(const char *AUtf8, size_t ASize);
    static TValue Decimal(const char *AText, size_t ASize);
    static TValue Binary(const void *AData, size_t ASize);

    TKind Kind() const { return ValueKind; }
    bool IsNull() const { return ValueKind == vkNull; }
    bool IsEmpty() const { return ValueKind == vkEmpty; }
    bool HasBytes() const { return ValueKind >= vkDecimal; }

    bool AsBoolean() const { return Payload.I != 0; }
    int64_t AsInt64() const { return Payload.I; } // also Currency, Date, Time, DateTime
    uint64_t AsUInt64() const { return Payload.U; }
    float AsSingle() const { return Payload.F; }
    double AsDouble() const { return Payload.D; }
    // Text, decimal and binary values: their bytes.
    std::string_view Bytes() const { return {Payload.P, Size}; }
    // Text and decimal values as a string; empty for other kinds.
    QString TextString() const;

    // A copy whose bytes, if any, live in AArena.
    TValue CopyTo(TArena &AArena) const;

private:
    explicit TValue(TKind AKind) : ValueKind(AKind) {}
    void SetBytes(const char *AData, size_t ASize);

    union {
        int64_t I;
        uint64_t U;
        float F;
        double D;
        const char *P;
    } Payload{0};
    uint32_t Size = 0;
    TKind ValueKind = vkEmpty;
};

static_assert(sizeof(TValue) == 16, "a fetched value must stay at 16 bytes");

// The years a date value may have: the microseconds of a date-time then fit in 64
// bits (about 292,000 years either side of 1970) with room for the time of day, and
// no calendar arithmetic on a day count overflows. A backend gives a date beyond
// them as the server's text.
constexpr int64_t MaxValueYear = 290000;
constexpr int64_t MicrosecondsPerDay = 86'400'000'000;

// Days since 1970-01-01 of a proleptic Gregorian date (year 0 is 1 BC); nothing when
// the date does not exist (30 February) or its year is beyond MaxValueYear.
std::optional<int64_t> DaysFromCivil(int64_t AYear, int AMonth, int ADay);

struct TCivilDate {
    int64_t Year = 1970; // year 0 is 1 BC
    int Month = 1;
    int Day = 1;
};
// The date of a day count since 1970-01-01: the inverse of DaysFromCivil.
TCivilDate CivilFromDays(int64_t ADays);

// The text forms in which values go to a database as parameters: exact, in the C
// locale. "YYYY-MM-DD" (a year before 1 with its sign), "HH:MM:SS" with the fraction
// of a second where there is one, the shortest text that reads back as the same
// double, and a currency amount with its four decimals.
std::string IsoDateText(const TCivilDate &ADate);
std::string IsoClockText(int64_t AMicroseconds);
std::string DoubleText(double AValue);
std::string CurrencyText(int64_t ATenThousandths);
// A date-time's day and its microseconds since midnight.
int64_t DayOf(int64_t AMicroseconds);
int64_t ClockOf(int64_t AMicroseconds);

} // namespace db
