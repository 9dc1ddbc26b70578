/*
 * Builds a schema rowset in memory for a backend. The constructor turns the column list into
 * fields of a TMemoryRecordset and pairs each restriction value with the index of the column it
 * applies to. Allows and Restriction let the backend test or read those pairs before doing any
 * work. Add filters each row against every pair, converts it to TValues and appends it; Take then
 * hands the finished recordset over.
 */
#include "schema_rowset.h"

#include <QByteArray>
#include <algorithm>

namespace db
{

namespace
{

// An invalid or null restriction lets any value pass. A null value never matches a non-empty
// restriction. The text comparison is case-sensitive, so the restriction "main" rejects "MAIN".
bool Matches(const QVariant &ARestriction, const QVariant &AValue)
{
    if (!ARestriction.isValid() || ARestriction.isNull())
        return true;
    const QString wanted = ARestriction.toString();
    if (wanted.isEmpty())
        return AValue.isNull() || AValue.toString().isEmpty();
    return !AValue.isNull() && AValue.toString() == wanted;
}

} // namespace

TSchemaRowset::TSchemaRowset(std::initializer_list<TColumn> AColumns,
                             const QVariantList &ARestrictions,
                             std::initializer_list<const char *> ARestricted)
{
    std::vector<TField> fields;
    for (const TColumn &column : AColumns) {
        TField field;
        field.Name = QString::fromLatin1(column.Name);
        field.Type = column.Type;
        // Wide text columns are given a defined size of 128 and every other type 8.
        field.DefinedSize = column.Type == adVarWChar ? 128 : 8;
        fields.push_back(field);
    }
    Result = std::make_unique<TMemoryRecordset>(std::move(fields));
    int index = 0;
    // Restriction values and column names are paired by position. Values beyond the named columns
    // are ignored, and named columns with no value left stay unrestricted.
    for (const char *name : ARestricted) {
        if (index < ARestrictions.size())
            Restrictions.push_back(
                {Result->FieldIndex(QString::fromLatin1(name)), ARestrictions[index]});
        ++index;
    }
}

bool TSchemaRowset::Allows(const char *AName, const QVariant &AValue) const
{
    const int column = Result->FieldIndex(QString::fromLatin1(AName));
    // Only the pairs for this column are tested, so restrictions on other columns never block the
    // early check.
    return std::all_of(Restrictions.begin(), Restrictions.end(), [&](const auto &AEach) {
        return AEach.first != column || Matches(AEach.second, AValue);
    });
}

QVariant TSchemaRowset::Restriction(const char *AName) const
{
    const int column = Result->FieldIndex(QString::fromLatin1(AName));
    // The first non-null restriction on the column wins.
    for (const auto &[index, restriction] : Restrictions)
        if (index == column && restriction.isValid() && !restriction.isNull())
            return restriction;
    return {};
}

void TSchemaRowset::Add(const QVariantList &ARow)
{
    // A rejected row returns before any conversion or copying is done.
    for (const auto &[column, restriction] : Restrictions)
        if (!Matches(restriction, ARow.value(column)))
            return;
    std::vector<TValue> values;
    // Reserving one slot per cell keeps the vector from reallocating while the TValues built so
    // far still point into its elements.
    std::vector<QByteArray> texts; // alive until AddRow has copied them
    texts.reserve(ARow.size());
    for (const QVariant &cell : ARow) {
        if (cell.isNull())
            values.push_back(TValue::Null());
        else if (cell.typeId() == QMetaType::Bool)
            values.push_back(TValue::Boolean(cell.toBool()));
        else if (cell.typeId() == QMetaType::QString) {
            texts.push_back(cell.toString().toUtf8());
            values.push_back(TValue::Text(texts.back().constData(), texts.back().size()));
        } else
            values.push_back(TValue::Int64(cell.toLongLong()));
    }
    Result->AddRow(values);
}

} // namespace db
