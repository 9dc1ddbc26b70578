#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

// Kind of a catalogue object.
enum TMetaType : uint8_t { mtTable, mtView, mtProc, mtSysTable, mtSysView, mtSysProc };

// One catalogue object. The detail lists stay null until something fills them, so that
// "null" and "fetched, but empty" can be told apart.
class TMetaRec
{
public:
    TMetaRec() = default;
    TMetaRec(const TMetaRec &) = delete;
    TMetaRec &operator=(const TMetaRec &) = delete;

    // The object's name as written in SQL text: schema-qualified unless the schema is
    // empty or exactly "dbo".
    QString GetKey() const;
    bool IsProc() const { return MetaType == mtProc || MetaType == mtSysProc; }

    QString Schema;
    QString Name;
    // Procedures only: the name exactly as the provider reported it.
    QString OriginalName;
    TMetaType MetaType = mtTable;
    QString Description;
    double CDate = 0; // days since 30 Dec 1899; 0 when unknown
    int32_t RecCount = -1;
    std::unique_ptr<QStringList> IndexList;
    std::unique_ptr<QStringList> FieldList;
    std::unique_ptr<QStringList> GrantList;
};

// The catalogue of one connected database: two owning lists in load order and seven
// sorted views over them. The views never outlive the records: Clear empties all.
class TMetadata
{
public:
    using TMetaType = ::TMetaType;
    using TMetaRec = ::TMetaRec;
    using TRecList = QList<TMetaRec *>;

    TMetadata() = default;
    TMetadata(const TMetadata &) = delete;
    TMetadata &operator=(const TMetadata &) = delete;

    void Clear();
    // Builds the seven views from the owning lists and sorts them; called once per load
    // into a freshly cleared catalogue.
    void FillLists();
    void SortLists();

    std::vector<std::unique_ptr<TMetaRec>> TableDict;
    std::vector<std::unique_ptr<TMetaRec>> ProcDict;
    QStringList TypeList;
    QStringList KeywordList;
    QStringList SchemaList;
    TRecList SysTables;
    TRecList SysViews;
    TRecList SysProcs;
    TRecList Tables;
    TRecList Views;
    TRecList TablesAndViews;
    TRecList Procs;
};
