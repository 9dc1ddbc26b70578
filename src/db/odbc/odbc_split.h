#pragma once

#include <QStringList>

namespace db
{

// The statements of a batch for a driver that runs one statement at a time, split at
// ";" the way SQLite reads a script (sqlite3_complete): quotes, comments and the
// BEGIN ... END of a trigger keep their ";". Statements that hold only blanks and
// comments are left out; the last statement needs no ";".
QStringList OdbcSplitStatements(const QString &ABatch);

} // namespace db
