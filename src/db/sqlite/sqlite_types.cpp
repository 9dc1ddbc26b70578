/*
 * Turns SQLite's declared column type names into ADO column descriptions, and turns the text
 * SQLite stores for dates and times into typed values. A declared name is first normalized by
 * ParseDeclaration and looked up in TypeTable. If it is not listed, ByAffinity applies SQLite's
 * word rules to it. A "(n)" or "(p,s)" after the name then sets the size of a text type or the
 * precision and scale of a numeric one. Expression columns are typed instead from a value's
 * storage class. The date readers check the text digit by digit with ReadDigits and ParseClock,
 * and any text that doesn't convert exactly is left as text.
 */
#include "sqlite_types.h"

#include <QByteArray>
#include <cctype>
#include <charconv>

namespace db
{

namespace
{

// SQLite's text limit: the largest text or blob a default build stores.
constexpr int64_t MaxLength = 1000000000;
// Defined sizes of the unbounded kinds, as OLE DB reports ntext and image.
constexpr int64_t LongTextSize = 1073741823;
constexpr int64_t LongBinarySize = 2147483647;

// The declared type names and what they report. SQLite integers are 64-bit, so
// INTEGER and INT are BigInt. A declared name not listed falls back on SQLite's own
// affinity rules (SqliteDeclaredType), so every declaration gets a sensible type.
//
//  name               ADO type            size            prec  column size  read
constexpr TSqliteTypeInfo TypeTable[] = {
    {"INTEGER", adBigInt, 8, 19, 19, srStored, nullptr},
    {"INT", adBigInt, 8, 19, 19, srStored, nullptr},
    {"BIGINT", adBigInt, 8, 19, 19, srStored, nullptr},
    {"SMALLINT", adSmallInt, 2, 5, 5, srStored, nullptr},
    {"TINYINT", adTinyInt, 1, 3, 3, srStored, nullptr},
    {"REAL", adDouble, 8, 15, 15, srStored, nullptr},
    {"FLOAT", adDouble, 8, 15, 15, srStored, nullptr},
    {"DOUBLE", adDouble, 8, 15, 15, srStored, nullptr},
    {"DOUBLE PRECISION", adDouble, 8, 15, 15, srStored, nullptr},
    {"NUMERIC", adNumeric, 19, 0, 38, srStored, "precision,scale"},
    {"DECIMAL", adNumeric, 19, 0, 38, srStored, "precision,scale"},
    {"BOOLEAN", adBoolean, 2, 0, 1, srBoolean, nullptr},
    {"DATE", adDBDate, 6, 0, 10, srDate, nullptr},
    {"DATETIME", adDBTimeStamp, 16, 0, 26, srDateTime, nullptr},
    {"TIMESTAMP", adDBTimeStamp, 16, 0, 26, srDateTime, nullptr},
    {"TIME", adDBTime, 8, 0, 15, srTime, nullptr},
    {"CHAR", adVarWChar, 1, 0, MaxLength, srStored, "max length"},
    {"VARCHAR", adVarWChar, 1, 0, MaxLength, srStored, "max length"},
    {"NCHAR", adVarWChar, 1, 0, MaxLength, srStored, "max length"},
    {"NVARCHAR", adVarWChar, 1, 0, MaxLength, srStored, "max length"},
    {"TEXT", adLongVarWChar, LongTextSize, 0, MaxLength, srStored, nullptr},
    {"CLOB", adLongVarWChar, LongTextSize, 0, MaxLength, srStored, nullptr},
    {"BLOB", adLongVarBinary, LongBinarySize, 0, MaxLength, srStored, nullptr},
    {"GUID", adGUID, 16, 0, 16, srStored, nullptr},
    {"UUID", adGUID, 16, 0, 16, srStored, nullptr},
};

// Linear, exact, case-sensitive match, so the name must already be upper case with single spaces,
// as ParseDeclaration makes it; nullptr when absent.
const TSqliteTypeInfo *FindType(std::string_view AName)
{
    for (const TSqliteTypeInfo &type : TypeTable)
        if (AName == type.Name)
            return &type;
    return nullptr;
}

// Only the integer and floating kinds have nonzero table precision. A NUMERIC or DECIMAL gets
// HasPrecision only from a declared "(p)". Scale, Sized, ColumnSize and CreateParams are left at
// their defaults.
TSqliteColumnType FromInfo(const TSqliteTypeInfo &AInfo)
{
    TSqliteColumnType result;
    result.AdoType = AInfo.AdoType;
    result.DefinedSize = AInfo.DefinedSize;
    result.Precision = AInfo.Precision;
    result.HasPrecision = AInfo.Precision > 0;
    result.Read = AInfo.Read;
    return result;
}

// "NAME(a, b)" split into the upper-case name with single spaces and its numbers.
struct TParsedDeclaration {
    std::string Name;
    int Arguments[2] = {0, 0};
    int ArgumentCount = 0;
};

// Example: "  varying   character ( 20 )" gives Name "VARYING CHARACTER", Arguments {20},
// ArgumentCount 1, and "decimal(10,2)" gives "DECIMAL" with {10, 2}. A missing, signed, negative
// or overflowing number ends the argument scan, and at most two arguments are kept.
TParsedDeclaration ParseDeclaration(std::string_view AText)
{
    TParsedDeclaration result;
    size_t pos = 0;
    for (; pos < AText.size() && AText[pos] != '('; ++pos) {
        const char c = AText[pos];
        if (std::isspace(static_cast<unsigned char>(c))) {
            // Leading whitespace is dropped and runs of whitespace become one space.
            if (!result.Name.empty() && result.Name.back() != ' ')
                result.Name += ' ';
        } else {
            result.Name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    // Drops the single space that whitespace before "(" leaves behind.
    while (!result.Name.empty() && result.Name.back() == ' ')
        result.Name.pop_back();
    while (pos < AText.size() && result.ArgumentCount < 2) {
        // Only "(" on the first pass or "," afterwards can be here, because the loop continues
        // only after finding ",".
        ++pos; // "(" or ","
        while (pos < AText.size() && std::isspace(static_cast<unsigned char>(AText[pos])))
            ++pos;
        int value = 0;
        const auto [end, error] =
            std::from_chars(AText.data() + pos, AText.data() + AText.size(), value);
        if (error != std::errc() || value < 0)
            break;
        result.Arguments[result.ArgumentCount++] = value;
        pos = static_cast<size_t>(end - AText.data());
        while (pos < AText.size() && std::isspace(static_cast<unsigned char>(AText[pos])))
            ++pos;
        if (pos >= AText.size() || AText[pos] != ',')
            break;
    }
    return result;
}

// SQLite's own rules for a declared name the table does not list: the name decides
// the column's affinity by the words it contains.
TSqliteColumnType ByAffinity(const std::string &AName)
{
    // The order matters, as in SQLite: "FLOATING POINT" contains "INT" and becomes BigInt, not
    // Double. A name matching no word, such as "STRING", gets NUMERIC. Every name passed to
    // FindType here is in TypeTable, so the dereference has a target.
    const auto has = [&](const char *AWord) { return AName.find(AWord) != std::string::npos; };
    if (has("INT"))
        return FromInfo(*FindType("INTEGER"));
    if (has("CHAR") || has("CLOB") || has("TEXT"))
        return FromInfo(*FindType("TEXT"));
    if (has("BLOB"))
        return FromInfo(*FindType("BLOB"));
    if (has("REAL") || has("FLOA") || has("DOUB"))
        return FromInfo(*FindType("REAL"));
    return FromInfo(*FindType("NUMERIC"));
}

// Reads exactly ACount decimal digits, with no sign. APos advances only on success, so a failure
// leaves the position where it was.
bool ReadDigits(std::string_view AText, size_t &APos, size_t ACount, int &AValue)
{
    if (APos + ACount > AText.size())
        return false;
    AValue = 0;
    for (size_t i = 0; i < ACount; ++i) {
        const char c = AText[APos + i];
        if (c < '0' || c > '9')
            return false;
        AValue = AValue * 10 + (c - '0');
    }
    APos += ACount;
    return true;
}

// "HH:MM[:SS[.ffffff]]" from APos to the end of the text.
bool ParseClock(std::string_view AText, size_t APos, int64_t &AMicroseconds)
{
    // Hours and minutes take exactly two digits each. Anything after them must be ":SS" and then
    // optionally a fraction, with nothing left over, so a trailing zone such as "Z" fails.
    int hour = 0, minute = 0, second = 0;
    if (!ReadDigits(AText, APos, 2, hour) || APos >= AText.size() || AText[APos++] != ':' ||
        !ReadDigits(AText, APos, 2, minute))
        return false;
    int64_t micro = 0;
    if (APos < AText.size()) {
        if (AText[APos++] != ':' || !ReadDigits(AText, APos, 2, second))
            return false;
        if (APos < AText.size()) {
            // Rejects a bare "." and more than six fraction digits.
            if (AText[APos++] != '.' || APos == AText.size() || AText.size() - APos > 6)
                return false; // more than microseconds would be lost
            // Each digit is weighted by its place: ".25" gives 2*100000 + 5*10000 = 250000
            // microseconds.
            int64_t scale = 100000;
            for (; APos < AText.size(); ++APos, scale /= 10) {
                const char c = AText[APos];
                if (c < '0' || c > '9')
                    return false;
                micro += (c - '0') * scale;
            }
        }
    }
    // Ranges are checked after parsing, so "24:00" and "12:60" fail.
    if (hour > 23 || minute > 59 || second > 59)
        return false;
    // Example: "01:02:03.5" gives (3600 + 120 + 3) * 1000000 + 500000 = 3723500000.
    AMicroseconds = ((hour * 60 + minute) * 60 + second) * int64_t(1000000) + micro;
    return true;
}

} // namespace

std::span<const TSqliteTypeInfo> SqliteTypes()
{
    return TypeTable;
}

TSqliteColumnType SqliteDeclaredType(std::string_view ADeclared)
{
    const TParsedDeclaration declaration = ParseDeclaration(ADeclared);
    // An empty or blank declaration, or one that is only "(...)", gives the default adVariant.
    if (declaration.Name.empty())
        return {};
    const TSqliteTypeInfo *info = FindType(declaration.Name);
    TSqliteColumnType result = info ? FromInfo(*info) : ByAffinity(declaration.Name);
    // Arguments count only for numeric and text kinds, so "INTEGER(11)" stays BigInt.
    if (declaration.ArgumentCount > 0) {
        if (result.AdoType == adNumeric) {
            result.Precision = declaration.Arguments[0];
            result.HasPrecision = true;
            // "DECIMAL(10)" means scale 0. Both flags are set so the field reports precision and
            // scale exactly as declared.
            result.Scale = declaration.ArgumentCount > 1 ? declaration.Arguments[1] : 0;
            result.HasScale = true;
        } else if (result.AdoType == adVarWChar || result.AdoType == adLongVarWChar) {
            // Any text type with a length, e.g. "VARYING CHARACTER(20)".
            result.AdoType = adVarWChar;
            // The length is taken as declared and is not checked against MaxLength.
            result.DefinedSize = declaration.Arguments[0];
            result.Sized = true;
        }
    }
    // This catches the text kinds named without a length, such as "CHAR" or "NVARCHAR".
    if (result.AdoType == adVarWChar && !result.Sized)
        return FromInfo(*FindType("TEXT")); // "VARCHAR" alone is unbounded, as TEXT is
    return result;
}

// A NULL storage class, or any unknown code, falls to the adVariant default.
TSqliteColumnType SqliteStorageType(int AStorageClass)
{
    switch (AStorageClass) {
    case SQLITE_INTEGER:
        return FromInfo(*FindType("INTEGER"));
    case SQLITE_FLOAT:
        return FromInfo(*FindType("REAL"));
    case SQLITE_TEXT:
        return FromInfo(*FindType("TEXT"));
    case SQLITE_BLOB:
        return FromInfo(*FindType("BLOB"));
    default:
        return {};
    }
}

// Read and the HasPrecision, HasScale and Sized flags are not carried into the field.
TField SqliteField(const QString &AName, const TSqliteColumnType &AType)
{
    TField field;
    field.Name = AName;
    field.Type = AType.AdoType;
    field.DefinedSize = AType.DefinedSize;
    field.Precision = AType.Precision;
    field.NumericScale = AType.Scale;
    return field;
}

bool SqliteParseDateTime(std::string_view AText, int64_t &AMicroseconds, bool &ADateOnly)
{
    size_t pos = 0;
    int year = 0, month = 0, day = 0;
    // The year must be exactly four digits, so signed or five-digit years stay text.
    if (!ReadDigits(AText, pos, 4, year) || pos >= AText.size() || AText[pos++] != '-' ||
        !ReadDigits(AText, pos, 2, month) || pos >= AText.size() || AText[pos++] != '-' ||
        !ReadDigits(AText, pos, 2, day))
        return false;
    // A date that does not exist, such as a 30 February, fails here, so it is shown as its text.
    const std::optional<int64_t> days = DaysFromCivil(year, month, day);
    if (!days)
        return false;
    ADateOnly = pos == AText.size();
    if (ADateOnly) {
        AMicroseconds = *days * MicrosecondsPerDay;
        return true;
    }
    // Date and clock may be separated by a space or a "T"; anything else fails.
    if (AText[pos] != ' ' && AText[pos] != 'T')
        return false;
    int64_t clock = 0;
    if (!ParseClock(AText, pos + 1, clock))
        return false;
    // Example: "1970-01-02 00:00:01.5" gives 1 * 86400000000 + 1500000 = 86401500000.
    AMicroseconds = *days * MicrosecondsPerDay + clock;
    return true;
}

bool SqliteParseTime(std::string_view AText, int64_t &AMicroseconds)
{
    return ParseClock(AText, 0, AMicroseconds);
}

TValue SqliteDateValue(const char *AText, size_t ASize, TSqliteRead ARead)
{
    const std::string_view text(AText, ASize);
    int64_t micro = 0;
    // A time column reads only a bare clock; text with a date part stays text.
    if (ARead == srTime)
        return SqliteParseTime(text, micro) ? TValue::Time(micro) : TValue::Text(AText, ASize);
    bool dateOnly = false;
    if (!SqliteParseDateTime(text, micro, dateOnly))
        return TValue::Text(AText, ASize); // shown as stored, never guessed at
    // The division is exact because a date-only value is a whole number of days. A DATE column
    // holding a time as well, or a DATETIME column holding only a date, becomes a date-time.
    if (dateOnly && ARead == srDate)
        return TValue::Date(micro / MicrosecondsPerDay);
    return TValue::DateTime(micro);
}

} // namespace db
