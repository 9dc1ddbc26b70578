#pragma once

#include "value.h"

#include <QString>
#include <memory>
#include <vector>

namespace db {

// OLE DB schema rowsets by their ADO SchemaEnum numbers.
enum TSchema : int {
    adSchemaColumns = 4,
    adSchemaIndexes = 12,
    adSchemaTablePrivileges = 14,
    adSchemaProcedures = 16,
    adSchemaSchemata = 17,
    adSchemaStatistics = 19,
    adSchemaTables = 20,
    adSchemaProviderTypes = 22,
    adSchemaProcedureParameters = 26,
    adSchemaDBInfoKeywords = 30,
};

struct TField {
    QString Name;
    int Type = adEmpty; // TAdoType code
    int64_t DefinedSize = 0;
    int Precision = 0;
    int NumericScale = 0;
};

// One result set of a batch, read forward only. A closed recordset stands for a
// statement that returned no rows; it has no fields and is at EOF.
class TRecordset {
public:
    virtual ~TRecordset() = default;

    virtual bool IsOpen() const = 0;
    virtual bool Eof() const = 0;
    // Moves to the next row; a failure (a cancel, a lost server) raises TError.
    virtual void MoveNext() = 0;
    virtual void Close() = 0;
    // The value of a field in the current row. Its bytes stay valid until the next
    // MoveNext, NextRecordset or Close: keep them with TValue::CopyTo.
    virtual TValue Value(int AIndex) const = 0;
    // The next result set of the batch, or null after the last one. An error of the
    // next statement raises TError.
    virtual std::unique_ptr<TRecordset> NextRecordset() = 0;

    const std::vector<TField> &Fields() const { return FieldList; }
    int FieldCount() const { return static_cast<int>(FieldList.size()); }
    // Index of the field of that name, compared without case; -1 when there is none.
    int FieldIndex(const QString &AName) const;
    // The value of the named field; a missing field raises TError naming it.
    TValue Value(const QString &AName) const;

protected:
    std::vector<TField> FieldList;
};

// A recordset held entirely in memory: schema rowsets are built as these.
class TMemoryRecordset : public TRecordset {
public:
    explicit TMemoryRecordset(std::vector<TField> AFields);

    // Appends a row; the values' bytes are copied.
    void AddRow(const std::vector<TValue> &AValues);
    size_t RowCount() const { return Rows.size() / std::max<size_t>(1, FieldList.size()); }

    bool IsOpen() const override { return Open; }
    bool Eof() const override { return !Open || Current >= RowCount(); }
    void MoveNext() override;
    void Close() override { Open = false; }
    TValue Value(int AIndex) const override;
    std::unique_ptr<TRecordset> NextRecordset() override { return nullptr; }

private:
    std::vector<TValue> Rows;
    TArena Bytes;
    size_t Current = 0;
    bool Open = true;
};

} // namespace db
