/*
 * Spells names and parameter markers for a session's dialect, and runs one dataset write as an
 * atomic step. RunWrite opens BEGIN or a savepoint as the session reports and checks that exactly
 * one row changed. It then takes the stored row from RETURNING, or from a read-back SELECT by key,
 * after a last-insert-id query where the plan names one. Any TError on the way rolls back and is
 * raised again unchanged.
 */
#include "dataset_write.h"

#include "error.h"

namespace db
{

// Doubles each closing quote inside the name, so with double quotes a"b becomes "a""b" and cannot
// end the identifier early.
QString TSqlDialect::Quote(const QString &AName) const
{
    QString name = AName;
    name.replace(QuoteClose, QuoteClose + QuoteClose);
    return QuoteOpen + name + QuoteClose;
}

// Numbered markers carry ANumber, so 3 gives $3; positional ? markers ignore it and rely on order.
QString TSqlDialect::Parameter(int ANumber) const
{
    return NumberedParameters ? QStringLiteral("$%1").arg(ANumber) : QStringLiteral("?");
}

namespace
{

// It is released or rolled back before RunWrite returns, so the same name serves each post.
const QString Savepoint = QStringLiteral("kestrova_post");

// Pairs each value with the type at the same index; ATypes needs at least as many entries as
// AValues.
std::vector<TParameter> Parameters(const TDatasetRow &AValues, const std::vector<int> &ATypes)
{
    std::vector<TParameter> parameters;
    parameters.reserve(AValues.Values.size());
    for (size_t i = 0; i < AValues.Values.size(); ++i)
        parameters.push_back({AValues.Values[i], ATypes[i]});
    return parameters;
}

// The first row of ARows, copied; null when there is none.
std::shared_ptr<TDatasetRow> FirstRow(TRecordset &ARows)
{
    if (!ARows.IsOpen() || ARows.Eof())
        return nullptr;
    // Values are copied into the row's own arena, so the row outlives the recordset it came from.
    auto row = std::make_shared<TDatasetRow>();
    for (int i = 0; i < ARows.FieldCount(); ++i)
        row->Add(ARows.Value(i));
    return row;
}

// Drops the row count and the result; used for the transaction commands.
void Exec(TSession &ASession, const QString &ASql, const TCancelToken &AToken)
{
    int64_t changed = 0;
    ASession.ExecuteParams(ASql, {}, changed, AToken);
}

// A count of 0 gives the text saying no row with the key was found; any other count, such as 3,
// gives the text naming that count and saying nothing changed.
QString ConflictMessage(TWritePlan::TKind AKind, int64_t AChanged)
{
    const QString what = AKind == TWritePlan::wkDelete   ? QStringLiteral("DELETE")
                         : AKind == TWritePlan::wkInsert ? QStringLiteral("INSERT")
                                                         : QStringLiteral("UPDATE");
    if (AChanged == 0)
        return QStringLiteral("Запись изменена или удалена другим пользователем: %1 не нашёл "
                              "строку с её ключом. Обновите данные, чтобы увидеть запись такой, "
                              "какая она сейчас.")
            .arg(what);
    return QStringLiteral("Запись изменена или удалена другим пользователем: %1 затронул бы "
                          "строк: %2 вместо одной, поэтому ничего не изменено.")
        .arg(what)
        .arg(AChanged);
}

} // namespace

std::shared_ptr<TDatasetRow> RunWrite(TSession &ASession, const TWritePlan &APlan,
                                      const TCancelToken &AToken)
{
    // Asked once, first, because the same mode picks both the opening command and the closing
    // COMMIT, RELEASE or nothing.
    const TPostTransaction mode = ASession.PostTransaction(AToken);
    if (mode == TPostTransaction::Own)
        Exec(ASession, QStringLiteral("BEGIN"), AToken);
    else if (mode == TPostTransaction::Savepoint)
        Exec(ASession, QStringLiteral("SAVEPOINT ") + Savepoint, AToken);
    try {
        int64_t changed = 0;
        std::unique_ptr<TRecordset> rows = ASession.ExecuteParams(
            APlan.Sql, Parameters(APlan.Values, APlan.Types), changed, AToken);
        // Keyed by a unique key, anything but one row means the row is not what was read.
        if (changed != 1)
            throw TError(ConflictMessage(APlan.Kind, changed));
        std::shared_ptr<TDatasetRow> stored;
        if (APlan.Returning) {
            stored = FirstRow(*rows);
        } else if (!APlan.ReadBack.isEmpty()) {
            std::vector<TParameter> keys = Parameters(APlan.KeyValues, APlan.KeyTypes);
            std::shared_ptr<TDatasetRow> id;
            // The key the server generated: the id query's first value replaces the key parameter
            // at LastIdParameter.
            if (APlan.LastIdParameter >= 0) {
                id = FirstRow(*ASession.ExecuteParams(APlan.LastIdQuery, {}, changed, AToken));
                if (id && !id->Values.empty())
                    keys[APlan.LastIdParameter].Value = id->Values[0];
            }
            // When the id query gave no row the key is unknown, so no read-back runs and null is
            // returned.
            if (APlan.LastIdParameter < 0 || id)
                stored = FirstRow(*ASession.ExecuteParams(APlan.ReadBack, keys, changed, AToken));
        }
        if (mode == TPostTransaction::Own)
            Exec(ASession, QStringLiteral("COMMIT"), AToken);
        else if (mode == TPostTransaction::Savepoint)
            Exec(ASession, QStringLiteral("RELEASE SAVEPOINT ") + Savepoint, AToken);
        return stored;
    } catch (const TError &) {
        // Undone with a token of its own: the post's may be what stopped it. A session
        // that cannot even roll back is lost, and the first error says why.
        const TCancelToken undo;
        try {
            if (mode == TPostTransaction::Own) {
                Exec(ASession, QStringLiteral("ROLLBACK"), undo);
            } else if (mode == TPostTransaction::Savepoint) {
                Exec(ASession, QStringLiteral("ROLLBACK TO SAVEPOINT ") + Savepoint, undo);
                Exec(ASession, QStringLiteral("RELEASE SAVEPOINT ") + Savepoint, undo);
            }
        } catch (const TError &) {
        }
        // Raises the write's error, never one from the rollback.
        throw;
    }
}

} // namespace db
