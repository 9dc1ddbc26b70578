#include "password_key.h"

#include "keyring.h"
#include "password.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{

constexpr size_t KeySize = sizeof(TPasswordKey::Bytes);

QString KeyFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/kestrova");
}

QString KeyFileName()
{
    return KeyFolder() + QStringLiteral("/password.key");
}

bool SameKey(const TPasswordKey &A, const TPasswordKey &B)
{
    return sodium_memcmp(A.Bytes, B.Bytes, KeySize) == 0;
}

void SyncFolder(const QString &AFolder)
{
    const int fd = open(QFile::encodeName(AFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// What the key file was found to be.
enum TKeyFileState { kfMissing, kfUsable, kfOpenToOthers, kfForeign, kfDamaged, kfUnreadable };

struct TKeyFile {
    TKeyFileState State = kfMissing;
    TPasswordKey Key{};
    QString Error; // why it could not be read
};

// Reads the key file; refuses one that others could read or that is not ours,
// since a key that others can read protects nothing, and a link, since it may point
// anywhere.
TKeyFile ReadKeyFile(const QByteArray &APath)
{
    TKeyFile file;
    const int fd = open(APath.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        file.State = errno == ENOENT || errno == ENOTDIR ? kfMissing
                     : errno == ELOOP                    ? kfDamaged
                                                         : kfUnreadable;
        file.Error = QString::fromLocal8Bit(strerror(errno));
        return file;
    }
    struct stat st {
    };
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        file.State = kfDamaged;
    else if (st.st_uid != geteuid())
        file.State = kfForeign;
    else if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        file.State = kfOpenToOthers;
    else if (st.st_size != off_t(KeySize) || read(fd, file.Key.Bytes, KeySize) != ssize_t(KeySize))
        file.State = kfDamaged;
    else
        file.State = kfUsable;
    close(fd);
    if (file.State != kfUsable)
        sodium_memzero(file.Key.Bytes, KeySize);
    return file;
}

// Makes a new key file atomically: written in full under a temporary name, then
// linked to its name, so a second process starting at the same moment either wins
// or reads the complete key of the first.
void CreateKeyFile(const QString &AFolder, const QByteArray &APath)
{
    if (!QDir().mkpath(AFolder))
        return;
    QFile::setPermissions(AFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QByteArray temp = QFile::encodeName(AFolder + QStringLiteral("/password.key.XXXXXX"));
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return;
    fchmod(fd, S_IRUSR | S_IWUSR);
    TPasswordKey key;
    crypto_aead_xchacha20poly1305_ietf_keygen(key.Bytes);
    const bool written = write(fd, key.Bytes, KeySize) == ssize_t(KeySize) && fsync(fd) == 0;
    sodium_memzero(key.Bytes, KeySize);
    close(fd);
    if (written && link(temp.constData(), APath.constData()) == 0)
        SyncFolder(AFolder);
    unlink(temp.constData());
}

// What tells a changed key file without reading it: replaced, rewritten, or given
// other permissions or another owner.
struct TFileStamp {
    int64_t Device = -1, Inode = -1, Mode = 0, Owner = 0, Size = 0;
    int64_t ModifiedSec = 0, ModifiedNsec = 0, ChangedSec = 0, ChangedNsec = 0;
    bool operator==(const TFileStamp &) const = default;
};

TFileStamp StampOf(const QByteArray &APath)
{
    struct stat st {
    };
    if (lstat(APath.constData(), &st) != 0)
        return {};
    return {int64_t(st.st_dev), int64_t(st.st_ino),  int64_t(st.st_mode),
            int64_t(st.st_uid), int64_t(st.st_size), st.st_mtim.tv_sec,
            st.st_mtim.tv_nsec, st.st_ctim.tv_sec,   st.st_ctim.tv_nsec};
}

// The user's keys as last found. The keyring is asked once a run: it may take a
// moment, and what it holds is ours alone. The key file is looked at on every use,
// for the price of one lstat, so that a file replaced or made unsafe meanwhile
// counts at once.
class TKeys
{
public:
    std::vector<TPasswordKey> Get();
    QString Problem();

private:
    const TKeyFile &File(const QByteArray &APath);
    void AskKeyring(const QString &AFolder, const QByteArray &APath);

    std::mutex Lock;
    bool KeyringAsked = false;
    std::optional<TPasswordKey> KeyringKey;
    QByteArray CachedPath;
    TFileStamp CachedStamp;
    TKeyFile Cached;
};

const TKeyFile &TKeys::File(const QByteArray &APath)
{
    const TFileStamp stamp = StampOf(APath);
    if (APath != CachedPath || !(stamp == CachedStamp)) {
        Cached = ReadKeyFile(APath);
        CachedPath = APath;
        CachedStamp = stamp;
    }
    return Cached;
}

void TKeys::AskKeyring(const QString &AFolder, const QByteArray &APath)
{
    QByteArray secret;
    TKeyringAnswer answer = LookupKeyringSecret(secret);
    if (answer == kaMissing && (File(APath).State == kfMissing || File(APath).State == kfUsable)) {
        // Two copies of the program starting at once must not each store a key of
        // their own: the second would replace the first's.
        QDir().mkpath(AFolder);
        const int lock =
            open(QFile::encodeName(AFolder + QStringLiteral("/password.key.lock")).constData(),
                 O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock >= 0)
            flock(lock, LOCK_EX);
        answer = LookupKeyringSecret(secret);
        if (answer == kaMissing) {
            // The key file's key moves to the keyring; without a file, a new key.
            const TKeyFile &file = File(APath);
            TPasswordKey key = file.Key;
            if (file.State != kfUsable)
                crypto_aead_xchacha20poly1305_ietf_keygen(key.Bytes);
            QByteArray bytes(reinterpret_cast<const char *>(key.Bytes), qsizetype(KeySize));
            sodium_memzero(key.Bytes, KeySize);
            if (StoreKeyringSecret(bytes))
                answer = LookupKeyringSecret(secret);
            sodium_memzero(bytes.data(), size_t(bytes.size()));
        }
        if (lock >= 0)
            close(lock);
    }
    // A refused key file keeps its place (no new key takes it over) until the user
    // mends it; an entry of another size is not ours to use or replace.
    if (answer == kaFound && secret.size() == qsizetype(KeySize)) {
        TPasswordKey key;
        memcpy(key.Bytes, secret.constData(), KeySize);
        KeyringKey = key;
        sodium_memzero(key.Bytes, KeySize);
        // The file goes only once the keyring holds its key: just moved there, or
        // left behind by an earlier move that could not remove it.
        const TKeyFile &file = File(APath);
        if (file.State == kfUsable && SameKey(file.Key, *KeyringKey) &&
            unlink(APath.constData()) == 0)
            SyncFolder(AFolder);
    }
    sodium_memzero(secret.data(), size_t(secret.size()));
}

std::vector<TPasswordKey> TKeys::Get()
{
    std::vector<TPasswordKey> keys;
    if (sodium_init() < 0)
        return keys;
    std::lock_guard guard(Lock);
    // The folder may change between uses (tests).
    const QString folder = KeyFolder();
    const QByteArray path = QFile::encodeName(KeyFileName());
    if (!KeyringAsked) {
        KeyringAsked = true;
        AskKeyring(folder, path);
    }
    if (!KeyringKey && File(path).State == kfMissing)
        CreateKeyFile(folder, path);
    if (KeyringKey)
        keys.push_back(*KeyringKey);
    const TKeyFile &file = File(path);
    if (file.State == kfUsable && !(KeyringKey && SameKey(*KeyringKey, file.Key)))
        keys.push_back(file.Key);
    return keys;
}

QString TKeys::Problem()
{
    const bool usable = !Get().empty();
    std::lock_guard guard(Lock);
    const TKeyFile &file = File(QFile::encodeName(KeyFileName()));
    const QString name = QDir::toNativeSeparators(KeyFileName());
    QString what, fix;
    switch (file.State) {
    case kfUsable:
        return {};
    case kfMissing:
        if (usable)
            return {};
        return QStringLiteral("Пароли подключений не сохраняются: не удалось создать файл ключа "
                              "%1. Проверьте, что его папка доступна для записи, и "
                              "перезапустите программу.")
            .arg(name);
    case kfOpenToOthers:
        what = QStringLiteral("доступен другим пользователям");
        fix = QStringLiteral("оставьте доступ к нему только себе (chmod 600 \"%1\")").arg(name);
        break;
    case kfForeign:
        what = QStringLiteral("принадлежит другому пользователю");
        fix = QStringLiteral("сделайте его своим и оставьте доступ только себе (chown, затем "
                             "chmod 600 \"%1\")")
                  .arg(name);
        break;
    case kfDamaged:
        what = QStringLiteral("повреждён: это должен быть обычный файл размером 32 байта");
        fix = QStringLiteral("восстановите его из резервной копии (если копии нет, удалите его "
                             "и введите пароли заново)");
        break;
    case kfUnreadable:
        what = QStringLiteral("не читается (%1)").arg(file.Error);
        fix = QStringLiteral("проверьте права доступа к нему и к его папке");
        break;
    }
    return QStringLiteral("Сохранённые пароли подключений недоступны: файл ключа %1 %2, поэтому "
                          "программа им не пользуется.\nЧтобы вернуть пароли, %3 и перезапустите "
                          "программу. До тех пор сохранённые пароли остаются как были, а новые "
                          "не сохраняются.")
        .arg(name, what, fix);
}

TKeys &Keys()
{
    static TKeys keys;
    return keys;
}

} // namespace

std::vector<TPasswordKey> PasswordKeys()
{
    return Keys().Get();
}

QString PasswordKeyProblem()
{
    return Keys().Problem();
}

} // namespace platform
