#pragma once

#include "db/connection.h"
#include "db/dataset.h"
#include "odbc_fixture.h"

#include <cstring>
#include <functional>

// Helpers for the updatable dataset's tests: a logical connection for the dataset and
// a second one that checks what the server really holds.
namespace datasettest
{

// Runs a batch to its end on a window's session.
inline void Exec(db::TSession &ASession, const QString &ABatch)
{
    for (auto rs = ASession.Execute(ABatch); rs; rs = rs->NextRecordset())
        while (!rs->Eof())
            rs->MoveNext();
}

// The first column of a query, each value as odbctest::Text gives it.
inline QStringList Column(db::TSession &ASession, const QString &ASql)
{
    QStringList values;
    for (auto rs = ASession.Execute(ASql); !rs->Eof(); rs->MoveNext())
        values << odbctest::Text(rs->Value(0));
    return values;
}

inline QString Cell(const db::TDataset &ADataset, int ARow, int AColumn)
{
    return odbctest::Text(ADataset.Value(ARow, AColumn));
}

inline db::TValue Text(const char *AUtf8)
{
    return db::TValue::Text(AUtf8, std::strlen(AUtf8));
}

inline QString ErrorOf(const std::function<void()> &AAction)
{
    try {
        AAction();
    } catch (const db::TError &error) {
        return error.Message();
    }
    return QStringLiteral("<no error>");
}

// One database as seen by the dataset's session and by another connection.
struct TSides {
    explicit TSides(const QString &AConnectionString)
    {
        Mine.SetConnectionString(AConnectionString);
        Mine.Open();
        Session = Mine.NewSession();
        Theirs.SetConnectionString(AConnectionString);
        Theirs.Open();
        Other = Theirs.NewSession();
    }

    db::TConnection Mine;
    std::shared_ptr<db::TSession> Session;
    db::TConnection Theirs;
    std::shared_ptr<db::TSession> Other;
};

} // namespace datasettest
