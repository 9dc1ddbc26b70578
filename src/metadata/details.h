#pragma once

#include "db/recordset.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <cstdint>

namespace db
{
class TConnection;
}
class TMetaRec;

// The four kinds of object details that are read one object at a time.
enum TDetailKind : uint8_t { dkFields, dkParams, dkGrants, dkSelectList };

// What a detail fetch needs of its object, copied out of the catalogue so that the fetch
// can run on another thread while the record stays with the window.
struct TDetailRequest {
    TDetailKind Kind = dkFields;
    QString Schema;
    QString Name; // the provider's own name for procedures (with its group number)

    static TDetailRequest For(TDetailKind AKind, const TMetaRec &AMetaRec);
    // Catalog, schema, object name; an empty schema does not restrict.
    QVariantList Restrictions() const;
    // The schema rowset that holds this kind of detail.
    db::TSchema Rowset() const;
};

struct TDetailResult {
    QStringList Lines; // columns, parameters or privileges
    QString Text;      // the select list
};

// Reads one object's details. Never raises: an error ends the reading and keeps what has
// been read, except for privileges, which are all or nothing.
TDetailResult FetchDetails(db::TConnection &AConnection, const TDetailRequest &ARequest);

// The rowset readers behind FetchDetails. They raise db::TError on a bad row; the lines of
// the rows before it are already appended.
void ReadFieldLines(db::TRecordset &ARowset, QStringList &ALines);
void ReadParamLines(db::TRecordset &ARowset, QStringList &ALines);
QStringList ReadGrantLines(db::TRecordset &ARowset);
// Builds "a,\r\n       b\r\n"; the last comma goes only when the rowset was read to its end.
void ReadSelectList(db::TRecordset &ARowset, QString &AText);
