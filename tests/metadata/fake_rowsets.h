/*
 * Builds in-memory schema rowsets for the metadata tests. T, I, B and N make the cell values of
 * rows. Rowset turns column names and rows into a memory recordset, or into a TFailingRowset when
 * a failing move is asked for. Tables, Procedures and Indexes fix the column names of their
 * sections. TSource maps each schema kind to a factory and hands the reader a callback that logs
 * every kind it opens and raises for kinds it lacks.
 */
#pragma once

// Hand-made schema rowsets for the cases the real backends cannot produce (a failing
// row, duplicate keys, a provider without some rowsets).

#include "db/error.h"
#include "db/recordset.h"
#include "metadata/catalogue.h"
#include "qt_print.h"

#include <cstring>
#include <functional>
#include <map>
#include <vector>

inline db::TValue T(const char *AText)
{
    return db::TValue::Text(AText, std::strlen(AText));
}
inline db::TValue I(int64_t A)
{
    return db::TValue::Int64(A);
}
inline db::TValue B(bool A)
{
    return db::TValue::Boolean(A);
}
inline db::TValue N()
{
    return db::TValue::Null();
}

using TRows = std::vector<std::vector<db::TValue>>;

// A memory rowset whose move to row AFailAt raises, as a lost server would.
class TFailingRowset : public db::TMemoryRecordset
{
public:
    TFailingRowset(std::vector<db::TField> AFields, size_t AFailAt)
        : db::TMemoryRecordset(std::move(AFields)), FailAt(AFailAt)
    {
    }
    // Moves are counted from 1, and the move whose count equals FailAt raises before advancing.
    // With FailAt 2, the cursor reaches the second row and the next move fails.
    void MoveNext() override
    {
        if (++Moves == FailAt)
            throw db::TError(QStringLiteral("server closed the connection"));
        db::TMemoryRecordset::MoveNext();
    }

private:
    size_t FailAt;
    size_t Moves = 0;
};

inline std::unique_ptr<db::TRecordset> Rowset(const std::vector<const char *> &AColumns,
                                              const TRows &ARows, size_t AFailAt = 0)
{
    std::vector<db::TField> fields;
    for (const char *name : AColumns)
        fields.push_back({QString::fromLatin1(name)});
    // An AFailAt of 0 picks a plain memory recordset, so no move ever raises.
    auto rowset = AFailAt ? std::make_unique<TFailingRowset>(fields, AFailAt)
                          : std::make_unique<db::TMemoryRecordset>(fields);
    for (const auto &row : ARows)
        rowset->AddRow(row);
    return rowset;
}

// A provider that knows only the rowsets it was given; the others raise.
class TSource
{
public:
    using TFactory = std::function<std::unique_ptr<db::TRecordset>()>;
    std::map<db::TSchema, TFactory> Rowsets;
    std::vector<db::TSchema> Opened;

    // The callback captures this, so the TSource must outlive it. Opened is logged before the
    // lookup, so requests that raise are recorded as well.
    TSchemaSource Get()
    {
        return [this](db::TSchema ASchema) -> std::unique_ptr<db::TRecordset> {
            Opened.push_back(ASchema);
            const auto it = Rowsets.find(ASchema);
            if (it == Rowsets.end())
                throw db::TError(
                    QStringLiteral("The provider has no rowset %1.").arg(int(ASchema)));
            // The factory runs on every open, so each request gets a new rowset.
            return it->second();
        };
    }
};

inline std::unique_ptr<db::TRecordset> Tables(const TRows &ARows, size_t AFailAt = 0)
{
    return Rowset({"TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE", "DESCRIPTION", "DATE_CREATED"},
                  ARows, AFailAt);
}

inline std::unique_ptr<db::TRecordset> Procedures(const TRows &ARows)
{
    return Rowset({"PROCEDURE_SCHEMA", "PROCEDURE_NAME", "DESCRIPTION", "DATE_CREATED"}, ARows);
}

inline std::unique_ptr<db::TRecordset> Indexes(const TRows &ARows)
{
    return Rowset({"TABLE_SCHEMA", "TABLE_NAME", "INDEX_NAME", "UNIQUE", "CLUSTERED",
                   "ORDINAL_POSITION", "COLUMN_NAME"},
                  ARows);
}
