/*
 * GoogleTest checks of the result value helpers. They cover type-code families and Excel export
 * types for every code from -1 to 8300, plus Excel number formats per locale. TValueFormat::Text
 * is checked for every value kind in en_US and de_DE, at the 64-bit limits of day and microsecond
 * counts, with an ISO fallback for the C locale, and against QLocale's own date and time output in
 * every locale.
 */
#include "results/utils.h"

#include <QDate>
#include <QTime>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <set>

using db::TValue;

TEST(Utils, TypeFamiliesAndExportTypes)
{
    const std::set<int> scaled{14, 131};
    const std::set<int> numeric{2, 3, 4, 5, 6, 14, 16, 17, 18, 19, 20, 21, 131};
    const std::set<int> string{8, 129, 130, 200, 201, 202, 203};
    const std::set<int> integer{2, 3, 16, 17, 18, 19};
    const std::set<int> real{4, 5, 6, 14, 20, 21, 131};
    for (int code = -1; code <= 8300; ++code) {
        EXPECT_EQ(db::IsScaledType(code), scaled.count(code) == 1) << code;
        EXPECT_EQ(db::IsNumericType(code), numeric.count(code) == 1) << code;
        EXPECT_EQ(db::IsStringType(code), string.count(code) == 1) << code;
        // The export type is 3 for the integer set, 5 for the real set, 11 for code 11 and 8 for
        // everything else.
        const int expected = integer.count(code) ? 3 : real.count(code) ? 5 : code == 11 ? 11 : 8;
        EXPECT_EQ(ExcelVarType(code), expected) << code;
    }
    const QLocale us(QLocale::English, QLocale::UnitedStates),
        de(QLocale::German, QLocale::Germany);
    EXPECT_EQ(ExcelNumberFormat(3, us), QStringLiteral("# ##0"));
    EXPECT_EQ(ExcelNumberFormat(5, us), QStringLiteral("# ##0.00"));
    EXPECT_EQ(ExcelNumberFormat(5, de), QStringLiteral("# ##0,00"));
    EXPECT_EQ(ExcelNumberFormat(8, de), QStringLiteral("@"));
    EXPECT_EQ(ExcelNumberFormat(11, de), QString());
    EXPECT_EQ(ExcelNumberFormat(0, de), QString());
}

namespace
{

// Day count from 1970-01-01, negative for earlier dates: 1969-12-31 is -1.
int64_t Days(int AYear, int AMonth, int ADay)
{
    return QDate(1970, 1, 1).daysTo(QDate(AYear, AMonth, ADay));
}

// Microseconds since midnight; 60LL keeps the product in 64 bits.
int64_t Micros(int AHour, int AMinute, int ASecond, int AMicro = 0)
{
    return ((AHour * 60LL + AMinute) * 60 + ASecond) * 1'000'000 + AMicro;
}

TValue Text(const char *A)
{
    return TValue::Text(A, strlen(A));
}

TValue Decimal(const char *A)
{
    return TValue::Decimal(A, strlen(A));
}

struct TCase {
    TValue Value;
    const char *Us; // en_US
    const char *De; // de_DE
};

// Each case is checked in both locales. The US text has U+202F replaced by a plain space, so
// either form of locale data passes.
void Check(const std::vector<TCase> &ACases)
{
    const TValueFormat us(QLocale(QLocale::English, QLocale::UnitedStates));
    const TValueFormat de(QLocale(QLocale::German, QLocale::Germany));
    for (const TCase &c : ACases) {
        // Newer locale data puts a narrow no-break space before AM/PM.
        EXPECT_EQ(us.Text(c.Value).replace(QChar(0x202F), u' '), QString::fromUtf8(c.Us));
        EXPECT_EQ(de.Text(c.Value), QString::fromUtf8(c.De));
    }
}

} // namespace

TEST(ValueText, NullAndEmptyAreTheCallersChoice)
{
    const TValueFormat format(QLocale::c());
    EXPECT_EQ(format.Text(TValue::Null()), QString());
    EXPECT_EQ(format.Text(TValue::Null(), QStringLiteral("null")), QStringLiteral("null"));
    // A default-constructed TValue is not a null value: it prints empty even when a null text is
    // given.
    EXPECT_EQ(format.Text(TValue(), QStringLiteral("null")), QString());
    EXPECT_EQ(ValueToText(TValue::Null(), QStringLiteral("null")), QStringLiteral("null"));
    EXPECT_EQ(ValueToText(TValue::Int64(7)), QStringLiteral("7"));
}

TEST(ValueText, IntegersBooleansTextAndBinary)
{
    const unsigned char bytes[] = {0x00, 0xAB, 0x0F, 0xFF};
    Check({
        {TValue::Int64(0), "0", "0"},
        {TValue::Int64(-42), "-42", "-42"},
        {TValue::Int64(1234567), "1234567", "1234567"},
        {TValue::Int64(std::numeric_limits<int64_t>::min()), "-9223372036854775808",
         "-9223372036854775808"},
        {TValue::UInt64(std::numeric_limits<uint64_t>::max()), "18446744073709551615",
         "18446744073709551615"},
        {TValue::Boolean(true), "True", "True"},
        {TValue::Boolean(false), "False", "False"},
        {Text("Кириллица 1.5 ✓"), "Кириллица 1.5 ✓", "Кириллица 1.5 ✓"},
        {Text(""), "", ""},
        {TValue::Binary(bytes, sizeof bytes), "0x00AB0FFF", "0x00AB0FFF"},
        {TValue::Binary("", 0), "0x", "0x"},
    });
}

TEST(ValueText, FloatingPoint)
{
    Check({
        {TValue::Double(0.0), "0", "0"},
        {TValue::Double(-0.0), "0", "0"},
        {TValue::Double(1.5), "1.5", "1,5"},
        {TValue::Double(-1234567.25), "-1234567.25", "-1234567,25"},
        {TValue::Double(1.0 / 3), "0.333333333333333", "0,333333333333333"},
        {TValue::Double(123456789012345.0), "123456789012345", "123456789012345"},
        {TValue::Double(1e15), "1E+15", "1E+15"},
        {TValue::Double(-2.5e100), "-2.5E+100", "-2,5E+100"},
        {TValue::Double(0.0001), "0.0001", "0,0001"},
        {TValue::Double(1.5e-7), "1.5E-07", "1,5E-07"},
        {TValue::Double(std::nan("")), "NaN", "NaN"},
        {TValue::Double(-INFINITY), "-INF", "-INF"},
        {TValue::Single(0.1f), "0.100000001490116", "0,100000001490116"},
        {TValue::Single(16777216.0f), "16777216", "16777216"},
    });
}

TEST(ValueText, CurrencyAndDecimalKeepTheirDigits)
{
    // Currency counts ten-thousandths: 125000 is 12.5 and 1 is 0.0001. Trailing zeros are dropped,
    // while a Decimal keeps its written digits, such as 1.2300.
    Check({
        {TValue::Currency(125000), "12.5", "12,5"},
        {TValue::Currency(-5000), "-0.5", "-0,5"},
        {TValue::Currency(10000), "1", "1"},
        {TValue::Currency(1), "0.0001", "0,0001"},
        {TValue::Currency(std::numeric_limits<int64_t>::min()), "-922337203685477.5808",
         "-922337203685477,5808"},
        {Decimal("-12345678901234567890.123456789012345"), "-12345678901234567890.123456789012345",
         "-12345678901234567890,123456789012345"},
        {Decimal("1.2300"), "1.2300", "1,2300"},
        {Decimal("42"), "42", "42"},
    });
}

TEST(ValueText, DatesAndTimes)
{
    const int64_t day = Days(2024, 3, 5);
    Check({
        {TValue::Date(day), "3/5/2024", "05.03.2024"},
        {TValue::Date(Days(1899, 12, 30)), "12/30/1899", "30.12.1899"},
        {TValue::DateTime(day * 86'400'000'000), "3/5/2024", "05.03.2024"},
        {TValue::DateTime(day * 86'400'000'000 + Micros(13, 45, 30)), "3/5/2024 1:45:30 PM",
         "05.03.2024 13:45:30"},
        {TValue::DateTime(day * 86'400'000'000 + Micros(0, 0, 0, 120)),
         "3/5/2024 12:00:00.00012 AM", "05.03.2024 00:00:00,00012"},
        {TValue::DateTime(-1), "12/31/1969 11:59:59.999999 PM", "31.12.1969 23:59:59,999999"},
        {TValue::Time(Micros(9, 5, 7)), "9:05:07 AM", "09:05:07"},
        {TValue::Time(Micros(23, 59, 59, 500000)), "11:59:59.5 PM", "23:59:59,5"},
        {TValue::Time(Micros(24, 0, 0)), "24:00:00", "24:00:00"},
        {TValue::Time(-Micros(1, 2, 3, 400000)), "-1:02:03.4", "-1:02:03,4"},
    });
}

// Day counts and microseconds at the ends of 64 bits: no arithmetic on them wraps. A
// date-time shows the date of its day; a day count beyond every calendar shows nothing.
TEST(ValueText, DatesAtTheLimitsOfTheirNumbers)
{
    const TValueFormat format(QLocale(QLocale::German, QLocale::Germany));
    constexpr int64_t min = std::numeric_limits<int64_t>::min();
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    constexpr int64_t microsPerDay = 86'400'000'000;
    for (const int64_t micros : {min, min + 1, max, max - 1}) {
        // Floor division: truncation alone would give the day after for a negative remainder. For
        // micros -1 this yields 0 - 1 = -1, the day 1969-12-31.
        const int64_t days = micros / microsPerDay - (micros % microsPerDay < 0);
        const QString date = format.Text(TValue::Date(days));
        EXPECT_FALSE(date.isEmpty()) << micros;
        // The date-time text starts with the same date as the Date value of that floored day
        // count, then a space.
        EXPECT_TRUE(format.Text(TValue::DateTime(micros)).startsWith(date + u' ')) << micros;
    }
    // Day counts this large lie beyond any date the calendar can hold, so the text is empty.
    EXPECT_EQ(format.Text(TValue::Date(max)), QString());
    EXPECT_EQ(format.Text(TValue::Date(min)), QString());
}

// The C locale writes dates with a month name ("5 Mar 2024"); a grid column of them
// neither lines up nor sorts by eye, so such a locale gets ISO dates.
TEST(ValueText, LocaleWithoutNumericDatesGivesIsoDates)
{
    const TValueFormat format(QLocale::c());
    const int64_t day = Days(2024, 3, 5);
    EXPECT_EQ(format.DateFormatText(), QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(format.Text(TValue::Date(day)), QStringLiteral("2024-03-05"));
    EXPECT_EQ(format.Text(TValue::DateTime(day * 86'400'000'000 + Micros(13, 45, 30))),
              QStringLiteral("2024-03-05 13:45:30"));
    // Year 1 keeps four digits: 0001-01-01.
    EXPECT_EQ(format.Text(TValue::Date(Days(1, 1, 1))), QStringLiteral("0001-01-01"));
}

// Dates and times are rendered without QLocale's per-call format parsing; every
// locale must still read exactly as QLocale would write it.
TEST(ValueText, DatesAndTimesMatchQLocaleInEveryLocale)
{
    const QList<QLocale> locales =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    ASSERT_GT(locales.size(), 100);
    // The dates include year 1, a negative year and a five-digit year, to test padding and sign in
    // each locale's pattern.
    const QDate dates[] = {QDate(2024, 3, 5),  QDate(1999, 12, 31), QDate(1, 1, 1),
                           QDate(9999, 7, 14), QDate(-44, 3, 15),   QDate(12000, 1, 1)};
    const int seconds[] = {0, 1, 3599, 12 * 3600, 13 * 3600 + 45 * 60 + 30, 86399};
    for (const QLocale &locale : locales) {
        const TValueFormat format(locale);
        for (const QDate &date : dates) {
            const int64_t days = QDate(1970, 1, 1).daysTo(date);
            EXPECT_EQ(format.Text(TValue::Date(days)),
                      locale.toString(date, format.DateFormatText()))
                << qPrintable(locale.name()) << " " << qPrintable(date.toString(Qt::ISODate));
        }
        for (int s : seconds) {
            // TimeFormatText holds U+E000 where a fraction of a second goes. Whole seconds remove
            // it; an extra 250,000 µs replaces it with the locale's decimal point and "25".
            const QString expected =
                locale.toString(QTime::fromMSecsSinceStartOfDay(s * 1000), format.TimeFormatText());
            EXPECT_EQ(format.Text(TValue::Time(s * 1'000'000LL)),
                      QString(expected).remove(QChar(0xE000)))
                << qPrintable(locale.name()) << " " << s;
            EXPECT_EQ(format.Text(TValue::Time(s * 1'000'000LL + 250'000)),
                      QString(expected).replace(QChar(0xE000),
                                                locale.decimalPoint() + QStringLiteral("25")))
                << qPrintable(locale.name()) << " " << s;
        }
    }
}
