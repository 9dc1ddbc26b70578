#pragma once

#include "db/value.h"

#include <cstdint>
#include <optional>
#include <string>

namespace db
{

// How a value in libpq's text form becomes a TValue.
enum class TPgDecode : uint8_t {
    Integer,
    Single,
    Double,
    Numeric,
    Money,
    Boolean,
    Date,
    Time,
    Timestamp,
    Bytea,
    Text,
};

// What the program knows of a column type: its ADO description for result sets, and
// the OLE DB column-rowset figures (absent where OLE DB reports null).
struct TPgTypeInfo {
    int AdoType = adLongVarWChar;
    int64_t DefinedSize = 0;
    int Precision = 0;
    int NumericScale = 0;
    TPgDecode Decode = TPgDecode::Text;
    std::optional<int64_t> CharacterLength; // 0 stands for "no limit"
    std::optional<int64_t> OctetLength;
    std::optional<int> NumericPrecision;
    std::optional<int> NumericScaleOfColumn;
    std::optional<int> DateTimePrecision;
};

// The description of a built-in type OID with its type modifier (-1 when none);
// types the table does not list (arrays, enums, ranges, geometry, ...) are text.
TPgTypeInfo PgTypeInfo(unsigned AOid, int ATypmod);
// The ADO code of a type as such, before a modifier: varchar is VarWChar.
int PgTypeCode(unsigned AOid);
// The largest value size of a type, as the provider-types rowset reports it.
int64_t PgColumnSize(unsigned AOid, int ATypeLength);
// True for the types the table above lists by OID.
bool PgIsKnownType(unsigned AOid);

// Converts one value from libpq's text form. Bytes that have to be decoded (bytea)
// are kept in AScratch, which must outlive the value. A text that does not parse as
// its type expects (a date style the session changed, an out-of-range year) is
// returned as text, so that nothing is lost.
TValue PgDecodeValue(TPgDecode AKind, const char *AText, int ALength, std::string &AScratch);

// The text form in which a value goes to the server as a parameter of unknown type, so
// that the server reads it as its column's type. Not for null values.
std::string PgParameterText(const TValue &AValue);

} // namespace db
