#include "drafts.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <algorithm>

namespace
{

const QString Suffix = QStringLiteral(".draft");

QString LockPath(const QString &ARoot, const QString &ASession)
{
    return ARoot + QStringLiteral("/sessions/") + ASession + QStringLiteral(".lock");
}

} // namespace

QString TDraftStore::DefaultRoot()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty())
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/kestrova/drafts");
}

TDraftStore::TDraftStore(const QString &ARoot)
    : RootPath(ARoot.isEmpty() ? DefaultRoot() : ARoot),
      Session(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    QDir().mkpath(RootPath + QStringLiteral("/sessions"));
    // Held for as long as this program runs; what it leaves open after a crash is
    // recognised by the lock no longer being held.
    SessionLock = std::make_unique<QLockFile>(LockPath(RootPath, Session));
    SessionLock->setStaleLockTime(0);
    SessionLock->tryLock(0);
}

TDraftStore::~TDraftStore()
{
    SessionLock->unlock();
}

bool TDraftStore::Put(const TDraft &ADraft, const QString &ASession, QString *AError)
{
    const QJsonObject object{
        {QStringLiteral("id"), ADraft.Id.toString(QUuid::WithoutBraces)},
        {QStringLiteral("server"), ADraft.ServerId.toString(QUuid::WithoutBraces)},
        {QStringLiteral("file"), ADraft.FileName},
        {QStringLiteral("name"), ADraft.Name},
        {QStringLiteral("text"), ADraft.Text},
        {QStringLiteral("changed"), ADraft.Changed.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("open"), ADraft.Open},
        {QStringLiteral("session"), ASession},
    };
    const QString name = ADraft.Id.toString(QUuid::WithoutBraces) + Suffix;
    Cache.remove(name); // rewritten within the same millisecond, it still reads anew
    QSaveFile file(RootPath + QLatin1Char('/') + name);
    // Readable by its owner only: a draft may hold anything the user typed.
    if (file.open(QIODevice::WriteOnly) &&
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
        file.write(QJsonDocument(object).toJson(QJsonDocument::Compact)) >= 0 && file.commit())
        return true;
    if (AError)
        *AError = file.errorString();
    return false;
}

bool TDraftStore::Write(const TDraft &ADraft, QString *AError)
{
    return Put(ADraft, Session, AError);
}

void TDraftStore::Remove(const QUuid &AId)
{
    const QString name = AId.toString(QUuid::WithoutBraces) + Suffix;
    Cache.remove(name);
    QFile::remove(RootPath + QLatin1Char('/') + name);
}

std::optional<TDraftStore::TEntry> TDraftStore::ReadEntry(const QString &APath)
{
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    TEntry entry;
    entry.Draft.Id = QUuid::fromString(object.value(QStringLiteral("id")).toString());
    // A damaged file, or one of something else, is no draft.
    if (entry.Draft.Id.isNull())
        return std::nullopt;
    entry.Draft.ServerId = QUuid::fromString(object.value(QStringLiteral("server")).toString());
    entry.Draft.FileName = object.value(QStringLiteral("file")).toString();
    entry.Draft.Name = object.value(QStringLiteral("name")).toString();
    entry.Draft.Text = object.value(QStringLiteral("text")).toString();
    entry.Draft.Changed = QDateTime::fromString(object.value(QStringLiteral("changed")).toString(),
                                                Qt::ISODateWithMs);
    entry.Draft.Open = object.value(QStringLiteral("open")).toBool();
    entry.Session = object.value(QStringLiteral("session")).toString();
    return entry;
}

QList<TDraftStore::TEntry> TDraftStore::ReadAll() const
{
    // The main window asks on every change of its focused node: only files that are
    // new or were rewritten since the last look are read again.
    QList<TEntry> entries;
    QHash<QString, TCached> seen;
    const QDir dir(RootPath);
    for (const QFileInfo &info : dir.entryInfoList({QLatin1Char('*') + Suffix}, QDir::Files)) {
        TCached item{info.lastModified(), info.size(), std::nullopt};
        const auto cached = Cache.constFind(info.fileName());
        if (cached != Cache.cend() && cached->Modified == item.Modified &&
            cached->Size == item.Size)
            item.Entry = cached->Entry;
        else
            item.Entry = ReadEntry(info.filePath());
        if (item.Entry)
            entries << *item.Entry;
        seen.insert(info.fileName(), item);
    }
    Cache = seen;
    return entries;
}

bool TDraftStore::SessionAlive(const QString &ASession) const
{
    if (ASession == Session)
        return true;
    QLockFile probe(LockPath(RootPath, ASession));
    // Only a live process keeps its lock: a dead one's is taken over at once.
    probe.setStaleLockTime(0);
    if (!probe.tryLock(0))
        return true;
    probe.unlock();
    return false;
}

QList<TDraft> TDraftStore::Closed(const QUuid &AServerId) const
{
    QList<TDraft> drafts;
    for (const TEntry &entry : ReadAll())
        if (!entry.Draft.Open && entry.Draft.ServerId == AServerId)
            drafts << entry.Draft;
    std::sort(drafts.begin(), drafts.end(),
              [](const TDraft &A, const TDraft &B) { return A.Changed > B.Changed; });
    return drafts;
}

QList<TDraft> TDraftStore::Orphaned() const
{
    QList<TDraft> drafts;
    for (const TEntry &entry : ReadAll())
        if (entry.Draft.Open && !SessionAlive(entry.Session))
            drafts << entry.Draft;
    std::sort(drafts.begin(), drafts.end(),
              [](const TDraft &A, const TDraft &B) { return A.Changed < B.Changed; });
    return drafts;
}

void TDraftStore::CloseOrphans()
{
    for (TDraft draft : Orphaned()) {
        draft.Open = false;
        Write(draft);
    }
}

void TDraftStore::Prune()
{
    const QDateTime oldest = QDateTime::currentDateTimeUtc().addDays(-KeepDays);
    for (const TEntry &entry : ReadAll())
        if (entry.Draft.Changed < oldest && (!entry.Draft.Open || !SessionAlive(entry.Session)))
            Remove(entry.Draft.Id);
}
