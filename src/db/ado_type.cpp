/*
 * Turns integer data-type codes into display names and sorts them into scaled, numeric and string
 * groups. The three predicates list their codes separately from DataTypeName, so a code added to
 * one switch is unknown to the others. An unlisted code reads as "Unknown", and every predicate
 * returns false for it.
 */
#include "ado_type.h"

namespace db
{

QString DataTypeName(int AType)
{
    switch (AType) {
    case 0:
        return QStringLiteral("Empty");
    case 2:
        return QStringLiteral("SmallInt");
    case 3:
        return QStringLiteral("Integer");
    case 4:
        return QStringLiteral("Single");
    case 5:
        return QStringLiteral("Double");
    case 6:
        return QStringLiteral("Currency");
    case 7:
        return QStringLiteral("Date");
    case 8:
        return QStringLiteral("BSTR");
    case 9:
        return QStringLiteral("IDispatch");
    case 10:
        return QStringLiteral("Error");
    case 11:
        return QStringLiteral("Boolean");
    case 12:
        return QStringLiteral("Variant");
    case 13:
        return QStringLiteral("IDispatch"); // the generic interface type shares the name
    case 14:
        return QStringLiteral("Decimal");
    case 16:
        return QStringLiteral("TinyInt");
    case 17:
        return QStringLiteral("UnsignedTinyInt");
    case 18:
        return QStringLiteral("UnsignedSmallInt");
    case 19:
        return QStringLiteral("UnsignedInt");
    case 20:
        return QStringLiteral("BigInt");
    case 21:
        return QStringLiteral("UnsignedBigInt");
    case 64:
        return QStringLiteral("FileTime");
    case 72:
        return QStringLiteral("GUID");
    case 128:
        return QStringLiteral("Binary");
    case 129:
        return QStringLiteral("Char");
    case 130:
        return QStringLiteral("WChar");
    case 131:
        return QStringLiteral("Numeric");
    case 132:
        return QStringLiteral("UserDefined");
    case 133:
        return QStringLiteral("DBDate");
    case 134:
        return QStringLiteral("DBTime");
    case 135:
        return QStringLiteral("DBTimeStamp");
    case 136:
        return QStringLiteral("Chapter");
    case 137:
        return QStringLiteral("DBFileTime");
    case 138:
        return QStringLiteral("PropVariant");
    case 139:
        return QStringLiteral("VarNumeric");
    case 200:
        return QStringLiteral("VarChar");
    case 201:
        return QStringLiteral("LongVarChar");
    case 202:
        return QStringLiteral("VarWChar");
    case 203:
        return QStringLiteral("LongVarWChar");
    case 204:
        return QStringLiteral("VarBinary");
    case 205:
        return QStringLiteral("LongVarBinary");
    case 8192:
        return QStringLiteral("Array");
    default:
        return QStringLiteral("Unknown");
    }
}

// Only the codes DataTypeName names Decimal (14) and Numeric (131) count as scaled. Both also
// appear in IsNumericType, so every scaled type is also numeric.
bool IsScaledType(int AType)
{
    return AType == 14 || AType == 131;
}

// The numeric set is codes 2 to 6 (SmallInt through Currency), Decimal, the signed and unsigned
// integers 16 to 21, and Numeric. Boolean (11) and Date (7) are not counted, so IsNumericType(11)
// returns false.
bool IsNumericType(int AType)
{
    switch (AType) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 14:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 131:
        return true;
    default:
        return false;
    }
}

// The string set is BSTR (8), Char (129), WChar (130) and the variable and long character codes
// 200 to 203. The binary codes 128, 204 and 205 are not included, so they never count as text.
bool IsStringType(int AType)
{
    switch (AType) {
    case 8:
    case 129:
    case 130:
    case 200:
    case 201:
    case 202:
    case 203:
        return true;
    default:
        return false;
    }
}

} // namespace db
