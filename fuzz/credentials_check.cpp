/*
 * Splits the credentials out of a typed connection string and checks the result against a parse of
 * the typed string. The kept string must parse and must hold no password item. The login and
 * password taken out must equal the "User ID" and "Password" values that the typed string's parse
 * gives. Every other item must come through unchanged. Each check that fails returns a message
 * naming what broke, and an empty result means every check held.
 */
#include "credentials_check.h"

#include "connections/connection_string.h"
#include "db/connection_items.h"
#include "db/error.h"

#include <optional>

namespace
{

// Turns a parse that throws db::TError into an empty optional, so the check can report a refused
// string instead of letting the exception leave it.
std::optional<db::TConnectionItems> TryParse(const QString &AText)
{
    try {
        return db::TConnectionItems::Parse(AText);
    } catch (const db::TError &) {
        return std::nullopt;
    }
}

} // namespace

QString CheckSplitCredentials(const QString &AConnectionString)
{
    const QString password = QStringLiteral("Password");
    const TCredentialSplit split = SplitCredentials(AConnectionString);
    const std::optional<db::TConnectionItems> kept = TryParse(split.ConnectionString);
    if (!kept)
        return QStringLiteral("the kept string does not parse: ") + split.ConnectionString;
    // The raw pieces are scanned, not only the parsed items, so a password item anywhere in the
    // kept text is caught, with names compared by SameName.
    for (const auto &piece : db::TConnectionItems::Pieces(split.ConnectionString))
        if (piece.IsItem && db::TConnectionItems::SameName(piece.Name, password))
            return QStringLiteral("the kept string holds a password item: ") +
                   split.ConnectionString;
    const std::optional<db::TConnectionItems> typed = TryParse(AConnectionString);
    if (!typed)
        return {}; // such a string never connects: nothing else to keep equal
    if (split.Password != typed->Value(password))
        return QStringLiteral("the password taken out is \"%1\", the connection would use \"%2\"")
            .arg(split.Password, typed->Value(password));
    if (split.Login != typed->Value(QStringLiteral("User ID")))
        return QStringLiteral("the login taken out is \"%1\", the connection would use \"%2\"")
            .arg(split.Login, typed->Value(QStringLiteral("User ID")));
    // Everything else reaches the connection as it was typed.
    auto others = typed->Items();
    // The typed items minus Password must equal the kept items in order and value, so the login
    // item must also still be in the kept string.
    others.removeIf([&](const auto &AItem) {
        return db::TConnectionItems::SameName(AItem.first, password);
    });
    if (kept->Items() != others)
        return QStringLiteral("the kept string lost or changed other items: ") +
               split.ConnectionString;
    return {};
}
