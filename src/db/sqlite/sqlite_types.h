#pragma once

#include "db/recordset.h"

#include <span>
#include <sqlite3.h>
#include <string_view>

namespace db
{

// How the values of a column are read. SQLite stores each value with its own
// storage class whatever the column declares, so a value is given as stored, except
// where the declared type asks for a finer kind and the stored value fits it exactly.
enum TSqliteRead : uint8_t {
    srStored,
    srBoolean,  // integer 0 or 1 as a boolean
    srDate,     // text "YYYY-MM-DD" as a date ("... HH:MM:SS" as a date-time)
    srDateTime, // text "YYYY-MM-DD[ T]HH:MM[:SS[.ffffff]]" as a date-time
    srTime,     // text "HH:MM[:SS[.ffffff]]" as a time
};

// One declared type name the provider knows; the whole table is in sqlite_types.cpp.
struct TSqliteTypeInfo {
    const char *Name;
    int AdoType;
    int64_t DefinedSize; // bytes, or characters for text; the declared (n) wins
    int Precision;       // digits of numeric types, 0 for the others
    int64_t ColumnSize;  // the largest value, as the provider types rowset reports it
    TSqliteRead Read;
    const char *CreateParams; // what may follow the name in parentheses
};

// The column description of a declared type, e.g. "DECIMAL(10,2)" or "VARCHAR(40)".
struct TSqliteColumnType {
    int AdoType = adVariant;
    int64_t DefinedSize = 0;
    int Precision = 0;
    int Scale = 0;
    bool HasPrecision = false; // numeric with digits known
    bool HasScale = false;
    bool Sized = false; // text with a declared length
    TSqliteRead Read = srStored;
};

std::span<const TSqliteTypeInfo> SqliteTypes();
// The description of a declared column type; an empty one gives adVariant.
TSqliteColumnType SqliteDeclaredType(std::string_view ADeclared);
// The description of a column without a declared type (an expression), from the
// storage class of its first non-null value.
TSqliteColumnType SqliteStorageType(int AStorageClass);
TField SqliteField(const QString &AName, const TSqliteColumnType &AType);

// Text of a date, date-time or time column; false when it is not in a form that
// converts without loss.
bool SqliteParseDateTime(std::string_view AText, int64_t &AMicroseconds, bool &ADateOnly);
bool SqliteParseTime(std::string_view AText, int64_t &AMicroseconds);
TValue SqliteDateValue(const char *AText, size_t ASize, TSqliteRead ARead);

// The value of column AIndex of the current row. It reads through the column's
// sqlite3_value, one library call per value instead of three; that object is only
// safe on the thread using the handle, which is the only thread reading it here.
inline TValue SqliteValue(sqlite3_stmt *AStmt, int AIndex, TSqliteRead ARead)
{
    sqlite3_value *value = sqlite3_column_value(AStmt, AIndex);
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER: {
        const int64_t number = sqlite3_value_int64(value);
        if (ARead == srBoolean && (number == 0 || number == 1)) [[unlikely]]
            return TValue::Boolean(number != 0);
        return TValue::Int64(number);
    }
    case SQLITE_FLOAT:
        return TValue::Double(sqlite3_value_double(value));
    case SQLITE_TEXT: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
        const size_t size = static_cast<size_t>(sqlite3_value_bytes(value));
        if (ARead >= srDate)
            return SqliteDateValue(text, size, ARead);
        return TValue::Text(text, size);
    }
    case SQLITE_BLOB: {
        const void *data = sqlite3_value_blob(value);
        return TValue::Binary(data, static_cast<size_t>(sqlite3_value_bytes(value)));
    }
    default:
        return TValue::Null();
    }
}

} // namespace db
