#pragma once

#include "db/recordset.h"

#include <QString>

// Reading schema rowset values the way the catalogue needs them. The strict readers raise
// db::TError for a null or unconvertible value, which ends the row that asked.
class TSchemaValue
{
public:
    // The value as text; null gives the empty text.
    static QString TextOrEmpty(const db::TValue &AValue);
    // The value as text; null raises.
    static QString Text(const db::TValue &AValue, const char *AColumn);
    // The value as a 32-bit integer, clamped to its range; null or non-numeric raises.
    static int32_t Integer(const db::TValue &AValue, const char *AColumn);
    // Null and non-numeric raise.
    static bool Boolean(const db::TValue &AValue, const char *AColumn);
    // Days since 30 Dec 1899; 0 for null or a value that is no date.
    static double DateOrZero(const db::TValue &AValue);
};

// A column of a rowset, looked up once by name so that rows are read by position.
class TSchemaColumn
{
public:
    TSchemaColumn(const db::TRecordset &ARecordset, const char *AName)
        : Index(ARecordset.FieldIndex(QLatin1String(AName))), Name(AName)
    {
    }
    // The current row's value; a column the rowset lacks raises.
    db::TValue Get(const db::TRecordset &ARecordset) const;
    QString TextOrEmpty(const db::TRecordset &A) const { return TSchemaValue::TextOrEmpty(Get(A)); }
    QString Text(const db::TRecordset &A) const { return TSchemaValue::Text(Get(A), Name); }
    int32_t Integer(const db::TRecordset &A) const { return TSchemaValue::Integer(Get(A), Name); }
    bool Boolean(const db::TRecordset &A) const { return TSchemaValue::Boolean(Get(A), Name); }
    double DateOrZero(const db::TRecordset &A) const { return TSchemaValue::DateOrZero(Get(A)); }

private:
    int Index;
    const char *Name;
};
