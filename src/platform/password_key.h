#pragma once

// The keys of the saved passwords and where they live; used by password.cpp only.

#include <sodium.h>
#include <vector>

namespace platform
{

struct TPasswordKey {
    unsigned char Bytes[crypto_aead_xchacha20poly1305_ietf_KEYBYTES];
};

// The user's keys: the first protects new passwords, each may open a stored one.
// Kept in the keyring when one answers (an existing key file's key moves there on
// first use), else in a key file readable only by the user. Empty when no key can
// be used; PasswordKeyProblem tells why.
std::vector<TPasswordKey> PasswordKeys();

} // namespace platform
