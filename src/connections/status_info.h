#pragma once

#include <QString>

// The description of an access-layer provider, empty when there is none.
QString ProviderDescription(const QString &AProvider);

// The status bar's description of a connection: its node text, then the provider,
// server, database and user read out of the connection string.
QString StatusInfoText(const QString &ANodeText, const QString &AConnectionString,
                       const QString &ALogin);
