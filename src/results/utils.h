#pragma once

#include "db/value.h"

#include <QLocale>
#include <QString>
#include <memory>

// The text of fetched values and the cell types of the spreadsheet export. No state,
// no windows.

// The variant type an export column is written as: 3 integer, 5 double,
// 11 boolean, 8 text.
int ExcelVarType(int AType);
// The spreadsheet number format for a variant type of ExcelVarType; empty for
// types without one. The decimal separator is the user's.
QString ExcelNumberFormat(int AVarType);
QString ExcelNumberFormat(int AVarType, const QLocale &ALocale);

// Turns fetched values into text for one locale. The locale's formats are worked
// out once here, because the text is asked for every shown cell and for every
// cell of a search.
class TValueFormat
{
public:
    explicit TValueFormat(const QLocale &ALocale = QLocale());

    // NULL has no text of its own: each caller says what it shows (ANullText).
    // Numbers are plain (no grouping) with the locale's decimal separator; a
    // single is widened to double; doubles show up to 15 significant digits with
    // an exponent for very large or small magnitudes; decimals keep all their
    // digits; dates and times use the locale's short formats with seconds (ISO
    // dates where the locale writes month names), and a date-time at midnight
    // shows the date alone; binary data is "0x" and its bytes in upper-case
    // hexadecimal.
    QString Text(const db::TValue &AValue, const QString &ANullText = QString()) const;

    // The QLocale formats that dates and times follow; the time format holds
    // U+E000 where a fraction of a second goes.
    const QString &DateFormatText() const { return DateFormat; }
    const QString &TimeFormatText() const { return TimeFormat; }

private:
    QString DateText(int64_t ADays) const;
    QString TimeText(int64_t AMicroseconds) const;
    QString WithSeparator(QString AText) const;

    QLocale Locale;
    QString DecimalPoint;
    QString DateFormat;
    // The time format with a mark after its seconds, where fractions of a second go.
    QString TimeFormat;
    // Both formats taken apart once; null when the locale needs QLocale's own
    // formatting (digits other than 0-9, fields we do not render).
    std::shared_ptr<const class TDateTimeFormat> Fast;
};

// The text of a value in the user's locale (as it was at the first call).
QString ValueToText(const db::TValue &AValue, const QString &ANullText = QString());
