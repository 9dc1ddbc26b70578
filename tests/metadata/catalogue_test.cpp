// The catalogue reader against hand-made rowsets: the per-row failure rules and the
// joins that the real backends cannot be made to break.

#include "fake_rowsets.h"
#include "metadata/metadata.h"

#include <gtest/gtest.h>

namespace
{

// A linear search of TableDict by exact schema and name. It returns nullptr when no record
// matches.
TMetaRec *Find(const TMetadata &AMetadata, const char *ASchema, const char *AName)
{
    for (const auto &rec : AMetadata.TableDict)
        if (rec->Schema == QLatin1String(ASchema) && rec->Name == QLatin1String(AName))
            return rec.get();
    return nullptr;
}

// Keeps list order, so the tests check both which rows were kept and their order.
QStringList Names(const std::vector<std::unique_ptr<TMetaRec>> &AList)
{
    QStringList names;
    for (const auto &rec : AList)
        names << rec->Name;
    return names;
}

// Source supplies the rowsets and logs each section opened. Stop is the flag the reader is handed.
// Metadata is filled fresh for each test.
struct TCatalogueTest : testing::Test {
    TSource Source;
    TMetadata Metadata;
    std::atomic<bool> Stop{false};

    bool Read() { return ReadCatalogue(Metadata, Source.Get(), Stop); }
};

TEST_F(TCatalogueTest, OnlyTablesRowsetStillGivesTablesAndViews)
{
    Source.Rowsets[db::adSchemaTables] = [] {
        return Tables({{T("main"), T("t"), T("TABLE"), N(), N()},
                       {T("main"), T("v"), T("VIEW"), T("a view"), db::TValue::Date(0)},
                       {T("main"), T("syn"), T("SYNONYM"), N(), T("not a date")},
                       {T("main"), T("tmp"), T("GLOBAL TEMPORARY"), N(), N()},
                       {T("sys"), T("st"), T("SYSTEM TABLE"), N(), N()},
                       {T("sys"), T("sv"), T("SYSTEM VIEW"), N(), N()},
                       {T("main"), T("lower"), T("view"), N(), N()}});
    };
    // Read succeeds even though six of the seven sections raise, because a missing rowset ends
    // only its own section.
    EXPECT_TRUE(Read());
    // Every section was tried, in order, though only the first exists.
    EXPECT_EQ(Source.Opened, std::vector<db::TSchema>(
                                 {db::adSchemaTables, db::adSchemaProcedures, db::adSchemaIndexes,
                                  db::adSchemaStatistics, db::adSchemaProviderTypes,
                                  db::adSchemaDBInfoKeywords, db::adSchemaSchemata}));
    // All seven rows are kept, including the two system ones.
    ASSERT_EQ(Metadata.TableDict.size(), 7u);
    // Synonyms and global temporaries count as tables. So does "view" in lower case, since only
    // the exact type names are matched.
    EXPECT_EQ(Find(Metadata, "main", "syn")->MetaType, mtTable);
    EXPECT_EQ(Find(Metadata, "main", "tmp")->MetaType, mtTable);
    EXPECT_EQ(Find(Metadata, "main", "lower")->MetaType, mtTable); // type names match exactly
    EXPECT_EQ(Find(Metadata, "main", "v")->MetaType, mtView);
    EXPECT_EQ(Find(Metadata, "main", "v")->Description, "a view");
    EXPECT_EQ(Find(Metadata, "main", "v")->CDate, 25569); // 1970-01-01
    // A DATA_CREATED that is not a date gives 0 but does not end the section, as the rows after
    // "syn" are still present.
    EXPECT_EQ(Find(Metadata, "main", "syn")->CDate, 0);
    // The four tables are t, syn, tmp and lower. v is a view, and st and sv go to the system
    // lists.
    EXPECT_EQ(Metadata.Tables.size(), 4);
    EXPECT_EQ(Metadata.SysTables.size(), 1);
    EXPECT_EQ(Metadata.SysViews.size(), 1);
    // Sections whose rowsets raised leave their lists empty.
    EXPECT_TRUE(Metadata.ProcDict.empty() && Metadata.TypeList.isEmpty() &&
                Metadata.KeywordList.isEmpty() && Metadata.SchemaList.isEmpty());
}

TEST_F(TCatalogueTest, DuplicateKeyOrFailingMoveEndsOnlyItsSection)
{
    Source.Rowsets[db::adSchemaTables] = [] {
        // The third row repeats the key of the first. The section ends there, so "c" after it is
        // lost while "a" and "b" stay.
        return Tables({{T("s"), T("a"), T("TABLE"), N(), N()},
                       {T("s"), T("b"), T("TABLE"), N(), N()},
                       {T("s"), T("a"), T("VIEW"), N(), N()}, // same key as the first row
                       {T("s"), T("c"), T("TABLE"), N(), N()}});
    };
    // With AFailAt 2, the first move reaches p2 and the second move raises. So p1 and p2 are kept
    // and p3 is lost.
    Source.Rowsets[db::adSchemaProcedures] = [] {
        return Rowset(
            {"PROCEDURE_SCHEMA", "PROCEDURE_NAME", "DESCRIPTION", "DATE_CREATED"},
            {{T("s"), T("p1"), N(), N()}, {T("s"), T("p2"), N(), N()}, {T("s"), T("p3"), N(), N()}},
            2);
    };
    // Schemata is read after two earlier sections have ended early, and Read still reports
    // success.
    Source.Rowsets[db::adSchemaSchemata] = [] { return Rowset({"SCHEMA_NAME"}, {{T("s")}}); };
    EXPECT_TRUE(Read());
    EXPECT_EQ(Names(Metadata.TableDict), QStringList({"a", "b"}));
    EXPECT_EQ(Names(Metadata.ProcDict), QStringList({"p1", "p2"}));
    EXPECT_EQ(Metadata.SchemaList, QStringList({"s"}));
}

TEST_F(TCatalogueTest, ProcedureNamesLoseGroupNumbersZeroAndOne)
{
    Source.Rowsets[db::adSchemaProcedures] = [] {
        // ";1" and ";0" are dropped only where no digit follows them. So "a;1b;0" becomes "ab",
        // while "p;2", "f;11" and "f;10" stay whole. OriginalName keeps the raw name.
        return Procedures({{T("dbo"), T("usp_Load;1"), N(), N()},
                           {T("dbo"), T("fn_X;0"), N(), N()},
                           {T("dbo"), T("p;2"), N(), N()},
                           {T("dbo"), T("a;1b;0"), N(), N()},
                           {T("sys"), T("sp_who"), N(), N()},
                           {T("SYS"), T("sp_not_system"), N(), N()},
                           {N(), T("usp_Load;1"), N(), N()},
                           {T("public"), T("f;11"), N(), N()},
                           {T("public"), T("f;10"), N(), N()}});
    };
    Read();
    EXPECT_EQ(Names(Metadata.ProcDict), QStringList({"usp_Load", "fn_X", "p;2", "ab", "sp_who",
                                                     "sp_not_system", "usp_Load", "f;11", "f;10"}));
    EXPECT_EQ(Metadata.ProcDict[0]->OriginalName, "usp_Load;1");
    // Only the schema written exactly "sys" marks a system procedure. "SYS" gives an ordinary one,
    // and a null schema is accepted.
    EXPECT_EQ(Metadata.ProcDict[4]->MetaType, mtSysProc);
    EXPECT_EQ(Metadata.ProcDict[5]->MetaType, mtProc);
    EXPECT_EQ(Metadata.SysProcs.size(), 1);
    // The second "usp_Load" is kept too, because equal names under different schemas are not
    // treated as duplicates.
    EXPECT_EQ(Metadata.Procs.size(), 8); // equal names are allowed
}

TEST_F(TCatalogueTest, IndexRowsJoinTheirTableOrViewByOrdinal)
{
    Source.Rowsets[db::adSchemaTables] = [] {
        // The third table has an empty schema. It must still be matched by the index and
        // statistics rows that carry the same empty schema.
        return Tables({{T("dbo"), T("Orders"), T("TABLE"), N(), N()},
                       {T("dbo"), T("vTotals"), T("VIEW"), N(), N()},
                       {T(""), T("Lines"), T("TABLE"), N(), N()}});
    };
    // Rows of one index lie together, and ordinal 1 starts a new index. Rows for the unknown table
    // "Gone" are skipped. Null column names leave the parentheses empty, as IX_V shows.
    Source.Rowsets[db::adSchemaIndexes] = [] {
        return Indexes({
            {T("dbo"), T("Orders"), T("PK_Orders"), B(true), B(true), I(1), T("OrderID")},
            {T("dbo"), T("Orders"), T("PK_Orders"), B(true), B(true), I(2), T("LineNo")},
            {T("dbo"), T("Orders"), T("IX_Date"), B(false), B(false), I(1), T("Date")},
            {T("dbo"), T("Orders"), T("IX_Cust"), B(false), B(false), I(1), T("Cust")},
            {T("dbo"), T("Gone"), T("IX_Gone"), B(true), B(false), I(1), T("x")},
            {T("dbo"), T("vTotals"), T("IX_V"), B(true), B(true), I(1), N()},
            {T("dbo"), T("vTotals"), T("IX_V"), B(true), B(true), I(2), N()},
            {T(""), T("Lines"), T("IX_Last"), B(false), B(false), I(1), T("a")},
            {T(""), T("Lines"), T("IX_Last"), B(false), B(false), I(2), T("b")},
        });
    };
    // 5000000000 exceeds 32 bits and is held at INT32_MAX. "Lines" has no statistics row and keeps
    // -1.
    Source.Rowsets[db::adSchemaStatistics] = [] {
        return Rowset({"TABLE_SCHEMA", "TABLE_NAME", "CARDINALITY"},
                      {{T("dbo"), T("Gone"), N()}, // unknown table: its count is not even read
                       {T("dbo"), T("Orders"), db::TValue::Int64(5000000000)}});
    };
    Read();
    EXPECT_EQ(*Find(Metadata, "dbo", "Orders")->IndexList,
              QStringList({"PK_Orders (OrderID, LineNo) UNIQUE CLUSTERED", "IX_Date (Date)",
                           "IX_Cust (Cust)"}));
    EXPECT_EQ(*Find(Metadata, "dbo", "vTotals")->IndexList,
              QStringList({"IX_V () UNIQUE CLUSTERED"}));
    EXPECT_EQ(*Find(Metadata, "", "Lines")->IndexList, QStringList({"IX_Last (a, b)"}));
    // Counts beyond 32 bits are held at the largest one, not wrapped.
    EXPECT_EQ(Find(Metadata, "dbo", "Orders")->RecCount, INT32_MAX);
    EXPECT_EQ(Find(Metadata, "", "Lines")->RecCount, -1);
}

TEST_F(TCatalogueTest, BadValuesEndTheirSectionAndKeepEarlierRows)
{
    Source.Rowsets[db::adSchemaTables] = [] {
        return Tables({{T("s"), T("t"), T("TABLE"), N(), N()}});
    };
    // The third row has a null UNIQUE and ends the section. IX_B, still being collected, is lost
    // with it, and IX_C is never read.
    Source.Rowsets[db::adSchemaIndexes] = [] {
        return Indexes({{T("s"), T("t"), T("IX_A"), B(false), B(false), I(1), T("a")},
                        {T("s"), T("t"), T("IX_B"), B(false), B(false), I(1), T("b")},
                        {T("s"), T("t"), T("IX_B"), N(), B(false), I(2), T("c")},
                        {T("s"), T("t"), T("IX_C"), B(false), B(false), I(1), T("c")}});
    };
    // A null TYPE_NAME ends this section, so "late" is lost. Each type line reads as the name
    // followed by its size in brackets.
    Source.Rowsets[db::adSchemaProviderTypes] = [] {
        return Rowset({"TYPE_NAME", "COLUMN_SIZE"},
                      {{T("int"), I(10)}, {T("varchar"), I(8000)}, {N(), I(1)}, {T("late"), I(1)}});
    };
    Source.Rowsets[db::adSchemaDBInfoKeywords] = [] {
        return Rowset({"KEYWORD"}, {{T("SELECT")}, {T("FROM")}});
    };
    Read();
    // IX_A was finished when IX_B began; IX_B was still being collected at its bad row.
    EXPECT_EQ(*Find(Metadata, "s", "t")->IndexList, QStringList({"IX_A (a)"}));
    EXPECT_EQ(Metadata.TypeList, QStringList({"int [10]", "varchar [8000]"}));
    // Keywords are read normally after the earlier sections ended badly.
    EXPECT_EQ(Metadata.KeywordList, QStringList({"SELECT", "FROM"}));
}

TEST_F(TCatalogueTest, StopDuringProceduresKeepsTablesLeavesViewsEmpty)
{
    Source.Rowsets[db::adSchemaTables] = [] {
        return Tables({{T("s"), T("t"), T("TABLE"), N(), N()}});
    };
    // Setting Stop inside the factory has the reader see it while the procedures section is open.
    Source.Rowsets[db::adSchemaProcedures] = [this] {
        Stop = true; // the owner asks to stop while the rowset is being read
        return Procedures({{T("s"), T("p"), N(), N()}});
    };
    // A stopped read returns false. Records read before the stop stay in TableDict, but the
    // grouped lists stay empty. No section after procedures is opened.
    EXPECT_FALSE(Read());
    EXPECT_EQ(Metadata.TableDict.size(), 1u);
    EXPECT_TRUE(Metadata.ProcDict.empty());
    EXPECT_TRUE(Metadata.Tables.isEmpty() && Metadata.TablesAndViews.isEmpty());
    EXPECT_EQ(Source.Opened,
              std::vector<db::TSchema>({db::adSchemaTables, db::adSchemaProcedures}));
}

} // namespace
