#include "store.h"

#include "store_tree.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace platform
{

namespace
{

QStringList SplitPath(const QString &APath)
{
    return APath.split(u'\\', Qt::SkipEmptyParts);
}

QString SystemError()
{
    return QString::fromLocal8Bit(strerror(errno));
}

void SyncFolder(const QString &AFolder)
{
    const int fd = open(QFile::encodeName(AFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

QString Describe(const QString &AFileName, const QString &AWhat)
{
    return QStringLiteral("The settings file %1 %2")
        .arg(QDir::toNativeSeparators(AFileName), AWhat);
}

TStoreStamp StampOf(const struct stat &AStat)
{
    TStoreStamp stamp;
    stamp.Exists = true;
    stamp.Device = AStat.st_dev;
    stamp.Inode = AStat.st_ino;
    stamp.Size = AStat.st_size;
    stamp.ModifiedSec = AStat.st_mtim.tv_sec;
    stamp.ModifiedNsec = AStat.st_mtim.tv_nsec;
    stamp.ChangedSec = AStat.st_ctim.tv_sec;
    stamp.ChangedNsec = AStat.st_ctim.tv_nsec;
    return stamp;
}

// The stamp of the file as it is now; a missing file has a stamp of its own, and
// nothing when its state cannot be told.
std::optional<TStoreStamp> StampFile(const QString &AFileName)
{
    struct stat st;
    if (stat(QFile::encodeName(AFileName).constData(), &st) == 0)
        return StampOf(st);
    if (errno == ENOENT || errno == ENOTDIR)
        return TStoreStamp();
    return std::nullopt;
}

// Reads the whole of an open regular file, or nothing with AProblem set when it
// grows past the bound while it is read.
QByteArray ReadBounded(int AFd, qint64 ASize, QString &AProblem)
{
    QByteArray bytes(qsizetype(std::min(ASize, TStore::MaxFileSize) + 1), Qt::Uninitialized);
    qsizetype got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > TStore::MaxFileSize) {
                AProblem = QStringLiteral("больше 64 МБ");
                return {};
            }
            bytes.resize(qsizetype(std::min<qint64>(qint64(got) * 2, TStore::MaxFileSize + 1)));
        }
        const ssize_t n = read(AFd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            AProblem = QStringLiteral("не читается: ") + SystemError();
            return {};
        }
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return bytes;
}

// Reads the file; a missing file is an empty store. Only a regular file within the
// bound is read: a FIFO would block for ever, a device would never end. AProblem
// says why the file could not be read, or what is malformed in it. AStamp is the
// version read, or nothing when the file could not be looked at.
std::unique_ptr<TStoreTree> ReadFile(const QString &AFileName, QString &AProblem,
                                     std::optional<TStoreStamp> &AStamp)
{
    AStamp.reset();
    AProblem.clear();
    // Not blocking: opening a FIFO would otherwise wait for a writer.
    const int fd =
        open(QFile::encodeName(AFileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            AStamp = TStoreStamp();
        else
            AProblem = QStringLiteral("не читается: ") + SystemError();
        return std::make_unique<TStoreTree>();
    }
    const auto closeFile = qScopeGuard([fd] { close(fd); });
    // The stamp of what is read, not of the path: a file replaced meanwhile differs.
    struct stat st;
    if (fstat(fd, &st) != 0) {
        AProblem = QStringLiteral("не читается: ") + SystemError();
        return std::make_unique<TStoreTree>();
    }
    AStamp = StampOf(st);
    if (!S_ISREG(st.st_mode)) {
        AProblem = QStringLiteral("не является обычным файлом");
        return std::make_unique<TStoreTree>();
    }
    if (st.st_size > TStore::MaxFileSize) {
        AProblem = QStringLiteral("больше 64 МБ");
        return std::make_unique<TStoreTree>();
    }
    QByteArray bytes = ReadBounded(fd, st.st_size, AProblem);
    if (!AProblem.isEmpty())
        return std::make_unique<TStoreTree>();
    return TStoreTree::Parse(std::move(bytes), AProblem);
}

// Readers take an unchanged stamp for unchanged content, and a clock tick can be
// longer than two quick writes: every new file gets a later modification time
// than the one it replaces. A failure here only weakens that, so it is ignored.
void SetLaterTime(int AFd, const std::optional<TStoreStamp> &AOld)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (AOld && AOld->Exists &&
        (now.tv_sec < AOld->ModifiedSec ||
         (now.tv_sec == AOld->ModifiedSec && now.tv_nsec <= AOld->ModifiedNsec))) {
        now.tv_sec = AOld->ModifiedSec;
        now.tv_nsec = AOld->ModifiedNsec + 1;
        if (now.tv_nsec >= 1000000000) {
            ++now.tv_sec;
            now.tv_nsec = 0;
        }
    }
    const timespec times[2] = {{0, UTIME_OMIT}, now};
    if (AFd >= 0)
        futimens(AFd, times);
}

// Puts a file that could not be read cleanly beside itself under a new name, so
// that writing what could be read never destroys the rest, and returns that name.
// A regular file within the bound is copied, so that it stays in place until the
// new one replaces it; anything else (a FIFO, a device or a link to one, a folder,
// a file too large to copy in a moment) is moved aside and never read.
QString KeepAside(const QString &AFileName)
{
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString aside = AFileName + QStringLiteral(".bad-") + stamp;
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = AFileName + QStringLiteral(".bad-") + stamp + u'-' + QString::number(n);
    struct stat st;
    const bool copyable = stat(QFile::encodeName(AFileName).constData(), &st) == 0 &&
                          S_ISREG(st.st_mode) && st.st_size <= TStore::MaxFileSize;
    if (!(copyable && QFile::copy(AFileName, aside)) &&
        rename(QFile::encodeName(AFileName).constData(), QFile::encodeName(aside).constData()) != 0)
        throw TStoreError(Describe(
            AFileName,
            QStringLiteral("is damaged and cannot be kept aside as %1; it was left untouched.")
                .arg(QDir::toNativeSeparators(aside))));
    SyncFolder(QFileInfo(AFileName).absolutePath());
    return aside;
}

// QSaveFile links its new file under the store's name and six letters or digits,
// then renames it over the store; a writer killed between the two leaves it
// behind. Under the writers' lock no other writer is between those steps, so every
// such file belongs to a writer that is gone.
void RemoveLeftovers(const QString &AFileName)
{
    const QFileInfo info(AFileName);
    const QString prefix = info.fileName() + u'.';
    const QDir folder = info.dir();
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QStringView suffix = QStringView(name).sliced(std::min(prefix.size(), name.size()));
        if (name.startsWith(prefix) && suffix.size() == 6 &&
            std::all_of(suffix.begin(), suffix.end(),
                        [](QChar c) { return c.unicode() < 128 && c.isLetterOrNumber(); }))
            QFile::remove(folder.filePath(name));
    }
}

// The writers' lock: an flock on the lock file beside the store. The kernel drops
// it the moment its holder ends, however it ends, so a killed writer never delays
// the next one. The lock file stays: removing it would let one writer lock the
// removed file while another locks its successor.
class TWriterLock
{
public:
    explicit TWriterLock(const QString &AStoreFile);
    ~TWriterLock() { close(Fd); } // closing drops the lock
    TWriterLock(const TWriterLock &) = delete;
    TWriterLock &operator=(const TWriterLock &) = delete;

private:
    int Fd = -1;
};

TWriterLock::TWriterLock(const QString &AStoreFile)
{
    const QByteArray path = QFile::encodeName(AStoreFile + QStringLiteral(".lock"));
    // Our transactions last milliseconds; a live writer holding it for seconds is stuck.
    const QDeadlineTimer deadline(10000);
    int pause = 1;
    for (;;) {
        if (Fd < 0)
            Fd = open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (Fd < 0)
            throw TStoreError(
                Describe(AStoreFile, QStringLiteral("cannot be locked: ") + SystemError()));
        if (flock(Fd, LOCK_EX | LOCK_NB) == 0) {
            // An older Kestrova (QLockFile) may have removed the file as stale and made
            // a new one meanwhile: only a lock on the file that is there now counts.
            struct stat held, now;
            if (fstat(Fd, &held) == 0 && stat(path.constData(), &now) == 0 &&
                held.st_dev == now.st_dev && held.st_ino == now.st_ino)
                return;
        } else if (errno != EWOULDBLOCK && errno != EINTR) {
            const QString error = SystemError();
            close(Fd);
            throw TStoreError(Describe(AStoreFile, QStringLiteral("cannot be locked: ") + error));
        } else if (deadline.hasExpired()) {
            close(Fd);
            throw TStoreError(
                Describe(AStoreFile, QStringLiteral("is locked by another process.")));
        } else {
            QThread::msleep(pause);
            pause = std::min(pause * 2, 20);
            continue;
        }
        close(Fd);
        Fd = -1;
    }
}

} // namespace

TStore::TStore() : TStore(DefaultFileName()) {}

TStore::TStore(const QString &AFileName)
    : StoreFile(AFileName), Tree(std::make_unique<TStoreTree>())
{
}

TStore::~TStore() = default;

QString TStore::DefaultFileName()
{
    // Not the application's name: tests and tools must find the same file.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/kestrova/registry.reg");
}

void TStore::Refresh() const
{
    // A transaction's own state is the truth until it ends, and a snapshot's while
    // it holds a version read whole (a failed transaction inside drops it).
    if (InTransaction || (InSnapshot && TreeValid))
        return;
    const std::optional<TStoreStamp> now = StampFile(StoreFile);
    if (TreeValid && now && *now == TreeStamp)
        return;
    std::optional<TStoreStamp> read;
    Tree = std::make_unique<TStoreTree>(); // the old tree goes before the new one is built
    Tree = ReadFile(StoreFile, Problem, read);
    TreeValid = read.has_value();
    if (read)
        TreeStamp = *read;
    NodeValid = false;
}

const TStoreNode *TStore::Current() const
{
    Refresh();
    if (!NodeValid) {
        Node = HasCurrentKey() ? Tree->Find(CurrentKey) : nullptr;
        NodeValid = true;
    }
    return Node;
}

QString TStore::Resolve(const QString &AKey) const
{
    if (AKey.startsWith(u'\\') || CurrentKey.isNull())
        return SplitPath(AKey).join(u'\\');
    return SplitPath(CurrentKey + u'\\' + AKey).join(u'\\');
}

template <class F> void TStore::Change(F &&AChange)
{
    if (InTransaction) {
        NodeValid = false; // a change may remove the open key's node
        AChange(*Tree);
        return;
    }
    Transaction([&](TStore &) { AChange(*Tree); });
}

void TStore::Transaction(const std::function<void(TStore &)> &AChanges)
{
    if (InTransaction) {
        AChanges(*this);
        return;
    }
    // The writers' lock guards against other processes; threads of this one queue
    // here. A second transaction on the same thread would wait for itself forever.
    static QMutex inProcess;
    static thread_local bool onThisThread = false;
    if (onThisThread)
        throw TStoreError(Describe(
            StoreFile, QStringLiteral("cannot be written while another change to the settings "
                                      "is being made.")));
    QMutexLocker guard(&inProcess);
    onThisThread = true;
    const auto threadDone = qScopeGuard([] { onThisThread = false; });
    const QString folder = QFileInfo(StoreFile).absolutePath();
    if (!QDir().mkpath(folder))
        throw TStoreError(
            Describe(StoreFile, QStringLiteral("cannot be created: no access to its folder.")));
    const TWriterLock lock(StoreFile);
    // Always read anew under the lock: a cached state could lose another writer's keys.
    QString problem;
    std::optional<TStoreStamp> old;
    Tree = std::make_unique<TStoreTree>();
    Tree = ReadFile(StoreFile, problem, old);
    Problem = problem;
    TreeValid = false;
    NodeValid = false;
    const QString openKey = CurrentKey;
    InTransaction = true;
    try {
        AChanges(*this);
        InTransaction = false;
        Commit(*Tree, old, problem);
    } catch (...) {
        // Nothing was written: the next read takes the file as it is.
        InTransaction = false;
        CurrentKey = openKey;
        TreeValid = false;
        NodeValid = false;
        throw;
    }
    NodeValid = false;
    if (!Tree->Changed) {
        TreeValid = old.has_value();
        if (old)
            TreeStamp = *old;
        return;
    }
    Tree->Changed = false;
    Problem.clear();
    // Still under the lock, so this is the stamp of what was just written.
    const std::optional<TStoreStamp> written = StampFile(StoreFile);
    TreeValid = written.has_value();
    if (written)
        TreeStamp = *written;
}

void TStore::Commit(TStoreTree &ATree, const std::optional<TStoreStamp> &AOld,
                    const QString &AProblem)
{
    if (!ATree.Changed)
        return;
    qsizetype entries = 0;
    const QByteArray text = ATree.Serialize(entries);
    // A file that the next start would refuse is not written.
    if (entries > TStoreTree::MaxEntries)
        throw TStoreError(Describe(
            StoreFile, QStringLiteral("would hold more than %1 keys and values; the change was "
                                      "not saved.")
                           .arg(TStoreTree::MaxEntries)));
    RemoveLeftovers(StoreFile);
    if (!AProblem.isEmpty())
        KeptAside = KeepAside(StoreFile);
    const bool created = !QFile::exists(StoreFile);
    QSaveFile file(StoreFile);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0 || !file.flush())
        throw TStoreError(
            Describe(StoreFile, QStringLiteral("cannot be written: ") + file.errorString()));
    SetLaterTime(file.handle(), AOld);
    if (!file.commit())
        throw TStoreError(
            Describe(StoreFile, QStringLiteral("cannot be written: ") + file.errorString()));
    if (created)
        QFile::setPermissions(StoreFile, QFile::ReadOwner | QFile::WriteOwner);
    SyncFolder(QFileInfo(StoreFile).absolutePath());
}

void TStore::Snapshot(const std::function<void(TStore &)> &AReads)
{
    if (InSnapshot) {
        AReads(*this);
        return;
    }
    Refresh();
    InSnapshot = true;
    const auto done = qScopeGuard([this] { InSnapshot = false; });
    AReads(*this);
}

std::optional<TStoreDamage> TStore::RepairDamage()
{
    Refresh();
    if (Problem.isEmpty())
        return std::nullopt;
    TStoreDamage damage{Problem, QString()};
    bool damaged = false;
    KeptAside.clear();
    try {
        Transaction([&](TStore &) {
            // Read anew under the lock: another copy of the program may have mended it.
            damaged = !Problem.isEmpty();
            if (damaged)
                damage.Problem = Problem;
            Tree->Changed = damaged;
        });
    } catch (const TStoreError &) {
        damaged = true; // the file stays as it was; KeptAside tells whether a copy was made
    }
    damage.KeptAs = KeptAside;
    return damaged ? std::optional(damage) : std::nullopt;
}

bool TStore::OpenKey(const QString &AKey, bool ACanCreate)
{
    const QString path = Resolve(AKey);
    Refresh();
    if (!Tree->Find(path)) {
        if (!ACanCreate)
            return false;
        Change([&](TStoreTree &ATree) { ATree.Create(path); });
    }
    CurrentKey = path;
    NodeValid = false;
    return true;
}

void TStore::CloseKey()
{
    CurrentKey = QString();
    NodeValid = false;
}

bool TStore::KeyExists(const QString &AKey)
{
    Refresh();
    return Tree->Find(Resolve(AKey)) != nullptr;
}

QStringList TStore::GetKeyNames() const
{
    QStringList names;
    if (const TStoreNode *key = Current())
        for (const auto &k : key->Keys())
            names += k->Name;
    return names;
}

QStringList TStore::GetValueNames() const
{
    QStringList names;
    if (const TStoreNode *key = Current())
        for (const auto &v : key->Values())
            names += v.Name;
    return names;
}

namespace
{

[[noreturn]] void WrongType(const QString &AKey, const QString &AName, const char *AWanted)
{
    throw TStoreError(QStringLiteral("The stored value \"%1\" of %2 is not %3.")
                          .arg(AName, AKey, QLatin1String(AWanted)));
}

} // namespace

bool TStore::ValueExists(const QString &AName) const
{
    const TStoreNode *key = Current();
    return key && key->Value(AName);
}

TStoreDataType TStore::GetDataType(const QString &AName) const
{
    const TStoreNode *key = Current();
    const TStoreValue *v = key ? key->Value(AName) : nullptr;
    return v ? TStoreDataType(v->Type) : sdNone;
}

int TStore::GetDataSize(const QString &AName) const
{
    const TStoreNode *key = Current();
    const TStoreValue *v = key ? key->Value(AName) : nullptr;
    return v ? int(v->Data.size()) : -1;
}

QString TStore::ReadString(const QString &AName) const
{
    const TStoreNode *key = Current();
    const TStoreValue *v = key ? key->Value(AName) : nullptr;
    if (!v)
        return {};
    if (v->Type != sdString && v->Type != sdExpandString)
        WrongType(CurrentKey, AName, "a string");
    return StringText(v->Data);
}

int32_t TStore::ReadInteger(const QString &AName) const
{
    const TStoreNode *key = Current();
    const TStoreValue *v = key ? key->Value(AName) : nullptr;
    if (!v || v->Type != sdInteger || v->Data.size() != 4)
        WrongType(CurrentKey, AName, "a 32-bit integer");
    int32_t result = 0;
    memcpy(&result, v->Data.constData(), 4);
    return result;
}

QByteArray TStore::ReadBinaryData(const QString &AName) const
{
    const TStoreNode *key = Current();
    const TStoreValue *v = key ? key->Value(AName) : nullptr;
    if (!v || v->Type != sdBinary)
        WrongType(CurrentKey, AName, "binary data");
    return v->Data;
}

void TStore::WriteValue(const QString &AName, uint32_t AType, const QByteArray &AData)
{
    if (!HasCurrentKey())
        throw TStoreError(QStringLiteral("No key is open to write \"%1\" to.").arg(AName));
    if (HasControl(AName))
        throw TStoreError(
            QStringLiteral("The value name \"%1\" holds a control character.").arg(AName));
    Change([&](TStoreTree &ATree) {
        TStoreNode *key = ATree.Find(CurrentKey);
        if (!key)
            throw TStoreError(QStringLiteral("The key %1 was deleted meanwhile.").arg(CurrentKey));
        ATree.SetValue(*key, AName, AType, AData);
    });
}

void TStore::WriteString(const QString &AName, const QString &AValue)
{
    WriteValue(AName, sdString, StringData(AValue));
}

void TStore::WriteInteger(const QString &AName, int32_t AValue)
{
    WriteValue(AName, sdInteger, QByteArray(reinterpret_cast<const char *>(&AValue), 4));
}

void TStore::WriteBinaryData(const QString &AName, const QByteArray &AValue)
{
    WriteValue(AName, sdBinary, AValue);
}

bool TStore::DeleteValue(const QString &AName)
{
    if (!ValueExists(AName))
        return false;
    bool removed = false;
    Change([&](TStoreTree &ATree) {
        if (TStoreNode *key = ATree.Find(CurrentKey))
            removed = ATree.RemoveValue(*key, AName);
    });
    return removed;
}

bool TStore::DeleteKey(const QString &AKey)
{
    const QString path = Resolve(AKey);
    if (SplitPath(path).isEmpty())
        return false;
    Refresh();
    if (!Tree->Find(path))
        return false;
    bool removed = false;
    Change([&](TStoreTree &ATree) { removed = ATree.Remove(path); });
    return removed;
}

} // namespace platform
