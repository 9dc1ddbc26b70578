#pragma once

#include "db/recordset.h"

#include <sql.h>
#include <sqlext.h>
#include <string>

namespace db
{

// How the values of a column travel from the driver's buffer into a TValue.
enum class TOdbcRead : uint8_t {
    Integer,   // SQL_C_SBIGINT
    Unsigned,  // SQL_C_UBIGINT
    Double,    // SQL_C_DOUBLE
    Single,    // SQL_C_FLOAT
    Boolean,   // SQL_C_BIT
    Decimal,   // SQL_C_CHAR: every digit kept
    Date,      // SQL_C_TYPE_DATE
    Time,      // SQL_C_CHAR: the time structure has no room for fractions of a second
    Timestamp, // SQL_C_TYPE_TIMESTAMP
    Ascii,     // SQL_C_CHAR of text that is ASCII in every code page (GUIDs)
    Text,      // SQL_C_WCHAR, or SQL_C_CHAR from a driver whose text is UTF-8
    Binary,    // SQL_C_BINARY
};

// One line of the type table in odbc_types.cpp: an ODBC SQL type and its ADO code.
struct TOdbcType {
    SQLSMALLINT SqlType;
    int AdoType;
    int UnsignedAdoType; // the code when the driver says the column is unsigned
    TOdbcRead Read;
    int DefinedSize; // bytes of a fixed-size type; 0 where the column's size counts
    int Precision;   // digits of a fixed-size number; 0 where the column's own count
};

// The table line of ASqlType. A type the table does not know (a driver's own) is read
// as text and reported as VarWChar, so that it shows and never breaks the fetch.
const TOdbcType &OdbcType(SQLSMALLINT ASqlType);
int OdbcAdoType(SQLSMALLINT ASqlType, bool AUnsigned);
// The ODBC SQL type of an ADO code, for binding a parameter meant for such a column;
// 0 for a code the table does not list.
SQLSMALLINT OdbcSqlType(int AAdoType);
// True for the ADO codes of long text and binary types.
bool OdbcIsLong(int AAdoType);
// True for the ADO codes whose size counts characters or bytes (text and binary).
bool OdbcIsSized(int AAdoType);
// The field of a result column as SQLDescribeCol describes it.
TField OdbcField(const QString &AName, SQLSMALLINT ASqlType, SQLULEN AColumnSize,
                 SQLSMALLINT ADecimalDigits, bool AUnsigned);
// The C type a column is fetched as.
SQLSMALLINT OdbcCType(TOdbcRead ARead, bool AUtf8Char);

// Value conversions from what the driver wrote. Bytes that have to be rewritten are
// kept in AScratch, which must outlive the value. A text that does not have the
// expected form (a time beyond 24 hours, a decimal "NaN") stays text, so that nothing
// is lost.
TValue OdbcDecimalValue(const char *AText, size_t ASize, std::string &AScratch);
TValue OdbcTimeValue(const char *AText, size_t ASize);
TValue OdbcDateValue(const SQL_DATE_STRUCT &ADate, std::string &AScratch);
TValue OdbcTimestampValue(const SQL_TIMESTAMP_STRUCT &AStamp, std::string &AScratch);

} // namespace db
