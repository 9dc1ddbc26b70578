/*
 * Turns one object's schema rowset into display text: its columns, its procedure parameters, its
 * privileges grouped by grantee, or a select list. FetchDetails takes the rowset kind and
 * restrictions from a TDetailRequest, opens that rowset on the connection and passes it to the
 * matching reader. Each reader walks from the current row to the end. The readers share small
 * helpers that treat null and empty values alike, and they raise through TSchemaValue on values
 * they cannot convert. FetchDetails catches std::exception, so the caller gets whatever the reader
 * had finished.
 */
#include "details.h"

#include "db/ado_type.h"
#include "db/connection.h"
#include "db/error.h"
#include "metadata.h"
#include "schema_values.h"

#include <algorithm>
#include <exception>

namespace
{

// A nullable flag that counts as false when unknown.
bool FlagOrFalse(const TSchemaColumn &AColumn, const db::TRecordset &ARow, const char *AName)
{
    const db::TValue value = AColumn.Get(ARow);
    // A value that is present still goes through the strict reader, so text such as "maybe" raises
    // instead of counting as false.
    return !value.IsNull() && !value.IsEmpty() && TSchemaValue::Boolean(value, AName);
}

QString NameOrUnknown(const TSchemaColumn &AColumn, const db::TRecordset &ARow)
{
    const db::TValue value = AColumn.Get(ARow);
    return value.IsNull() || value.IsEmpty() ? QStringLiteral("Unknown")
                                             : TSchemaValue::TextOrEmpty(value);
}

// "max" for a length of 0 (unlimited), else the length; empty when there is none.
bool LengthText(const TSchemaColumn &AColumn, const db::TRecordset &ARow, QString &AText)
{
    const db::TValue length = AColumn.Get(ARow);
    if (length.IsNull() || length.IsEmpty())
        return false;
    // Integer raises on a length that is no number; a length of 0 gives "max" and 50 gives "50".
    AText = TSchemaValue::Integer(length, "CHARACTER_MAXIMUM_LENGTH") == 0
                ? QStringLiteral("max")
                : TSchemaValue::TextOrEmpty(length);
    return true;
}

bool IsNull(const db::TValue &AValue)
{
    return AValue.IsNull() || AValue.IsEmpty();
}

} // namespace

TDetailRequest TDetailRequest::For(TDetailKind AKind, const TMetaRec &AMetaRec)
{
    TDetailRequest request;
    request.Kind = AKind;
    request.Schema = AMetaRec.Schema;
    // Parameter rows are restricted by the provider's own procedure name; every other kind uses
    // the catalogue Name.
    request.Name = AKind == dkParams ? AMetaRec.OriginalName : AMetaRec.Name;
    return request;
}

QVariantList TDetailRequest::Restrictions() const
{
    // The catalog slot stays null, so any catalog matches.
    return {QVariant(), Schema.isEmpty() ? QVariant() : QVariant(Schema), QVariant(Name)};
}

db::TSchema TDetailRequest::Rowset() const
{
    switch (Kind) {
    case dkParams:
        return db::adSchemaProcedureParameters;
    case dkGrants:
        return db::adSchemaTablePrivileges;
    // Fields and select lists both read the column rowset.
    default:
        return db::adSchemaColumns;
    }
}

void ReadFieldLines(db::TRecordset &ARowset, QStringList &ALines)
{
    const TSchemaColumn name(ARowset, "COLUMN_NAME"), type(ARowset, "DATA_TYPE"),
        length(ARowset, "CHARACTER_MAXIMUM_LENGTH"), precision(ARowset, "NUMERIC_PRECISION"),
        scale(ARowset, "NUMERIC_SCALE"), nullable(ARowset, "IS_NULLABLE");
    for (; !ARowset.Eof(); ARowset.MoveNext()) {
        QString size;
        // The size falls back from character length to precision and adds the scale when there is
        // one: precision 10 with scale 2 gives "10.2", and precision 10 alone gives "10".
        if (!LengthText(length, ARowset, size)) {
            const db::TValue digits = precision.Get(ARowset);
            if (!IsNull(digits)) {
                size = TSchemaValue::TextOrEmpty(digits);
                const db::TValue decimals = scale.Get(ARowset);
                if (!IsNull(decimals))
                    size += QLatin1Char('.') + TSchemaValue::TextOrEmpty(decimals);
            }
        }
        // DATA_TYPE is read strictly, so a row without a type raises before anything of it is
        // appended; a finished line looks like "Price (type [10.2] NULL)".
        QString line = NameOrUnknown(name, ARowset) + QStringLiteral(" (") +
                       db::DataTypeName(type.Integer(ARowset));
        if (!size.isEmpty())
            line += QStringLiteral(" [") + size + QLatin1Char(']');
        if (FlagOrFalse(nullable, ARowset, "IS_NULLABLE"))
            line += QStringLiteral(" NULL");
        // The line is appended only once the whole row has been read, so a raise never leaves half
        // a row behind.
        ALines.append(line + QLatin1Char(')'));
    }
}

void ReadParamLines(db::TRecordset &ARowset, QStringList &ALines)
{
    const TSchemaColumn name(ARowset, "PARAMETER_NAME"), typeName(ARowset, "TYPE_NAME"),
        type(ARowset, "DATA_TYPE"), length(ARowset, "CHARACTER_MAXIMUM_LENGTH"),
        precision(ARowset, "NUMERIC_PRECISION"), scale(ARowset, "NUMERIC_SCALE"),
        nullable(ARowset, "IS_NULLABLE"), direction(ARowset, "PARAMETER_TYPE");
    for (; !ARowset.Eof(); ARowset.MoveNext()) {
        QString size;
        if (!LengthText(length, ARowset, size)) {
            // A parameter shows its precision only together with a scale.
            const db::TValue digits = precision.Get(ARowset);
            const db::TValue decimals = scale.Get(ARowset);
            // Unlike a column, a precision without a scale shows no size here.
            if (!IsNull(digits) && !IsNull(decimals))
                size = TSchemaValue::TextOrEmpty(digits) + QLatin1Char('.') +
                       TSchemaValue::TextOrEmpty(decimals);
        }
        const db::TValue typeText = typeName.Get(ARowset);
        // The provider's TYPE_NAME wins; the DATA_TYPE code is turned into a name only when
        // TYPE_NAME is null.
        QString line = NameOrUnknown(name, ARowset) + QLatin1Char(' ') +
                       (IsNull(typeText) ? db::DataTypeName(type.Integer(ARowset))
                                         : TSchemaValue::TextOrEmpty(typeText));
        if (!size.isEmpty())
            line += QStringLiteral(" (") + size + QLatin1Char(')');
        if (FlagOrFalse(nullable, ARowset, "IS_NULLABLE"))
            line += QStringLiteral(" NULL");
        const db::TValue kind = direction.Get(ARowset);
        if (!IsNull(kind)) {
            static const char *const directions[] = {"INPUT", "INPUT/OUTPUT", "OUTPUT", "RETURN"};
            const int32_t code = TSchemaValue::Integer(kind, "PARAMETER_TYPE");
            // Codes outside 1 to 4 add no direction; code 3, for example, takes directions[2],
            // "OUTPUT".
            if (code >= 1 && code <= 4)
                line += QLatin1Char(' ') + QLatin1String(directions[code - 1]);
        }
        ALines.append(line);
    }
}

QStringList ReadGrantLines(db::TRecordset &ARowset)
{
    const TSchemaColumn grantee(ARowset, "GRANTEE"), privilege(ARowset, "PRIVILEGE_TYPE");
    // Grantees in the order they first occur. Names are matched exactly: a server reports
    // each principal under one spelling, and where case matters ("Reader" and "reader" in
    // PostgreSQL) two spellings are two principals whose rights must not be merged.
    QList<std::pair<QString, QString>> pairs;
    for (; !ARowset.Eof(); ARowset.MoveNext()) {
        const QString who = grantee.TextOrEmpty(ARowset);
        const QString what = privilege.TextOrEmpty(ARowset);
        // A linear search keeps the grantees in the order they first appear.
        auto it = std::find_if(pairs.begin(), pairs.end(),
                               [&](const auto &APair) { return APair.first == who; });
        // The rows (public, SELECT) and (public, INSERT) give the pair (public, "SELECT, INSERT")
        // and the line "public (SELECT, INSERT)".
        if (it == pairs.end())
            pairs.append({who, what});
        else
            it->second += QStringLiteral(", ") + what;
    }
    // Lines are built only after the last row, so a raise in the loop returns nothing at all.
    QStringList lines;
    for (const auto &[who, what] : pairs)
        lines.append(QStringLiteral("%1 (%2)").arg(who, what));
    return lines;
}

void ReadSelectList(db::TRecordset &ARowset, QString &AText)
{
    const TSchemaColumn name(ARowset, "COLUMN_NAME");
    for (; !ARowset.Eof(); ARowset.MoveNext()) {
        // Seven spaces put every name under the first one, which follows "select ".
        if (!AText.isEmpty())
            AText += QStringLiteral("       ");
        // The names a and b give "a,\r\n       b,\r\n" at this point.
        AText += NameOrUnknown(name, ARowset) + QStringLiteral(",\r\n");
    }
    if (!AText.isEmpty())
        AText.remove(AText.size() - 3, 1);
}

TDetailResult FetchDetails(db::TConnection &AConnection, const TDetailRequest &ARequest)
{
    TDetailResult result;
    try {
        // A failure to open the rowset leaves the whole result empty.
        const std::unique_ptr<db::TRecordset> rowset =
            AConnection.OpenSchema(ARequest.Rowset(), ARequest.Restrictions());
        switch (ARequest.Kind) {
        case dkFields:
            ReadFieldLines(*rowset, result.Lines);
            break;
        case dkParams:
            ReadParamLines(*rowset, result.Lines);
            break;
        case dkGrants:
            // The lines are assigned only when the reader returns, so a failed grant read leaves
            // Lines empty.
            result.Lines = ReadGrantLines(*rowset);
            break;
        case dkSelectList:
            ReadSelectList(*rowset, result.Text);
            break;
        }
    } catch (const std::exception &) {
        // Details are a convenience: a failure leaves what was read and is not reported.
    }
    return result;
}
