#include "sqlite_schema.h"

#include "db/error.h"
#include "db/schema_rowset.h"
#include "sqlite_types.h"

#include <QHash>
#include <algorithm>

namespace db
{

namespace
{

// A catalogue query with bound text parameters, stepped row by row.
class TQuery
{
public:
    TQuery(TSqliteHandle &AHandle, const QString &ASql) : Handle(AHandle)
    {
        const QByteArray sql = ASql.toUtf8();
        sqlite3_stmt *stmt = nullptr;
        const int rc =
            Handle.Prepare(sql.constData(), static_cast<int>(sql.size()), &stmt, nullptr);
        // Stmt takes the statement before Fail can raise, so it is finalized as the half-built
        // query unwinds.
        Stmt.reset(stmt);
        if (rc != SQLITE_OK)
            Handle.Fail(rc);
    }
    TQuery &Bind(int AIndex, const QString &AText)
    {
        const QByteArray text = AText.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because the local byte
        // array dies when Bind returns.
        sqlite3_bind_text(Stmt.get(), AIndex, text.constData(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    bool Next()
    {
        // Only the first step may be retried on a lock; once a row has been returned the statement
        // cannot start over.
        const int rc = Handle.Step(Stmt.get(), First);
        First = false;
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            Handle.Fail(rc);
        return false;
    }
    bool IsNull(int AIndex) const { return sqlite3_column_type(Stmt.get(), AIndex) == SQLITE_NULL; }
    qint64 Int(int AIndex) const { return sqlite3_column_int64(Stmt.get(), AIndex); }
    QString Text(int AIndex) const
    {
        return QString::fromUtf8(
            reinterpret_cast<const char *>(sqlite3_column_text(Stmt.get(), AIndex)),
            sqlite3_column_bytes(Stmt.get(), AIndex));
    }
    QVariant TextOrNull(int AIndex) const
    {
        // This keeps a NULL value apart from empty text; Text alone would give an empty string for
        // both.
        return IsNull(AIndex) ? QVariant() : QVariant(Text(AIndex));
    }

private:
    TSqliteHandle &Handle;
    std::unique_ptr<sqlite3_stmt, TSqliteFinalizer> Stmt;
    bool First = true;
};

QString Quote(QString AName)
{
    // Embedded quotes are doubled: the name my"db becomes "my""db", which is safe to splice into
    // SQL as an identifier.
    return u'"' + AName.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

using TRowset = TSchemaRowset;

// The type used for every text column of these rowsets.
constexpr int Text = adVarWChar;

struct TDatabase {
    QString Name;   // as written in SQL: main, temp, or the attached name
    QString Schema; // as reported: empty for main
};

struct TObject {
    TDatabase Database;
    QString Name;
    QString Type; // TABLE_TYPE
    bool IsView = false;
};

std::vector<TDatabase> Databases(TSqliteHandle &AHandle)
{
    std::vector<TDatabase> result;
    TQuery query(AHandle, QStringLiteral("SELECT name FROM pragma_database_list ORDER BY seq"));
    while (query.Next()) {
        const QString name = query.Text(0);
        // Main is reported with an empty schema, so its objects carry no TABLE_SCHEMA; temp and
        // attached databases keep their names.
        result.push_back({name, name == QLatin1String("main") ? QString() : name});
    }
    return result;
}

// The tables and views the rowset's schema and name restrictions allow, each
// database's own catalogue table included as a system table.
std::vector<TObject> Objects(TSqliteHandle &AHandle, const TRowset &ARowset)
{
    std::vector<TObject> result;
    for (const TDatabase &database : Databases(AHandle)) {
        // The schema restriction is tested first, so a database that is filtered out is never
        // queried.
        if (!ARowset.Allows("TABLE_SCHEMA", database.Schema))
            continue;
        const bool temp = database.Name == QLatin1String("temp");
        const QString master =
            temp ? QStringLiteral("sqlite_temp_master") : QStringLiteral("sqlite_master");
        // The catalogue table does not list itself, so it is added by hand under the name that
        // database uses for it.
        std::vector<TObject> objects{{database, master, QStringLiteral("SYSTEM TABLE"), false}};
        TQuery query(AHandle, QStringLiteral("SELECT type, name FROM %1.sqlite_master "
                                             "WHERE type IN ('table', 'view')")
                                  .arg(Quote(database.Name)));
        while (query.Next()) {
            TObject object{database, query.Text(1), {}, query.Text(0) == QLatin1String("view")};
            // Names such as sqlite_sequence or sqlite_stat1 belong to SQLite itself and are
            // reported as system tables, whatever their type.
            if (object.Name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
                object.Type = QStringLiteral("SYSTEM TABLE");
            else if (object.IsView)
                object.Type = QStringLiteral("VIEW");
            else
                object.Type = temp ? QStringLiteral("LOCAL TEMPORARY") : QStringLiteral("TABLE");
            objects.push_back(object);
        }
        // Objects are sorted by name within each database; QString's operator< compares code
        // units, so the order is case-sensitive.
        std::sort(objects.begin(), objects.end(),
                  [](const TObject &A, const TObject &B) { return A.Name < B.Name; });
        for (TObject &object : objects)
            if (ARowset.Allows("TABLE_NAME", object.Name))
                result.push_back(std::move(object));
    }
    return result;
}

// A table whose rows are stored in its primary key index: that index is clustered.
bool IsWithoutRowid(TSqliteHandle &AHandle, const TObject &AObject, QString &APrimaryIndex)
{
    TQuery list(AHandle, QStringLiteral("SELECT name FROM pragma_index_list(?1, ?2) "
                                        "WHERE origin = 'pk'"));
    list.Bind(1, AObject.Name).Bind(2, AObject.Database.Name);
    // A rowid table whose key is an INTEGER PRIMARY KEY has no pk index at all, so it is not
    // WITHOUT ROWID.
    if (!list.Next())
        return false;
    APrimaryIndex = list.Text(0);
    // A rowid table's indexes end in the rowid (column -1); a WITHOUT ROWID one's not.
    TQuery rowid(AHandle, QStringLiteral("SELECT count(*) FROM pragma_index_xinfo(?1, ?2) "
                                         "WHERE cid = -1"));
    rowid.Bind(1, APrimaryIndex).Bind(2, AObject.Database.Name);
    // Example: a WITHOUT ROWID key index has no cid -1 column, so the count is 0 and the result is
    // true.
    return rowid.Next() && rowid.Int(0) == 0;
}

std::unique_ptr<TRecordset> Tables(TSqliteHandle &AHandle, const QVariantList &ARestrictions)
{
    TRowset rowset({{"TABLE_CATALOG", Text},
                    {"TABLE_SCHEMA", Text},
                    {"TABLE_NAME", Text},
                    {"TABLE_TYPE", Text},
                    {"TABLE_GUID", adGUID},
                    {"DESCRIPTION", Text},
                    {"TABLE_PROPID", adUnsignedInt},
                    {"DATE_CREATED", adDate},
                    {"DATE_MODIFIED", adDate}},
                   ARestrictions, {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE"});
    std::vector<TObject> objects = Objects(AHandle, rowset);
    // A stable sort by type keeps each database's name order within a type, so the string order is
    // LOCAL TEMPORARY, SYSTEM TABLE, TABLE, VIEW.
    std::stable_sort(objects.begin(), objects.end(),
                     [](const TObject &A, const TObject &B) { return A.Type < B.Type; });
    for (const TObject &object : objects)
        rowset.Add({QVariant(), object.Database.Schema, object.Name, object.Type, QVariant(),
                    QVariant(), QVariant(), QVariant(), QVariant()});
    return rowset.Take();
}

std::unique_ptr<TRecordset> Indexes(TSqliteHandle &AHandle, const QVariantList &ARestrictions)
{
    TRowset rowset({{"TABLE_CATALOG", Text},
                    {"TABLE_SCHEMA", Text},
                    {"TABLE_NAME", Text},
                    {"INDEX_CATALOG", Text},
                    {"INDEX_SCHEMA", Text},
                    {"INDEX_NAME", Text},
                    {"PRIMARY_KEY", adBoolean},
                    {"UNIQUE", adBoolean},
                    {"CLUSTERED", adBoolean},
                    {"TYPE", adUnsignedSmallInt},
                    {"ORDINAL_POSITION", adUnsignedInt},
                    {"COLUMN_NAME", Text},
                    {"COLLATION", adSmallInt}},
                   ARestrictions,
                   {"TABLE_CATALOG", "TABLE_SCHEMA", "INDEX_NAME", "TYPE", "TABLE_NAME"});
    constexpr int btreeIndex = 1;                // DBPROPVAL_IT_BTREE
    constexpr int ascending = 1, descending = 2; // DB_COLLATION_ASC, DB_COLLATION_DESC
    for (const TObject &object : Objects(AHandle, rowset)) {
        // Views have no indexes.
        if (object.IsView)
            continue;
        QString primaryIndex;
        const bool withoutRowid = IsWithoutRowid(AHandle, object, primaryIndex);
        TQuery list(AHandle, QStringLiteral("SELECT name, \"unique\", origin "
                                            "FROM pragma_index_list(?1, ?2) ORDER BY name"));
        list.Bind(1, object.Name).Bind(2, object.Database.Name);
        while (list.Next()) {
            const QString index = list.Text(0);
            // The index-name restriction is tested before the index's columns are read; table and
            // schema restrictions were already applied in Objects.
            if (!rowset.Allows("INDEX_NAME", index))
                continue;
            const bool unique = list.Int(1) != 0;
            const bool primary = list.Text(2) == QLatin1String("pk");
            // Only the key index of a WITHOUT ROWID table holds the rows themselves; a rowid
            // table's key index only points to them.
            const bool clustered = primary && withoutRowid;
            TQuery columns(AHandle,
                           QStringLiteral("SELECT seqno, cid, name, \"desc\" FROM "
                                          "pragma_index_xinfo(?1, ?2) WHERE key ORDER BY seqno"));
            columns.Bind(1, index).Bind(2, object.Database.Name);
            while (columns.Next())
                rowset.Add({QVariant(), object.Database.Schema, object.Name, QVariant(),
                            object.Database.Schema, index, primary, unique, clustered, btreeIndex,
                            columns.Int(0) + 1, columns.TextOrNull(2),
                            columns.Int(3) ? descending : ascending});
        }
    }
    return rowset.Take();
}

// Row counts from sqlite_stat1 of one database, when it has been analysed: the
// first number of a table's statistics is its row count.
QHash<QString, qint64> AnalysedCounts(TSqliteHandle &AHandle, const TDatabase &ADatabase)
{
    QHash<QString, qint64> result;
    TQuery exists(AHandle, QStringLiteral("SELECT 1 FROM %1.sqlite_master "
                                          "WHERE type = 'table' AND name = 'sqlite_stat1'")
                               .arg(Quote(ADatabase.Name)));
    // Without sqlite_stat1 the query on it would fail, so the table's presence is checked first.
    if (!exists.Next())
        return result;
    TQuery stat(AHandle,
                QStringLiteral("SELECT tbl, stat FROM %1.sqlite_stat1").arg(Quote(ADatabase.Name)));
    while (stat.Next()) {
        bool ok = false;
        // Example: the stat text "1200 3 1" gives 1200; text that does not start with a number is
        // skipped.
        const qint64 count = stat.Text(1).section(u' ', 0, 0).toLongLong(&ok);
        // A table has one stat row per index, each starting with its row count, so the first row
        // found is kept.
        if (ok && !result.contains(stat.Text(0)))
            result.insert(stat.Text(0), count);
    }
    return result;
}

std::unique_ptr<TRecordset> Statistics(TSqliteHandle &AHandle, const QVariantList &ARestrictions)
{
    TRowset rowset({{"TABLE_CATALOG", Text},
                    {"TABLE_SCHEMA", Text},
                    {"TABLE_NAME", Text},
                    {"CARDINALITY", adBigInt}},
                   ARestrictions, {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME"});
    QHash<QString, QHash<QString, qint64>> analysed;
    for (const TObject &object : Objects(AHandle, rowset)) {
        if (object.IsView)
            continue;
        // Each database's statistics are read once and then reused for all of its tables.
        if (!analysed.contains(object.Database.Name))
            analysed.insert(object.Database.Name, AnalysedCounts(AHandle, object.Database));
        // -1 marks a table that sqlite_stat1 does not mention.
        qint64 count = analysed[object.Database.Name].value(object.Name, -1);
        if (count < 0) {
            // Not analysed: count exactly. A long count stops on a cancel; a table that
            // cannot be read (a virtual table whose module is missing) has no row.
            try {
                TQuery query(AHandle, QStringLiteral("SELECT count(*) FROM %1.%2")
                                          .arg(Quote(object.Database.Name), Quote(object.Name)));
                if (query.Next())
                    count = query.Int(0);
            } catch (const TError &) {
                // A failure caused by a cancel is raised again so the whole read stops; any other
                // failure skips only this table.
                if (AHandle.Cancelled())
                    throw;
                continue;
            }
        }
        rowset.Add({QVariant(), object.Database.Schema, object.Name, count});
    }
    return rowset.Take();
}

std::unique_ptr<TRecordset> Columns(TSqliteHandle &AHandle, const QVariantList &ARestrictions)
{
    TRowset rowset({{"TABLE_CATALOG", Text},
                    {"TABLE_SCHEMA", Text},
                    {"TABLE_NAME", Text},
                    {"COLUMN_NAME", Text},
                    {"ORDINAL_POSITION", adUnsignedInt},
                    {"COLUMN_HASDEFAULT", adBoolean},
                    {"COLUMN_DEFAULT", Text},
                    {"IS_NULLABLE", adBoolean},
                    {"DATA_TYPE", adUnsignedSmallInt},
                    {"TYPE_NAME", Text},
                    {"CHARACTER_MAXIMUM_LENGTH", adUnsignedInt},
                    {"NUMERIC_PRECISION", adUnsignedSmallInt},
                    {"NUMERIC_SCALE", adSmallInt},
                    {"DESCRIPTION", Text}},
                   ARestrictions, {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME"});
    for (const TObject &object : Objects(AHandle, rowset)) {
        try {
            QString primaryIndex;
            const bool withoutRowid =
                !object.IsView && IsWithoutRowid(AHandle, object, primaryIndex);
            TQuery columns(AHandle, QStringLiteral("SELECT name, type, \"notnull\", dflt_value, "
                                                   "pk, hidden FROM pragma_table_xinfo(?1, ?2) "
                                                   "ORDER BY cid"));
            columns.Bind(1, object.Name).Bind(2, object.Database.Name);
            struct TRow {
                QVariantList Cells;
                bool IntegerKey;
            };
            std::vector<TRow> rows;
            int ordinal = 0, keyColumns = 0;
            while (columns.Next()) {
                // Virtual-table hidden columns are skipped; generated columns are marked 2 or 3
                // and are still listed.
                if (columns.Int(5) == 1)
                    continue; // a virtual table's hidden column
                const QString declared = columns.Text(1);
                const TSqliteColumnType type = SqliteDeclaredType(declared.toStdString());
                // pk is the column's 1-based place in the primary key, and 0 for any column
                // outside it.
                const bool key = columns.Int(4) > 0;
                keyColumns += key;
                // The key of a WITHOUT ROWID table is NOT NULL, and so is an INTEGER
                // PRIMARY KEY (the rowid itself); other rowid-table keys allow NULL.
                const bool nullable = columns.Int(2) == 0 && !(key && withoutRowid);
                QVariant length;
                if (type.Sized)
                    length = qint64(type.DefinedSize);
                else if (type.AdoType == adLongVarWChar || type.AdoType == adLongVarBinary)
                    length = 0; // unbounded
                // Rows are buffered because an INTEGER key column's nullability can only be
                // settled once the number of key columns is known.
                rows.push_back(
                    {{QVariant(), object.Database.Schema, object.Name, columns.Text(0), ++ordinal,
                      !columns.IsNull(3), columns.TextOrNull(3), nullable, type.AdoType, declared,
                      length, type.HasPrecision ? QVariant(type.Precision) : QVariant(),
                      type.HasScale ? QVariant(type.Scale) : QVariant(), QVariant()},
                     key && !object.IsView &&
                         declared.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0});
            }
            for (TRow &row : rows) {
                // Example: with "id INTEGER PRIMARY KEY", id is the only key column and the rowid
                // itself, so IS_NULLABLE (cell 7) becomes false. With PRIMARY KEY(a, b) both
                // columns keep their value.
                if (row.IntegerKey && keyColumns == 1)
                    row.Cells[7] = false;
                rowset.Add(row.Cells);
            }
        } catch (const TError &) {
            // A view over a dropped table cannot say its columns; the others still can.
            if (AHandle.Cancelled())
                throw;
        }
    }
    return rowset.Take();
}

std::unique_ptr<TRecordset> ProviderTypes(const QVariantList &ARestrictions)
{
    TRowset rowset({{"TYPE_NAME", Text},
                    {"DATA_TYPE", adUnsignedSmallInt},
                    {"COLUMN_SIZE", adUnsignedInt},
                    {"LITERAL_PREFIX", Text},
                    {"LITERAL_SUFFIX", Text},
                    {"CREATE_PARAMS", Text},
                    {"IS_NULLABLE", adBoolean},
                    {"CASE_SENSITIVE", adBoolean},
                    {"SEARCHABLE", adUnsignedInt},
                    {"UNSIGNED_ATTRIBUTE", adBoolean},
                    {"FIXED_PREC_SCALE", adBoolean},
                    {"AUTO_UNIQUE_VALUE", adBoolean},
                    {"IS_LONG", adBoolean},
                    {"BEST_MATCH", adBoolean}},
                   ARestrictions, {"DATA_TYPE", "BEST_MATCH"});
    constexpr int searchable = 4; // DB_SEARCHABLE
    std::vector<int> seen;
    for (const TSqliteTypeInfo &type : SqliteTypes()) {
        const bool text = type.AdoType == adVarWChar || type.AdoType == adLongVarWChar;
        const bool number = type.Precision > 0;
        // Quoted types are text, GUID, and those whose Read comes at or after srDate in the read
        // order.
        const bool quoted = text || type.Read >= srDate || type.AdoType == adGUID;
        // BEST_MATCH goes to the first entry of SqliteTypes for each ADO type; later entries with
        // the same type get false.
        const bool best = std::find(seen.begin(), seen.end(), type.AdoType) == seen.end();
        seen.push_back(type.AdoType);
        rowset.Add(
            {QString::fromLatin1(type.Name), type.AdoType, qint64(type.ColumnSize),
             type.AdoType == adLongVarBinary ? QStringLiteral("X'")
             : quoted                        ? QStringLiteral("'")
                                             : QVariant(),
             quoted || type.AdoType == adLongVarBinary ? QStringLiteral("'") : QVariant(),
             type.CreateParams ? QVariant(QString::fromLatin1(type.CreateParams)) : QVariant(),
             true, text, searchable, number ? QVariant(false) : QVariant(), false, false,
             type.AdoType == adLongVarWChar || type.AdoType == adLongVarBinary, best});
    }
    return rowset.Take();
}

std::unique_ptr<TRecordset> Keywords()
{
    TRowset rowset({{"KEYWORD", Text}}, {}, {});
    for (int i = 0, count = sqlite3_keyword_count(); i < count; ++i) {
        const char *name = nullptr;
        int size = 0;
        // The name SQLite gives is not null-terminated, so its length is passed explicitly.
        if (sqlite3_keyword_name(i, &name, &size) == SQLITE_OK)
            rowset.Add({QString::fromLatin1(name, size)});
    }
    return rowset.Take();
}

std::unique_ptr<TRecordset> Schemata(TSqliteHandle &AHandle, const QVariantList &ARestrictions)
{
    TRowset rowset({{"CATALOG_NAME", Text}, {"SCHEMA_NAME", Text}, {"SCHEMA_OWNER", Text}},
                   ARestrictions, {"CATALOG_NAME", "SCHEMA_NAME", "SCHEMA_OWNER"});
    // The temporary database exists for every session, listed or not yet.
    QStringList names{QStringLiteral("main"), QStringLiteral("temp")};
    for (const TDatabase &database : Databases(AHandle))
        if (!names.contains(database.Name))
            names << database.Name;
    for (const QString &name : names)
        rowset.Add({QVariant(), name, QVariant()});
    return rowset.Take();
}

// SQLite has no stored procedures and no grants: these rowsets have their columns
// and no rows.
std::unique_ptr<TRecordset> Procedures()
{
    return TRowset({{"PROCEDURE_CATALOG", Text},
                    {"PROCEDURE_SCHEMA", Text},
                    {"PROCEDURE_NAME", Text},
                    {"PROCEDURE_TYPE", adSmallInt},
                    {"PROCEDURE_DEFINITION", Text},
                    {"DESCRIPTION", Text},
                    {"DATE_CREATED", adDate},
                    {"DATE_MODIFIED", adDate}},
                   {}, {})
        .Take();
}

std::unique_ptr<TRecordset> ProcedureParameters()
{
    return TRowset({{"PROCEDURE_CATALOG", Text},
                    {"PROCEDURE_SCHEMA", Text},
                    {"PROCEDURE_NAME", Text},
                    {"PARAMETER_NAME", Text},
                    {"ORDINAL_POSITION", adUnsignedSmallInt},
                    {"PARAMETER_TYPE", adUnsignedSmallInt},
                    {"PARAMETER_HASDEFAULT", adBoolean},
                    {"PARAMETER_DEFAULT", Text},
                    {"IS_NULLABLE", adBoolean},
                    {"DATA_TYPE", adUnsignedSmallInt},
                    {"CHARACTER_MAXIMUM_LENGTH", adUnsignedInt},
                    {"NUMERIC_PRECISION", adUnsignedSmallInt},
                    {"NUMERIC_SCALE", adSmallInt},
                    {"DESCRIPTION", Text},
                    {"TYPE_NAME", Text}},
                   {}, {})
        .Take();
}

std::unique_ptr<TRecordset> TablePrivileges()
{
    return TRowset({{"GRANTOR", Text},
                    {"GRANTEE", Text},
                    {"TABLE_CATALOG", Text},
                    {"TABLE_SCHEMA", Text},
                    {"TABLE_NAME", Text},
                    {"PRIVILEGE_TYPE", Text},
                    {"IS_GRANTABLE", adBoolean}},
                   {}, {})
        .Take();
}

} // namespace

std::unique_ptr<TRecordset> SqliteSchema(TSqliteHandle &AHandle, TSchema ASchema,
                                         const QVariantList &ARestrictions)
{
    // Each known rowset has its own builder; the procedure and privilege rowsets ignore their
    // restrictions.
    switch (ASchema) {
    case adSchemaTables:
        return Tables(AHandle, ARestrictions);
    case adSchemaProcedures:
        return Procedures();
    case adSchemaIndexes:
        return Indexes(AHandle, ARestrictions);
    case adSchemaStatistics:
        return Statistics(AHandle, ARestrictions);
    case adSchemaProviderTypes:
        return ProviderTypes(ARestrictions);
    case adSchemaDBInfoKeywords:
        return Keywords();
    case adSchemaSchemata:
        return Schemata(AHandle, ARestrictions);
    case adSchemaColumns:
        return Columns(AHandle, ARestrictions);
    case adSchemaProcedureParameters:
        return ProcedureParameters();
    case adSchemaTablePrivileges:
        return TablePrivileges();
    }
    // Any other TSchema value, including a number cast to TSchema, ends here.
    throw TError(QStringLiteral("The SQLite provider has no schema rowset number %1.")
                     .arg(static_cast<int>(ASchema)));
}

} // namespace db
