#include "password.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{

constexpr char Magic[4] = {'K', 'P', 'W', '1'};
constexpr size_t NonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t TagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr size_t KeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;

struct TKey {
    unsigned char Bytes[KeySize];
    bool Valid = false;
};

QString KeyFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/kestrova");
}

// Reads the key file; refuses one that others could read or that is not ours,
// since a key that others can read protects nothing.
bool ReadKey(const QByteArray &APath, TKey &AKey)
{
    const int fd = open(APath.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {
    };
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
              (st.st_mode & (S_IRWXG | S_IRWXO)) == 0 && st.st_size == off_t(KeySize);
    ok = ok && read(fd, AKey.Bytes, KeySize) == ssize_t(KeySize);
    close(fd);
    AKey.Valid = ok;
    return ok;
}

// Makes a new key file atomically: written in full under a temporary name, then
// linked to its name, so a second process starting at the same moment either
// wins or reads the complete key of the first.
bool CreateKey(const QString &AFolder, const QByteArray &APath, TKey &AKey)
{
    if (!QDir().mkpath(AFolder))
        return false;
    QFile::setPermissions(AFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QByteArray temp = QFile::encodeName(AFolder + QStringLiteral("/password.key.XXXXXX"));
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    fchmod(fd, S_IRUSR | S_IWUSR);
    unsigned char bytes[KeySize];
    crypto_aead_xchacha20poly1305_ietf_keygen(bytes);
    const bool written = write(fd, bytes, KeySize) == ssize_t(KeySize) && fsync(fd) == 0;
    sodium_memzero(bytes, KeySize);
    close(fd);
    const bool linked = written && link(temp.constData(), APath.constData()) == 0;
    unlink(temp.constData());
    if (linked) {
        const int dir = open(QFile::encodeName(AFolder).constData(), O_RDONLY | O_DIRECTORY);
        if (dir >= 0) {
            fsync(dir);
            close(dir);
        }
    }
    // Whether we or a concurrent process made it, the file on disk is the key.
    return ReadKey(APath, AKey);
}

// The user's key, read on every use: the folder may change (tests), and a key
// file made unsafe since the last use must be refused from then on.
TKey UserKey()
{
    TKey key;
    if (sodium_init() < 0)
        return key;
    static std::mutex creating;
    std::lock_guard lock(creating);
    const QString folder = KeyFolder();
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/password.key"));
    struct stat st {
    };
    if (lstat(path.constData(), &st) == 0)
        ReadKey(path, key);
    else if (errno == ENOENT)
        CreateKey(folder, path, key);
    return key;
}

} // namespace

TPasswordBytes ProtectPassword(const QString &APassword)
{
    if (APassword.isEmpty())
        return {};
    TKey key = UserKey();
    if (!key.Valid)
        return {};
    QByteArray plain = APassword.toUtf8();
    plain.append('\0');
    TPasswordBytes blob(qsizetype(sizeof Magic + NonceSize + plain.size() + TagSize), '\0');
    auto *out = reinterpret_cast<unsigned char *>(blob.data());
    memcpy(out, Magic, sizeof Magic);
    randombytes_buf(out + sizeof Magic, NonceSize);
    unsigned long long cipherSize = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        out + sizeof Magic + NonceSize, &cipherSize,
        reinterpret_cast<const unsigned char *>(plain.constData()), plain.size(),
        reinterpret_cast<const unsigned char *>(Magic), sizeof Magic, nullptr, out + sizeof Magic,
        key.Bytes);
    sodium_memzero(plain.data(), plain.size());
    sodium_memzero(key.Bytes, KeySize);
    return blob;
}

QString UnprotectPassword(const TPasswordBytes &ABlob)
{
    const size_t header = sizeof Magic + NonceSize;
    if (size_t(ABlob.size()) < header + TagSize || memcmp(ABlob.constData(), Magic, sizeof Magic))
        return {};
    TKey key = UserKey();
    if (!key.Valid)
        return {};
    const auto *in = reinterpret_cast<const unsigned char *>(ABlob.constData());
    const size_t cipherSize = ABlob.size() - header;
    QByteArray plain(qsizetype(cipherSize - TagSize), '\0');
    unsigned long long plainSize = 0;
    const int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
        reinterpret_cast<unsigned char *>(plain.data()), &plainSize, nullptr, in + header,
        cipherSize, reinterpret_cast<const unsigned char *>(Magic), sizeof Magic, in + sizeof Magic,
        key.Bytes);
    sodium_memzero(key.Bytes, KeySize);
    if (rc != 0)
        return {};
    // The protected text ends at its terminator.
    const QString password =
        QString::fromUtf8(plain.constData(), qstrnlen(plain.constData(), plainSize));
    sodium_memzero(plain.data(), plain.size());
    return password;
}

} // namespace platform
