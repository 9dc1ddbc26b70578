/*
 * Holds the two fixed "KEY=Display name" lists as function-local statics. Each list is built on
 * the first call, and every later call returns a reference to that same list.
 */
#include "editor_schemes.h"

const QStringList &ColorList()
{
    // C++ builds a function-local static only once, even when several threads make the first call
    // together, so the returned reference stays valid for the rest of the program.
    static const QStringList list = {QStringLiteral("COLOR_DEFAULT=Default"),
                                     QStringLiteral("COLOR_CLASSIC=Classic"),
                                     QStringLiteral("COLOR_BLUE=Blue"),
                                     QStringLiteral("COLOR_MONOKAI=Monokai"),
                                     QStringLiteral("COLOR_OCEAN=Ocean"),
                                     QStringLiteral("COLOR_PURPLE=Purple"),
                                     QStringLiteral("COLOR_TWILIGHT=Twilight"),
                                     QStringLiteral("Color_Visual_Studio=Visual Studio")};
    return list;
}

const QStringList &HighlighterList()
{
    // Built the same one-time way as the colour list. Callers read both lists through a const
    // reference and cannot change them.
    static const QStringList list = {QStringLiteral("SQL_STANDART=SQL - Standard"),
                                     QStringLiteral("SQL_MSSQL=SQL - MSSQL"),
                                     QStringLiteral("SQL_SYBASE=SQL - Sybase"),
                                     QStringLiteral("SQL_ORACLE=SQL - Oracle"),
                                     QStringLiteral("SQL_POSTGRESQL=SQL - PostgreSQL"),
                                     QStringLiteral("SQL_FIREBIRD=SQL - Firebird"),
                                     QStringLiteral("SQL_SQLITE=SQL - SQLite")};
    return list;
}
