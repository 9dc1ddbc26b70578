#include "store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStringDecoder>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace platform
{

namespace
{

const QString Hive = QStringLiteral("HKEY_CURRENT_USER");
const QByteArray Header = "Windows Registry Editor Version 5.00";

struct TStoreValue {
    QString Name;
    uint32_t Type;
    QByteArray Data;
};

QByteArray StringData(const QString &AText)
{
    QByteArray data(qsizetype((AText.size() + 1) * 2), '\0');
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const char16_t c = AText[i].unicode();
        data[i * 2] = char(c & 0xFF);
        data[i * 2 + 1] = char(c >> 8);
    }
    return data;
}

// A string value's text: UTF-16LE up to its terminator.
QString StringText(const QByteArray &AData)
{
    QString text;
    text.reserve(AData.size() / 2);
    for (qsizetype i = 0; i + 1 < AData.size(); i += 2) {
        const char16_t c = char16_t(uchar(AData[i]) | (uchar(AData[i + 1]) << 8));
        if (c == 0)
            break;
        text.append(QChar(c));
    }
    return text;
}

bool HasControl(const QString &AText)
{
    for (QChar c : AText)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
}

QStringList SplitPath(const QString &APath)
{
    return APath.split(u'\\', Qt::SkipEmptyParts);
}

} // namespace

// One key: its values and subkeys, in the order they were first written.
struct TStoreNode {
    QString Name;
    std::vector<TStoreValue> Values;
    std::vector<std::unique_ptr<TStoreNode>> Keys;

    TStoreNode *Key(const QString &AName) const
    {
        for (const auto &k : Keys)
            if (k->Name.compare(AName, Qt::CaseInsensitive) == 0)
                return k.get();
        return nullptr;
    }
    TStoreNode *AddKey(const QString &AName)
    {
        if (TStoreNode *k = Key(AName))
            return k;
        Keys.push_back(std::make_unique<TStoreNode>());
        Keys.back()->Name = AName;
        return Keys.back().get();
    }
    const TStoreValue *Value(const QString &AName) const
    {
        for (const auto &v : Values)
            if (v.Name.compare(AName, Qt::CaseInsensitive) == 0)
                return &v;
        return nullptr;
    }
    // False when the value already held exactly this.
    bool SetValue(const QString &AName, uint32_t AType, const QByteArray &AData)
    {
        for (auto &v : Values)
            if (v.Name.compare(AName, Qt::CaseInsensitive) == 0) {
                if (v.Type == AType && v.Data == AData)
                    return false;
                v.Type = AType;
                v.Data = AData;
                return true;
            }
        Values.push_back({AName, AType, AData});
        return true;
    }
};

// The whole file in memory. The root's children are the hives, so that keys of
// other hives in a hand-made file survive our writes. Changed tells whether the
// changes made through it since it was read alter anything.
class TStoreTree
{
public:
    TStoreNode Root;
    bool Changed = false;

    TStoreNode *Find(const QString &APath) const
    {
        TStoreNode *node = Root.Key(Hive);
        for (const QString &part : SplitPath(APath)) {
            if (!node)
                break;
            node = node->Key(part);
        }
        return node;
    }
    TStoreNode *Create(const QString &APath)
    {
        TStoreNode *node = Root.AddKey(Hive);
        for (const QString &part : SplitPath(APath)) {
            if (HasControl(part))
                throw TStoreError(
                    QStringLiteral("The key name \"%1\" holds a control character.").arg(part));
            TStoreNode *next = node->Key(part);
            if (!next) {
                next = node->AddKey(part);
                Changed = true;
            }
            node = next;
        }
        return node;
    }
    void SetValue(TStoreNode &AKey, const QString &AName, uint32_t AType, const QByteArray &AData)
    {
        if (AKey.SetValue(AName, AType, AData))
            Changed = true;
    }
    bool RemoveValue(TStoreNode &AKey, const QString &AName)
    {
        const bool removed = std::erase_if(AKey.Values, [&](const TStoreValue &AValue) {
                                 return AValue.Name.compare(AName, Qt::CaseInsensitive) == 0;
                             }) > 0;
        Changed = Changed || removed;
        return removed;
    }
    bool Remove(const QString &APath)
    {
        QStringList parts = SplitPath(APath);
        if (parts.isEmpty())
            return false;
        const QString last = parts.takeLast();
        TStoreNode *parent = Find(parts.join(u'\\'));
        if (!parent)
            return false;
        auto &keys = parent->Keys;
        for (auto it = keys.begin(); it != keys.end(); ++it)
            if ((*it)->Name.compare(last, Qt::CaseInsensitive) == 0) {
                keys.erase(it);
                Changed = true;
                return true;
            }
        return false;
    }

    QByteArray Serialize() const;
    // Reads what can be read; AProblem tells the first fault and how many there were.
    static std::unique_ptr<TStoreTree> Parse(const QByteArray &AFile, QString &AProblem);
};

namespace
{

void AppendQuoted(QByteArray &AOut, const QString &AText)
{
    QString escaped = AText;
    escaped.replace(u'\\', QLatin1String("\\\\")).replace(u'"', QLatin1String("\\\""));
    AOut += '"' + escaped.toUtf8() + '"';
}

void AppendHex(QByteArray &AOut, const QByteArray &AData)
{
    static const char digits[] = "0123456789abcdef";
    for (qsizetype i = 0; i < AData.size(); ++i) {
        if (i)
            AOut += ',';
        AOut += digits[uchar(AData[i]) >> 4];
        AOut += digits[uchar(AData[i]) & 15];
    }
}

void AppendValue(QByteArray &AOut, const TStoreValue &AValue)
{
    if (AValue.Name.isEmpty())
        AOut += '@';
    else
        AppendQuoted(AOut, AValue.Name);
    AOut += '=';
    const qsizetype size = AValue.Data.size();
    const QString text = AValue.Type == sdString ? StringText(AValue.Data) : QString();
    // The quoted form only for what it gives back exactly: one terminated,
    // printable, well-formed text; anything else keeps its bytes as hex(1).
    if (AValue.Type == sdString && text.size() * 2 + 2 == size &&
        AValue.Data.endsWith(QByteArray(2, '\0')) && !HasControl(text) && text.isValidUtf16()) {
        AppendQuoted(AOut, text);
    } else if (AValue.Type == sdInteger && size == 4) {
        quint32 v = 0;
        memcpy(&v, AValue.Data.constData(), 4);
        AOut += "dword:" + QByteArray::number(v, 16).rightJustified(8, '0');
    } else {
        AOut += AValue.Type == sdBinary ? QByteArray("hex:")
                                        : "hex(" + QByteArray::number(AValue.Type, 16) + "):";
        AppendHex(AOut, AValue.Data);
    }
    AOut += '\n';
}

void AppendKey(QByteArray &AOut, const TStoreNode &AKey, const QString &APath, bool AHive)
{
    // Every key gets its section, so that empty keys survive; a hive only when
    // it holds values of its own.
    if (!AHive || !AKey.Values.empty()) {
        AOut += '[' + APath.toUtf8() + "]\n";
        for (const auto &v : AKey.Values)
            AppendValue(AOut, v);
        AOut += '\n';
    }
    for (const auto &k : AKey.Keys)
        AppendKey(AOut, *k, APath + u'\\' + k->Name, false);
}

// A quoted text starting at APos (at the opening mark); APos ends after the
// closing mark. False when it is not closed or holds an unknown escape.
bool ParseQuoted(const QString &ALine, qsizetype &APos, QString &AText)
{
    AText.clear();
    for (qsizetype i = APos + 1; i < ALine.size(); ++i) {
        const QChar c = ALine[i];
        if (c == u'"') {
            APos = i + 1;
            return true;
        }
        if (c == u'\\') {
            if (++i >= ALine.size() || (ALine[i] != u'\\' && ALine[i] != u'"'))
                return false;
        }
        AText += ALine[i];
    }
    return false;
}

bool ParseHexBytes(const QString &AText, QByteArray &AData)
{
    AData.clear();
    const QString body = AText.trimmed();
    if (body.isEmpty())
        return true;
    for (const QString &part : body.split(u',')) {
        bool ok = false;
        const QString digits = part.trimmed();
        const uint byte = digits.toUInt(&ok, 16);
        if (!ok || digits.size() > 2 || byte > 255)
            return false;
        AData += char(byte);
    }
    return true;
}

// One value line (continuations already joined) into AKey; false when malformed.
bool ParseValue(const QString &ALine, TStoreNode &AKey)
{
    qsizetype pos = 0;
    QString name;
    if (ALine.startsWith(u'@'))
        pos = 1;
    else if (!ParseQuoted(ALine, pos, name))
        return false;
    if (pos >= ALine.size() || ALine[pos] != u'=')
        return false;
    const QString data = ALine.mid(pos + 1).trimmed();
    if (data.startsWith(u'"')) {
        qsizetype end = 0;
        QString text;
        if (!ParseQuoted(data, end, text) || end != data.size())
            return false;
        AKey.SetValue(name, sdString, StringData(text));
        return true;
    }
    if (data.startsWith(QLatin1String("dword:"))) {
        const QString digits = data.mid(6);
        bool ok = false;
        const quint32 v = digits.toUInt(&ok, 16);
        if (!ok || digits.isEmpty() || digits.size() > 8 || digits.startsWith(u'+'))
            return false;
        AKey.SetValue(name, sdInteger, QByteArray(reinterpret_cast<const char *>(&v), 4));
        return true;
    }
    uint type = sdBinary;
    qsizetype colon = 4;
    if (data.startsWith(QLatin1String("hex("))) {
        const qsizetype close = data.indexOf(QLatin1String("):"));
        bool ok = false;
        type = close > 4 ? data.mid(4, close - 4).toUInt(&ok, 16) : 0;
        if (!ok)
            return false;
        colon = close + 2;
    } else if (!data.startsWith(QLatin1String("hex:"))) {
        return false;
    }
    QByteArray bytes;
    if (!ParseHexBytes(data.mid(colon), bytes))
        return false;
    AKey.SetValue(name, type, bytes);
    return true;
}

QString DecodeFile(const QByteArray &AFile, QString &AProblem)
{
    if (AFile.startsWith("\xFF\xFE")) {
        QStringDecoder decoder(QStringDecoder::Utf16LE);
        QString text = decoder(AFile.mid(2));
        if (decoder.hasError())
            AProblem = QStringLiteral("the file is not valid UTF-16 text");
        return text;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(AFile.startsWith("\xEF\xBB\xBF") ? AFile.mid(3) : AFile);
    if (decoder.hasError())
        AProblem = QStringLiteral("the file is not valid UTF-8 text");
    return text;
}

} // namespace

QByteArray TStoreTree::Serialize() const
{
    QByteArray out = Header + "\n\n";
    for (const auto &hive : Root.Keys)
        AppendKey(out, *hive, hive->Name, true);
    return out;
}

std::unique_ptr<TStoreTree> TStoreTree::Parse(const QByteArray &AFile, QString &AProblem)
{
    auto tree = std::make_unique<TStoreTree>();
    AProblem.clear();
    if (AFile.isEmpty())
        return tree;
    QString firstProblem;
    int problems = 0;
    auto fault = [&](qsizetype ALine, const QString &AWhat) {
        if (problems++ == 0)
            firstProblem = QStringLiteral("line %1: %2").arg(ALine + 1).arg(AWhat);
    };
    QString decodeProblem;
    const QString text = DecodeFile(AFile, decodeProblem);
    if (!decodeProblem.isEmpty()) {
        firstProblem = decodeProblem;
        ++problems;
    }
    QStringList lines = text.split(u'\n');
    for (QString &line : lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    if (!text.endsWith(u'\n'))
        fault(lines.size() - 1, QStringLiteral("the file ends in the middle of a line"));

    TStoreNode *key = nullptr;
    bool header = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        const qsizetype first = i;
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u';'))
            continue;
        if (!header) {
            header = true;
            if (trimmed == QLatin1String(Header) || trimmed == QLatin1String("REGEDIT4"))
                continue;
            fault(i, QStringLiteral("the header \"%1\" is missing").arg(QLatin1String(Header)));
        }
        if (trimmed.startsWith(u'[')) {
            key = nullptr;
            const QString path = trimmed.mid(1, trimmed.size() - 2);
            if (!trimmed.endsWith(u']') || path.startsWith(u'-') || SplitPath(path).isEmpty()) {
                fault(i, QStringLiteral("a malformed key line"));
                continue;
            }
            key = &tree->Root;
            for (const QString &part : SplitPath(path))
                key = key->AddKey(part);
            continue;
        }
        // Long binary values continue on the next lines after a final "\".
        while (line.trimmed().endsWith(u'\\') && line.contains(QLatin1String("=hex")) &&
               i + 1 < lines.size()) {
            line = line.trimmed().chopped(1) + lines[++i].trimmed();
        }
        if (!key) {
            fault(first, QStringLiteral("a value outside of any key"));
            continue;
        }
        if (!ParseValue(line.trimmed(), *key))
            fault(first, QStringLiteral("a malformed value"));
    }
    if (problems)
        AProblem =
            problems == 1
                ? firstProblem
                : QStringLiteral("%1 (and %2 more faults)").arg(firstProblem).arg(problems - 1);
    return tree;
}

namespace
{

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

// Reads the file; a missing file is an empty store. AProblem says why the file
// could not be read, or what is malformed in it. AStamp is the version read, or
// nothing when the file could not be read.
std::unique_ptr<TStoreTree> ReadFile(const QString &AFileName, QString &AProblem,
                                     std::optional<TStoreStamp> &AStamp)
{
    AStamp.reset();
    QFile file(AFileName);
    if (!file.exists()) {
        AProblem.clear();
        AStamp = TStoreStamp();
        return std::make_unique<TStoreTree>();
    }
    if (!file.open(QIODevice::ReadOnly)) {
        AProblem = QStringLiteral("cannot be read: ") + file.errorString();
        return std::make_unique<TStoreTree>();
    }
    // The stamp of what is read, not of the path: a file replaced meanwhile differs.
    struct stat st;
    const bool stamped = fstat(file.handle(), &st) == 0;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        AProblem = QStringLiteral("cannot be read: ") + file.errorString();
        return std::make_unique<TStoreTree>();
    }
    if (stamped)
        AStamp = StampOf(st);
    return TStoreTree::Parse(bytes, AProblem);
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
// that writing what could be read never destroys the rest.
void KeepAside(const QString &AFileName)
{
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString aside = AFileName + QStringLiteral(".bad-") + stamp;
    for (int n = 2; QFile::exists(aside); ++n)
        aside = AFileName + QStringLiteral(".bad-") + stamp + u'-' + QString::number(n);
    if (!QFile::copy(AFileName, aside) && !QFile::rename(AFileName, aside))
        throw TStoreError(Describe(
            AFileName,
            QStringLiteral("is damaged and cannot be kept aside as %1; it was left untouched.")
                .arg(QDir::toNativeSeparators(aside))));
    SyncFolder(QFileInfo(AFileName).absolutePath());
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
    if (InTransaction) // the transaction's own state is the truth until it ends
        return;
    const std::optional<TStoreStamp> now = StampFile(StoreFile);
    if (TreeValid && now && *now == TreeStamp)
        return;
    std::optional<TStoreStamp> read;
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
    // QLockFile guards against other processes; threads of this one queue here. A
    // second transaction on the same thread would wait for itself forever.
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
    QLockFile lock(StoreFile + QStringLiteral(".lock"));
    // A writer killed between creating the lock file and writing its owner into it
    // leaves a lock that names no one; it would block every write for Qt's default
    // 30 s. A live owner holds an flock on it, which keeps it from being taken as
    // stale however old it is, and our transactions last milliseconds.
    lock.setStaleLockTime(3000);
    if (!lock.tryLock(10000))
        throw TStoreError(Describe(StoreFile, QStringLiteral("is locked by another process.")));
    // Always read anew under the lock: a cached state could lose another writer's keys.
    QString problem;
    std::optional<TStoreStamp> old;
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
    if (!AProblem.isEmpty())
        KeepAside(StoreFile);
    const bool created = !QFile::exists(StoreFile);
    QSaveFile file(StoreFile);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || file.write(ATree.Serialize()) < 0 || !file.flush())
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
        for (const auto &k : key->Keys)
            names += k->Name;
    return names;
}

QStringList TStore::GetValueNames() const
{
    QStringList names;
    if (const TStoreNode *key = Current())
        for (const auto &v : key->Values)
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
