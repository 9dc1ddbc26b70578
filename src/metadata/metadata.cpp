/*
 * Holds the loaded catalogue: records are owned by TableDict and ProcDict, and seven pointer lists
 * view them by kind. Clear empties views and owners together. FillLists sorts each record into its
 * views by MetaType and then calls SortLists, which orders every view by name and then schema
 * under the locale collator, and orders TypeList without regard to case.
 */
#include "metadata.h"

#include <QCollator>
#include <algorithm>

QString TMetaRec::GetKey() const
{
    // Schema "sales" with Name "Orders" gives "sales.Orders"; schema "dbo" gives just "Orders".
    if (!Schema.isEmpty() && Schema != QLatin1String("dbo"))
        return Schema + QLatin1Char('.') + Name;
    return Name;
}

void TMetadata::Clear()
{
    // The views point into the owning lists: empty them first so that none dangles.
    SysTables.clear();
    SysViews.clear();
    SysProcs.clear();
    Tables.clear();
    Views.clear();
    TablesAndViews.clear();
    Procs.clear();
    TableDict.clear();
    ProcDict.clear();
    TypeList.clear();
    KeywordList.clear();
    SchemaList.clear();
}

void TMetadata::FillLists()
{
    for (const auto &rec : TableDict) {
        switch (rec->MetaType) {
        case mtSysTable:
            SysTables.append(rec.get());
            break;
        case mtSysView:
            SysViews.append(rec.get());
            break;
        case mtTable:
            Tables.append(rec.get());
            TablesAndViews.append(rec.get());
            break;
        case mtView:
            Views.append(rec.get());
            TablesAndViews.append(rec.get());
            break;
        // A table-side record of any other kind, such as mtProc, goes into no view.
        default:
            break;
        }
    }
    for (const auto &rec : ProcDict) {
        // Every procedure record that is not a system one lands in Procs.
        if (rec->MetaType == mtSysProc)
            SysProcs.append(rec.get());
        else
            Procs.append(rec.get());
    }
    SortLists();
}

void TMetadata::SortLists()
{
    // Objects by name, then by schema, as the user's language orders words; the keys are
    // built once per record rather than once per comparison.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseSensitive);
    for (TRecList *list :
         {&SysTables, &SysViews, &SysProcs, &Tables, &Views, &TablesAndViews, &Procs}) {
        // Lists with fewer than two entries are already in order.
        if (list->size() < 2)
            continue;
        std::vector<std::pair<QCollatorSortKey, TMetaRec *>> keyed;
        keyed.reserve(list->size());
        for (TMetaRec *rec : *list)
            keyed.emplace_back(collator.sortKey(rec->Name + QLatin1Char('.') + rec->Schema), rec);
        // A stable sort keeps load order for records whose keys compare equal.
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto &A, const auto &B) { return A.first.compare(B.first) < 0; });
        for (qsizetype i = 0; i < list->size(); ++i)
            (*list)[i] = keyed[size_t(i)].second;
    }
    QCollator anyCase;
    anyCase.setCaseSensitivity(Qt::CaseInsensitive);
    // Only TypeList among the string lists is sorted here; KeywordList and SchemaList keep their
    // load order.
    std::stable_sort(TypeList.begin(), TypeList.end(),
                     [&](const QString &A, const QString &B) { return anyCase.compare(A, B) < 0; });
}
