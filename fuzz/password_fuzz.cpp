// Password blobs: any password comes back exactly from its blob, a blob with any byte
// changed opens to nothing, and any bytes given as a blob are refused without a crash.
#include "fuzz_input.h"
#include "platform/password.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const QByteArray bytes(reinterpret_cast<const char *>(AData), qsizetype(ASize));
    platform::UnprotectPassword(bytes);
    // The blob ends a password at a terminator, so none holds U+0000 (no edit field
    // takes one either).
    const QString password = QString::fromUtf8(bytes).remove(QChar(0));
    const platform::TPasswordBytes blob = platform::ProtectPassword(password);
    Require(password.isEmpty() == blob.isEmpty(), QStringLiteral("no blob for a password"));
    Require(platform::UnprotectPassword(blob) == password,
            QStringLiteral("a password does not come back from its blob"));
    if (!blob.isEmpty()) {
        platform::TPasswordBytes tampered = blob;
        tampered[qsizetype(ASize % size_t(blob.size()))] ^= 1;
        Require(platform::UnprotectPassword(tampered).isEmpty(),
                QStringLiteral("a changed blob still opens"));
    }
    return 0;
}
