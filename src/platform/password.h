#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace platform
{

// One protected password as stored.
using TPasswordBytes = QByteArray;

// Protects a password with the user's own secret key, kept in the desktop's keyring
// when one answers, else in a file of $XDG_DATA_HOME/kestrova/ readable only by the
// user. Any text comes back exactly as given, whatever it holds. Empty on failure,
// and for the empty password.
TPasswordBytes ProtectPassword(const QString &APassword);

// The password back; nothing when the blob is damaged, cut short or made under
// another key, or when the user's key cannot be used. The empty blob is the empty
// password.
std::optional<QString> TryUnprotectPassword(const TPasswordBytes &ABlob);
// As above, with the empty password for a blob that cannot be opened.
QString UnprotectPassword(const TPasswordBytes &ABlob);

// Why saved passwords cannot be opened, in plain words with what to do about it
// (the key file's permissions, with its path); empty when the key can be used.
QString PasswordKeyProblem();

} // namespace platform
