/*
 * Builds the status bar's text for a connection by reading the provider, data source, initial
 * catalog and integrated-security values from the connection string. Each non-empty value is
 * appended as a quoted Key="value" pair ending in a semicolon, and the provider gets its
 * registered description when one is found.
 */
#include "status_info.h"

#include "connection_string.h"
#include "db/provider.h"

namespace
{
QString Quoted(const QString &AText)
{
    return QLatin1Char('"') + AText + QLatin1Char('"');
}
} // namespace

QString ProviderDescription(const QString &AProvider)
{
    // An empty name returns empty without a provider lookup.
    if (AProvider.isEmpty())
        return {};
    const db::TProvider *provider = db::FindProvider(AProvider);
    return provider ? provider->Description() : QString();
}

QString StatusInfoText(const QString &ANodeText, const QString &AConnectionString,
                       const QString &ALogin)
{
    auto value = [&](const char *AKey) {
        return GetConnectionStringValue(AConnectionString, QLatin1String(AKey));
    };
    QString text = ANodeText + QLatin1Char(':');
    const QString provider = value("Provider");
    if (!provider.isEmpty()) {
        text += QStringLiteral(" Provider=") + Quoted(provider);
        const QString description = ProviderDescription(provider);
        if (!description.isEmpty())
            text += QStringLiteral(" (") + description + QLatin1Char(')');
        text += QLatin1Char(';');
    }
    const QString dataSource = value("Data Source");
    if (!dataSource.isEmpty())
        text += QStringLiteral(" Server=") + Quoted(dataSource) + QLatin1Char(';');
    const QString catalog = value("Initial Catalog");
    if (!catalog.isEmpty())
        text += QStringLiteral(" Database=") + Quoted(catalog) + QLatin1Char(';');
    // Only the exact text SSPI counts; in that case the login is left out even when one is given.
    if (value("Integrated Security") == QLatin1String("SSPI"))
        text += QStringLiteral(" Security=") + Quoted(QStringLiteral("SSPI"));
    else if (!ALogin.isEmpty())
        text += QStringLiteral(" User=") + Quoted(ALogin) + QLatin1Char(';');
    // This drops the last pair's semicolon. For node "Main" with only Data Source=srv, "Main:
    // Server="srv";" becomes "Main: Server="srv"". With no values at all, the result is "Main:".
    if (text.endsWith(QLatin1Char(';')))
        text.chop(1);
    return text;
}
