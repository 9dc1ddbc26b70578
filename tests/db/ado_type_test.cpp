/*
 * Checks that db::DataTypeName turns each listed numeric type code into its name and gives Unknown
 * for codes with no name of their own, negative ones included.
 */
#include "db/ado_type.h"

#include <gtest/gtest.h>
#include <utility>

TEST(AdoType, Names)
{
    // Pairs of code and expected name: 9 and 13 both expect IDispatch, and the rows after 8192 are
    // codes with no entry, including 8204 even though 8192 itself is named.
    const std::pair<int, const char *> names[] = {
        {0, "Empty"},
        {2, "SmallInt"},
        {3, "Integer"},
        {4, "Single"},
        {5, "Double"},
        {6, "Currency"},
        {7, "Date"},
        {8, "BSTR"},
        {9, "IDispatch"},
        {10, "Error"},
        {11, "Boolean"},
        {12, "Variant"},
        {13, "IDispatch"},
        {14, "Decimal"},
        {16, "TinyInt"},
        {17, "UnsignedTinyInt"},
        {18, "UnsignedSmallInt"},
        {19, "UnsignedInt"},
        {20, "BigInt"},
        {21, "UnsignedBigInt"},
        {64, "FileTime"},
        {72, "GUID"},
        {128, "Binary"},
        {129, "Char"},
        {130, "WChar"},
        {131, "Numeric"},
        {132, "UserDefined"},
        {133, "DBDate"},
        {134, "DBTime"},
        {135, "DBTimeStamp"},
        {136, "Chapter"},
        {137, "DBFileTime"},
        {138, "PropVariant"},
        {139, "VarNumeric"},
        {200, "VarChar"},
        {201, "LongVarChar"},
        {202, "VarWChar"},
        {203, "LongVarWChar"},
        {204, "VarBinary"},
        {205, "LongVarBinary"},
        {8192, "Array"},
        {1, "Unknown"},
        {15, "Unknown"},
        {8204, "Unknown"},
        {-1, "Unknown"},
        {206, "Unknown"},
    };
    // All rows share one assertion, so streaming the code into the message tells which row failed.
    for (const auto &[code, name] : names)
        EXPECT_EQ(db::DataTypeName(code), QLatin1String(name)) << code;
}
