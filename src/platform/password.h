#pragma once

#include <QByteArray>
#include <QString>

namespace platform
{

// One protected password as stored.
using TPasswordBytes = QByteArray;

// Protects a password with the user's own secret key (created on first use in
// $XDG_DATA_HOME/kestrova/, readable only by the user). Empty on failure, and for
// the empty password.
TPasswordBytes ProtectPassword(const QString &APassword);

// The password back; empty when the blob is empty, damaged, cut short or made
// under another key, or when the user's key cannot be used.
QString UnprotectPassword(const TPasswordBytes &ABlob);

} // namespace platform
