#pragma once

#include <QAbstractItemModel>
#include <QCollator>
#include <QFont>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class TMetadata;
class TMetaRec;

// Node kinds of the catalogue tree.
enum TSchemaNodeKind : uint8_t {
    snSystemGroup = 0,
    snSysTablesGroup = 1,
    snSysViewsGroup = 2,
    snSysProcsGroup = 3,
    snTablesGroup = 4,
    snViewsGroup = 5,
    snProcsGroup = 6,
    snObject = 7,
    snIndexesGroup = 8,
    snIndexLine = 9,
    snFieldLine = 10,
    snTypesGroup = 11,
    snTypeLine = 12,
    snKeywordsGroup = 13,
    snKeywordLine = 14,
    snSchemasGroup = 15,
    snSchemaLine = 16,
    snGrantsGroup = 17,
    snGrantLine = 18,
};

// One node of the tree. Children are created when the node is first expanded; a line
// node shows entry Line of its list.
struct TSchemaNode {
    TSchemaNode *Parent = nullptr;
    TMetaRec *Rec = nullptr;
    TSchemaNodeKind Kind = snSystemGroup;
    bool CanHaveChildren = false;
    bool ChildrenMade = false;
    bool Fetching = false; // details requested, not yet arrived
    bool Expanded = false;
    int Row = 0;
    int Line = 0;
    std::vector<std::unique_ptr<TSchemaNode>> Children;
};

// The catalogue as a lazy five-column tree model: only the top levels exist up front.
// An object's details are asked for through DetailsNeeded and handed back through
// DetailsArrived, so the fetch can run away from the window thread.
class TSchemaModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum TColumn { clName, clSchema, clRows, clDescription, clCreated, clCount };

    explicit TSchemaModel(QObject *AParent = nullptr);
    ~TSchemaModel() override;

    // Rebuilds the top levels from a loaded catalogue.
    void Build(TMetadata *AMetadata);
    // Forgets every node; details still on their way are dropped when they arrive.
    void Clear();
    // Changes with every Build and Clear: a detail answer carries the value it was asked under.
    quint64 Generation() const { return Gen; }

    TSchemaNode *Node(const QModelIndex &AIndex) const;
    QModelIndex IndexOf(TSchemaNode *ANode, int AColumn = 0) const;
    // The column 0 text, as shown.
    QString NameText(const TSchemaNode *ANode) const;
    void SetExpanded(const QModelIndex &AIndex, bool AExpanded);
    // Delivers an object's details (null: not fetched) and shows its children.
    void DetailsArrived(quint64 AGeneration, TSchemaNode *ANode, std::optional<QStringList> AGrants,
                        std::optional<QStringList> AFields);
    int SortColumn() const { return SortCol; }
    // The font of line nodes (the tree's own font is bold).
    void SetLineFont(const QFont &AFont) { LineFont = AFont; }

    QModelIndex index(int ARow, int AColumn, const QModelIndex &AParent = {}) const override;
    QModelIndex parent(const QModelIndex &AIndex) const override;
    int rowCount(const QModelIndex &AParent = {}) const override;
    int columnCount(const QModelIndex &AParent = {}) const override;
    bool hasChildren(const QModelIndex &AParent = {}) const override;
    QVariant data(const QModelIndex &AIndex, int ARole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override;
    Qt::ItemFlags flags(const QModelIndex &AIndex) const override;
    bool canFetchMore(const QModelIndex &AParent) const override;
    void fetchMore(const QModelIndex &AParent) override;
    void sort(int AColumn, Qt::SortOrder AOrder = Qt::AscendingOrder) override;

signals:
    // An object was expanded whose privileges or columns have not been read yet.
    void DetailsNeeded(TSchemaNode *ANode);

private:
    TSchemaNode *AddRoot(TSchemaNodeKind AKind);
    void AddChild(TSchemaNode *AParent, TSchemaNodeKind AKind, TMetaRec *ARec, int ALine,
                  bool ACanHaveChildren);
    void MakeChildren(TSchemaNode *ANode);
    void MakeObjectChildren(TSchemaNode *ANode);
    const QList<TMetaRec *> *GroupList(TSchemaNodeKind AKind) const;
    const QStringList *LineList(const TSchemaNode *ANode) const;
    QString Text(const TSchemaNode *ANode, int AColumn) const;
    void SortChildren(TSchemaNode *ANode);

    TMetadata *Metadata = nullptr;
    std::vector<std::unique_ptr<TSchemaNode>> Roots;
    quint64 Gen = 1;
    int SortCol = -1;
    Qt::SortOrder SortOrder = Qt::AscendingOrder;
    QCollator Collator;
    QFont LineFont;
};
