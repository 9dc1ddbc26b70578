// Drafts of editor windows: kept per connection, found again after their program
// ended without closing them, and dropped when old.

#include "editor/drafts.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{

// Builds a draft of AServer dated AMinutesAgo minutes back in UTC. For example, 5 gives a time 300
// seconds before now. Every draft gets a fresh id, the same name and file, and is closed unless
// AOpen is set.
TDraft Draft(const QUuid &AServer, const QString &AText, int AMinutesAgo = 0, bool AOpen = false)
{
    TDraft draft;
    draft.Id = QUuid::createUuid();
    draft.ServerId = AServer;
    draft.Name = QStringLiteral("1");
    draft.FileName = QStringLiteral("/tmp/q.sql");
    draft.Text = AText;
    draft.Changed = QDateTime::currentDateTimeUtc().addSecs(-60 * AMinutesAgo);
    draft.Open = AOpen;
    return draft;
}

// gtest builds a new fixture for each test, so each test works in its own empty temporary folder
// with its own two connection ids.
struct TDraftsTest : testing::Test {
    QTemporaryDir Dir;
    QUuid Server = QUuid::createUuid();
    QUuid Other = QUuid::createUuid();
};

TEST_F(TDraftsTest, ClosedDraftsOfAConnectionComeBackLastClosedFirst)
{
    TDraftStore store(Dir.path());
    const TDraft older = Draft(Server, QStringLiteral("select 1"), 5);
    // The newer text holds a non-ASCII letter and a CRLF ending, so comparing the read-back text
    // also checks that it comes back unchanged.
    const TDraft newer = Draft(Server, QStringLiteral("select 'ё'\r\n"), 1);
    // Of these four drafts only older and newer may come back: one belongs to another connection
    // and one is still open.
    for (const TDraft &draft : {older, newer, Draft(Other, QStringLiteral("x")),
                                Draft(Server, QStringLiteral("still open"), 0, true)})
        ASSERT_TRUE(store.Write(draft));
    const QList<TDraft> closed = store.Closed(Server);
    ASSERT_EQ(closed.size(), 2);
    EXPECT_EQ(closed[0].Id, newer.Id);
    EXPECT_EQ(closed[0].Text, newer.Text);
    EXPECT_EQ(closed[0].FileName, newer.FileName);
    EXPECT_EQ(closed[0].Name, QStringLiteral("1"));
    EXPECT_EQ(closed[1].Id, older.Id);
    store.Remove(newer.Id);
    EXPECT_EQ(store.Closed(Server).size(), 1);
    // Only its owner can read what was typed.
    const QString file = Dir.filePath(older.Id.toString(QUuid::WithoutBraces) + ".draft");
    EXPECT_EQ(QFile(file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
}

TEST_F(TDraftsTest, OpenDraftsOfAProgramThatEndedAreOrphans)
{
    TDraftStore mine(Dir.path());
    const TDraft own = Draft(Server, QStringLiteral("mine"), 0, true);
    ASSERT_TRUE(mine.Write(own));
    TDraft left;
    {
        TDraftStore other(Dir.path()); // another running program
        left = Draft(Server, QStringLiteral("typed before the end"), 0, true);
        ASSERT_TRUE(other.Write(left));
        EXPECT_TRUE(mine.Orphaned().isEmpty()); // still running
    }
    // Once the second store is gone, its open draft has no running owner. The open draft that mine
    // wrote itself stays out of the list while mine exists.
    const QList<TDraft> orphans = mine.Orphaned();
    ASSERT_EQ(orphans.size(), 1);
    EXPECT_EQ(orphans[0].Text, left.Text);
    // Offered once: afterwards they wait among the closed ones.
    mine.CloseOrphans();
    EXPECT_TRUE(mine.Orphaned().isEmpty());
    ASSERT_EQ(mine.Closed(Server).size(), 1);
    EXPECT_EQ(mine.Closed(Server)[0].Id, left.Id);
}

TEST_F(TDraftsTest, OldDraftsAndDamagedFilesAreDropped)
{
    TDraftStore store(Dir.path());
    const int days = TDraftStore::KeepDays;
    // Ages are given in minutes, one day past KeepDays and one day short of it. With a KeepDays of
    // 30 they would be 44640 and 41760 minutes old.
    const TDraft old = Draft(Server, QStringLiteral("old"), 60 * 24 * (days + 1));
    const TDraft recent = Draft(Server, QStringLiteral("recent"), 60 * 24 * (days - 1));
    ASSERT_TRUE(store.Write(old));
    ASSERT_TRUE(store.Write(recent));
    // A file with the draft extension that is not valid JSON must neither show up among the drafts
    // nor stop the valid ones from being read.
    QFile junk(Dir.filePath("junk.draft"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("{not json");
    junk.close();
    store.Prune();
    const QList<TDraft> closed = store.Closed(Server);
    ASSERT_EQ(closed.size(), 1);
    EXPECT_EQ(closed[0].Id, recent.Id);
}

} // namespace
