/*
 * Converts single schema rowset values into text, clamped 32-bit integers, flags and day numbers
 * for the catalogue readers. The strict converters call Fail, which raises db::TError naming the
 * column, so a bad value ends the row being read. DateOrZero never raises and gives 0 for anything
 * it cannot read as a date. TSchemaColumn::Get supplies the values, and it raises when the rowset
 * lacks the column.
 */
#include "schema_values.h"

#include "db/error.h"

#include <QDateTime>
#include <cmath>
#include <limits>

namespace
{

// 1970-01-01 counted in days since 1899-12-30.
constexpr double UnixEpochDays = 25569.0;
// Turns the microsecond counts of date-time and time values into fractions of a day.
constexpr double MicrosecondsPerDay = 86400.0 * 1e6;

[[noreturn]] void Fail(const char *AColumn, const char *AWhat)
{
    throw db::TError(QStringLiteral("The catalogue column %1 holds %2.")
                         .arg(QLatin1String(AColumn), QLatin1String(AWhat)));
}

int32_t Clamp(long double A)
{
    // Values at or beyond either end saturate: 3e9 gives 2147483647.
    if (A >= std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (A <= std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    // llround rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
    return static_cast<int32_t>(std::llround(A));
}

} // namespace

QString TSchemaValue::TextOrEmpty(const db::TValue &AValue)
{
    switch (AValue.Kind()) {
    case db::TValue::vkEmpty:
    case db::TValue::vkNull:
        return {};
    case db::TValue::vkBoolean:
        return AValue.AsBoolean() ? QStringLiteral("True") : QStringLiteral("False");
    case db::TValue::vkInt64:
        return QString::number(AValue.AsInt64());
    case db::TValue::vkUInt64:
        return QString::number(AValue.AsUInt64());
    case db::TValue::vkSingle:
        return QString::number(AValue.AsSingle());
    case db::TValue::vkDouble:
        // Seventeen significant digits keep the double exact when the text is read back.
        return QString::number(AValue.AsDouble(), 'g', 17);
    case db::TValue::vkCurrency:
        // Currency is held as an integer scaled by 10000: 12345 gives "1.2345".
        return QString::number(double(AValue.AsInt64()) / 10000.0, 'f', 4);
    case db::TValue::vkBinary:
        return QString::fromLatin1(
            QByteArray(AValue.Bytes().data(), qsizetype(AValue.Bytes().size())).toHex());
    case db::TValue::vkDate:
    case db::TValue::vkTime:
    case db::TValue::vkDateTime:
        return QString::number(DateOrZero(AValue), 'g', 17);
    default:
        return AValue.TextString();
    }
}

QString TSchemaValue::Text(const db::TValue &AValue, const char *AColumn)
{
    if (AValue.IsNull() || AValue.IsEmpty())
        Fail(AColumn, "no value");
    return TextOrEmpty(AValue);
}

int32_t TSchemaValue::Integer(const db::TValue &AValue, const char *AColumn)
{
    switch (AValue.Kind()) {
    case db::TValue::vkBoolean:
        // True gives -1 and false 0, so any nonzero test still works.
        return AValue.AsBoolean() ? -1 : 0;
    case db::TValue::vkInt64:
    case db::TValue::vkCurrency:
        // Currency is unscaled before rounding: 25000 gives 2.5, then 3.
        return Clamp(AValue.Kind() == db::TValue::vkCurrency ? AValue.AsInt64() / 10000.0L
                                                             : AValue.AsInt64());
    case db::TValue::vkUInt64:
        return Clamp(AValue.AsUInt64());
    case db::TValue::vkSingle:
    case db::TValue::vkDouble: {
        const double d =
            AValue.Kind() == db::TValue::vkSingle ? AValue.AsSingle() : AValue.AsDouble();
        if (!std::isfinite(d))
            Fail(AColumn, "no number");
        return Clamp(d);
    }
    case db::TValue::vkDecimal:
    case db::TValue::vkText: {
        bool ok = false;
        // Text is trimmed and parsed as a double, so " 12.7 " gives 13. A decimal value is read
        // through its text as well.
        const double d = AValue.TextString().trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(d))
            Fail(AColumn, "no number");
        return Clamp(d);
    }
    case db::TValue::vkEmpty:
    case db::TValue::vkNull:
        // Fail never returns, so nothing falls through into the default case.
        Fail(AColumn, "no value");
    default:
        Fail(AColumn, "no number");
    }
}

bool TSchemaValue::Boolean(const db::TValue &AValue, const char *AColumn)
{
    switch (AValue.Kind()) {
    case db::TValue::vkBoolean:
        return AValue.AsBoolean();
    case db::TValue::vkEmpty:
    case db::TValue::vkNull:
        Fail(AColumn, "no value");
    case db::TValue::vkText: {
        const QString text = AValue.TextString().trimmed();
        // Some catalogues spell flags as words (information_schema says YES and NO).
        for (const char *yes : {"true", "yes"})
            if (text.compare(QLatin1String(yes), Qt::CaseInsensitive) == 0)
                return true;
        for (const char *no : {"false", "no"})
            if (text.compare(QLatin1String(no), Qt::CaseInsensitive) == 0)
                return false;
        // A text that is no word flag is read as a number: "0" gives false, "2" gives true, and
        // "maybe" raises.
        return Integer(AValue, AColumn) != 0;
    }
    default:
        return Integer(AValue, AColumn) != 0;
    }
}

double TSchemaValue::DateOrZero(const db::TValue &AValue)
{
    switch (AValue.Kind()) {
    case db::TValue::vkDate:
        // A date counts days since 1970, so 1 gives 25570.
        return double(AValue.AsInt64()) + UnixEpochDays;
    case db::TValue::vkDateTime:
        return double(AValue.AsInt64()) / MicrosecondsPerDay + UnixEpochDays;
    case db::TValue::vkTime:
        // A time counts microseconds since midnight as a fraction of a day: 43200000000 gives 0.5.
        return double(AValue.AsInt64()) / MicrosecondsPerDay;
    case db::TValue::vkDouble:
        return AValue.AsDouble();
    case db::TValue::vkText: {
        const QDateTime when = QDateTime::fromString(AValue.TextString().trimmed(), Qt::ISODate);
        if (!when.isValid())
            return 0;
        // The epoch takes the parsed text's time spec, so "1900-01-01T12:00:00" gives 2.5.
        const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), when.timeSpec());
        return double(epoch.msecsTo(when)) / 86400000.0;
    }
    default:
        return 0;
    }
}

db::TValue TSchemaColumn::Get(const db::TRecordset &ARecordset) const
{
    // The lookup happened when the column object was built, so a missing column only raises once a
    // row asks for it.
    if (Index < 0)
        throw db::TError(
            QStringLiteral("The catalogue rowset has no column %1.").arg(QLatin1String(Name)));
    return ARecordset.Value(Index);
}
