/*
 * Lists the installed ODBC drivers and the user and system data sources through the driver
 * manager, and looks up driver libraries and data-source values in odbcinst.ini and odbc.ini. The
 * two lists are read through the process's shared environment handle and come back empty when that
 * handle cannot be made. The lookups read the ini files with SQLGetPrivateProfileString.
 * OdbcDataSourceLibrary chains them: it takes the data source's Driver value from odbc.ini, then
 * resolves that driver to a library file name.
 */
#include "odbc_drivers.h"

#include "odbc_api.h"

#include <QFileInfo>
#include <odbcinst.h>

namespace db
{

namespace
{

// The attributes SQLDrivers gives are "key=value" texts one after another.
QString Attribute(const SQLWCHAR *AList, SQLSMALLINT ALength, const QString &AKey)
{
    // The list is pairs separated by NUL, so skipping empty parts drops the final terminator;
    // section(u'=', 1) keeps everything after the first "=". For example,
    // "Description=A=B\0Setup=x.so\0" with the key "description" gives "A=B".
    const QStringList items = OdbcString(AList, ALength).split(QChar(u'\0'), Qt::SkipEmptyParts);
    for (const QString &item : items)
        if (item.section(u'=', 0, 0).compare(AKey, Qt::CaseInsensitive) == 0)
            return item.section(u'=', 1);
    return {};
}

QString ProfileString(const QString &ASection, const QString &AKey, const char *AFile)
{
    // A value longer than the 1024-byte buffer comes back cut short; a key that is absent or empty
    // gives length 0 and an empty QString.
    char value[1024] = {};
    const int length = SQLGetPrivateProfileString(ASection.toUtf8().constData(),
                                                  AKey.toUtf8().constData(), "", value,
                                                  sizeof value, AFile);
    return length > 0 ? QString::fromUtf8(value, length) : QString();
}

} // namespace

std::vector<TOdbcDriver> OdbcDrivers()
{
    std::vector<TOdbcDriver> result;
    SQLHENV env = SQL_NULL_HENV;
    // OdbcEnvironment can throw; catching here turns an ODBC set-up that cannot be read into an
    // empty list instead of an error.
    try {
        env = OdbcEnvironment();
    } catch (...) {
        return result;
    }
    SQLWCHAR name[512], attributes[2048];
    SQLSMALLINT nameLength = 0, attributesLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    // The first call passes SQL_FETCH_FIRST and each later one SQL_FETCH_NEXT; the loop stops at
    // SQL_NO_DATA or at any failure, keeping what was read so far.
    while (SQL_SUCCEEDED(SQLDriversW(env, direction, name, 512, &nameLength, attributes, 2048,
                                     &attributesLength))) {
        direction = SQL_FETCH_NEXT;
        result.push_back({OdbcString(name, nameLength),
                          Attribute(attributes, attributesLength, QStringLiteral("Description"))});
    }
    return result;
}

std::vector<TOdbcDataSource> OdbcDataSources()
{
    std::vector<TOdbcDataSource> result;
    SQLHENV env = SQL_NULL_HENV;
    try {
        env = OdbcEnvironment();
    } catch (...) {
        return result;
    }
    // Two passes, user sources first and system sources second; System records which pass found
    // the name, so a name defined in both files appears twice.
    for (const SQLUSMALLINT first : {SQL_FETCH_FIRST_USER, SQL_FETCH_FIRST_SYSTEM}) {
        SQLWCHAR name[SQL_MAX_DSN_LENGTH + 1], driver[512];
        SQLSMALLINT nameLength = 0, driverLength = 0;
        SQLUSMALLINT direction = first;
        while (SQL_SUCCEEDED(SQLDataSourcesW(env, direction, name, SQL_MAX_DSN_LENGTH + 1,
                                             &nameLength, driver, 512, &driverLength))) {
            direction = SQL_FETCH_NEXT;
            result.push_back({OdbcString(name, nameLength), OdbcString(driver, driverLength),
                              first == SQL_FETCH_FIRST_SYSTEM});
        }
    }
    return result;
}

QString OdbcDriverLibrary(const QString &ADriver)
{
    // A Driver item may name the library itself instead of an odbcinst.ini entry.
    const QString library = ADriver.contains(u'/')
                                ? ADriver
                                : ProfileString(ADriver, QStringLiteral("Driver"), "ODBCINST.INI");
    return library.isEmpty() ? QString() : QFileInfo(library).fileName();
}

QString OdbcDataSourceLibrary(const QString &ADataSource)
{
    const QString driver = OdbcDataSourceValue(ADataSource, QStringLiteral("Driver"));
    return driver.isEmpty() ? QString() : OdbcDriverLibrary(driver);
}

QString OdbcDataSourceValue(const QString &ADataSource, const QString &AKey,
                            const QString &ADefault)
{
    // An empty value and an absent one both give ADefault, so the two cannot be told apart.
    const QString value = ProfileString(ADataSource, AKey, "ODBC.INI");
    return value.isEmpty() ? ADefault : value;
}

} // namespace db
