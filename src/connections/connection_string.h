#pragma once

#include <QString>

// Items of an OLE DB style connection string ("Name=value;...").

// The value of the first item named AKey, or empty: what the status bar shows of a
// saved string. Names compare without regard to case; nothing is trimmed, so blanks
// belong to names and values. An item that begins with a double quotation mark is
// read without its marks ("" inside stands for one).
QString GetConnectionStringValue(const QString &AConnectionString, const QString &AKey);

// A typed connection string as it is kept: the password never stays in it.
struct TCredentialSplit {
    QString ConnectionString; // every item but the passwords, as written
    QString Login;
    QString Password;
};

// Reads the string with the access layer's own item rules and takes out every
// "Password" item; the login and password are the values the connection would use
// (of repeated items, the last). Malformed items are left out too: the connection
// could not use them, and a password cut at a stray ";" or left in an open quote
// would otherwise stay behind in clear text. The kept string always parses.
TCredentialSplit SplitCredentials(const QString &AConnectionString);
