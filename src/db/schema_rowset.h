#pragma once

#include "recordset.h"

#include <QVariantList>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace db
{

// A schema rowset being built by a backend: its OLE DB columns, and the rows its
// restrictions allow. An empty text restriction matches an empty or null value; any
// other one matches its own text exactly (numbers and booleans by their text form); a
// null or missing one does not restrict.
class TSchemaRowset
{
public:
    struct TColumn {
        const char *Name;
        int Type;
    };

    // ARestricted names the columns that the restrictions apply to, in OLE DB's order
    // for the rowset.
    TSchemaRowset(std::initializer_list<TColumn> AColumns, const QVariantList &ARestrictions,
                  std::initializer_list<const char *> ARestricted);

    // Whether a row with AValue in column AName can pass, to skip work early.
    bool Allows(const char *AName, const QVariant &AValue) const;
    // The restriction on column AName, or a null variant.
    QVariant Restriction(const char *AName) const;
    // Appends a row (values in column order: null, bool, text or integer) if the
    // restrictions allow it.
    void Add(const QVariantList &ARow);

    std::unique_ptr<TRecordset> Take() { return std::move(Result); }

private:
    std::unique_ptr<TMemoryRecordset> Result;
    std::vector<std::pair<int, QVariant>> Restrictions;
};

} // namespace db
