/*
 * An item model over a catalogue whose rows are owned TSchemaNode objects: roots for the keyword,
 * type, system, schema and object groups, objects under their groups, and detail rows under
 * objects. Each index carries its node pointer, and a node's Row is its place among its siblings,
 * so IndexOf and parent need no search. fetchMore makes children lazily, from the catalogue lists
 * for groups and from the record's lists for objects. When an object's lists are still unknown, it
 * emits DetailsNeeded and leaves the rows to DetailsArrived. Gen rises at every rebuild or clear,
 * so answers for nodes of an older tree are dropped.
 */
#include "schema_model.h"

#include "metadata/metadata.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QLocale>
#include <algorithm>
#include <cmath>

namespace
{

// Example: 3 gives " (3)" and 0 gives nothing, so an empty group shows its bare name.
QString CountSuffix(qsizetype ACount)
{
    return ACount ? QStringLiteral(" (%1)").arg(ACount) : QString();
}

// Rows under an object (index and grant groups, their lines, field lines) get the pale background
// in data.
bool IsDetailKind(TSchemaNodeKind AKind)
{
    return AKind == snIndexesGroup || AKind == snIndexLine || AKind == snFieldLine ||
           AKind == snGrantsGroup || AKind == snGrantLine;
}

// Single-line rows, drawn in the non-bold LineFont.
bool IsLineKind(TSchemaNodeKind AKind)
{
    return AKind == snIndexLine || AKind == snFieldLine || AKind == snTypeLine ||
           AKind == snKeywordLine || AKind == snSchemaLine || AKind == snGrantLine;
}

// ADays counts days from 30 Dec 1899, with the fraction as the time of day, rounded to
// milliseconds; for example, 1.5 gives 31.12.1899 12:00:00.
QString DateText(double ADays)
{
    static const QDateTime origin(QDate(1899, 12, 30), QTime(0, 0));
    return origin.addMSecs(std::llround(ADays * 86400000.0))
        .toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

} // namespace

TSchemaModel::TSchemaModel(QObject *AParent) : QAbstractItemModel(AParent)
{
    // Case-sensitive collation, so names that differ only in case still compare unequal.
    Collator.setCaseSensitivity(Qt::CaseSensitive);
}

TSchemaModel::~TSchemaModel() = default;

void TSchemaModel::Build(TMetadata *AMetadata)
{
    // Always from scratch: nodes of an earlier catalogue would point at freed records.
    beginResetModel();
    Roots.clear();
    ++Gen;
    // A null catalogue gives an empty tree with no roots.
    Metadata = AMetadata;
    if (Metadata) {
        const TMetadata &md = *Metadata;
        if (!md.KeywordList.isEmpty())
            AddRoot(snKeywordsGroup);
        if (!md.TypeList.isEmpty())
            AddRoot(snTypesGroup);
        // The system group gets its children at once, and only for its non-empty lists. It is
        // marked made, so fetchMore never rebuilds it.
        if (!md.SysTables.isEmpty() || !md.SysViews.isEmpty() || !md.SysProcs.isEmpty()) {
            TSchemaNode *system = AddRoot(snSystemGroup);
            system->ChildrenMade = true;
            for (TSchemaNodeKind kind : {snSysTablesGroup, snSysViewsGroup, snSysProcsGroup})
                if (!GroupList(kind)->isEmpty())
                    AddChild(system, kind, nullptr, 0, true);
        }
        if (!md.SchemaList.isEmpty())
            AddRoot(snSchemasGroup);
        // Roots come in a fixed order: keywords, types, system, schemas, then tables, views and
        // procedures, each only when its list is non-empty.
        for (TSchemaNodeKind kind : {snTablesGroup, snViewsGroup, snProcsGroup})
            if (!GroupList(kind)->isEmpty())
                AddRoot(kind);
    }
    endResetModel();
}

void TSchemaModel::Clear()
{
    beginResetModel();
    Roots.clear();
    Metadata = nullptr;
    ++Gen;
    endResetModel();
}

// Roots are never reordered by sort, so Row stays valid until the next reset.
TSchemaNode *TSchemaModel::AddRoot(TSchemaNodeKind AKind)
{
    auto node = std::make_unique<TSchemaNode>();
    node->Kind = AKind;
    node->CanHaveChildren = true;
    node->Row = int(Roots.size());
    Roots.push_back(std::move(node));
    return Roots.back().get();
}

// The caller must wrap this in beginInsertRows/endInsertRows unless a model reset is under way.
// The node always goes at the end, and its Row is its index there.
void TSchemaModel::AddChild(TSchemaNode *AParent, TSchemaNodeKind AKind, TMetaRec *ARec, int ALine,
                            bool ACanHaveChildren)
{
    auto node = std::make_unique<TSchemaNode>();
    node->Parent = AParent;
    node->Kind = AKind;
    node->Rec = ARec;
    node->Line = ALine;
    node->CanHaveChildren = ACanHaveChildren;
    node->Row = int(AParent->Children.size());
    AParent->Children.push_back(std::move(node));
}

// Null for any kind other than the six object groups, and callers use that null as the test for an
// object group.
const QList<TMetaRec *> *TSchemaModel::GroupList(TSchemaNodeKind AKind) const
{
    switch (AKind) {
    case snSysTablesGroup:
        return &Metadata->SysTables;
    case snSysViewsGroup:
        return &Metadata->SysViews;
    case snSysProcsGroup:
        return &Metadata->SysProcs;
    case snTablesGroup:
        return &Metadata->Tables;
    case snViewsGroup:
        return &Metadata->Views;
    case snProcsGroup:
        return &Metadata->Procs;
    default:
        return nullptr;
    }
}

// The list that a line row indexes with its Line. A detail list not fetched yet gives null.
const QStringList *TSchemaModel::LineList(const TSchemaNode *ANode) const
{
    switch (ANode->Kind) {
    case snIndexLine:
        return ANode->Rec->IndexList.get();
    case snFieldLine:
        return ANode->Rec->FieldList.get();
    case snGrantLine:
        return ANode->Rec->GrantList.get();
    case snTypeLine:
        return &Metadata->TypeList;
    case snKeywordLine:
        return &Metadata->KeywordList;
    case snSchemaLine:
        return &Metadata->SchemaList;
    default:
        return nullptr;
    }
}

// The parent's kind decides the children. An object group makes one object per record, each with
// its own record. A word-list group or an index or grant group makes lines that carry the parent's
// Rec and differ only by Line.
void TSchemaModel::MakeChildren(TSchemaNode *ANode)
{
    int count = 0;
    TSchemaNodeKind kind = snTypeLine;
    if (const QList<TMetaRec *> *list = GroupList(ANode->Kind)) {
        count = int(list->size());
        kind = snObject;
    } else if (ANode->Kind == snTypesGroup || ANode->Kind == snKeywordsGroup ||
               ANode->Kind == snSchemasGroup) {
        const QStringList &lines = ANode->Kind == snTypesGroup      ? Metadata->TypeList
                                   : ANode->Kind == snKeywordsGroup ? Metadata->KeywordList
                                                                    : Metadata->SchemaList;
        count = int(lines.size());
        kind = ANode->Kind == snTypesGroup      ? snTypeLine
               : ANode->Kind == snKeywordsGroup ? snKeywordLine
                                                : snSchemaLine;
    } else if (ANode->Kind == snIndexesGroup || ANode->Kind == snGrantsGroup) {
        const QStringList *lines = ANode->Kind == snIndexesGroup ? ANode->Rec->IndexList.get()
                                                                 : ANode->Rec->GrantList.get();
        count = lines ? int(lines->size()) : 0;
        kind = ANode->Kind == snIndexesGroup ? snIndexLine : snGrantLine;
    }
    // Marked made even with no children, so hasChildren then reports none and the expand button
    // goes away.
    ANode->ChildrenMade = true;
    if (count == 0)
        return;
    const QModelIndex parent = IndexOf(ANode);
    beginInsertRows(parent, 0, count - 1);
    ANode->Children.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        if (kind == snObject)
            AddChild(ANode, snObject, GroupList(ANode->Kind)->at(i), i, true);
        else
            AddChild(ANode, kind, ANode->Rec, i, false);
    }
    // New object rows take the current sort before endInsertRows, so views never see them
    // unsorted. With no sort column set, the catalogue order stays.
    if (kind == snObject && SortCol >= 0)
        SortChildren(ANode);
    endInsertRows();
}

// Child order: a grants group only when grants are non-empty, an index group whenever the index
// list exists (even empty), then one line per field.
void TSchemaModel::MakeObjectChildren(TSchemaNode *ANode)
{
    TMetaRec *rec = ANode->Rec;
    ANode->ChildrenMade = true;
    const bool grants = rec->GrantList && !rec->GrantList->isEmpty();
    const bool indexes = rec->IndexList != nullptr;
    const int fields = rec->FieldList ? int(rec->FieldList->size()) : 0;
    // Example: 2 grants, an empty index list and 3 fields give 1 + 1 + 3 = 5 rows.
    const int count = int(grants) + int(indexes) + fields;
    const QModelIndex index = IndexOf(ANode);
    if (count > 0) {
        beginInsertRows(index, 0, count - 1);
        if (grants)
            AddChild(ANode, snGrantsGroup, rec, 0, true);
        if (indexes)
            AddChild(ANode, snIndexesGroup, rec, 0, true);
        for (int i = 0; i < fields; ++i)
            AddChild(ANode, snFieldLine, rec, i, false);
        endInsertRows();
    }
    // The name shows the column count now, and an object without details loses its button.
    emit dataChanged(index, index);
}

// The generation is compared first, so after a reload the stale node pointer is never read.
void TSchemaModel::DetailsArrived(quint64 AGeneration, TSchemaNode *ANode,
                                  std::optional<QStringList> AGrants,
                                  std::optional<QStringList> AFields)
{
    if (AGeneration != Gen || !ANode->Fetching)
        return;
    ANode->Fetching = false;
    TMetaRec *rec = ANode->Rec;
    // A list is set only while it is still unset. A missing answer leaves it unset, and since the
    // node is now made, it is asked for again only after a rebuild.
    if (AGrants && !rec->GrantList)
        rec->GrantList = std::make_unique<QStringList>(std::move(*AGrants));
    if (AFields && !rec->FieldList)
        rec->FieldList = std::make_unique<QStringList>(std::move(*AFields));
    MakeObjectChildren(ANode);
}

TSchemaNode *TSchemaModel::Node(const QModelIndex &AIndex) const
{
    return AIndex.isValid() ? static_cast<TSchemaNode *>(AIndex.internalPointer()) : nullptr;
}

QModelIndex TSchemaModel::IndexOf(TSchemaNode *ANode, int AColumn) const
{
    return ANode ? createIndex(ANode->Row, AColumn, ANode) : QModelIndex();
}

// Row and column are checked against the parent's children and clCount. Every column's index
// points at the same child node.
QModelIndex TSchemaModel::index(int ARow, int AColumn, const QModelIndex &AParent) const
{
    const auto &children = AParent.isValid() ? Node(AParent)->Children : Roots;
    if (ARow < 0 || ARow >= int(children.size()) || AColumn < 0 || AColumn >= clCount)
        return {};
    return createIndex(ARow, AColumn, children[size_t(ARow)].get());
}

QModelIndex TSchemaModel::parent(const QModelIndex &AIndex) const
{
    const TSchemaNode *node = Node(AIndex);
    return node ? IndexOf(node->Parent) : QModelIndex();
}

// Only column 0 has children, as the tree view expects.
int TSchemaModel::rowCount(const QModelIndex &AParent) const
{
    if (AParent.column() > 0)
        return 0;
    return int(AParent.isValid() ? Node(AParent)->Children.size() : Roots.size());
}

int TSchemaModel::columnCount(const QModelIndex &) const
{
    return clCount;
}

// Before its children are made, a node that can have children claims to have them, so the expand
// button shows and expanding calls fetchMore. Afterwards the real count decides.
bool TSchemaModel::hasChildren(const QModelIndex &AParent) const
{
    if (!AParent.isValid())
        return !Roots.empty();
    const TSchemaNode *node = Node(AParent);
    return AParent.column() == 0 && node->CanHaveChildren &&
           (!node->ChildrenMade || !node->Children.empty());
}

// False while a details request is pending, so a second expand does not emit DetailsNeeded again.
bool TSchemaModel::canFetchMore(const QModelIndex &AParent) const
{
    const TSchemaNode *node = Node(AParent);
    return node && AParent.column() == 0 && node->CanHaveChildren && !node->ChildrenMade &&
           !node->Fetching;
}

void TSchemaModel::fetchMore(const QModelIndex &AParent)
{
    if (!canFetchMore(AParent))
        return;
    TSchemaNode *node = Node(AParent);
    // An object requests details only when grants or fields are still unknown. With both known,
    // its rows are made at once.
    if (node->Kind != snObject) {
        MakeChildren(node);
    } else if (!node->Rec->GrantList || !node->Rec->FieldList) {
        node->Fetching = true;
        emit DetailsNeeded(node);
    } else {
        MakeObjectChildren(node);
    }
}

// Only an object's name shows a count that depends on expansion, so only objects repaint on a
// change.
void TSchemaModel::SetExpanded(const QModelIndex &AIndex, bool AExpanded)
{
    TSchemaNode *node = Node(AIndex);
    if (!node || node->Expanded == AExpanded)
        return;
    node->Expanded = AExpanded;
    if (node->Kind == snObject) {
        const QModelIndex name = IndexOf(node);
        emit dataChanged(name, name, {Qt::DisplayRole});
    }
}

QString TSchemaModel::NameText(const TSchemaNode *ANode) const
{
    switch (ANode->Kind) {
    case snSystemGroup:
        return QStringLiteral("Системные объекты");
    case snSysTablesGroup:
    case snTablesGroup:
        return QStringLiteral("Таблицы") + CountSuffix(GroupList(ANode->Kind)->size());
    case snSysViewsGroup:
    case snViewsGroup:
        return QStringLiteral("Представления") + CountSuffix(GroupList(ANode->Kind)->size());
    case snSysProcsGroup:
    case snProcsGroup:
        return QStringLiteral("Процедуры") + CountSuffix(GroupList(ANode->Kind)->size());
    case snObject:
        // Example: a table t with 4 known fields shows "t (4)" while expanded, and "t" when
        // collapsed or before its fields are known.
        if (ANode->Rec->FieldList && ANode->Expanded)
            return ANode->Rec->Name + QStringLiteral(" (%1)").arg(ANode->Rec->FieldList->size());
        return ANode->Rec->Name;
    case snIndexesGroup:
        return QStringLiteral("Индексы (%1)")
            .arg(ANode->Rec->IndexList ? ANode->Rec->IndexList->size() : 0);
    case snTypesGroup:
        return QStringLiteral("Базовые типы");
    case snKeywordsGroup:
        return QStringLiteral("Ключевые слова");
    case snSchemasGroup:
        return QStringLiteral("Схемы");
    case snGrantsGroup:
        return QStringLiteral("Права");
    default: {
        const QStringList *list = LineList(ANode);
        // A line past the end of its list shows empty instead of reading out of range.
        return list && ANode->Line < list->size() ? list->at(ANode->Line) : QString();
    }
    }
}

QString TSchemaModel::Text(const TSchemaNode *ANode, int AColumn) const
{
    if (AColumn == clName)
        return NameText(ANode);
    if (ANode->Kind != snObject)
        return {};
    const TMetaRec &rec = *ANode->Rec;
    switch (AColumn) {
    case clSchema:
        return rec.Schema;
    case clRows:
        // -1 means an unknown count and shows empty. Otherwise the digits are grouped as the
        // locale does, with no decimals.
        return rec.RecCount == -1 ? QString() : QLocale().toString(double(rec.RecCount), 'f', 0);
    case clDescription:
        return rec.Description.isEmpty() ? QStringLiteral(" ") : rec.Description;
    case clCreated:
        // A zero date shows empty.
        return rec.CDate == 0 ? QString() : DateText(rec.CDate);
    default:
        return {};
    }
}

QVariant TSchemaModel::data(const QModelIndex &AIndex, int ARole) const
{
    const TSchemaNode *node = Node(AIndex);
    if (!node)
        return {};
    switch (ARole) {
    case Qt::DisplayRole:
        return Text(node, AIndex.column());
    case Qt::TextAlignmentRole:
        return AIndex.column() == clRows ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                         : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        return IsDetailKind(node->Kind) ? QVariant(QColor(255, 255, 244)) : QVariant();
    case Qt::FontRole:
        return IsLineKind(node->Kind) ? QVariant(LineFont) : QVariant();
    case Qt::ForegroundRole: {
        TSchemaNodeKind kind = node->Kind;
        // An object takes its group's colour from its MetaType: tables and system tables dark
        // green, views dark blue, anything else (procedures included) dark red.
        if (kind == snObject) {
            const TMetaType type = node->Rec->MetaType;
            kind = type == mtTable || type == mtSysTable ? snTablesGroup
                   : type == mtView || type == mtSysView ? snViewsGroup
                                                         : snProcsGroup;
        }
        switch (kind) {
        case snSysTablesGroup:
        case snTablesGroup:
            return QColor(0, 96, 0);
        case snSysViewsGroup:
        case snViewsGroup:
            return QColor(0, 0, 96);
        case snSysProcsGroup:
        case snProcsGroup:
            return QColor(96, 0, 0);
        case snSchemasGroup:
            return QColor(96, 96, 0);
        default:
            return {};
        }
    }
    default:
        return {};
    }
}

QVariant TSchemaModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation != Qt::Horizontal)
        return {};
    switch (ARole) {
    case Qt::DisplayRole: {
        static const char *const captions[] = {"Наименование", "Схема", "Строк", "Описание",
                                               "Дата создания"};
        return ASection >= 0 && ASection < clCount ? QString::fromUtf8(captions[ASection])
                                                   : QVariant();
    }
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::InitialSortOrderRole:
        return int(Qt::AscendingOrder);
    default:
        return {};
    }
}

Qt::ItemFlags TSchemaModel::flags(const QModelIndex &AIndex) const
{
    const TSchemaNode *node = Node(AIndex);
    if (!node)
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!node->CanHaveChildren)
        result |= Qt::ItemNeverHasChildren;
    return result;
}

// Stable sorts keep catalogue order among equal keys. The row count and creation date compare raw
// values. Other columns compare collator keys of the shown text, which moves every node out of
// children and back.
void TSchemaModel::SortChildren(TSchemaNode *ANode)
{
    // Only the object groups are sorted, and they hold objects only.
    auto &children = ANode->Children;
    const bool ascending = SortOrder == Qt::AscendingOrder;
    if (SortCol == clRows || SortCol == clCreated) {
        const auto value = [this](const std::unique_ptr<TSchemaNode> &A) {
            return SortCol == clRows ? double(A->Rec->RecCount) : A->Rec->CDate;
        };
        std::stable_sort(children.begin(), children.end(), [&](const auto &A, const auto &B) {
            return ascending ? value(A) < value(B) : value(B) < value(A);
        });
    } else {
        // The shown texts in the user's language order; one key per node, not per comparison.
        std::vector<std::pair<QCollatorSortKey, std::unique_ptr<TSchemaNode>>> keyed;
        keyed.reserve(children.size());
        for (auto &child : children)
            keyed.emplace_back(Collator.sortKey(Text(child.get(), SortCol)), std::move(child));
        std::stable_sort(keyed.begin(), keyed.end(), [&](const auto &A, const auto &B) {
            return ascending ? A.first.compare(B.first) < 0 : B.first.compare(A.first) < 0;
        });
        for (size_t i = 0; i < keyed.size(); ++i)
            children[i] = std::move(keyed[i].second);
    }
    // Row must match the new position, since index and parent build indexes from it.
    for (size_t i = 0; i < children.size(); ++i)
        children[i]->Row = int(i);
}

void TSchemaModel::sort(int AColumn, Qt::SortOrder AOrder)
{
    // With no catalogue the request is dropped, and the sort column is not stored either.
    if (AColumn < 0 || AColumn >= clCount || !Metadata)
        return;
    SortCol = AColumn;
    SortOrder = AOrder;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes are remembered by node and then remapped to each node's new Row, so the
    // selection and expanded rows survive the sort.
    const QModelIndexList before = persistentIndexList();
    // Objects live only in the six object groups, which sit at the top or under the
    // system objects group.
    std::vector<TSchemaNode *> groups;
    for (const auto &root : Roots) {
        groups.push_back(root.get());
        for (const auto &child : root->Children)
            if (child->Kind != snObject)
                groups.push_back(child.get());
    }
    // Groups whose children are not made yet are skipped. MakeChildren sorts them with SortCol
    // when they are first expanded.
    for (TSchemaNode *group : groups)
        if (GroupList(group->Kind) && group->ChildrenMade)
            SortChildren(group);
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &index : before)
        after.append(IndexOf(Node(index), index.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
