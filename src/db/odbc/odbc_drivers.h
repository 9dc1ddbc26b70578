#pragma once

#include <QString>
#include <vector>

namespace db
{

// An ODBC driver installed in odbcinst.ini.
struct TOdbcDriver {
    QString Name;        // as a connection string's Driver item names it
    QString Description; // its own description, or empty
};

// A data source name of the user or of the system (odbc.ini).
struct TOdbcDataSource {
    QString Name;
    QString Driver; // the driver's name or description, as the driver manager gives it
    bool System = false;
};

// What the connection builder offers; the lists are read anew on every call, so that a
// driver installed while the program runs appears. An ODBC set-up that cannot be read
// gives empty lists.
std::vector<TOdbcDriver> OdbcDrivers();
std::vector<TOdbcDataSource> OdbcDataSources();

// The file name of the driver library that a Driver item or a data source uses, as
// odbcinst.ini and odbc.ini say; empty when they do not say.
QString OdbcDriverLibrary(const QString &ADriver);
QString OdbcDataSourceLibrary(const QString &ADataSource);
// A value set for a data source in odbc.ini (ADefault when none).
QString OdbcDataSourceValue(const QString &ADataSource, const QString &AKey,
                            const QString &ADefault = {});

} // namespace db
