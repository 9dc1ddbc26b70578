#pragma once

#include <QString>

// The promise of taking credentials out of a typed connection string, for any text:
// the kept string parses and holds no password item, and the login and password
// taken out are the ones a connection to the typed string would use. Returns what
// was broken, or an empty text. The fuzz target and the unit tests both ask it.
QString CheckSplitCredentials(const QString &AConnectionString);
