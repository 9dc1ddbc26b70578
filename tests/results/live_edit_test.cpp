#include "results/live_edit.h"

#include <cstring>
#include <gtest/gtest.h>

using db::TValue;

namespace
{
db::TField Field(int AType)
{
    db::TField field;
    field.Name = QStringLiteral("c");
    field.Type = AType;
    return field;
}

TValue Text(const char *AUtf8)
{
    return TValue::Text(AUtf8, std::strlen(AUtf8));
}
} // namespace

// The editor of a cell follows the column's type, unless the value stored is of another
// kind (SQLite) or a date no date editor can show.
TEST(LiveEdit, TheEditorFitsTheColumnAndTheValueItHolds)
{
    struct TCase {
        int Type;
        TValue Value;
        TEditKind Kind;
    };
    const TCase cases[] = {
        {db::adInteger, TValue::Null(), TEditKind::Integer},
        {db::adNumeric, TValue::Double(10.5), TEditKind::Decimal}, // typed exactly
        {db::adNumeric, TValue::Int64(3), TEditKind::Decimal},
        {db::adDBTimeStamp, TValue(), TEditKind::DateTime}, // not assigned yet
        {db::adInteger, Text("abc"), TEditKind::Text},      // SQLite keeps any value
        {db::adVarWChar, TValue::Int64(7), TEditKind::Integer},
        {db::adBoolean, TValue::Boolean(true), TEditKind::Boolean},
        {db::adLongVarBinary, TValue::Null(), TEditKind::Binary},
        {db::adDBDate, TValue::Date(-800000), TEditKind::Text}, // year < 100
        {db::adDBDate, TValue::Date(0), TEditKind::Date},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(EditKindOf(Field(c.Type), c.Value), c.Kind)
            << "type " << c.Type << ", value kind " << int(c.Value.Kind());
}

// What is typed becomes the value the server gets, and reads back as typed; input that
// is no value of the kind is refused rather than guessed.
TEST(LiveEdit, TypedTextBecomesTheValueOrIsRefused)
{
    struct TCase {
        TEditKind Kind;
        const char *Typed;
        const char *Shown; // nullptr: refused
    };
    const TCase cases[] = {
        {TEditKind::Text, "  keeps spaces ", "  keeps spaces "},
        {TEditKind::Integer, "-42", "-42"},
        {TEditKind::Integer, "18446744073709551615", "18446744073709551615"},
        {TEditKind::Integer, "1.5", nullptr},
        {TEditKind::Number, "2,5", "2.5"},
        {TEditKind::Number, "1e3", "1000"},
        {TEditKind::Decimal, "12345678901234567890.123456789", "12345678901234567890.123456789"},
        {TEditKind::Decimal, "-,5", "-0.5"},
        {TEditKind::Decimal, "1.2.3", nullptr},
        {TEditKind::Decimal, "-", nullptr},
        {TEditKind::Boolean, "true", "True"},
        {TEditKind::Boolean, "0", "False"},
        {TEditKind::Boolean, "yes", nullptr},
        {TEditKind::Date, "2024-02-29", "2024-02-29"},
        {TEditKind::Date, "2023-02-29", nullptr},
        {TEditKind::Time, "23:59:59.5", "23:59:59.5"},
        {TEditKind::Time, "24:00", nullptr},
        {TEditKind::DateTime, "2024-05-01T08:30", "2024-05-01 08:30:00"},
        {TEditKind::DateTime, "2024-05-01 25:00", nullptr},
        {TEditKind::Binary, "0xDEADbeef", "0xDEADBEEF"},
        {TEditKind::Binary, "ABC", nullptr}, // half a byte
    };
    for (const TCase &c : cases) {
        QByteArray store;
        const std::optional<TValue> value =
            ParseEditText(QString::fromUtf8(c.Typed), c.Kind, store);
        if (!c.Shown) {
            EXPECT_FALSE(value) << c.Typed;
            continue;
        }
        ASSERT_TRUE(value) << c.Typed;
        EXPECT_EQ(EditText(*value), QString::fromUtf8(c.Shown)) << c.Typed;
    }
}

// Qt's date editors hold milliseconds in UTC; a value round-trips through them.
TEST(LiveEdit, DatesAndTimesRoundTripThroughTheEditors)
{
    QByteArray store;
    const TValue stamp = *ParseEditText(QStringLiteral("1999-12-31 23:59:58.123"),
                                        TEditKind::DateTime, store);
    EXPECT_EQ(EditText(DateTimeValue(QDateTimeOf(stamp))), QStringLiteral("1999-12-31 23:59:58.123"));
    const TValue day = *ParseEditText(QStringLiteral("0100-01-01"), TEditKind::Date, store);
    EXPECT_EQ(QDateOf(day), QDate(100, 1, 1));
    EXPECT_EQ(EditText(DateValue(QDateOf(day))), QStringLiteral("0100-01-01"));
    EXPECT_EQ(EditText(TimeValue(QTime(7, 5, 3, 9))), QStringLiteral("07:05:03.009"));
}
