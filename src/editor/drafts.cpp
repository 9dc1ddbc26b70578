/*
 * Keeps each editor window's text as one compact JSON file named after the draft's id, and
 * QSaveFile replaces that file whole. Every TDraftStore makes a random session id and holds a lock
 * file for it under sessions/, and Put stamps each draft with the session that wrote it. ReadAll
 * parses all draft files, and Closed, Orphaned and Prune filter that list. SessionAlive tells a
 * running writer from one whose lock is free. CloseOrphans rewrites orphaned drafts as closed
 * under this session, so a later Orphaned no longer returns them.
 */
#include "drafts.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <algorithm>

namespace
{

// A draft's file name is its id without braces plus this suffix, and ReadAll lists only names
// ending in it.
const QString Suffix = QStringLiteral(".draft");

QString DefaultRoot()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty())
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/kestrova/drafts");
}

QString LockPath(const QString &ARoot, const QString &ASession)
{
    // The constructor's own lock and SessionAlive's probes build the same path, so a session's
    // lock is found by its id alone.
    return ARoot + QStringLiteral("/sessions/") + ASession + QStringLiteral(".lock");
}

} // namespace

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
    QSaveFile file(RootPath + QLatin1Char('/') + ADraft.Id.toString(QUuid::WithoutBraces) + Suffix);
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
    // Every draft written through here takes this program's session, so the drafts that
    // CloseOrphans rewrites move to this session.
    return Put(ADraft, Session, AError);
}

void TDraftStore::Remove(const QUuid &AId)
{
    QFile::remove(RootPath + QLatin1Char('/') + AId.toString(QUuid::WithoutBraces) + Suffix);
}

QList<TDraftStore::TEntry> TDraftStore::ReadAll() const
{
    QList<TEntry> entries;
    const QDir dir(RootPath);
    // Only files directly in RootPath are read; the lock files in sessions/ are never parsed.
    for (const QString &name : dir.entryList({QLatin1Char('*') + Suffix}, QDir::Files)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Text that isn't a JSON object gives an empty object, whose id then fails the null check
        // below.
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        TEntry entry;
        entry.Draft.Id = QUuid::fromString(object.value(QStringLiteral("id")).toString());
        // A damaged file, or one of something else, is no draft.
        if (entry.Draft.Id.isNull())
            continue;
        entry.Draft.ServerId = QUuid::fromString(object.value(QStringLiteral("server")).toString());
        entry.Draft.FileName = object.value(QStringLiteral("file")).toString();
        entry.Draft.Name = object.value(QStringLiteral("name")).toString();
        entry.Draft.Text = object.value(QStringLiteral("text")).toString();
        entry.Draft.Changed = QDateTime::fromString(
            object.value(QStringLiteral("changed")).toString(), Qt::ISODateWithMs);
        // A missing open field reads as false, so such a draft is treated as closed.
        entry.Draft.Open = object.value(QStringLiteral("open")).toBool();
        entry.Session = object.value(QStringLiteral("session")).toString();
        entries << entry;
    }
    return entries;
}

bool TDraftStore::SessionAlive(const QString &ASession) const
{
    if (ASession == Session)
        return true;
    QLockFile probe(LockPath(RootPath, ASession));
    // Only a live process keeps its lock: a dead one's is taken over at once.
    probe.setStaleLockTime(0);
    // Any failure to take the lock, not only a live holder, counts as alive.
    if (!probe.tryLock(0))
        return true;
    // Unlocking deletes the lock file, so probing a dead session also removes its leftover lock.
    probe.unlock();
    return false;
}

QList<TDraft> TDraftStore::Closed(const QUuid &AServerId) const
{
    QList<TDraft> drafts;
    for (const TEntry &entry : ReadAll())
        if (!entry.Draft.Open && entry.Draft.ServerId == AServerId)
            drafts << entry.Draft;
    // Newest first: drafts changed at 10:00 and 11:00 come out 11:00, then 10:00.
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
    // Oldest first, the reverse of Closed.
    std::sort(drafts.begin(), drafts.end(),
              [](const TDraft &A, const TDraft &B) { return A.Changed < B.Changed; });
    return drafts;
}

void TDraftStore::CloseOrphans()
{
    // Each draft is taken by value so the copy can be marked closed; Write then replaces the file
    // with the same id.
    for (TDraft draft : Orphaned()) {
        draft.Open = false;
        Write(draft);
    }
}

void TDraftStore::Prune()
{
    // With KeepDays 30, a draft changed 31 days ago is older than oldest and may go, while one
    // changed 29 days ago stays.
    const QDateTime oldest = QDateTime::currentDateTimeUtc().addDays(-KeepDays);
    // Open drafts of a running program are kept however old; closed ones and those left open by an
    // ended program go.
    for (const TEntry &entry : ReadAll())
        if (entry.Draft.Changed < oldest && (!entry.Draft.Open || !SessionAlive(entry.Session)))
            Remove(entry.Draft.Id);
}
