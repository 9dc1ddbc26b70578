// Connection strings as a user may type them: the credentials taken out of any text
// never leave a password behind, and reading items never fails on odd text.
#include "connections/connection_string.h"
#include "credentials_check.h"
#include "db/connection_items.h"
#include "fuzz_input.h"

#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    TFuzzInput input(AData, ASize);
    // Latin-1 gives the fuzzer every character up to U+00FF byte for byte.
    const bool latin1 = input.Integral<uint8_t>() & 1;
    const QByteArray key = input.String();
    const QByteArray otherKey = input.String();
    const QByteArray rest = input.Rest();
    const auto text = [&](const QByteArray &ABytes) {
        return latin1 ? QString::fromLatin1(ABytes) : QString::fromUtf8(ABytes);
    };
    const QString connectionString = text(rest);
    GetConnectionStringValue(connectionString, text(key));
    GetConnectionStringValue(connectionString, text(otherKey));
    QStringList pieces;
    for (const auto &piece : db::TConnectionItems::Pieces(connectionString))
        pieces += connectionString.mid(piece.Start, piece.Length);
    Require(pieces.join(u';') == connectionString,
            QStringLiteral("the pieces do not give the string back: ") + connectionString);
    const QString broken = CheckSplitCredentials(connectionString);
    Require(broken.isEmpty(), broken + QStringLiteral(" (typed: ") + connectionString + u')');
    return 0;
}
