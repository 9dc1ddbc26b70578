#include "db/value.h"

#include <QDate>
#include <gtest/gtest.h>
#include <limits>
#include <tuple>
#include <utility>
#include <string>

using db::TArena;
using db::TValue;

TEST(Value, CopyToKeepsBytesAfterTheSourceIsGone)
{
    TArena arena(64);
    std::vector<TValue> kept;
    for (int i = 0; i < 100; ++i) {
        std::string text = "row " + std::to_string(i) + std::string(i, 'x');
        kept.push_back(TValue::Text(text.data(), text.size()).CopyTo(arena));
    }
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(kept[i].Bytes(), "row " + std::to_string(i) + std::string(i, 'x'));
    EXPECT_EQ(TValue::Int64(-5).CopyTo(arena).AsInt64(), -5);
    EXPECT_EQ(TValue::Text("", 0).CopyTo(arena).Bytes(), "");
}

// The one calendar both backends read dates with: it agrees with QDate's over the
// whole range a value holds, and refuses what is no date or lies beyond that range
// (the findings: 18-digit years) instead of overflowing.
TEST(Value, DaysFromCivil)
{
    const QDate epoch(1970, 1, 1);
    for (int64_t year = -db::MaxValueYear; year <= db::MaxValueYear; year += 997)
        for (const auto &[month, day] : {std::pair{1, 1}, {2, 28}, {3, 1}, {12, 31}}) {
            // QDate has no year 0: its year -1 is the astronomical year 0.
            const QDate date(int(year <= 0 ? year - 1 : year), month, day);
            EXPECT_EQ(db::DaysFromCivil(year, month, day), epoch.daysTo(date)) << year;
        }
    EXPECT_EQ(db::DaysFromCivil(1970, 1, 1), 0);
    EXPECT_EQ(db::DaysFromCivil(2000, 2, 29), 11016);
    EXPECT_EQ(db::DaysFromCivil(0, 2, 29), -719469); // 1 BC was a leap year
    EXPECT_TRUE(db::DaysFromCivil(db::MaxValueYear, 12, 31));
    EXPECT_TRUE(db::DaysFromCivil(-db::MaxValueYear, 1, 1));
    for (const auto &[year, month, day] :
         {std::tuple<int64_t, int, int>{1900, 2, 29}, {2023, 4, 31}, {2023, 13, 1}, {2023, 0, 1},
          {2023, 1, 0}, {db::MaxValueYear + 1, 1, 1}, {-db::MaxValueYear - 1, 12, 31},
          {999999999999999999, 1, 1}, {std::numeric_limits<int64_t>::min(), 1, 1},
          {std::numeric_limits<int64_t>::max(), 12, 31}})
        EXPECT_FALSE(db::DaysFromCivil(year, month, day)) << year << "-" << month << "-" << day;
}

TEST(Value, CivilFromDaysUndoesDaysFromCivil)
{
    for (int64_t year = -db::MaxValueYear; year <= db::MaxValueYear; year += 997)
        for (const auto &[month, day] : {std::pair{1, 1}, {2, 28}, {3, 1}, {12, 31}}) {
            const db::TCivilDate date = db::CivilFromDays(*db::DaysFromCivil(year, month, day));
            EXPECT_EQ(std::tuple(date.Year, date.Month, date.Day), std::tuple(year, month, day));
        }
}

TEST(Value, ParameterTexts)
{
    EXPECT_EQ(db::IsoDateText(db::CivilFromDays(*db::DaysFromCivil(0, 2, 29))), "0000-02-29");
    EXPECT_EQ(db::IsoDateText(db::CivilFromDays(*db::DaysFromCivil(-44, 3, 15))), "-0044-03-15");
    EXPECT_EQ(db::IsoClockText(0), "00:00:00");
    EXPECT_EQ(db::IsoClockText(86'399'500'000), "23:59:59.5");
    EXPECT_EQ(db::IsoClockText(3'600'000'001), "01:00:00.000001");
    EXPECT_EQ(db::DoubleText(0.1), "0.1");
    EXPECT_EQ(std::stod(db::DoubleText(1.0 / 3)), 1.0 / 3);
    EXPECT_EQ(db::CurrencyText(-12345), "-1.2345");
    EXPECT_EQ(db::CurrencyText(std::numeric_limits<int64_t>::min()), "-922337203685477.5808");
    // A moment before the epoch belongs to the day before it.
    EXPECT_EQ(db::DayOf(-1), -1);
    EXPECT_EQ(db::ClockOf(-1), db::MicrosecondsPerDay - 1);
}
