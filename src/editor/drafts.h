#pragma once

#include <QDateTime>
#include <QList>
#include <QLockFile>
#include <QString>
#include <QUuid>
#include <memory>

// The text of one editor window kept apart from the user's files, so that closing a
// window, opening a file over its text or a crash never loses what was typed.
struct TDraft {
    QUuid Id;         // the window's own, for as long as it lives
    QUuid ServerId;   // its connection
    QString FileName; // its file; empty for a text that never had one
    QString Name;     // its name in the connection tree ("1", "2")
    QString Text;
    QDateTime Changed; // when it was last written
    bool Open = true;  // false once its window has closed
};

// The drafts folder: one file per draft, each written whole through a temporary file
// and a rename. Every running program holds a lock of its own there; a draft left open
// by a program whose lock is no longer held belongs to a program that ended without
// closing its windows (a crash, a kill), and is offered at the next start. Used on the
// window thread; two running programs share the folder without touching each other's
// open drafts.
class TDraftStore
{
public:
    // How long a draft is kept after it was last written.
    static constexpr int KeepDays = 30;

    // ARoot: the folder; $XDG_STATE_HOME/kestrova/drafts when empty.
    explicit TDraftStore(const QString &ARoot = {});
    ~TDraftStore();
    TDraftStore(const TDraftStore &) = delete;
    TDraftStore &operator=(const TDraftStore &) = delete;

    QString Root() const { return RootPath; }
    // Writes ADraft under this program's session; false (and AError) when the file
    // cannot be written.
    bool Write(const TDraft &ADraft, QString *AError = nullptr);
    void Remove(const QUuid &AId);
    // The closed drafts of a connection, the last closed first.
    QList<TDraft> Closed(const QUuid &AServerId) const;
    // Drafts left open by programs that have ended.
    QList<TDraft> Orphaned() const;
    // Marks orphaned drafts closed, so that they are offered once and can still be
    // reopened later like a closed window.
    void CloseOrphans();
    // Removes drafts not written for KeepDays days.
    void Prune();

private:
    struct TEntry {
        TDraft Draft;
        QString Session;
    };
    QList<TEntry> ReadAll() const;
    bool Put(const TDraft &ADraft, const QString &ASession, QString *AError);
    bool SessionAlive(const QString &ASession) const;

    QString RootPath;
    QString Session;
    std::unique_ptr<QLockFile> SessionLock;
};
