// Values as the servers send them and as the grids show them. The first byte picks
// what the rest is: a PostgreSQL text value of one decode kind, an SQLite date or
// time text, or a raw 64-bit number shown as a date, a time and a date-time.
#include "db/postgres/pg_types.h"
#include "db/sqlite/sqlite_types.h"
#include "fuzz_input.h"
#include "results/utils.h"

#include <QDate>
#include <functional>
#include <string>

namespace
{

constexpr int PgKinds = int(db::TPgDecode::Text) + 1;
constexpr db::TSqliteRead SqliteReads[] = {db::srDate, db::srDateTime, db::srTime};

// Date and time texts in the form the servers send, to read back what was read.
// PostgreSQL counts years before 1 as BC, after the time; SQLite has a year 0.
enum TEra : bool { erBc, erAstronomical };

QString CivilText(int64_t ADays, TEra AEra, const QString &AClock = {})
{
    const QDate date = QDate(1970, 1, 1).addDays(ADays);
    int year = date.year(); // QDate has no year 0: -1 is 1 BC
    const bool bc = year < 0 && AEra == erBc;
    if (year < 0)
        year = AEra == erBc ? -year : year + 1;
    QString text = QString::asprintf("%04d-%02d-%02d", year, date.month(), date.day());
    if (!AClock.isEmpty())
        text += u' ' + AClock;
    return bc ? text + QStringLiteral(" BC") : text;
}

QString ClockText(int64_t AMicroseconds)
{
    const int64_t seconds = AMicroseconds / 1000000;
    return QString::asprintf("%02d:%02d:%02d.%06d", int(seconds / 3600), int(seconds / 60 % 60),
                             int(seconds % 60), int(AMicroseconds % 1000000));
}

// The text a server would send for a date, time or date-time value.
QString ServerText(const db::TValue &AValue, TEra AEra)
{
    switch (AValue.Kind()) {
    case db::TValue::vkDate:
        return CivilText(AValue.AsInt64(), AEra);
    case db::TValue::vkTime:
        return ClockText(AValue.AsInt64());
    default: {
        const int64_t micros = AValue.AsInt64();
        int64_t days = micros / db::MicrosecondsPerDay;
        int64_t time = micros % db::MicrosecondsPerDay;
        if (time < 0)
            --days, time += db::MicrosecondsPerDay;
        return CivilText(days, AEra, ClockText(time));
    }
    }
}

bool SameValue(const db::TValue &A, const db::TValue &B)
{
    return A.Kind() == B.Kind() && A.AsInt64() == B.AsInt64();
}

bool IsDateOrTime(const db::TValue &AValue)
{
    return AValue.Kind() == db::TValue::vkDate || AValue.Kind() == db::TValue::vkTime ||
           AValue.Kind() == db::TValue::vkDateTime;
}

const TValueFormat &Format(uint8_t AChoice)
{
    // The users' locale, English with its 12-hour clock, and one with other digits,
    // which goes through QLocale's own formatting.
    static const TValueFormat formats[] = {
        TValueFormat(QLocale(QLocale::Russian, QLocale::Russia)),
        TValueFormat(QLocale(QLocale::English, QLocale::UnitedStates)),
        TValueFormat(QLocale(QLocale::Arabic, QLocale::Egypt)),
        TValueFormat(QLocale::c()),
    };
    return formats[AChoice % std::size(formats)];
}

// A value that came from text is either that text unchanged or reads back the same
// from the text the server would send for it.
void CheckRead(const db::TValue &AValue, const QByteArray &AText, TEra AEra,
               const std::function<db::TValue(const QByteArray &)> &ARead)
{
    Format(0).Text(AValue);
    if (AValue.Kind() == db::TValue::vkText) {
        Require(AValue.Bytes() == std::string_view(AText.constData(), size_t(AText.size())),
                QStringLiteral("a value kept as text is not the server's text"));
        return;
    }
    if (!IsDateOrTime(AValue))
        return;
    const QByteArray again = ServerText(AValue, AEra).toLatin1();
    Require(SameValue(ARead(again), AValue),
            QStringLiteral("%1 does not read back as the value read from %2")
                .arg(QString::fromLatin1(again), QString::fromLatin1(AText)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    if (ASize == 0)
        return 0;
    const int choice = AData[0];
    if (choice < PgKinds) {
        const auto kind = db::TPgDecode(choice);
        const QByteArray text(reinterpret_cast<const char *>(AData + 1), qsizetype(ASize - 1));
        std::string scratch, scratchAgain;
        const auto read = [&](const QByteArray &AText) {
            return db::PgDecodeValue(kind, AText.constData(), int(AText.size()), scratchAgain);
        };
        CheckRead(read(text), text, erBc, read);
        return 0;
    }
    if (choice < PgKinds + int(std::size(SqliteReads))) {
        const db::TSqliteRead how = SqliteReads[choice - PgKinds];
        const QByteArray text(reinterpret_cast<const char *>(AData + 1), qsizetype(ASize - 1));
        const auto read = [&](const QByteArray &AText) {
            return db::SqliteDateValue(AText.constData(), size_t(AText.size()), how);
        };
        CheckRead(read(text), text, erAstronomical, read);
        return 0;
    }
    TFuzzInput input(AData + 1, ASize - 1);
    const TValueFormat &format = Format(input.Integral<uint8_t>());
    const int64_t number = input.Integral<int64_t>();
    const QString date = format.Text(db::TValue::Date(number));
    format.Text(db::TValue::Time(number));
    format.Text(db::TValue::DateTime(number));
    const bool inRange = number > -100'000'000 && number < 100'000'000;
    Require(!inRange || !date.isEmpty(), QStringLiteral("a date shows nothing"));
    return 0;
}
