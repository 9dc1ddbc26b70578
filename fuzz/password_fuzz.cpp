// Password blobs: any password comes back exactly from its blob, a blob with any byte
// changed opens to nothing, and any bytes given as a blob are refused without a crash.
#include "fuzz_input.h"
#include "platform/password.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const QByteArray bytes(reinterpret_cast<const char *>(AData), qsizetype(ASize));
    platform::UnprotectPassword(bytes);
    // The password as the UTF-16 units an edit field gives. None gives U+0000 (the blob
    // ends a password at a terminator) or a lone surrogate.
    QString password(qsizetype(ASize / 2), Qt::Uninitialized);
    for (qsizetype i = 0; i < password.size(); ++i)
        password[i] = QChar(char16_t(AData[2 * i] | AData[2 * i + 1] << 8));
    password.remove(QChar(0));
    if (!QStringView(password).isValidUtf16())
        return 0;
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
