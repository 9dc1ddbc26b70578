#pragma once

#include <QString>

namespace db
{

// ADO DataTypeEnum codes: every backend reports its column types with these, so that
// nothing above the access layer knows which backend runs.
enum TAdoType : int {
    adEmpty = 0,
    adSmallInt = 2,
    adInteger = 3,
    adSingle = 4,
    adDouble = 5,
    adCurrency = 6,
    adDate = 7,
    adBSTR = 8,
    adBoolean = 11,
    adVariant = 12,
    adDecimal = 14,
    adTinyInt = 16,
    adUnsignedTinyInt = 17,
    adUnsignedSmallInt = 18,
    adUnsignedInt = 19,
    adBigInt = 20,
    adUnsignedBigInt = 21,
    adGUID = 72,
    adBinary = 128,
    adChar = 129,
    adWChar = 130,
    adNumeric = 131,
    adDBDate = 133,
    adDBTime = 134,
    adDBTimeStamp = 135,
    adVarChar = 200,
    adLongVarChar = 201,
    adVarWChar = 202,
    adLongVarWChar = 203,
    adVarBinary = 204,
    adLongVarBinary = 205,
};

// The name of a type code as ADO spells it ("VarWChar"); "Unknown" for codes ADO lacks.
QString DataTypeName(int AType);
// Types described by precision and scale.
bool IsScaledType(int AType);
bool IsNumericType(int AType);
bool IsStringType(int AType);

} // namespace db
