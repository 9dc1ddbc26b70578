#pragma once

#include <QByteArray>

namespace platform
{

// The user's keyring, a Secret Service (GNOME Keyring, KWallet) reached through
// libsecret, holding one secret of ours: the key of the saved passwords. Each call
// gives up after a few seconds when the session bus or the keyring does not answer,
// so a broken desktop session costs a moment, never a hang.

enum TKeyringAnswer { kaFound, kaMissing, kaUnavailable };

// The stored secret in ASecret; kaMissing when the keyring holds none, kaUnavailable
// when there is no keyring, it did not answer in time, or its entry is not readable.
TKeyringAnswer LookupKeyringSecret(QByteArray &ASecret);

// Stores ASecret in the user's default collection, replacing ours; false when the
// keyring did not take it.
bool StoreKeyringSecret(const QByteArray &ASecret);

} // namespace platform
