/*
 * Describes PostgreSQL's built-in types from one static table keyed by type OID, and converts
 * values between libpq's text form and TValue. PgTypeInfo, PgTypeCode, PgColumnSize and
 * PgIsKnownType all look a type up in that table; PgTypeInfo then refines sizes and precisions
 * from the column's type modifier. PgDecodeValue picks a parser by the TPgDecode kind stored in
 * the table, using the TScan cursor for dates and times. Any text that does not parse comes back
 * unchanged as text. PgParameterText goes the other way and writes values in text that the server
 * reads as the target column's type.
 */
#include "pg_types.h"

#include <charconv>
#include <cstring>
#include <libpq-fe.h>
#include <limits>

namespace db
{

namespace
{

// Whether a type's length limit, precision or time precision comes from its type
// modifier, and which OLE DB column figures it has.
enum TModifier : uint8_t {
    tmNone,
    tmCharLength, // char(n), varchar(n): n + 4
    tmNumeric,    // numeric(p, s): (p << 16 | s) + 4
    tmTime,       // time(n), timestamp(n): n
};

// Selects which OLE DB column figures PgTypeInfo fills in: character and octet lengths, numeric
// precision, date-time precision, or none of them.
enum TFamily : uint8_t { tfOther, tfCharacter, tfBinary, tfNumber, tfDateTime };

struct TPgTypeRow {
    unsigned Oid;
    int AdoType;
    int64_t DefinedSize; // bytes of fixed types, characters of bounded text types
    int Precision;       // digits of numbers, characters of the text form of dates
    // The parser that PgDecodeValue applies to values of this type.
    TPgDecode Decode;
    TModifier Modifier;
    TFamily Family;
    int64_t ColumnSize; // the provider-types rowset's COLUMN_SIZE
};

constexpr int64_t kLongSize = 1073741823; // the largest value PostgreSQL stores
// The COLUMN_SIZE reported for bpchar and varchar.
constexpr int64_t kVarcharSize = 10485760;

// The one table of built-in types. Everything not listed (arrays, interval-like
// types, geometry, network addresses, enums, ranges, ...) is reported as long text
// and read in its text form.
constexpr TPgTypeRow kTypes[] = {
    {16, adBoolean, 2, 1, TPgDecode::Boolean, tmNone, tfOther, 1},                       // bool
    {17, adLongVarBinary, kLongSize, 0, TPgDecode::Bytea, tmNone, tfBinary, kLongSize},  // bytea
    {19, adVarWChar, 63, 0, TPgDecode::Text, tmNone, tfCharacter, 63},                   // name
    {20, adBigInt, 8, 19, TPgDecode::Integer, tmNone, tfNumber, 19},                     // int8
    {21, adSmallInt, 2, 5, TPgDecode::Integer, tmNone, tfNumber, 5},                     // int2
    {23, adInteger, 4, 10, TPgDecode::Integer, tmNone, tfNumber, 10},                    // int4
    {25, adLongVarWChar, kLongSize, 0, TPgDecode::Text, tmNone, tfCharacter, kLongSize}, // text
    {26, adUnsignedInt, 4, 10, TPgDecode::Integer, tmNone, tfNumber, 10},                // oid
    {114, adLongVarWChar, kLongSize, 0, TPgDecode::Text, tmNone, tfOther, kLongSize},    // json
    {142, adLongVarWChar, kLongSize, 0, TPgDecode::Text, tmNone, tfOther, kLongSize},    // xml
    {700, adSingle, 4, 7, TPgDecode::Single, tmNone, tfNumber, 7},                       // float4
    {701, adDouble, 8, 15, TPgDecode::Double, tmNone, tfNumber, 15},                     // float8
    {790, adCurrency, 8, 19, TPgDecode::Money, tmNone, tfNumber, 19},                    // money
    {1042, adWChar, 0, 0, TPgDecode::Text, tmCharLength, tfCharacter, kVarcharSize},     // bpchar
    {1043, adVarWChar, 0, 0, TPgDecode::Text, tmCharLength, tfCharacter, kVarcharSize},  // varchar
    {1082, adDBDate, 6, 10, TPgDecode::Date, tmNone, tfDateTime, 10},                    // date
    {1083, adDBTime, 6, 15, TPgDecode::Time, tmTime, tfDateTime, 15},                    // time
    {1114, adDBTimeStamp, 16, 26, TPgDecode::Timestamp, tmTime, tfDateTime, 26}, // timestamp
    {1184, adDBTimeStamp, 16, 26, TPgDecode::Timestamp, tmTime, tfDateTime, 32}, // timestamptz
    {1186, adVarWChar, 255, 0, TPgDecode::Text, tmNone, tfOther, 255},           // interval
    {1700, adNumeric, 19, 0, TPgDecode::Numeric, tmNumeric, tfNumber, 1000},     // numeric
    {2950, adGUID, 16, 0, TPgDecode::Text, tmNone, tfOther, 36},                 // uuid
    {3802, adLongVarWChar, kLongSize, 0, TPgDecode::Text, tmNone, tfOther, kLongSize}, // jsonb
};

// A linear search of the small table; the returned pointer refers to static data. Null means the
// OID is not listed.
const TPgTypeRow *FindType(unsigned AOid)
{
    for (const TPgTypeRow &row : kTypes)
        if (row.Oid == AOid)
            return &row;
    return nullptr;
}

// A small cursor over the text of one value.
struct TScan {
    const char *P;
    const char *End;

    bool AtEnd() const { return P >= End; }
    // Consumes one character only when it matches, so a failed Take leaves the cursor where it
    // was.
    bool Take(char AChar)
    {
        if (P < End && *P == AChar) {
            ++P;
            return true;
        }
        return false;
    }
    // Exactly ADigits digits when ADigits > 0, otherwise one or more.
    bool Number(int64_t &AValue, int ADigits = 0)
    {
        // For example, Number(v, 2) on "07:" yields 7 and stops at ':'; on "7:" it fails, because
        // only one digit is present.
        const char *start = P;
        AValue = 0;
        while (P < End && *P >= '0' && *P <= '9' && (ADigits == 0 || P - start < ADigits)) {
            // Stops before AValue * 10 plus a digit could exceed the int64 range; a run of digits
            // that long fails instead of wrapping.
            if (AValue > std::numeric_limits<int64_t>::max() / 10 - 10)
                return false;
            AValue = AValue * 10 + (*P++ - '0');
        }
        return P > start && (ADigits == 0 || P - start == ADigits);
    }
    // ".ffffff" as microseconds; nothing when there is no fraction.
    bool Fraction(int64_t &AMicros)
    {
        // ".5" gives 5, then scaling to six places gives 500000 microseconds. Digits beyond the
        // sixth are consumed but make the result false, so such a value stays text.
        AMicros = 0;
        if (!Take('.'))
            return true;
        int digits = 0;
        while (P < End && *P >= '0' && *P <= '9') {
            if (digits < 6)
                AMicros = AMicros * 10 + (*P - '0');
            ++digits;
            ++P;
        }
        for (int i = digits; i < 6; ++i)
            AMicros *= 10;
        // A lone '.' with no digits also fails.
        return digits > 0 && digits <= 6;
    }
    // Matches only when " BC" is exactly the rest of the text. Callers use it after the whole
    // value has been parsed.
    bool Bc()
    {
        if (End - P != 3 || std::memcmp(P, " BC", 3) != 0)
            return false;
        P = End;
        return true;
    }
};

// The year may have any number of digits, but month and day need exactly two. The " BC" suffix is
// detected here and not consumed; the caller's Bc() consumes it.
bool ParseDate(TScan &AScan, int64_t &ADays)
{
    int64_t year, month, day;
    if (!AScan.Number(year) || !AScan.Take('-') || !AScan.Number(month, 2) || !AScan.Take('-') ||
        !AScan.Number(day, 2))
        return false;
    // Without a year 0, 1 BC is astronomical year 0; the suffix comes at the very end.
    if (AScan.End - AScan.P >= 3 && std::memcmp(AScan.End - 3, " BC", 3) == 0)
        year = 1 - year;
    // A date beyond the years a value holds stays the server's text.
    const std::optional<int64_t> days = DaysFromCivil(year, int(month), int(day));
    if (days)
        ADays = *days;
    return days.has_value();
}

// Turns hours, minutes, seconds and an optional fraction into microseconds since midnight.
bool ParseTime(TScan &AScan, int64_t &AMicros)
{
    int64_t hour, minute, second, fraction;
    if (!AScan.Number(hour, 2) || !AScan.Take(':') || !AScan.Number(minute, 2) ||
        !AScan.Take(':') || !AScan.Number(second, 2) || !AScan.Fraction(fraction))
        return false;
    // For "13:05:09.25": ((13 * 60 + 5) * 60 + 9) * 1000000 + 250000 = 47109250000.
    AMicros = ((hour * 60 + minute) * 60 + second) * 1000000 + fraction;
    // An hour of 24 passes the check, so a clock reading of 24:00:00 is accepted.
    return hour <= 24 && minute < 60 && second < 60;
}

// A zone offset "+HH[:MM[:SS]]" after a timestamp with time zone. The value is kept as
// the wall-clock time the server showed (in the session's time zone), like psql shows it.
bool SkipZone(TScan &AScan)
{
    // With no sign there is no zone, so the function succeeds without consuming anything.
    // Otherwise every part, such as the "05" and "30" of "+05:30", must be exactly two digits, and
    // the parts are discarded.
    if (!AScan.Take('+') && !AScan.Take('-'))
        return true;
    int64_t part;
    if (!AScan.Number(part, 2))
        return false;
    while (AScan.Take(':'))
        if (!AScan.Number(part, 2))
            return false;
    return true;
}

// money in the session's lc_monetary: "$1,234.56", "-$1,234.56", "1.234,56 €". Any
// text that does not read unambiguously as such stays text.
bool ParseMoney(const char *AText, int ALength, int64_t &AValue)
{
    const char *end = AText + ALength;
    // first and last trim everything before the first digit and after the last one, such as
    // currency symbols, signs, parentheses and spaces.
    const char *first = AText;
    while (first < end && (*first < '0' || *first > '9'))
        ++first;
    const char *last = end;
    while (last > first && (last[-1] < '0' || last[-1] > '9'))
        --last;
    // Text with no digits at all is not a money value.
    if (first == last)
        return false;
    bool negative = false;
    // A '-' or '(' before the digits, or a '-' or ')' after them, makes the value negative, which
    // covers the parenthesised form.
    for (const char *p = AText; p < first; ++p)
        negative |= *p == '-' || *p == '(';
    for (const char *p = last; p < end; ++p)
        negative |= *p == '-' || *p == ')';

    // The separators between the digits: groups of 2 or 3 digits, then maybe a
    // decimal separator of another character with 1 to 4 digits after it.
    const char *decimal = nullptr;
    // The decimal-separator candidate is the last '.' or ',' between the first and last digits.
    for (const char *p = last - 1; p > first; --p)
        if (*p == '.' || *p == ',') {
            decimal = p;
            break;
        }
    if (decimal) {
        const long after = last - decimal - 1;
        bool otherSeparatorBefore = false, sameSeparatorBefore = false;
        for (const char *p = first; p < decimal; ++p) {
            otherSeparatorBefore |= (*p == '.' || *p == ',') && *p != *decimal;
            sameSeparatorBefore |= *p == *decimal;
        }
        // Three digits after the candidate with only the same character before it, as in
        // "1,234,567", makes the candidate a group separator, so the value is 1234567. A lone
        // "1,234" is refused.
        if (after == 3 && !otherSeparatorBefore) {
            if (!sameSeparatorBefore)
                return false; // "1,234" could be either
            decimal = nullptr;
        } else if (sameSeparatorBefore || after > 4) {
            return false;
        }
    }
    int64_t units = 0, fraction = 0;
    int fractionDigits = 0;
    // groupDigits stays -1 until the first group separator. After that it counts the digits of the
    // current group, so digits before the first separator are never checked.
    int groupDigits = -1;
    char groupSeparator = 0;
    for (const char *p = first; p < last; ++p) {
        if (*p >= '0' && *p <= '9') {
            if (decimal && p > decimal) {
                fraction = fraction * 10 + (*p - '0');
                ++fractionDigits;
            } else {
                // Keeps units * 10000 plus a four-digit fraction within int64.
                if (units > (std::numeric_limits<int64_t>::max() / 10000 - 9) / 10)
                    return false;
                units = units * 10 + (*p - '0');
                if (groupDigits >= 0)
                    ++groupDigits;
            }
        } else if (p == decimal) {
            // The group just before the decimal separator must have three digits.
            if (groupDigits >= 0 && groupDigits != 3)
                return false;
        } else if ((*p == '.' || *p == ',') && (!groupSeparator || *p == groupSeparator)) {
            // Groups between separators may have two or three digits. Any other character,
            // including a space or a second kind of separator, ends in the refusal below.
            if (groupDigits >= 0 && groupDigits != 2 && groupDigits != 3)
                return false;
            groupSeparator = *p;
            groupDigits = 0;
        } else {
            return false;
        }
    }
    // Without a decimal separator, the last group must also have three digits.
    if (!decimal && groupDigits >= 0 && groupDigits != 3)
        return false;
    // Scales the fraction to four places. For "-$1,234.56": units 1234, fraction 56 becomes 5600,
    // and the value is 1234 * 10000 + 5600 = 12345600, then negated.
    for (int i = fractionDigits; i < 4; ++i)
        fraction *= 10;
    AValue = units * 10000 + fraction;
    if (negative)
        AValue = -AValue;
    return true;
}

// Returns -1 for any character that is not a hexadecimal digit.
int HexDigit(char AChar)
{
    if (AChar >= '0' && AChar <= '9')
        return AChar - '0';
    if (AChar >= 'a' && AChar <= 'f')
        return AChar - 'a' + 10;
    if (AChar >= 'A' && AChar <= 'F')
        return AChar - 'A' + 10;
    return -1;
}

TValue DecodeBytea(const char *AText, int ALength, std::string &AScratch)
{
    // The hex form is "\x" followed by two digits per byte, so "\x0aff" gives the two bytes 0x0a
    // and 0xff.
    if (ALength >= 2 && AText[0] == '\\' && AText[1] == 'x') {
        // One byte per digit pair; the loop below stops at the last complete pair.
        AScratch.resize(static_cast<size_t>(ALength - 2) / 2);
        char *out = AScratch.data();
        for (int i = 2; i + 1 < ALength; i += 2) {
            const int high = HexDigit(AText[i]), low = HexDigit(AText[i + 1]);
            // Any non-hex character returns the original text unchanged.
            if (high < 0 || low < 0)
                return TValue::Text(AText, static_cast<size_t>(ALength));
            *out++ = static_cast<char>(high << 4 | low);
        }
        // The value refers to AScratch's bytes, so AScratch must not change while the value is in
        // use.
        return TValue::Binary(AScratch.data(), AScratch.size());
    }
    // The older escape format, when the session asked for it (bytea_output).
    size_t size = 0;
    // PQunescapeBytea returns a buffer allocated by libpq; its bytes are copied into AScratch so
    // the buffer can be released at once with PQfreemem.
    unsigned char *bytes = PQunescapeBytea(reinterpret_cast<const unsigned char *>(AText), &size);
    if (!bytes)
        return TValue::Text(AText, static_cast<size_t>(ALength));
    AScratch.assign(reinterpret_cast<const char *>(bytes), size);
    PQfreemem(bytes);
    return TValue::Binary(AScratch.data(), AScratch.size());
}

} // namespace

// Starts from TPgTypeInfo's defaults (long text, decoded as text). A listed type takes its row's
// figures and then refines them from ATypmod, where -1 means no modifier.
TPgTypeInfo PgTypeInfo(unsigned AOid, int ATypmod)
{
    TPgTypeInfo info;
    const TPgTypeRow *row = FindType(AOid);
    // An unlisted OID keeps the text defaults, with the largest defined size.
    if (!row) {
        info.DefinedSize = kLongSize;
        return info;
    }
    info.AdoType = row->AdoType;
    info.DefinedSize = row->DefinedSize;
    info.Precision = row->Precision;
    info.Decode = row->Decode;
    switch (row->Modifier) {
    case tmCharLength:
        // varchar(20) has typmod 24, so DefinedSize is 20. A bpchar without a length keeps its
        // row's size of 0.
        if (ATypmod >= 4)
            info.DefinedSize = ATypmod - 4;
        else if (row->AdoType == adVarWChar) // varchar without a length is plain text
            info.AdoType = adLongVarWChar, info.DefinedSize = kLongSize;
        break;
    case tmNumeric:
        if (ATypmod >= 4) {
            // numeric(10, 2) has typmod (10 << 16 | 2) + 4 = 655366. Subtracting 4 and shifting
            // right by 16 gives precision 10; the low 11 bits give scale 2. For a scale of -2, the
            // bits are 0x7fe, and (0x7fe ^ 0x400) - 0x400 = -2.
            info.Precision = ((ATypmod - 4) >> 16) & 0xffff;
            // The scale is an 11-bit signed number: numeric(5, -2) rounds to hundreds.
            info.NumericScale = (((ATypmod - 4) & 0x7ff) ^ 0x400) - 0x400;
        }
        break;
    case tmTime:
    case tmNone:
        break;
    }
    switch (row->Family) {
    case tfCharacter:
        // Bounded text types report n, or 0 when no length was given. Long text reports 0, meaning
        // no limit; name reports its row's 63. OctetLength becomes 0 whenever CharacterLength is
        // 0.
        info.CharacterLength = row->Modifier == tmCharLength    ? (ATypmod >= 4 ? ATypmod - 4 : 0)
                               : row->AdoType == adLongVarWChar ? 0
                                                                : row->DefinedSize;
        info.OctetLength = *info.CharacterLength * 4; // UTF-8: up to 4 bytes a character
        break;
    case tfBinary:
        info.CharacterLength = 0;
        info.OctetLength = 0;
        break;
    case tfNumber:
        // numeric without a modifier leaves its numeric precision and scale absent, so the column
        // rowset shows them as null; other numbers report their row's fixed precision.
        if (row->Modifier == tmNumeric) {
            if (ATypmod >= 4) {
                info.NumericPrecision = info.Precision;
                info.NumericScaleOfColumn = info.NumericScale;
            }
        } else {
            info.NumericPrecision = row->Precision;
        }
        break;
    case tfDateTime:
        // A time or timestamp without a modifier reports 6; date reports 0.
        if (row->Modifier == tmTime)
            info.DateTimePrecision = ATypmod >= 0 ? ATypmod : 6;
        else
            info.DateTimePrecision = 0;
        break;
    case tfOther:
        break;
    }
    return info;
}

// Ignores modifiers, so varchar stays adVarWChar even though PgTypeInfo reports an unbounded
// varchar column as long text.
int PgTypeCode(unsigned AOid)
{
    const TPgTypeRow *row = FindType(AOid);
    return row ? row->AdoType : adLongVarWChar;
}

int64_t PgColumnSize(unsigned AOid, int ATypeLength)
{
    if (const TPgTypeRow *row = FindType(AOid))
        return row->ColumnSize;
    // For an unlisted type, a positive ATypeLength is the size; otherwise the largest value size
    // is used.
    return ATypeLength > 0 ? ATypeLength : kLongSize;
}

bool PgIsKnownType(unsigned AOid)
{
    return FindType(AOid) != nullptr;
}

// Every branch either returns a typed value or falls back to asText, which is the original text
// unchanged.
TValue PgDecodeValue(TPgDecode AKind, const char *AText, int ALength, std::string &AScratch)
{
    const char *end = AText + ALength;
    const auto asText = [&] { return TValue::Text(AText, static_cast<size_t>(ALength)); };
    switch (AKind) {
    case TPgDecode::Integer: {
        int64_t value;
        // from_chars must consume the whole text, so trailing characters or an out-of-range number
        // give text.
        const auto result = std::from_chars(AText, end, value);
        return result.ec == std::errc() && result.ptr == end ? TValue::Int64(value) : asText();
    }
    case TPgDecode::Single: {
        float value;
        const auto result = std::from_chars(AText, end, value);
        return result.ec == std::errc() && result.ptr == end ? TValue::Single(value) : asText();
    }
    case TPgDecode::Double: {
        double value;
        const auto result = std::from_chars(AText, end, value);
        return result.ec == std::errc() && result.ptr == end ? TValue::Double(value) : asText();
    }
    case TPgDecode::Numeric: {
        // NaN and +/-Infinity have no exact decimal form; a double holds them exactly.
        if (ALength > 0 && (AText[0] == 'N' || AText[ALength - 1] == 'y')) {
            double value;
            const auto result = std::from_chars(AText, end, value);
            if (result.ec == std::errc() && result.ptr == end)
                return TValue::Double(value);
        }
        // Ordinary numerics keep their digit text as a Decimal, so no digits are lost to a binary
        // type.
        return TValue::Decimal(AText, static_cast<size_t>(ALength));
    }
    case TPgDecode::Money: {
        int64_t value;
        return ParseMoney(AText, ALength, value) ? TValue::Currency(value) : asText();
    }
    case TPgDecode::Boolean:
        // Only a single character counts as a boolean; 't' is true and anything else is false.
        return ALength == 1 ? TValue::Boolean(AText[0] == 't') : asText();
    case TPgDecode::Date: {
        TScan scan{AText, end};
        int64_t days;
        // "infinity" and "-infinity" fail ParseDate. " BC" is accepted only as the exact tail.
        if (ParseDate(scan, days) && (scan.AtEnd() || scan.Bc()))
            return TValue::Date(days);
        return asText(); // infinity, -infinity
    }
    case TPgDecode::Time: {
        TScan scan{AText, end};
        int64_t micros;
        return ParseTime(scan, micros) && scan.AtEnd() ? TValue::Time(micros) : asText();
    }
    case TPgDecode::Timestamp: {
        TScan scan{AText, end};
        int64_t days, micros;
        // The date and time must be separated by one space. The time may be followed by a zone
        // offset, which is skipped, and the " BC" suffix is the last thing checked.
        if (ParseDate(scan, days) && scan.Take(' ') && ParseTime(scan, micros) && SkipZone(scan) &&
            (scan.AtEnd() || scan.Bc()))
            return TValue::DateTime(days * MicrosecondsPerDay + micros);
        return asText();
    }
    case TPgDecode::Bytea:
        return DecodeBytea(AText, ALength, AScratch);
    case TPgDecode::Text:
        break;
    }
    return asText();
}

namespace
{

// A date as PostgreSQL reads it: years before 1 with BC, since it has no year 0.
std::string PgDateText(int64_t ADays)
{
    // Year 0 becomes "... BC" with year 1, and year -43 becomes year 44 BC.
    TCivilDate date = CivilFromDays(ADays);
    if (date.Year > 0)
        return IsoDateText(date);
    date.Year = 1 - date.Year;
    return IsoDateText(date) + " BC";
}

} // namespace

// Each kind is written in a text form the server can parse on its own; any other kind gives an
// empty string.
std::string PgParameterText(const TValue &AValue)
{
    switch (AValue.Kind()) {
    case TValue::vkBoolean:
        return AValue.AsBoolean() ? "t" : "f";
    case TValue::vkInt64:
        return std::to_string(AValue.AsInt64());
    case TValue::vkUInt64:
        return std::to_string(AValue.AsUInt64());
    case TValue::vkSingle:
        return DoubleText(AValue.AsSingle());
    case TValue::vkDouble:
        return DoubleText(AValue.AsDouble());
    case TValue::vkCurrency:
        return CurrencyText(AValue.AsInt64());
    case TValue::vkDate:
        return PgDateText(AValue.AsInt64());
    case TValue::vkTime:
        return IsoClockText(AValue.AsInt64());
    case TValue::vkDateTime: {
        std::string date = PgDateText(DayOf(AValue.AsInt64()));
        // The BC suffix must follow the time, so it is cut from the date and appended after the
        // clock.
        const bool bc = date.ends_with(" BC");
        if (bc)
            date.resize(date.size() - 3);
        return date + ' ' + IsoClockText(ClockOf(AValue.AsInt64())) + (bc ? " BC" : "");
    }
    case TValue::vkBinary: {
        static constexpr char digits[] = "0123456789abcdef";
        // Writes the hex bytea form with lowercase digits, two per byte.
        std::string text = "\\x";
        for (const char byte : AValue.Bytes()) {
            text += digits[static_cast<unsigned char>(byte) >> 4];
            text += digits[static_cast<unsigned char>(byte) & 15];
        }
        return text;
    }
    case TValue::vkDecimal:
    case TValue::vkText:
        return std::string(AValue.Bytes());
    default:
        return {};
    }
}

} // namespace db
