#pragma once

#include "connection.h"
#include "editable.h"

#include <QString>
#include <memory>
#include <vector>

namespace db
{

// One row of values with the bytes they point into.
struct TDatasetRow {
    std::vector<TValue> Values;
    TArena Bytes{4096};

    void Add(const TValue &AValue) { Values.push_back(AValue.CopyTo(Bytes)); }
};

// One write of a dataset (an insert, an update or a delete) with its parameters
// copied, so that it runs on any thread.
struct TWritePlan {
    enum TKind { wkInsert, wkUpdate, wkDelete };
    TKind Kind = wkUpdate;
    QString Sql;
    TDatasetRow Values;     // its parameters' values
    std::vector<int> Types; // and their columns' types
    // Sql is an INSERT ... RETURNING: its row is the row as stored.
    bool Returning = false;
    // Without RETURNING: the SELECT that reads the written row back by its key, and
    // its parameters; LastIdParameter (-1: none) is the key parameter that the
    // dialect's last-insert-id query fills in.
    QString ReadBack;
    TDatasetRow KeyValues;
    std::vector<int> KeyTypes;
    int LastIdParameter = -1;
    QString LastIdQuery;
};

// Runs a plan on ASession as one atomic step (see TPostTransaction) and returns the row
// as the server stored it, or null when it could not be read back. An update or a
// delete that does not touch exactly one row raises TError and changes nothing.
std::shared_ptr<TDatasetRow> RunWrite(TSession &ASession, const TWritePlan &APlan,
                                      const TCancelToken &AToken);

} // namespace db
