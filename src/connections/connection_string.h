#pragma once

#include <QString>

// Items of an OLE DB style connection string ("Name=value;..."). Names compare
// without regard to case; nothing is trimmed, so blanks belong to names and values.

// The value of the first item named AKey, or empty. An item that begins with a
// double quotation mark is read without its marks ("" inside stands for one).
QString GetConnectionStringValue(const QString &AConnectionString, const QString &AKey);

// With an empty AValue: the string without its first item named AKey. Otherwise
// that item set to AKey=AValue, or appended when there is none.
QString SetConnectionStringValue(const QString &AConnectionString, const QString &AKey,
                                 const QString &AValue);
