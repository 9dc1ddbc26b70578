/*
 * Chooses how an editor treats a cell and converts between fetched values and what the editors
 * handle. EditKindOf picks a TEditKind from the value's own kind, falling back on the field's type
 * for NULL. EditText renders a value as the text an editor starts from. ParseEditText turns edited
 * text back into a value of the chosen kind, putting any bytes it makes in the caller's store.
 * QDateOf, QTimeOf and QDateTimeOf feed the date and time widgets. DateValue, TimeValue and
 * DateTimeValue turn their results back into day counts and microseconds.
 */
#include "results/live_edit.h"

#include <QRegularExpression>

using db::TValue;

namespace
{

// The years QDateEdit and QDateTimeEdit show.
constexpr int FirstEditYear = 100;
constexpr int LastEditYear = 9999;

// Maps a column's declared type; any type not listed is edited as text.
TEditKind KindOfType(int AType)
{
    switch (AType) {
    case db::adBoolean:
        return TEditKind::Boolean;
    case db::adTinyInt:
    case db::adSmallInt:
    case db::adInteger:
    case db::adBigInt:
    case db::adUnsignedTinyInt:
    case db::adUnsignedSmallInt:
    case db::adUnsignedInt:
    case db::adUnsignedBigInt:
        return TEditKind::Integer;
    case db::adSingle:
    case db::adDouble:
        return TEditKind::Number;
    case db::adCurrency:
    case db::adDecimal:
    case db::adNumeric:
        return TEditKind::Decimal;
    case db::adDBDate:
        return TEditKind::Date;
    case db::adDBTime:
        return TEditKind::Time;
    case db::adDate:
    case db::adDBTimeStamp:
        return TEditKind::DateTime;
    case db::adBinary:
    case db::adVarBinary:
    case db::adLongVarBinary:
        return TEditKind::Binary;
    default:
        return TEditKind::Text;
    }
}

// Empty when the value has no kind of its own, so that EditKindOf falls back on the column's type.
std::optional<TEditKind> KindOfValue(const TValue &AValue)
{
    switch (AValue.Kind()) {
    case TValue::vkBoolean:
        return TEditKind::Boolean;
    case TValue::vkInt64:
    case TValue::vkUInt64:
        return TEditKind::Integer;
    case TValue::vkSingle:
    case TValue::vkDouble:
        return TEditKind::Number;
    case TValue::vkCurrency:
    case TValue::vkDecimal:
        return TEditKind::Decimal;
    case TValue::vkDate:
        return TEditKind::Date;
    case TValue::vkTime:
        return TEditKind::Time;
    case TValue::vkDateTime:
        return TEditKind::DateTime;
    case TValue::vkBinary:
        return TEditKind::Binary;
    case TValue::vkText:
        return TEditKind::Text;
    default:
        return std::nullopt; // NULL, or not assigned yet
    }
}

// The db text helpers' results are taken byte for byte as Latin-1.
QString Latin(const std::string &AText)
{
    return QString::fromLatin1(AText.data(), qsizetype(AText.size()));
}

// Fraction digits are padded on the right to six, so they count microseconds. Example: "12", "30",
// "05", "25" gives (12*60+30)*60+5 = 45005 seconds, that is 45005000000 µs, plus 250000. A missing
// seconds or fraction group is an empty capture that counts as 0.
int64_t Micros(const QString &AHours, const QString &AMinutes, const QString &ASeconds,
               const QString &AFraction)
{
    const QString fraction = (AFraction + QStringLiteral("000000")).left(6);
    return ((AHours.toLongLong() * 60 + AMinutes.toLongLong()) * 60 + ASeconds.toLongLong()) *
               1000000 +
           fraction.toLongLong();
}

// "YYYY-MM-DD", "HH:MM[:SS[.ffffff]]" or both, as a date, a time or a date-time.
std::optional<TValue> ParseIso(const QString &AText, TEditKind AKind)
{
    // Years take 4 to 6 digits and may be negative. The anchors refuse anything else around the
    // trimmed text.
    static const QRegularExpression date(QStringLiteral("^(-?\\d{4,6})-(\\d\\d)-(\\d\\d)$"));
    static const QRegularExpression time(
        QStringLiteral("^(\\d\\d):(\\d\\d)(?::(\\d\\d)(?:\\.(\\d{1,6}))?)?$"));
    static const QRegularExpression stamp(
        QStringLiteral("^(-?\\d{4,6})-(\\d\\d)-(\\d\\d)[ T](\\d\\d):(\\d\\d)(?::(\\d\\d)(?:\\.(\\d{1,"
                       "6}))?)?$"));
    const QString text = AText.trimmed();
    // When DaysFromCivil gives no day, the whole text is refused.
    const auto days = [](const QRegularExpressionMatch &AMatch) {
        return db::DaysFromCivil(AMatch.captured(1).toLongLong(), AMatch.captured(2).toInt(),
                                 AMatch.captured(3).toInt());
    };
    const auto clockValid = [](int64_t AMicros) {
        return AMicros >= 0 && AMicros < db::MicrosecondsPerDay;
    };
    if (AKind == TEditKind::Date) {
        const QRegularExpressionMatch match = date.match(text);
        const std::optional<int64_t> day = match.hasMatch() ? days(match) : std::nullopt;
        return day ? std::optional(TValue::Date(*day)) : std::nullopt;
    }
    if (AKind == TEditKind::Time) {
        const QRegularExpressionMatch match = time.match(text);
        if (!match.hasMatch())
            return std::nullopt;
        const int64_t micros =
            Micros(match.captured(1), match.captured(2), match.captured(3), match.captured(4));
        // The pattern lets any two digits through, so ranges are checked here: "24:00" or "12:60"
        // gives no value.
        if (match.captured(1).toInt() > 23 || match.captured(2).toInt() > 59 ||
            match.captured(3).toInt() > 59 || !clockValid(micros))
            return std::nullopt;
        return TValue::Time(micros);
    }
    // Any other kind is read as a date and a clock together, with a space or 'T' between them.
    const QRegularExpressionMatch match = stamp.match(text);
    const std::optional<int64_t> day = match.hasMatch() ? days(match) : std::nullopt;
    if (!day)
        return std::nullopt;
    const int64_t micros =
        Micros(match.captured(4), match.captured(5), match.captured(6), match.captured(7));
    if (match.captured(4).toInt() > 23 || match.captured(5).toInt() > 59 ||
        match.captured(6).toInt() > 59)
        return std::nullopt;
    // Day 1 at 00:00:01 becomes MicrosecondsPerDay + 1000000.
    return TValue::DateTime(*day * db::MicrosecondsPerDay + micros);
}

} // namespace

TEditKind EditKindOf(const db::TField &AField, const TValue &AValue)
{
    const std::optional<TEditKind> byValue = KindOfValue(AValue);
    const TEditKind byType = KindOfType(AField.Type);
    if (!byValue)
        return byType;
    // A number in a numeric column (SQLite keeps 10.5 as a real) is typed exactly.
    if (byType == TEditKind::Decimal &&
        (*byValue == TEditKind::Integer || *byValue == TEditKind::Number))
        return TEditKind::Decimal;
    // Outside FirstEditYear to LastEditYear the date widgets cannot show the value, so it is
    // edited as text. The check is on QDateOf's year, not on the stored day count.
    if (*byValue == TEditKind::Date || *byValue == TEditKind::DateTime) {
        const int year = QDateOf(AValue).year();
        if (year < FirstEditYear || year > LastEditYear)
            return TEditKind::Text;
    }
    return *byValue;
}

// The text is what ParseEditText reads back for the same kind: True or False, 0x plus upper-case
// hex for bytes, ISO dates and clocks, and decimals and text as stored. NULL and empty values give
// an empty text.
QString EditText(const TValue &AValue)
{
    switch (AValue.Kind()) {
    case TValue::vkEmpty:
    case TValue::vkNull:
        return {};
    case TValue::vkBoolean:
        return AValue.AsBoolean() ? QStringLiteral("True") : QStringLiteral("False");
    case TValue::vkInt64:
        return QString::number(AValue.AsInt64());
    case TValue::vkUInt64:
        return QString::number(AValue.AsUInt64());
    case TValue::vkSingle:
        return Latin(db::DoubleText(AValue.AsSingle()));
    case TValue::vkDouble:
        return Latin(db::DoubleText(AValue.AsDouble()));
    case TValue::vkCurrency:
        return Latin(db::CurrencyText(AValue.AsInt64()));
    case TValue::vkDate:
        return Latin(db::IsoDateText(db::CivilFromDays(AValue.AsInt64())));
    case TValue::vkTime:
        return Latin(db::IsoClockText(AValue.AsInt64()));
    case TValue::vkDateTime:
        return Latin(db::IsoDateText(db::CivilFromDays(db::DayOf(AValue.AsInt64()))) + ' ' +
                     db::IsoClockText(db::ClockOf(AValue.AsInt64())));
    case TValue::vkBinary: {
        const std::string_view bytes = AValue.Bytes();
        return QStringLiteral("0x") +
               QString::fromLatin1(
                   QByteArray(bytes.data(), qsizetype(bytes.size())).toHex().toUpper());
    }
    case TValue::vkDecimal:
    case TValue::vkText:
        return AValue.TextString();
    }
    return {};
}

// Text keeps its blanks; every other kind is parsed from the trimmed text. AStore receives the
// bytes a text, decimal or binary result is built from, and the caller keeps it with the value.
std::optional<TValue> ParseEditText(const QString &AText, TEditKind AKind, QByteArray &AStore)
{
    QString text = AText.trimmed();
    bool ok = false;
    switch (AKind) {
    case TEditKind::Text:
        AStore = AText.toUtf8();
        return TValue::Text(AStore.constData(), size_t(AStore.size()));
    case TEditKind::Integer: {
        // Signed is tried first, and unsigned only for what is too large for it.
        // 18446744073709551615 becomes UInt64 and -1 stays Int64, while a number below the signed
        // range fails both.
        const qlonglong number = text.toLongLong(&ok);
        if (ok)
            return TValue::Int64(number);
        const qulonglong large = text.toULongLong(&ok);
        return ok ? std::optional(TValue::UInt64(large)) : std::nullopt;
    }
    case TEditKind::Number: {
        // A decimal comma is taken as a point, so "10,5" gives 10.5.
        const double number = text.replace(u',', u'.').toDouble(&ok);
        return ok ? std::optional(TValue::Double(number)) : std::nullopt;
    }
    case TEditKind::Decimal: {
        static const QRegularExpression decimal(QStringLiteral("^([-+]?)(\\d*)(?:\\.(\\d*))?$"));
        const QRegularExpressionMatch match = decimal.match(text.replace(u',', u'.'));
        // Digits are needed on at least one side of the point, so "." and "-" fail. "-.5" becomes
        // "-0.5", "+3" becomes "3" and "5." becomes "5".
        if (!match.hasMatch() || (match.captured(2).isEmpty() && match.captured(3).isEmpty()))
            return std::nullopt;
        QString digits = match.captured(1) == QLatin1String("-") ? QStringLiteral("-") : QString();
        digits += match.captured(2).isEmpty() ? QStringLiteral("0") : match.captured(2);
        if (!match.captured(3).isEmpty())
            digits += u'.' + match.captured(3);
        AStore = digits.toLatin1();
        return TValue::Decimal(AStore.constData(), size_t(AStore.size()));
    }
    case TEditKind::Boolean:
        // Either word in any case, or the digits 1 and 0.
        if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || text == u'1')
            return TValue::Boolean(true);
        if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0 || text == u'0')
            return TValue::Boolean(false);
        return std::nullopt;
    case TEditKind::Date:
    case TEditKind::Time:
    case TEditKind::DateTime:
        return ParseIso(text, AKind);
    case TEditKind::Binary: {
        if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            text.remove(0, 2);
        // An even count of hex digits after an optional 0x. "0x" alone gives an empty byte array,
        // while "0xABC" fails.
        static const QRegularExpression hex(QStringLiteral("^([0-9A-Fa-f]{2})*$"));
        if (!hex.match(text).hasMatch())
            return std::nullopt;
        AStore = QByteArray::fromHex(text.toLatin1());
        return TValue::Binary(AStore.constData(), size_t(AStore.size()));
    }
    }
    return std::nullopt;
}

QDate QDateOf(const TValue &AValue)
{
    // A date-time contributes its day part; a date's value is its day count already.
    const int64_t days = AValue.Kind() == TValue::vkDateTime ? db::DayOf(AValue.AsInt64())
                                                             : AValue.AsInt64();
    const db::TCivilDate date = db::CivilFromDays(days);
    // Outside the years the editors show, the result is a null QDate.
    if (date.Year < FirstEditYear || date.Year > LastEditYear)
        return {};
    return QDate(int(date.Year), date.Month, date.Day);
}

QTime QTimeOf(const TValue &AValue)
{
    const int64_t micros = AValue.Kind() == TValue::vkDateTime ? db::ClockOf(AValue.AsInt64())
                                                               : AValue.AsInt64();
    // Microseconds are cut to the milliseconds QTime keeps: 1500 µs becomes 1 ms.
    return QTime::fromMSecsSinceStartOfDay(int(micros / 1000));
}

QDateTime QDateTimeOf(const TValue &AValue)
{
    // Built as UTC, so the date and clock carry no local offset.
    return QDateTime(QDateOf(AValue), QTimeOf(AValue), Qt::UTC);
}

TValue DateValue(const QDate &ADate)
{
    // A date DaysFromCivil rejects gives day 0.
    return TValue::Date(db::DaysFromCivil(ADate.year(), ADate.month(), ADate.day()).value_or(0));
}

TValue TimeValue(const QTime &ATime)
{
    // Milliseconds times 1000, so a value that went through QTimeOf comes back without its
    // sub-millisecond part.
    return TValue::Time(int64_t(ATime.msecsSinceStartOfDay()) * 1000);
}

TValue DateTimeValue(const QDateTime &AStamp)
{
    // The same layout ParseIso builds: the day count times MicrosecondsPerDay, plus the clock in
    // microseconds.
    return TValue::DateTime(DateValue(AStamp.date()).AsInt64() * db::MicrosecondsPerDay +
                            TimeValue(AStamp.time()).AsInt64());
}
