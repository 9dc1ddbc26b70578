/*
 * Tests TMetaRec key rules and TMetadata's FillLists and Clear on records built by hand, with no
 * database. Add puts procedures and system procedures into ProcDict and every other kind into
 * TableDict, the two stores that own the records. FillLists then builds the sorted views (Tables,
 * Views, Procs and the rest) as raw pointers into those stores, and Clear empties the stores and
 * the views together. Call order matters: a view is only as current as the last FillLists.
 */
#include "metadata/metadata.h"
#include "qt_print.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace
{

// Returns a raw pointer that the dict's unique_ptr owns. Growing the vector moves the unique_ptrs
// but not the records, so the pointer stays valid until the record is cleared.
TMetaRec *Add(TMetadata &AMetadata, TMetaType AType, const char *ASchema, const char *AName)
{
    auto rec = std::make_unique<TMetaRec>();
    rec->MetaType = AType;
    rec->Schema = QString::fromUtf8(ASchema);
    rec->Name = QString::fromUtf8(AName);
    auto &list = AType == mtProc || AType == mtSysProc ? AMetadata.ProcDict : AMetadata.TableDict;
    list.push_back(std::move(rec));
    return list.back().get();
}

// Uses "schema:name" rather than GetKey, so an empty or dbo schema still shows, e.g. ":v" for a
// record with no schema.
QStringList Keys(const TMetadata::TRecList &AList)
{
    QStringList keys;
    for (const TMetaRec *rec : AList)
        keys << rec->Schema + QLatin1Char(':') + rec->Name;
    return keys;
}

// Only an empty schema or exactly lowercase "dbo" is dropped from the key. Other casings of dbo,
// and a name with a blank, come through unchanged.
TEST(MetadataTest, GetKeyQualifiesEverySchemaButExactlyDbo)
{
    const struct {
        const char *Schema, *Name, *Key;
    } cases[] = {
        {"", "Orders", "Orders"},
        {"dbo", "Orders", "Orders"},
        {"DBO", "Orders", "DBO.Orders"},
        {"Dbo", "Orders", "Dbo.Orders"},
        {"sales", "Orders", "sales.Orders"},
        {"public", "a b", "public.a b"},
    };
    for (const auto &c : cases) {
        TMetaRec rec;
        rec.Schema = QString::fromUtf8(c.Schema);
        rec.Name = QString::fromUtf8(c.Name);
        EXPECT_EQ(rec.GetKey(), QString::fromUtf8(c.Key)) << c.Schema << "." << c.Name;
    }
}

TEST(MetadataTest, NewRecordIsATableOfUnknownSizeAndDate)
{
    TMetaRec rec;
    EXPECT_EQ(rec.MetaType, mtTable);
    EXPECT_EQ(rec.RecCount, -1);
    EXPECT_EQ(rec.CDate, 0);
    EXPECT_FALSE(rec.IndexList || rec.FieldList || rec.GrantList);
}

TEST(MetadataTest, FillListsPutsEachKindInItsViewsSortedByNameThenSchema)
{
    // Users sort in their language's order, not by character codes.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TMetadata md;
    Add(md, mtTable, "sales", "Orders");
    Add(md, mtView, "dbo", "vOrders");
    Add(md, mtSysTable, "sys", "objects");
    Add(md, mtSysView, "sys", "columns");
    Add(md, mtTable, "dbo", "Orders");
    Add(md, mtTable, "dbo", "customers");
    Add(md, mtProc, "dbo", "usp_Load");
    Add(md, mtSysProc, "sys", "sp_help");
    Add(md, mtProc, "SYS", "Adjust");
    md.FillLists();

    // Orders.dbo sorts before Orders.sales; case-sensitive language order puts lower
    // case "customers" before "Orders".
    EXPECT_EQ(Keys(md.Tables), QStringList({"dbo:customers", "dbo:Orders", "sales:Orders"}));
    EXPECT_EQ(Keys(md.Views), QStringList({"dbo:vOrders"}));
    EXPECT_EQ(Keys(md.TablesAndViews),
              QStringList({"dbo:customers", "dbo:Orders", "sales:Orders", "dbo:vOrders"}));
    EXPECT_EQ(Keys(md.SysTables), QStringList({"sys:objects"}));
    EXPECT_EQ(Keys(md.SysViews), QStringList({"sys:columns"}));
    EXPECT_EQ(Keys(md.SysProcs), QStringList({"sys:sp_help"}));
    // Kind decides the view, not the schema: an mtProc in schema "SYS" lands in Procs, and
    // "Adjust" sorts before "usp_Load" by name.
    EXPECT_EQ(Keys(md.Procs), QStringList({"SYS:Adjust", "dbo:usp_Load"}));
    // GetKey drops "dbo" but keeps "sales", matching the rules of the key test above.
    EXPECT_EQ(md.Tables[0]->GetKey(), "customers");
    EXPECT_EQ(md.Tables[2]->GetKey(), "sales.Orders");
}

TEST(MetadataTest, TypesSortWithoutCaseWordListsKeepProviderOrder)
{
    TMetadata md;
    md.TypeList = {"varchar [8000]", "BIGINT [19]", "int [10]"};
    md.KeywordList = {"SELECT", "ADD", "WHERE"};
    md.SchemaList = {"public", "audit"};
    md.FillLists();
    EXPECT_EQ(md.TypeList, QStringList({"BIGINT [19]", "int [10]", "varchar [8000]"}));
    // Keywords and schemas keep the order they were given in. Only TypeList is re-sorted.
    EXPECT_EQ(md.KeywordList, QStringList({"SELECT", "ADD", "WHERE"}));
    EXPECT_EQ(md.SchemaList, QStringList({"public", "audit"}));
}

// FillLists on an empty store gives empty views. Clear must empty the views as well, since they
// hold pointers into the records it frees. Refilling afterwards still works.
TEST(MetadataTest, ClearEmptiesViewsWithTheRecordsAndStaysUsable)
{
    TMetadata md;
    md.FillLists();
    EXPECT_TRUE(md.Tables.isEmpty() && md.Procs.isEmpty());

    Add(md, mtTable, "", "t");
    Add(md, mtProc, "", "p");
    md.TypeList << "int [10]";
    md.FillLists();
    md.Clear();
    for (const auto *view : {&md.SysTables, &md.SysViews, &md.SysProcs, &md.Tables, &md.Views,
                             &md.TablesAndViews, &md.Procs})
        EXPECT_TRUE(view->isEmpty());
    EXPECT_TRUE(md.TableDict.empty() && md.ProcDict.empty() && md.TypeList.isEmpty());

    Add(md, mtView, "", "v");
    md.FillLists();
    EXPECT_EQ(Keys(md.Views), QStringList({":v"}));
}

} // namespace
