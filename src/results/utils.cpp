#include "results/utils.h"

#include <QDate>
#include <QtNumeric>
#include <QTime>
#include <charconv>
#include <cmath>

int ExcelVarType(int AType)
{
    switch (AType) {
    case 2:
    case 3:
    case 16:
    case 17:
    case 18:
    case 19:
        return 3;
    case 4:
    case 5:
    case 6:
    case 14:
    case 20:
    case 21:
    case 131:
        return 5;
    case 11:
        return 11;
    default:
        return 8;
    }
}

QString ExcelNumberFormat(int AVarType)
{
    return ExcelNumberFormat(AVarType, QLocale());
}

QString ExcelNumberFormat(int AVarType, const QLocale &ALocale)
{
    switch (AVarType) {
    case 3:
        return QStringLiteral("# ##0");
    case 5:
        return QStringLiteral("# ##0") + ALocale.decimalPoint() + QStringLiteral("00");
    case 8:
        return QStringLiteral("@");
    default:
        return {};
    }
}

namespace
{

constexpr int64_t MicrosPerDay = 86'400'000'000;
constexpr int64_t UnixEpochDay = 2'440'588; // the Julian day of 1970-01-01
// Marks the place of the fraction of a second in a formatted time (a character
// for private use, which no locale's format holds).
constexpr QChar FractionMark(0xE000);

// Floor division, so that times before 1970 fall into the right day.
int64_t FloorDiv(int64_t A, int64_t B)
{
    return A / B - (A % B != 0 && (A < 0) != (B < 0));
}

// ".5", ".000123": a fraction of a second without its trailing zeros.
QString Fraction(int64_t AMicroseconds, const QString &APoint)
{
    if (AMicroseconds == 0)
        return {};
    char digits[6];
    for (int i = 5; i >= 0; --i, AMicroseconds /= 10)
        digits[i] = char('0' + AMicroseconds % 10);
    int size = 6;
    while (digits[size - 1] == '0')
        --size;
    return APoint + QLatin1StringView(digits, size);
}

// Appends AValue with at least AWidth digits.
void AppendNumber(QString &AOut, int64_t AValue, int AWidth)
{
    char buffer[24];
    char *end = std::to_chars(buffer, buffer + sizeof buffer, AValue < 0 ? -AValue : AValue).ptr;
    if (AValue < 0)
        AOut += u'-';
    for (int pad = AWidth - int(end - buffer); pad > 0; --pad)
        AOut += u'0';
    AOut += QLatin1StringView(buffer, end - buffer);
}

} // namespace

// A locale's date or time format taken apart once. QLocale parses its format
// string again for every value, which costs a search of a million rows seconds.
class TDateTimeFormat
{
public:
    // Empty when a format holds something not rendered here; the caller then
    // keeps to QLocale.
    static std::shared_ptr<const TDateTimeFormat>
    Make(const QLocale &ALocale, const QString &ADateFormat, const QString &ATimeFormat)
    {
        if (ALocale.zeroDigit() != QLatin1String("0"))
            return {};
        auto format = std::make_shared<TDateTimeFormat>();
        if (!format->Parse(ADateFormat, format->DateParts) ||
            !format->Parse(ATimeFormat, format->TimeParts))
            return {};
        for (int i = 1; i <= 12; ++i) {
            format->Months[0][i - 1] = ALocale.monthName(i, QLocale::ShortFormat);
            format->Months[1][i - 1] = ALocale.monthName(i, QLocale::LongFormat);
        }
        for (int i = 1; i <= 7; ++i) {
            format->Days[0][i - 1] = ALocale.dayName(i, QLocale::ShortFormat);
            format->Days[1][i - 1] = ALocale.dayName(i, QLocale::LongFormat);
        }
        format->AmPm[0][0] = ALocale.amText().toUpper();
        format->AmPm[0][1] = ALocale.pmText().toUpper();
        format->AmPm[1][0] = ALocale.amText().toLower();
        format->AmPm[1][1] = ALocale.pmText().toLower();
        return format;
    }

    // False for years the four-digit fields do not hold; the caller uses QLocale.
    bool AppendDate(QString &AOut, const QDate &ADate) const
    {
        if (ADate.year() < 1 || ADate.year() > 9999)
            return false;
        Append(AOut, DateParts, ADate, 0, {});
        return true;
    }
    void AppendTime(QString &AOut, int ASeconds, const QString &AFraction) const
    {
        Append(AOut, TimeParts, QDate(), ASeconds, AFraction);
    }

private:
    struct TPart {
        char16_t Field; // 0 for literal text, u'!' for the fraction of a second
        int Count;
        QString Text;
    };

    bool Parse(const QString &AFormat, std::vector<TPart> &AParts)
    {
        for (qsizetype i = 0; i < AFormat.size();) {
            const char16_t c = AFormat[i].unicode();
            if (c == u'\'') {
                // Quoted text; '' stands for one quote.
                QString text;
                qsizetype j = i + 1;
                for (; j < AFormat.size(); ++j) {
                    if (AFormat[j] == u'\'') {
                        if (j + 1 < AFormat.size() && AFormat[j + 1] == u'\'') {
                            text += u'\'';
                            ++j;
                            continue;
                        }
                        break;
                    }
                    text += AFormat[j];
                }
                if (j == i + 1)
                    text = QStringLiteral("'");
                AParts.push_back({text == FractionMark ? u'!' : char16_t(0), 0, text});
                i = j + 1;
                continue;
            }
            qsizetype j = i;
            while (j < AFormat.size() && AFormat[j] == c)
                ++j;
            const int count = int(j - i);
            switch (c) {
            case u'd':
            case u'M':
                if (count > 4)
                    return false;
                break;
            case u'y':
                if (count != 2 && count != 4)
                    return false;
                break;
            case u'h':
            case u'H':
            case u'm':
            case u's':
                if (count > 2)
                    return false;
                break;
            case u'A':
            case u'a':
                if (count != 1)
                    return false;
                if (j < AFormat.size() && (AFormat[j] == u'P' || AFormat[j] == u'p')) {
                    if ((AFormat[j] == u'P') != (c == u'A'))
                        return false;
                    ++j;
                }
                Has12Hours = true;
                break;
            default:
                if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
                    // Qt treats a few more letters as fields (time zones,
                    // milliseconds); they are left to it.
                    if (c == u't' || c == u'z' || c == u'g' || c == u'Z')
                        return false;
                }
                AParts.push_back({0, 0, AFormat.mid(i, count)});
                i = j;
                continue;
            }
            AParts.push_back({c, count, {}});
            i = j;
        }
        return true;
    }

    void Append(QString &AOut, const std::vector<TPart> &AParts, const QDate &ADate, int ASeconds,
                const QString &AFraction) const
    {
        const int hour = ASeconds / 3600;
        int year = 0, month = 0, day = 0;
        if (ADate.isValid())
            ADate.getDate(&year, &month, &day);
        AOut.reserve(AOut.size() + 40);
        for (const TPart &part : AParts) {
            switch (part.Field) {
            case 0:
                AOut += part.Text;
                break;
            case u'!':
                AOut += AFraction;
                break;
            case u'd':
                if (part.Count <= 2)
                    AppendNumber(AOut, day, part.Count);
                else
                    AOut += Days[part.Count - 3][ADate.dayOfWeek() - 1];
                break;
            case u'M':
                if (part.Count <= 2)
                    AppendNumber(AOut, month, part.Count);
                else
                    AOut += Months[part.Count - 3][month - 1];
                break;
            case u'y':
                AppendNumber(AOut, part.Count == 2 ? year % 100 : year, part.Count);
                break;
            case u'h':
                AppendNumber(AOut, Has12Hours ? (hour % 12 == 0 ? 12 : hour % 12) : hour,
                             part.Count);
                break;
            case u'H':
                AppendNumber(AOut, hour, part.Count);
                break;
            case u'm':
                AppendNumber(AOut, ASeconds / 60 % 60, part.Count);
                break;
            case u's':
                AppendNumber(AOut, ASeconds % 60, part.Count);
                break;
            case u'A':
                AOut += AmPm[0][hour >= 12];
                break;
            case u'a':
                AOut += AmPm[1][hour >= 12];
                break;
            }
        }
    }

    std::vector<TPart> DateParts, TimeParts;
    bool Has12Hours = false;
    // [short, long] names; [upper, lower] case of the day halves
    QString Months[2][12], Days[2][7], AmPm[2][2];
};

TValueFormat::TValueFormat(const QLocale &ALocale)
    : Locale(ALocale), DecimalPoint(ALocale.decimalPoint())
{
    // A two-digit year would make 1925 and 2025 look the same.
    DateFormat = Locale.dateFormat(QLocale::ShortFormat);
    if (DateFormat.count(u'y') == 2)
        DateFormat.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    // Names of months or days ("5 Mar 2024" under the C locale) neither line up in a
    // column nor read in order: a locale without a numeric date of its own gets ISO.
    if (DateFormat.contains(QLatin1String("MMM")) || DateFormat.contains(QLatin1String("ddd")))
        DateFormat = QStringLiteral("yyyy-MM-dd");

    // The short time format, with seconds added after the minutes when it has none.
    QString time = Locale.timeFormat(QLocale::ShortFormat);
    if (!time.contains(u's')) {
        const qsizetype minutes = time.indexOf(QLatin1String("mm"));
        if (minutes > 0)
            time.insert(minutes + 2, time[minutes - 1] + QStringLiteral("ss"));
        else
            time = QStringLiteral("HH:mm:ss");
    }
    const qsizetype seconds = time.lastIndexOf(u's') + 1;
    TimeFormat = time.insert(seconds, QStringLiteral("'") + FractionMark + u'\'');
    Fast = TDateTimeFormat::Make(Locale, DateFormat, TimeFormat);
}

QString TValueFormat::WithSeparator(QString AText) const
{
    if (DecimalPoint != QLatin1String("."))
        AText.replace(u'.', DecimalPoint);
    return AText;
}

QString TValueFormat::DateText(int64_t ADays) const
{
    // A day count beyond every calendar (no backend makes one) shows nothing rather
    // than wrapping round to another date.
    qint64 julianDay = 0;
    const QDate date = qAddOverflow<qint64>(UnixEpochDay, ADays, &julianDay)
                           ? QDate()
                           : QDate::fromJulianDay(julianDay);
    QString text;
    if (Fast && Fast->AppendDate(text, date))
        return text;
    return Locale.toString(date, DateFormat);
}

QString TValueFormat::TimeText(int64_t AMicroseconds) const
{
    if (AMicroseconds < 0 || AMicroseconds >= MicrosPerDay) {
        // Not a time of day (a database's 24:00:00, or an interval): plain hours.
        const uint64_t micros =
            AMicroseconds < 0 ? 0 - uint64_t(AMicroseconds) : uint64_t(AMicroseconds);
        const uint64_t seconds = micros / 1'000'000;
        return QLatin1String(AMicroseconds < 0 ? "-" : "") + QString::number(seconds / 3600) +
               u':' + QString::number(seconds / 60 % 60).rightJustified(2, u'0') + u':' +
               QString::number(seconds % 60).rightJustified(2, u'0') +
               Fraction(int64_t(micros % 1'000'000), DecimalPoint);
    }
    const int seconds = int(AMicroseconds / 1'000'000);
    const QString fraction = Fraction(AMicroseconds % 1'000'000, DecimalPoint);
    if (Fast) {
        QString text;
        Fast->AppendTime(text, seconds, fraction);
        return text;
    }
    // One pass over the whole format, so that "h" still counts to 12 beside "AP".
    return Locale.toString(QTime::fromMSecsSinceStartOfDay(seconds * 1000), TimeFormat)
        .replace(FractionMark, fraction);
}

QString TValueFormat::Text(const db::TValue &AValue, const QString &ANullText) const
{
    using db::TValue;
    switch (AValue.Kind()) {
    case TValue::vkEmpty:
        return {};
    case TValue::vkNull:
        return ANullText;
    case TValue::vkBoolean:
        return AValue.AsBoolean() ? QStringLiteral("True") : QStringLiteral("False");
    case TValue::vkInt64:
        return QString::number(AValue.AsInt64());
    case TValue::vkUInt64:
        return QString::number(AValue.AsUInt64());
    case TValue::vkSingle:
    case TValue::vkDouble: {
        const double value =
            AValue.Kind() == TValue::vkSingle ? double(AValue.AsSingle()) : AValue.AsDouble();
        if (std::isnan(value))
            return QStringLiteral("NaN");
        if (std::isinf(value))
            return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
        char buffer[32];
        // to_chars ignores the C locale, which Qt sets from the environment.
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, value == 0 ? 0.0 : value,
                                       std::chars_format::general, 15)
                             .ptr;
        QString text = QString::fromLatin1(buffer, end - buffer);
        text.replace(u'e', u'E');
        return WithSeparator(std::move(text));
    }
    case TValue::vkCurrency: {
        const int64_t value = AValue.AsInt64();
        const uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
        QString text = QString::number(magnitude / 10000);
        if (magnitude % 10000) {
            text += DecimalPoint + QString::number(magnitude % 10000).rightJustified(4, u'0');
            while (text.endsWith(u'0'))
                text.chop(1);
        }
        return value < 0 ? u'-' + text : text;
    }
    case TValue::vkDecimal:
        return WithSeparator(AValue.TextString());
    case TValue::vkDate:
        return DateText(AValue.AsInt64());
    case TValue::vkTime:
        return TimeText(AValue.AsInt64());
    case TValue::vkDateTime: {
        // The remainder, not days * MicrosPerDay, which overflows near the limits.
        const int64_t days = FloorDiv(AValue.AsInt64(), MicrosPerDay);
        const int64_t remainder = AValue.AsInt64() % MicrosPerDay;
        const int64_t time = remainder < 0 ? remainder + MicrosPerDay : remainder;
        return time == 0 ? DateText(days) : DateText(days) + u' ' + TimeText(time);
    }
    case TValue::vkText:
        return QString::fromUtf8(AValue.Bytes().data(), qsizetype(AValue.Bytes().size()));
    case TValue::vkBinary: {
        static constexpr char16_t digits[] = u"0123456789ABCDEF";
        const std::string_view bytes = AValue.Bytes();
        QString text(qsizetype(2 + bytes.size() * 2), Qt::Uninitialized);
        QChar *out = text.data();
        *out++ = u'0';
        *out++ = u'x';
        for (unsigned char b : bytes) {
            *out++ = digits[b >> 4];
            *out++ = digits[b & 15];
        }
        return text;
    }
    }
    return {};
}

QString ValueToText(const db::TValue &AValue, const QString &ANullText)
{
    static const TValueFormat format;
    return format.Text(AValue, ANullText);
}
