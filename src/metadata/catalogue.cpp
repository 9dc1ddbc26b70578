/*
 * Fills a TMetadata from the provider's schema rowsets: tables, procedures, indexes, row counts,
 * provider types, keywords and schemas, in that order. Each section goes through RunSection, which
 * gets the rowset from the TSchemaSource callback, resolves the section's columns once and then
 * calls a per-row reader. The tables section must run first, because it fills the schema-and-name
 * lookup through which the index and row-count rows reach the TMetaRec they belong to. AStop is
 * checked before each section and each row, and when it is set ReadCatalogue returns false without
 * calling FillLists.
 */
#include "catalogue.h"

#include "db/error.h"
#include "metadata.h"
#include "schema_values.h"

#include <QHash>
#include <QRegularExpression>
#include <exception>

namespace
{

using TLookup = QHash<QString, TMetaRec *>;

// The key joins schema and name with a dot: "dbo" and "Orders" give "dbo.Orders", and an empty
// schema gives ".Orders".
QString LookupKey(const QString &ASchema, const QString &AName)
{
    return ASchema + QLatin1Char('.') + AName;
}

// Runs one section: opens its rowset, lets APrepare look up the columns and return the row
// reader, and hands it every row until the end or a stop. Any error ends the section
// quietly; what earlier rows added stays. AAtEnd runs only when the rowset was read to its
// end.
template <class TPrepare, class TAtEnd = void (*)()>
void RunSection(
    const TSchemaSource &ASource, db::TSchema ASchema, const std::atomic<bool> &AStop,
    TPrepare &&APrepare, TAtEnd AAtEnd = [] {})
{
    if (AStop)
        return;
    try {
        const std::unique_ptr<db::TRecordset> rowset = ASource(ASchema);
        if (!rowset)
            return;
        // APrepare runs once for each rowset and resolves the TSchemaColumn objects; the reader it
        // returns captures them by value, so the columns are not looked up again for every row.
        auto row = APrepare(*rowset);
        while (!rowset->Eof()) {
            if (AStop)
                break;
            row(*rowset);
            rowset->MoveNext();
        }
        // After a break for AStop the rowset is not at its end, so AAtEnd is skipped; the index
        // section then never writes the index it was still collecting.
        if (rowset->Eof())
            AAtEnd();
        rowset->Close();
    } catch (const std::exception &) {
        // A provider without this rowset, a lost server or a bad row: keep what was read.
    }
}

void ReadTables(TMetadata &AMetadata, TLookup &ALookup, const TSchemaSource &ASource,
                const std::atomic<bool> &AStop)
{
    RunSection(ASource, db::adSchemaTables, AStop, [&](const db::TRecordset &R) {
        return
            [&, type = TSchemaColumn(R, "TABLE_TYPE"), schema = TSchemaColumn(R, "TABLE_SCHEMA"),
             name = TSchemaColumn(R, "TABLE_NAME"), description = TSchemaColumn(R, "DESCRIPTION"),
             created = TSchemaColumn(R, "DATE_CREATED")](const db::TRecordset &ARow) {
                auto rec = std::make_unique<TMetaRec>();
                // The table type is kept only to choose MetaType below; it is not stored in the
                // record.
                const QString tableType = type.TextOrEmpty(ARow);
                rec->Schema = schema.TextOrEmpty(ARow);
                rec->Name = name.TextOrEmpty(ARow);
                rec->Description = description.TextOrEmpty(ARow);
                rec->CDate = created.DateOrZero(ARow);
                if (tableType == QLatin1String("SYSTEM TABLE"))
                    rec->MetaType = mtSysTable;
                else if (tableType == QLatin1String("SYSTEM VIEW"))
                    rec->MetaType = mtSysView;
                else if (tableType == QLatin1String("VIEW"))
                    rec->MetaType = mtView;
                else
                    rec->MetaType = mtTable; // TABLE, and every kind we do not know
                const QString key = LookupKey(rec->Schema, rec->Name);
                // A second row with the same schema and name throws out of the row reader, so the
                // section reads no further table rows.
                if (ALookup.contains(key))
                    throw db::TError(QStringLiteral("The catalogue lists %1 twice.").arg(key));
                // The lookup holds a raw pointer to a record that TableDict owns; moving the
                // unique_ptr into the list leaves the TMetaRec where it is, so the pointer stays
                // valid.
                ALookup.insert(key, rec.get());
                AMetadata.TableDict.push_back(std::move(rec));
            };
    });
}

void ReadProcedures(TMetadata &AMetadata, const TSchemaSource &ASource,
                    const std::atomic<bool> &AStop)
{
    RunSection(ASource, db::adSchemaProcedures, AStop, [&](const db::TRecordset &R) {
        return [&, schema = TSchemaColumn(R, "PROCEDURE_SCHEMA"),
                name = TSchemaColumn(R, "PROCEDURE_NAME"),
                description = TSchemaColumn(R, "DESCRIPTION"),
                created = TSchemaColumn(R, "DATE_CREATED")](const db::TRecordset &ARow) {
            auto rec = std::make_unique<TMetaRec>();
            rec->Schema = schema.TextOrEmpty(ARow);
            rec->OriginalName = name.TextOrEmpty(ARow);
            rec->Description = description.TextOrEmpty(ARow);
            rec->CDate = created.DateOrZero(ARow);
            // Only the "sys" schema counts as system procedures.
            rec->MetaType = rec->Schema == QLatin1String("sys") ? mtSysProc : mtProc;
            // Procedure group numbers ";0" and ";1" are not part of the name users write.
            // A longer number (the eleventh overload, ";11") is left whole: cutting its
            // ";1" would turn it into another name.
            static const QRegularExpression groupZeroOrOne(QStringLiteral(";[01](?![0-9])"));
            // OriginalName keeps the name exactly as the provider gives it; Name loses the group
            // suffix, so "Report;1" becomes "Report".
            rec->Name = rec->OriginalName;
            rec->Name.remove(groupZeroOrOne);
            AMetadata.ProcDict.push_back(std::move(rec));
        };
    });
}

// The rowset has one row per column of each index, the rows of an index together and
// numbered from 1, so an ordinal that does not grow starts the next index.
void ReadIndexes(const TLookup &ALookup, const TSchemaSource &ASource,
                 const std::atomic<bool> &AStop)
{
    // The index state lives outside the row reader because each index is spread over several rows
    // and is written only once the next index has begun.
    int32_t lastOrdinal = 0;
    QString lastSchema, lastTable, lastIndex, uniqueText, clusteredText, columns;
    const auto finish = [&] {
        if (TMetaRec *rec = ALookup.value(LookupKey(lastSchema, lastTable))) {
            if (!rec->IndexList)
                rec->IndexList = std::make_unique<QStringList>();
            // columns.mid(2) drops the leading ", ". With rows (IX_A, 1, Col1) and (IX_A, 2, Col2)
            // followed by (IX_B, 1, Col3), the third row's position 1 is not above 2, so "IX_A
            // (Col1, Col2)" is written, with its UNIQUE and CLUSTERED flags, before that row
            // replaces the state.
            rec->IndexList->append(lastIndex + QStringLiteral(" (") + columns.mid(2) +
                                   QLatin1Char(')') + uniqueText + clusteredText);
        }
        // The columns are cleared even when the table is missing from the lookup, so the next
        // index starts with an empty list.
        columns.clear();
    };
    RunSection(
        ASource, db::adSchemaIndexes, AStop,
        [&](const db::TRecordset &R) {
            return [&, ordinal = TSchemaColumn(R, "ORDINAL_POSITION"),
                    schema = TSchemaColumn(R, "TABLE_SCHEMA"),
                    table = TSchemaColumn(R, "TABLE_NAME"), index = TSchemaColumn(R, "INDEX_NAME"),
                    unique = TSchemaColumn(R, "UNIQUE"), clustered = TSchemaColumn(R, "CLUSTERED"),
                    column = TSchemaColumn(R, "COLUMN_NAME")](const db::TRecordset &ARow) {
                const int32_t position = ordinal.Integer(ARow);
                if (position <= lastOrdinal)
                    finish();
                lastSchema = schema.TextOrEmpty(ARow);
                lastTable = table.TextOrEmpty(ARow);
                lastIndex = index.TextOrEmpty(ARow);
                uniqueText = unique.Boolean(ARow) ? QStringLiteral(" UNIQUE") : QString();
                clusteredText = clustered.Boolean(ARow) ? QStringLiteral(" CLUSTERED") : QString();
                const db::TValue name = column.Get(ARow);
                // A null or empty column name adds nothing, so an index whose rows all lack one is
                // written as "IX ()".
                if (!name.IsNull() && !name.IsEmpty())
                    columns += QStringLiteral(", ") + TSchemaValue::TextOrEmpty(name);
                lastOrdinal = position;
            };
        },
        [&] {
            // A positive ordinal means at least one row was read; an empty rowset adds no index.
            if (lastOrdinal > 0)
                finish();
        });
}

void ReadRowCounts(const TLookup &ALookup, const TSchemaSource &ASource,
                   const std::atomic<bool> &AStop)
{
    RunSection(ASource, db::adSchemaStatistics, AStop, [&](const db::TRecordset &R) {
        return
            [&, schema = TSchemaColumn(R, "TABLE_SCHEMA"), table = TSchemaColumn(R, "TABLE_NAME"),
             cardinality = TSchemaColumn(R, "CARDINALITY")](const db::TRecordset &ARow) {
                const QString key = LookupKey(schema.TextOrEmpty(ARow), table.TextOrEmpty(ARow));
                // Rows for tables that the tables section did not list are ignored, and a later
                // row for the same table overwrites the earlier count.
                if (TMetaRec *rec = ALookup.value(key))
                    rec->RecCount = cardinality.Integer(ARow);
            };
    });
}

void ReadTypes(TMetadata &AMetadata, const TSchemaSource &ASource, const std::atomic<bool> &AStop)
{
    RunSection(ASource, db::adSchemaProviderTypes, AStop, [&](const db::TRecordset &R) {
        return [&, name = TSchemaColumn(R, "TYPE_NAME"),
                size = TSchemaColumn(R, "COLUMN_SIZE")](const db::TRecordset &ARow) {
            const QString typeName = name.Text(ARow);
            // Each provider type is listed with its column size, for example "varchar [8000]".
            AMetadata.TypeList.append(typeName + QStringLiteral(" [") +
                                      QString::number(size.Integer(ARow)) + QLatin1Char(']'));
        };
    });
}

void ReadKeywords(TMetadata &AMetadata, const TSchemaSource &ASource,
                  const std::atomic<bool> &AStop)
{
    RunSection(ASource, db::adSchemaDBInfoKeywords, AStop, [&](const db::TRecordset &) {
        return [&](const db::TRecordset &ARow) {
            // The keyword is taken from the rowset's first column by position, not by name.
            AMetadata.KeywordList.append(TSchemaValue::Text(ARow.Value(0), "keyword"));
        };
    });
}

void ReadSchemas(TMetadata &AMetadata, const TSchemaSource &ASource, const std::atomic<bool> &AStop)
{
    RunSection(ASource, db::adSchemaSchemata, AStop, [&](const db::TRecordset &R) {
        return [&, name = TSchemaColumn(R, "SCHEMA_NAME")](const db::TRecordset &ARow) {
            AMetadata.SchemaList.append(name.Text(ARow));
        };
    });
}

} // namespace

bool ReadCatalogue(TMetadata &AMetadata, const TSchemaSource &ASource,
                   const std::atomic<bool> &AStop)
{
    // Index and row-count rows find their table through this map: one lookup per row.
    TLookup lookup;
    // The sections must run in this order: ReadIndexes and ReadRowCounts can only reach tables
    // that ReadTables has already put into the lookup.
    ReadTables(AMetadata, lookup, ASource, AStop);
    ReadProcedures(AMetadata, ASource, AStop);
    ReadIndexes(lookup, ASource, AStop);
    ReadRowCounts(lookup, ASource, AStop);
    ReadTypes(AMetadata, ASource, AStop);
    ReadKeywords(AMetadata, ASource, AStop);
    ReadSchemas(AMetadata, ASource, AStop);
    // The sections have already returned by now; a stop leaves whatever they read in AMetadata,
    // but the lists are not filled.
    if (AStop)
        return false;
    AMetadata.FillLists();
    return true;
}
