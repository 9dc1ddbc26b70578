/*
 * Checks how PostgreSQL values become TValue kinds and field metadata, both through a live session
 * and by calling PgDecodeValue directly on texts. Show prints a value with a prefix for its kind,
 * so a single string compares kind and content together. Days and Micros compute the expected
 * numbers for dates and timestamps from 1970-01-01. The server tests share the kestrova_pg_types
 * database through PG_DATABASE, while the decode tests need no server. Where a value does not fit
 * its typed kind, the expectation is the server's own text as vkText.
 */
#include "db/postgres/pg_types.h"
#include "postgres_fixture.h"

#include <QDate>
#include <charconv>
#include <cmath>
#include <cstring>

using db::TValue;

namespace
{

// A value as a short text that says its kind: "i:5", "dec:1.50", "t:abc", ...
std::string Show(const TValue &AValue)
{
    // Buffer for std::to_chars, which is called without a format and so writes the shortest text
    // that reads back to the same value, such as 0.1, nan or inf. No terminator is written; each
    // string is built from number up to the returned ptr.
    char number[64];
    switch (AValue.Kind()) {
    case TValue::vkNull:
        return "null";
    case TValue::vkBoolean:
        return AValue.AsBoolean() ? "bool:true" : "bool:false";
    case TValue::vkInt64:
        return "i:" + std::to_string(AValue.AsInt64());
    case TValue::vkSingle:
        return "f:" +
               std::string(number, std::to_chars(number, number + 64, AValue.AsSingle()).ptr);
    case TValue::vkDouble:
        return "d:" +
               std::string(number, std::to_chars(number, number + 64, AValue.AsDouble()).ptr);
    case TValue::vkCurrency:
        // Currency, date, time and datetime all show their raw int64, so the expected strings
        // carry those counts.
        return "cur:" + std::to_string(AValue.AsInt64());
    case TValue::vkDate:
        return "date:" + std::to_string(AValue.AsInt64());
    case TValue::vkTime:
        return "time:" + std::to_string(AValue.AsInt64());
    case TValue::vkDateTime:
        return "dt:" + std::to_string(AValue.AsInt64());
    case TValue::vkDecimal:
        return "dec:" + std::string(AValue.Bytes());
    case TValue::vkText:
        return "t:" + std::string(AValue.Bytes());
    case TValue::vkBinary:
        // Binary is shown in hex so that zero bytes and empty values stay visible.
        return "b:" +
               QByteArray(AValue.Bytes().data(), AValue.Bytes().size()).toHex().toStdString();
    default:
        return "other";
    }
}

std::string Days(int AYear, int AMonth, int ADay)
{
    // Signed day count from 1970-01-01, so Days(1970, 1, 2) is "1". QDate has no year 0 and counts
    // year -44 as 44 BC, which matches the server's '0044-03-15 BC'.
    return std::to_string(QDate(1970, 1, 1).daysTo(QDate(AYear, AMonth, ADay)));
}

std::string Micros(int AYear, int AMonth, int ADay, int64_t ASecondOfDay, int64_t AMicros)
{
    // Microseconds from 1970-01-01 00:00. For 2024-02-29 13:45:10.123456 this is the day count
    // times 86400000000, plus 49510 * 1000000, plus 123456.
    return std::to_string(std::stoll(Days(AYear, AMonth, ADay)) * 86400000000LL +
                          ASecondOfDay * 1000000 + AMicros);
}

// One SELECT expression together with the field type, the Show text and the metadata it must
// produce. Precision and Scale, like Size, are skipped when they are -1.
struct TCase {
    const char *Expression;
    int Type;
    std::string Expected;
    int64_t Size = -1; // checked when not -1
    int Precision = -1;
    int Scale = -1;
};

} // namespace

TEST(PostgresTypes, ValuesKeepTheirTypeAndEveryDigit)
{
    PG_DATABASE(conn, "kestrova_pg_types");
    auto session = pgtest::Open(conn);
    // The wall-clock time of a timestamp with time zone is the session's.
    pgtest::Run(*session, "SET TimeZone = 'Asia/Kolkata'");
    // The timestamptz case reads 00:00:00.5 UTC, which in the session's +05:30 zone is 05:30:00.5,
    // hence 5 * 3600 + 30 * 60 seconds. The time case gives 13 * 3600 + 45 * 60 + 10 = 49510
    // seconds, then 123456 microseconds. numeric(5,-2) rounds 1.50 to hundreds, giving 0. Money is
    // kept in 1/10000 units, so -1234.56 becomes -12345600.
    const TCase cases[] = {
        {"9223372036854775807::int8", db::adBigInt, "i:9223372036854775807", 8},
        {"(-9223372036854775807 - 1)::int8", db::adBigInt, "i:-9223372036854775808"},
        {"(-32768)::int2", db::adSmallInt, "i:-32768", 2},
        {"2147483647::int4", db::adInteger, "i:2147483647", 4},
        {"4294967295::oid", db::adUnsignedInt, "i:4294967295"},
        {"'12345678901234567890123456.0123456789'::numeric(38,10)", db::adNumeric,
         "dec:12345678901234567890123456.0123456789", -1, 38, 10},
        {"'-0.000000000000000000001'::numeric", db::adNumeric, "dec:-0.000000000000000000001"},
        {"1.50::numeric(5,-2)", db::adNumeric, "dec:0", -1, 5, -2},
        {"'NaN'::numeric", db::adNumeric, "d:nan"},
        {"'-Infinity'::numeric", db::adNumeric, "d:-inf"},
        {"0.1::float8", db::adDouble, "d:0.1"},
        {"'NaN'::float8", db::adDouble, "d:nan"},
        {"'Infinity'::float8", db::adDouble, "d:inf"},
        {"1.1::float4", db::adSingle, "f:1.1"},
        {"'-1234.56'::money", db::adCurrency, "cur:-12345600"},
        {"true", db::adBoolean, "bool:true"},
        {"'ab'::char(5)", db::adWChar, "t:ab   ", 5},
        {"'abc'::varchar(10)", db::adVarWChar, "t:abc", 10},
        {"'abc'::varchar", db::adLongVarWChar, "t:abc"},
        {"'Привет'::text", db::adLongVarWChar, "t:Привет"},
        {"'pg_class'::name", db::adVarWChar, "t:pg_class", 63},
        {"'\\x00ff41'::bytea", db::adLongVarBinary, "b:00ff41"},
        {"''::bytea", db::adLongVarBinary, "b:"},
        {"'2024-02-29'::date", db::adDBDate, "date:" + Days(2024, 2, 29)},
        {"'0044-03-15 BC'::date", db::adDBDate, "date:" + Days(-44, 3, 15)},
        {"'infinity'::date", db::adDBDate, "t:infinity"},
        // beyond the years a value holds: the server's text, not a wrapped number
        {"'5874897-12-31'::date", db::adDBDate, "t:5874897-12-31"},
        {"'294276-12-31 23:59:59'::timestamp", db::adDBTimeStamp, "t:294276-12-31 23:59:59"},
        {"'13:45:10.123456'::time", db::adDBTime, "time:49510123456"},
        {"'2024-02-29 13:45:10.123456'::timestamp", db::adDBTimeStamp,
         "dt:" + Micros(2024, 2, 29, 49510, 123456)},
        {"'2024-01-01 00:00:00.5+00'::timestamptz", db::adDBTimeStamp,
         "dt:" + Micros(2024, 1, 1, 5 * 3600 + 30 * 60, 500000)},
        {"'-infinity'::timestamptz", db::adDBTimeStamp, "t:-infinity"},
        {"'1 day 02:03:04'::interval", db::adVarWChar, "t:1 day 02:03:04"},
        {"'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid", db::adGUID,
         "t:a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"},
        {"'{1,2,NULL}'::int[]", db::adLongVarWChar, "t:{1,2,NULL}"},
        {"'{\"a\": [1, 2]}'::jsonb", db::adLongVarWChar, "t:{\"a\": [1, 2]}"},
        {"'<a>1</a>'::xml", db::adLongVarWChar, "t:<a>1</a>"},
        {"'10.1.2.3/32'::inet", db::adLongVarWChar, "t:10.1.2.3"},
        {"NULL::int8", db::adBigInt, "null"},
        {"NULL::text", db::adLongVarWChar, "null"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Expression);
        // Each case runs as its own query, and Fields()[0] holds the metadata the provider derived
        // from the result column's type.
        auto rs = session->Execute(QStringLiteral("SELECT %1 AS v").arg(c.Expression));
        ASSERT_FALSE(rs->Eof());
        const db::TField &field = rs->Fields()[0];
        EXPECT_EQ(field.Type, c.Type);
        EXPECT_EQ(Show(rs->Value(0)), c.Expected);
        if (c.Size != -1) {
            EXPECT_EQ(field.DefinedSize, c.Size);
        }
        if (c.Precision != -1) {
            EXPECT_EQ(field.Precision, c.Precision);
        }
        if (c.Scale != -1) {
            EXPECT_EQ(field.NumericScale, c.Scale);
        }
    }
}

// Texts no server sends today (found by fuzzing): huge years never overflow.
TEST(PostgresTypes, HugeYearsStayText)
{
    // A year too large for the int64 day or microsecond count, or a date that does not exist, such
    // as February 30, comes back unchanged as text.
    for (const auto &[kind, text] : {
             std::pair{db::TPgDecode::Date, "999999999999999999-01-01"},
             {db::TPgDecode::Date, "999999999999999999-01-01 BC"},
             {db::TPgDecode::Timestamp, "999999999999999999-01-01 00:00:00"},
             {db::TPgDecode::Timestamp, "199999933933333333-12-31 23:59:59.999999"},
             {db::TPgDecode::Date, "2023-02-30"},
         }) {
        std::string scratch;
        EXPECT_EQ(Show(db::PgDecodeValue(kind, text, int(strlen(text)), scratch)),
                  std::string("t:") + text);
    }
}

TEST(PostgresTypes, SessionSettingsThatChangeTheTextFormLoseNothing)
{
    PG_DATABASE(conn, "kestrova_pg_types");
    auto session = pgtest::Open(conn);
    // Another date style: dates come as the server's text rather than misread.
    auto rs = session->Execute("SET DateStyle = German; SELECT '2024-02-29'::date, "
                               "'2024-02-29 01:02:03'::timestamp");
    // The SET is the batch's first result, so the SELECT's values are in the next one.
    rs = rs->NextRecordset();
    // Under German DateStyle the text is day.month.year, which the decoder passes through as text.
    EXPECT_EQ(Show(rs->Value(0)), "t:29.02.2024");
    EXPECT_EQ(Show(rs->Value(1)), "t:29.02.2024 01:02:03");
    // The escape form of bytea still gives the bytes.
    rs = session->Execute("SET bytea_output = escape; SELECT '\\x00ff5c41'::bytea");
    rs = rs->NextRecordset();
    // Escape output writes the 0x5c byte, a backslash, in an escaped form, so the decoder must
    // undo the escaping to get back exactly these four bytes.
    EXPECT_EQ(Show(rs->Value(0)), "b:00ff5c41");
}

TEST(PostgresTypes, LargeValuesArriveWhole)
{
    PG_DATABASE(conn, "kestrova_pg_types");
    auto session = pgtest::Open(conn);
    // 40 million hex digits decode to 20000000 bytes of 0xab, and the text is 30000000 x's
    // followed by "end"; checking the last byte and the tail shows that nothing was cut off.
    auto rs = session->Execute("SELECT decode(repeat('ab', 20000000), 'hex'), "
                               "repeat('x', 30000000) || 'end'");
    ASSERT_FALSE(rs->Eof());
    const TValue blob = rs->Value(0);
    const TValue text = rs->Value(1);
    ASSERT_EQ(blob.Kind(), TValue::vkBinary);
    EXPECT_EQ(blob.Bytes().size(), 20000000u);
    EXPECT_EQ(static_cast<unsigned char>(blob.Bytes().back()), 0xab);
    EXPECT_EQ(text.Bytes().size(), 30000003u);
    EXPECT_EQ(text.Bytes().substr(30000000), "end");
}

TEST(PostgresTypes, MoneyInTheSessionsLocaleIsReadOnlyWhenUnambiguous)
{
    // Each locale text decodes to 1/10000 units only when it has a single reading: $1,234.56 gives
    // 1234.56 * 10000 = 12345600, and a parenthesised amount is negative.
    // 92,233,720,368,547,758.07 * 10000 does not fit in int64, and in "1,234" the comma could be
    // either separator, so both stay text.
    const std::pair<const char *, const char *> cases[] = {
        {"$1,234.56", "cur:12345600"},
        {"-$1,234.56", "cur:-12345600"},
        {"($5.00)", "cur:-50000"},
        {"1.234,56 €", "cur:12345600"},
        {"12,34 €", "cur:123400"},
        {"₹ 1,23,456.00", "cur:1234560000"},
        {"$92,233,720,368,547,758.07", "t:$92,233,720,368,547,758.07"}, // beyond 1/10000 units
        {"1,234", "t:1,234"},                                           // decimal or thousands?
        {"1,23.45", "t:1,23.45"},
    };
    // One scratch buffer is reused across all the cases.
    std::string scratch;
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(Show(db::PgDecodeValue(db::TPgDecode::Money, text, static_cast<int>(strlen(text)),
                                         scratch)),
                  expected)
            << text;
}
