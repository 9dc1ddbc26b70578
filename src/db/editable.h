#pragma once

#include "recordset.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace db
{

// Where one column of a result opened for editing comes from, as far as the backend
// can tell.
struct TColumnSource {
    int Table = -1;           // index into TEditableResult::Tables; -1: an expression
    QString Column;           // the base column's name, as the table spells it
    bool ReadOnly = false;    // computed by the table itself (a generated column)
    bool ServerValue = false; // filled in by the server when an insert leaves it out
                              // (identity, serial, auto-increment, rowid)
    bool Hidden = false;      // added by the backend to identify rows; never shown
};

// A base table that columns of the result come from.
struct TSourceTable {
    QString Name;        // as written in SQL: quoted and qualified
    QString DisplayName; // as the user knows it: schema.table
    bool View = false;   // a view (or another relation that is not a table)
    // The columns that identify a row (primary key, a unique index of not-null columns,
    // or the rowid), in key order; empty when the table has none.
    QStringList Key;
};

// How the statements that write the dataset's rows are spelt on this session.
struct TSqlDialect {
    QString QuoteOpen = QStringLiteral("\"");
    QString QuoteClose = QStringLiteral("\"");
    // $1, $2, ... (PostgreSQL) instead of ?.
    bool NumberedParameters = false;
    // INSERT ... RETURNING gives the inserted row as the server stored it.
    bool InsertReturning = false;
    // Without RETURNING: a query whose one value is the identity the last insert got.
    QString LastInsertId;
    // What follows INSERT INTO t when the insert gives no column at all.
    QString EmptyInsert = QStringLiteral("DEFAULT VALUES");

    QString Quote(const QString &AName) const;
    // The marker of parameter number ANumber (from 1).
    QString Parameter(int ANumber) const;
};

// A statement opened for editing: its rows, unread, and what it takes to write them back.
struct TEditableResult {
    std::unique_ptr<TRecordset> Rows;
    std::vector<TColumnSource> Columns; // one per field of Rows
    std::vector<TSourceTable> Tables;
    TSqlDialect Dialect;
};

// A statement parameter: the value and the ADO type of the column it is meant for, for
// drivers that bind parameters with a type.
struct TParameter {
    TValue Value;
    int Type = adEmpty;
};

// How the statements of one post are made atomic on a session right now.
enum class TPostTransaction {
    Own,       // BEGIN ... COMMIT: the session is in no transaction
    Savepoint, // SAVEPOINT ... RELEASE: inside the user's transaction, or where a
               // savepoint starts one of its own (SQLite)
    None,      // each statement commits by itself: the database cannot say
};

} // namespace db
