/*
 * Shared helpers for the SQLite tests: build a database file with the raw sqlite3 library, open a
 * bare provider session on it, and flatten a recordset into "|"-joined text rows that expectations
 * can compare.
 */
#pragma once

#include "db/connection.h"
#include "db/error.h"
#include "db/provider.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>

namespace sqlitetest
{

// Writes a database file with the raw library, so that tests read real files made
// without the code under test.
inline void MakeDatabase(const QString &APath, const char *ASql)
{
    sqlite3 *db = nullptr;
    // ASSERT_EQ in a helper returns only from the helper, so the calling test keeps running after
    // a failure here.
    ASSERT_EQ(sqlite3_open(APath.toUtf8().constData(), &db), SQLITE_OK);
    char *error = nullptr;
    // sqlite3_exec runs each ;-separated statement in ASql in turn and stops at the first error.
    const int rc = sqlite3_exec(db, ASql, nullptr, nullptr, &error);
    // The message is copied before sqlite3_free, and the handle is closed before the final
    // assertion, so a failing statement still closes the file.
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

inline QString ConnectionString(const QString &APath)
{
    return QStringLiteral("Provider=SQLite;Data Source=%1").arg(APath);
}

// A session of the provider itself, without a logical connection around it.
inline std::unique_ptr<db::TBackendSession> OpenBackend(const QString &APath,
                                                        const QString &AExtra = {})
{
    // AExtra is appended as it stands, after the path.
    return db::FindProvider(QStringLiteral("SQLite"))
        ->OpenSession(db::TConnectionItems::Parse(ConnectionString(APath) + AExtra), {});
}

// Every row of a recordset, each value as text ("NULL" for null), fields joined by "|".
inline QStringList Rows(db::TRecordset &ARecordset)
{
    QStringList rows;
    // A recordset that is not open gives an empty list.
    for (; ARecordset.IsOpen() && !ARecordset.Eof(); ARecordset.MoveNext()) {
        QStringList cells;
        for (int i = 0; i < ARecordset.FieldCount(); ++i) {
            const db::TValue value = ARecordset.Value(i);
            switch (value.Kind()) {
            case db::TValue::vkNull:
                cells << QStringLiteral("NULL");
                break;
            case db::TValue::vkBoolean:
                cells << (value.AsBoolean() ? QStringLiteral("true") : QStringLiteral("false"));
                break;
            case db::TValue::vkInt64:
                cells << QString::number(value.AsInt64());
                break;
            case db::TValue::vkDouble:
                cells << QString::number(value.AsDouble(), 'g', 17);
                break;
            case db::TValue::vkDate:
                // Dates count days from 1970-01-01.
                cells << QDate(1970, 1, 1).addDays(value.AsInt64()).toString(Qt::ISODate);
                break;
            case db::TValue::vkTime:
                // Microseconds become milliseconds, and only whole seconds are printed.
                cells << QTime::fromMSecsSinceStartOfDay(int(value.AsInt64() / 1000))
                             .toString(QStringLiteral("HH:mm:ss"));
                break;
            case db::TValue::vkDateTime: {
                const int64_t micro = value.AsInt64();
                // The fraction is kept in 0..999999 for moments before the epoch: -1 gives
                // fraction 999999 and whole part -1000000, printed as 1969-12-31 23:59:59.999999.
                const int64_t fraction = ((micro % 1000000) + 1000000) % 1000000;
                QString text =
                    QDateTime::fromMSecsSinceEpoch((micro - fraction) / 1000, QTimeZone::utc())
                        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                // Six fraction digits, and none at all for a whole second.
                if (fraction)
                    text += QStringLiteral(".%1").arg(fraction, 6, 10, QChar(u'0'));
                cells << text;
                break;
            }
            case db::TValue::vkBinary:
                cells << QStringLiteral("x'%1'").arg(QString::fromLatin1(
                    QByteArray(value.Bytes().data(), static_cast<qsizetype>(value.Bytes().size()))
                        .toHex()));
                break;
            default:
                cells << value.TextString();
            }
        }
        rows << cells.join(u'|');
    }
    return rows;
}

} // namespace sqlitetest
