/*
 * Gives every recordset a lookup of columns by name. TMemoryRecordset holds all of its rows in one
 * flat vector, row after row, with the value bytes copied into its own Bytes store.
 */
#include "recordset.h"

#include "error.h"

namespace db {

int TRecordset::FieldIndex(const QString &AName) const
{
    // Matches without regard to case; when two columns share a name, the first one wins.
    for (size_t i = 0; i < FieldList.size(); ++i)
        if (FieldList[i].Name.compare(AName, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

TValue TRecordset::Value(const QString &AName) const
{
    const int index = FieldIndex(AName);
    if (index < 0)
        throw TError(QStringLiteral("The result has no column \"%1\".").arg(AName));
    return Value(index);
}

TMemoryRecordset::TMemoryRecordset(std::vector<TField> AFields)
{
    FieldList = std::move(AFields);
}

void TMemoryRecordset::AddRow(const std::vector<TValue> &AValues)
{
    // Pads missing values with nulls and ignores extra ones, so each row takes exactly
    // FieldList.size() slots, which Value's index arithmetic relies on.
    for (size_t i = 0; i < FieldList.size(); ++i)
        Rows.push_back(i < AValues.size() ? AValues[i].CopyTo(Bytes) : TValue::Null());
}

void TMemoryRecordset::MoveNext()
{
    if (!Eof())
        ++Current;
}

TValue TMemoryRecordset::Value(int AIndex) const
{
    if (Eof() || AIndex < 0 || AIndex >= FieldCount())
        throw TError(QStringLiteral("No current row or no column number %1.").arg(AIndex));
    // With 3 fields, row 2, column 1 is at 2 * 3 + 1 = 7.
    return Rows[Current * FieldList.size() + AIndex];
}

} // namespace db
