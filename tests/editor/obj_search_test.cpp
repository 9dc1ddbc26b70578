// Finding a typed name in a catalogue list, and where the pop-ups open.

#include "editor/obj_search.h"
#include "editor/popup_place.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <random>

namespace
{

// A catalogue whose TablesAndViews hold ANames in the catalogue's own (collated) order.
std::unique_ptr<TMetadata> Catalogue(const QStringList &ANames)
{
    auto metadata = std::make_unique<TMetadata>();
    for (const QString &name : ANames) {
        auto rec = std::make_unique<TMetaRec>();
        rec->Name = name;
        metadata->TableDict.push_back(std::move(rec));
    }
    metadata->FillLists();
    return metadata;
}

// The obvious answer: the first entry in list order that starts with the text.
int FirstMatch(const TMetadata::TRecList &AList, const QString &AText)
{
    if (AText.isEmpty())
        return -1;
    for (qsizetype row = 0; row < AList.size(); ++row)
        if (AList[row]->Name.startsWith(AText, Qt::CaseInsensitive))
            return int(row);
    return -1;
}

} // namespace

// The catalogue's order is the locale's, where case and punctuation weigh differently
// from a plain comparison of folded names; the index must still find the first entry in
// that order.
TEST(NameIndex, FindsTheFirstEntryInListOrder)
{
    const QStringList names = {
        "Orders", "orders_2020", "ORDERLINES", "Order Details", "order-items",      "OrderTotals",
        "o",      "Ö_extra",     "öffnungen",  "Сотрудники",    "сотрудники_архив", "_tmp",
        "#temp",  "@var",        "Ordnung",    "ORD",           "ordinal",          "x",
        "pz",     "pé"};
    const auto metadata = Catalogue(names);
    const TMetadata::TRecList &list = metadata->TablesAndViews;
    const TNameIndex index(list);
    const QStringList probes = {
        "o",    "O",   "or", "ORD",         "orde",         "order", "order ", "order-", "orders_",
        "ordn", "ö",   "Ö_", "сот",         "СОТРУДНИКИ_",  "_",     "#t",     "@",      "x",
        "xy",   "zzz", "",   "orders_2020", "orders_20201", "p",     "P"};
    for (const QString &probe : probes)
        EXPECT_EQ(index.Find(probe), FirstMatch(list, probe)) << probe.toStdString();
}

TEST(NameIndex, AgreesWithAScanOnARandomCatalogue)
{
    std::mt19937 random(7);
    const QString letters = QStringLiteral("aAbBoOrR_ёЁéz");
    QStringList names;
    for (int i = 0; i < 2000; ++i) {
        QString name;
        for (int length = 1 + int(random() % 6); length > 0; --length)
            name += letters[int(random() % letters.size())];
        names << name;
    }
    const auto metadata = Catalogue(names);
    const TNameIndex index(metadata->TablesAndViews);
    for (int i = 0; i < 500; ++i) {
        const QString probe = names[int(random() % names.size())].left(1 + int(random() % 3));
        ASSERT_EQ(index.Find(probe), FirstMatch(metadata->TablesAndViews, probe))
            << probe.toStdString();
    }
}

struct TPlaceCase {
    const char *Name;
    QPoint Below;
    QSize Size;
    QRect Expected;
};

// A 1000 x 800 screen at (100, 50); text lines 16 px high.
TEST(PlacePopup, KeepsThePopupOnTheScreenAndOffTheLine)
{
    const QRect screen(100, 50, 1000, 800);
    const TPlaceCase cases[] = {
        {"room below", {300, 200}, {322, 363}, {300, 200, 322, 363}},
        {"exactly to the bottom", {300, 487}, {322, 363}, {300, 487, 322, 363}},
        {"no room below: above the line", {300, 600}, {322, 363}, {300, 221, 322, 363}},
        {"no room to the right: moved left", {1000, 200}, {322, 363}, {778, 200, 322, 363}},
        {"left of the screen: moved right", {40, 200}, {322, 363}, {100, 200, 322, 363}},
        {"room on neither side: cut to the larger room below",
         {300, 400},
         {322, 700},
         {300, 400, 322, 450}},
        {"room on neither side: cut to the larger room above",
         {300, 700},
         {322, 700},
         {300, 50, 322, 634}},
        {"wider and taller than the screen", {300, 60}, {1500, 2000}, {100, 60, 1000, 790}},
        {"caret below the screen", {300, 2000}, {322, 363}, {300, 487, 322, 363}},
    };
    for (const TPlaceCase &c : cases)
        EXPECT_EQ(PlacePopup(screen, c.Below, 16, c.Size), c.Expected) << c.Name;
}
