#pragma once

#include "db/recordset.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

// How the live query window's cells are typed in: which editor fits a value, and the
// value an editor's input stands for. No windows.

enum class TEditKind {
    Text,
    Integer,
    Number,  // floating point
    Decimal, // exact digits: numeric, decimal, money
    Boolean,
    Date,
    Time,
    DateTime,
    Binary, // "0x" and hexadecimal digits
};

// The editor for a value of a column: the column's type decides, unless the value is of
// another kind (SQLite keeps any value in any column) or beyond what a date editor
// shows; such a value is typed as text.
TEditKind EditKindOf(const db::TField &AField, const db::TValue &AValue);

// The text a line editor starts with: every digit of a number, binary data in hex, the
// ISO form of a date or time; empty for NULL.
QString EditText(const db::TValue &AValue);
// The value typed as AText into an editor of AKind, with its bytes in AStore (which
// must outlive it); nothing when the text is not such a value. Numbers take a comma
// for the decimal point too.
std::optional<db::TValue> ParseEditText(const QString &AText, TEditKind AKind,
                                        QByteArray &AStore);

// Dates and times as Qt's editors hold them (to milliseconds; a date-time in UTC, so
// that no daylight-saving gap moves it), and back. A date outside what QDateEdit shows
// is invalid.
QDate QDateOf(const db::TValue &AValue);
QTime QTimeOf(const db::TValue &AValue);
QDateTime QDateTimeOf(const db::TValue &AValue);
db::TValue DateValue(const QDate &ADate);
db::TValue TimeValue(const QTime &ATime);
db::TValue DateTimeValue(const QDateTime &AStamp);
