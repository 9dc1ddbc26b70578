/*
 * Maps ODBC SQL types to ADO codes and fetch modes through one table that each lookup scans from
 * the top. OdbcField and OdbcCType take the row for a result column: the first describes the
 * column, and the second picks the C buffer type to fetch into. The value functions turn the
 * driver's text or structures into TValues. Text that does not parse, and dates off the calendar,
 * stay as text.
 */
#include "odbc_types.h"

#include <algorithm>
#include <cstdio>

namespace db
{

namespace
{

using R = TOdbcRead;

// Every ODBC SQL type the layer knows, with the ADO code it is reported as. The ADO
// codes are those an OLE DB provider reports for the same server type, so that the
// grids, the catalogue and the value formatting treat an ODBC column like any other.
// Types added by drivers (SQL Server's time2, xml, variant, ...) are listed where they
// have a plain equivalent; anything else is read as text.
constexpr TOdbcType Types[] = {
    // SqlType               AdoType            unsigned           read          size prec
    {SQL_BIT,                adBoolean,         adBoolean,         R::Boolean,   2,   0},
    {SQL_TINYINT,            adTinyInt,         adUnsignedTinyInt, R::Integer,   1,   3},
    {SQL_SMALLINT,           adSmallInt,        adUnsignedSmallInt,R::Integer,   2,   5},
    {SQL_INTEGER,            adInteger,         adUnsignedInt,     R::Integer,   4,   10},
    {SQL_BIGINT,             adBigInt,          adUnsignedBigInt,  R::Integer,   8,   19},
    {SQL_REAL,               adSingle,          adSingle,          R::Single,    4,   7},
    {SQL_FLOAT,              adDouble,          adDouble,          R::Double,    8,   15},
    {SQL_DOUBLE,             adDouble,          adDouble,          R::Double,    8,   15},
    {SQL_DECIMAL,            adNumeric,         adNumeric,         R::Decimal,   19,  0},
    {SQL_NUMERIC,            adNumeric,         adNumeric,         R::Decimal,   19,  0},
    {SQL_CHAR,               adChar,            adChar,            R::Text,      0,   0},
    {SQL_VARCHAR,            adVarChar,         adVarChar,         R::Text,      0,   0},
    {SQL_LONGVARCHAR,        adLongVarChar,     adLongVarChar,     R::Text,      0,   0},
    {SQL_WCHAR,              adWChar,           adWChar,           R::Text,      0,   0},
    {SQL_WVARCHAR,           adVarWChar,        adVarWChar,        R::Text,      0,   0},
    {SQL_WLONGVARCHAR,       adLongVarWChar,    adLongVarWChar,    R::Text,      0,   0},
    {SQL_BINARY,             adBinary,          adBinary,          R::Binary,    0,   0},
    {SQL_VARBINARY,          adVarBinary,       adVarBinary,       R::Binary,    0,   0},
    {SQL_LONGVARBINARY,      adLongVarBinary,   adLongVarBinary,   R::Binary,    0,   0},
    {SQL_TYPE_DATE,          adDBDate,          adDBDate,          R::Date,      6,   10},
    {SQL_DATE,               adDBDate,          adDBDate,          R::Date,      6,   10},
    {SQL_TYPE_TIME,          adDBTime,          adDBTime,          R::Time,      6,   8},
    {SQL_TIME,               adDBTime,          adDBTime,          R::Time,      6,   8},
    {-154 /* SQL_SS_TIME2 */,adDBTime,          adDBTime,          R::Time,      6,   16},
    {SQL_TYPE_TIMESTAMP,     adDBTimeStamp,     adDBTimeStamp,     R::Timestamp, 16,  23},
    {SQL_TIMESTAMP,          adDBTimeStamp,     adDBTimeStamp,     R::Timestamp, 16,  23},
    {SQL_GUID,               adGUID,            adGUID,            R::Ascii,     16,  0},
    {-152 /* SQL_SS_XML */,  adLongVarWChar,    adLongVarWChar,    R::Text,      0,   0},
    {-151 /* SQL_SS_UDT */,  adLongVarBinary,   adLongVarBinary,   R::Binary,    0,   0},
};

// Intervals, SQL Server's datetimeoffset and variant, and types of drivers of their own.
constexpr TOdbcType Unknown = {SQL_UNKNOWN_TYPE, adVarWChar, adVarWChar, R::Text, 0, 0};

// The TValue points into AScratch's bytes, so the string must not change while the value is in
// use.
TValue AsText(std::string &AScratch)
{
    return TValue::Text(AScratch.data(), AScratch.size());
}

// Reads at most AMax leading digits into AValue, advances AText past them and returns their count.
// With "123" and AMax 2 it reads 12 and stops before "3".
int Digits(const char *&AText, const char *AEnd, int AMax, int64_t &AValue)
{
    int count = 0;
    AValue = 0;
    while (AText < AEnd && count < AMax && *AText >= '0' && *AText <= '9') {
        AValue = AValue * 10 + (*AText++ - '0');
        ++count;
    }
    return count;
}

} // namespace

// A linear scan that returns the first matching row. Absent types, SQL_UNKNOWN_TYPE included, get
// Unknown.
const TOdbcType &OdbcType(SQLSMALLINT ASqlType)
{
    for (const TOdbcType &type : Types)
        if (type.SqlType == ASqlType)
            return type;
    return Unknown;
}

// The first row whose signed or unsigned code matches decides. adDouble gives SQL_FLOAT, which is
// listed before SQL_DOUBLE. adLongVarWChar gives SQL_WLONGVARCHAR rather than the XML row, and
// adUnsignedTinyInt gives SQL_TINYINT.
SQLSMALLINT OdbcSqlType(int AAdoType)
{
    for (const TOdbcType &type : Types)
        if (type.AdoType == AAdoType || type.UnsignedAdoType == AAdoType)
            return type.SqlType;
    return 0;
}

int OdbcAdoType(SQLSMALLINT ASqlType, bool AUnsigned)
{
    const TOdbcType &type = OdbcType(ASqlType);
    return AUnsigned ? type.UnsignedAdoType : type.AdoType;
}

bool OdbcIsLong(int AAdoType)
{
    return AAdoType == adLongVarChar || AAdoType == adLongVarWChar || AAdoType == adLongVarBinary;
}

bool OdbcIsSized(int AAdoType)
{
    switch (AAdoType) {
    case adChar:
    case adVarChar:
    case adLongVarChar:
    case adWChar:
    case adVarWChar:
    case adLongVarWChar:
    case adBinary:
    case adVarBinary:
    case adLongVarBinary:
        return true;
    default:
        return false;
    }
}

TField OdbcField(const QString &AName, SQLSMALLINT ASqlType, SQLULEN AColumnSize,
                 SQLSMALLINT ADecimalDigits, bool AUnsigned)
{
    const TOdbcType &type = OdbcType(ASqlType);
    TField field;
    field.Name = AName;
    field.Type = AUnsigned ? type.UnsignedAdoType : type.AdoType;
    // SQLULEN is clamped before the cast, so a huge reported size cannot turn negative.
    const int64_t size = static_cast<int64_t>(std::min<SQLULEN>(AColumnSize, INT64_MAX));
    // Fixed-size rows ignore the driver's size, so SQL_INTEGER is always 4. Text and binary take
    // the column size.
    field.DefinedSize = type.DefinedSize ? type.DefinedSize : size;
    if (type.Read == R::Decimal) {
        // For decimals the column size gives the precision, capped at 255, and the decimal digits
        // give the scale. NUMERIC(38,4) gives Precision 38, NumericScale 4 and DefinedSize 19.
        field.Precision = static_cast<int>(std::min<int64_t>(size, 255));
        field.NumericScale = ADecimalDigits;
    } else {
        field.Precision = type.Precision;
    }
    return field;
}

SQLSMALLINT OdbcCType(TOdbcRead ARead, bool AUtf8Char)
{
    switch (ARead) {
    case R::Integer:
        return SQL_C_SBIGINT;
    case R::Unsigned:
        return SQL_C_UBIGINT;
    case R::Double:
        return SQL_C_DOUBLE;
    case R::Single:
        return SQL_C_FLOAT;
    case R::Boolean:
        return SQL_C_BIT;
    case R::Date:
        return SQL_C_TYPE_DATE;
    case R::Timestamp:
        return SQL_C_TYPE_TIMESTAMP;
    case R::Binary:
        return SQL_C_BINARY;
    case R::Text:
        // Narrow text is asked for only when the driver's text is UTF-8; otherwise wide characters
        // are fetched.
        return AUtf8Char ? SQL_C_CHAR : SQL_C_WCHAR;
    case R::Decimal:
    case R::Time:
    case R::Ascii:
        // These are fetched as characters and parsed or kept afterwards by the value functions
        // below.
        return SQL_C_CHAR;
    }
    return SQL_C_WCHAR;
}

TValue OdbcDecimalValue(const char *AText, size_t ASize, std::string &AScratch)
{
    // Drivers write "-.5", "+1", " 12" or "12."; TValue keeps "-0.5", "1", "12".
    const char *p = AText, *end = AText + ASize;
    // Padding spaces are trimmed from both ends before parsing.
    while (p < end && *p == ' ')
        ++p;
    while (end > p && end[-1] == ' ')
        --end;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+'))
        ++p;
    const char *integer = p;
    while (p < end && *p >= '0' && *p <= '9')
        ++p;
    const char *integerEnd = p, *fraction = p, *fractionEnd = p;
    if (p < end && *p == '.') {
        fraction = ++p;
        while (p < end && *p >= '0' && *p <= '9')
            ++p;
        fractionEnd = p;
    }
    // Anything left after the digits and one ".", or no digits at all, keeps the driver's text:
    // "1e5", "NaN", "-" and "." all stay text.
    if (p != end || (integer == integerEnd && fraction == fractionEnd)) {
        AScratch.assign(AText, ASize);
        return AsText(AScratch); // NaN, Infinity, an exponent: the driver's own text
    }
    // Plain means no rewrite is needed: no padding, no '+', digits before any point and digits
    // after it. "12.50" is passed through. "-.5" becomes "-0.5", "+1" becomes "1", and "12."
    // becomes "12" because an empty fraction drops the point.
    const bool plain = integer == AText + negative && end == AText + ASize && integer != integerEnd &&
                       (fraction == fractionEnd ? integerEnd == end : fractionEnd == end);
    if (plain)
        return TValue::Decimal(AText, ASize);
    AScratch.clear();
    if (negative)
        AScratch += '-';
    if (integer == integerEnd)
        AScratch += '0';
    AScratch.append(integer, integerEnd);
    if (fraction != fractionEnd) {
        AScratch += '.';
        AScratch.append(fraction, fractionEnd);
    }
    return TValue::Decimal(AScratch.data(), AScratch.size());
}

TValue OdbcTimeValue(const char *AText, size_t ASize)
{
    const char *p = AText, *end = AText + ASize;
    int64_t hours = 0, minutes = 0, seconds = 0, fraction = 0;
    // Needs exactly two digits for each of hours, minutes and seconds, within one day. "24:00:00",
    // "838:59:59" and "1:02:03" stay text.
    const bool ok = Digits(p, end, 2, hours) == 2 && p < end && *p++ == ':' &&
                    Digits(p, end, 2, minutes) == 2 && p < end && *p++ == ':' &&
                    Digits(p, end, 2, seconds) == 2 && hours < 24 && minutes < 60 && seconds < 60;
    int fractionDigits = 0;
    if (ok && p < end && *p == '.') {
        ++p;
        // Up to six fraction digits are kept, and the rest are skipped, not rounded: ".1234567"
        // gives 123456 microseconds.
        fractionDigits = Digits(p, end, 6, fraction);
        while (p < end && *p >= '0' && *p <= '9')
            ++p; // beyond microseconds
    }
    if (!ok || p != end)
        return TValue::Text(AText, ASize);
    // Scales the fraction to microseconds: ".5" has one digit and becomes 500000.
    for (int i = fractionDigits; i < 6; ++i)
        fraction *= 10;
    // 01:02:03.5 gives (3600 + 120 + 3) * 1000000 + 500000 = 3723500000 microseconds.
    return TValue::Time(((hours * 60 + minutes) * 60 + seconds) * 1000000 + fraction);
}

TValue OdbcDateValue(const SQL_DATE_STRUCT &ADate, std::string &AScratch)
{
    const std::optional<int64_t> days = DaysFromCivil(ADate.year, ADate.month, ADate.day);
    if (!days) {
        // MySQL's zero dates ("0000-00-00") are no date of the calendar.
        char text[32];
        // snprintf's return value is the length of the text written, so the scratch string gets
        // only those characters.
        AScratch.assign(text, std::snprintf(text, sizeof text, "%04d-%02u-%02u", ADate.year,
                                            ADate.month, ADate.day));
        return AsText(AScratch);
    }
    return TValue::Date(*days);
}

TValue OdbcTimestampValue(const SQL_TIMESTAMP_STRUCT &AStamp, std::string &AScratch)
{
    const std::optional<int64_t> days = DaysFromCivil(AStamp.year, AStamp.month, AStamp.day);
    if (!days) {
        char text[48];
        AScratch.assign(text, std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u",
                                            AStamp.year, AStamp.month, AStamp.day, AStamp.hour,
                                            AStamp.minute, AStamp.second));
        return AsText(AScratch);
    }
    // ODBC gives the timestamp fraction in nanoseconds, so dividing by 1000 truncates it to
    // microseconds. A fraction of 1999 adds 1.
    const int64_t seconds = *days * 86400 + AStamp.hour * 3600 + AStamp.minute * 60 + AStamp.second;
    return TValue::DateTime(seconds * 1000000 + AStamp.fraction / 1000);
}

} // namespace db
