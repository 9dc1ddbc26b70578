// Template folders on a temporary base folder: where groups live, what the list file
// holds after saves, and that files keep the encoding they were read in.

#include "editor/templ_files.h"
#include "platform/error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{

// Each test gets a new temporary folder and a TTemplFiles based on its Templates/ subfolder;
// expected paths are built as the base plus the group plus "/".
class TemplFiles : public testing::Test
{
protected:
    QTemporaryDir Dir;
    // Dir is declared before Files, so it is built first and Dir.path() is valid in this
    // initializer.
    TTemplFiles Files{Dir.path() + QStringLiteral("/Templates/")};

    QString Base() const { return Dir.path() + QStringLiteral("/Templates/"); }
    QByteArray Bytes(const QString &ARelative) const
    {
        QFile file(Base() + ARelative);
        // "<missing>" makes a missing file differ from any expected content, including empty
        // content.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    void Write(const QString &ARelative, const QByteArray &ABytes) const
    {
        // Creates the parent folders first, so tests can place files in groups that do not exist
        // yet.
        QDir().mkpath(QFileInfo(Base() + ARelative).absolutePath());
        QFile file(Base() + ARelative);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ABytes);
    }
    QStringList Entries(const QString &AGroup) const
    {
        QStringList entries;
        // File entries are prefixed with "file:", so one list compares both the kind and the text
        // of every item.
        for (const TTemplItem &item : Files.Load(AGroup))
            entries << (item.IsFile ? QStringLiteral("file:") : QString()) + item.Text;
        return entries;
    }
    // The message of the TError that ACall raises; empty when it raises none.
    template <class TCall> static QString Failure(TCall ACall)
    {
        // Only TError is caught; any other exception leaves the helper and fails the test.
        try {
            ACall();
        } catch (const platform::TError &error) {
            return error.Message();
        }
        return {};
    }
};

QByteArray Utf16LE(const QString &AText)
{
    QByteArray bytes;
    // Little-endian UTF-16 with no mark, one code unit at a time.
    for (const QChar c : AText)
        bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return bytes;
}

const QString FolderError = QStringLiteral("Невозможно создать директорию для шаблонов.");

} // namespace

TEST_F(TemplFiles, GroupsAreFoldersInsideTheBase)
{
    // The empty group maps to the Default folder, and "a/../" is resolved while the path stays
    // inside the base.
    EXPECT_EQ(Files.Path(QString()), Base() + QStringLiteral("Default/"));
    EXPECT_EQ(Files.Path(QStringLiteral("Reports")), Base() + QStringLiteral("Reports/"));
    EXPECT_EQ(Files.Path(QStringLiteral("a/../Отчёты")), Base() + QStringLiteral("Отчёты/"));
    // Each of these names resolves to the base itself, to a folder outside it, or to an absolute
    // path.
    for (const char *group : {"..", "../Other", "a/../../x", ".", "/tmp", "/"}) {
        EXPECT_EQ(Failure([&] { Files.Path(QString::fromUtf8(group)); }), FolderError) << group;
        EXPECT_EQ(Failure([&] { Files.SaveTempl(QStringLiteral("x"), QString::fromUtf8(group)); }),
                  FolderError)
            << group;
    }
    // The rejected saves created nothing outside the base, not even a list file in its parent.
    EXPECT_FALSE(QFileInfo::exists(Dir.path() + QStringLiteral("/Other")));
    EXPECT_FALSE(QFileInfo::exists(Dir.path() + QStringLiteral("/template.sql")));
}

TEST_F(TemplFiles, ListFileEntries)
{
    // "[FILE]" is matched case-sensitively: "[file]x" stays a plain line, and an empty line stays
    // an entry.
    Write(QStringLiteral("Default/template.sql"), "select 1\r\n\r\n[FILE]daily\r\n[file]x\r\n");
    EXPECT_EQ(Entries(QString()), (QStringList{"select 1", "", "file:daily", "[file]x"}));
    EXPECT_FALSE(Failure([&] { Files.Load(QStringLiteral("None")); }).isEmpty());

    Write(QStringLiteral("Default/daily.sql"), "select *\r\nfrom t");
    // Reading a template turns CR LF into LF and adds a final LF when one is missing; the next
    // case shows it is not doubled.
    EXPECT_EQ(Files.TemplateText(QString(), QStringLiteral("daily")),
              QStringLiteral("select *\nfrom t\n"));
    Write(QStringLiteral("Default/ends.sql"), "a\r\n");
    EXPECT_EQ(Files.TemplateText(QString(), QStringLiteral("ends")), QStringLiteral("a\n"));
    // The error for a missing template names its file.
    EXPECT_TRUE(Failure([&] {
                    Files.TemplateText(QString(), QStringLiteral("gone"));
                }).contains(QStringLiteral("gone.sql")));
    EXPECT_FALSE(Failure([&] { Files.TemplateText(QString(), QStringLiteral("../x")); }).isEmpty());
}

TEST_F(TemplFiles, SavingTextAsTemplateFile)
{
    // Returns true only when a new entry was added to the list; the file is written with CR LF and
    // no final break.
    EXPECT_TRUE(Files.SaveTempl(QStringLiteral("select 1\nfrom t"), QStringLiteral("daily"),
                                QStringLiteral("Reports")));
    EXPECT_EQ(Bytes(QStringLiteral("Reports/daily.sql")), QByteArray("select 1\r\nfrom t"));
    EXPECT_EQ(Bytes(QStringLiteral("Reports/template.sql")), QByteArray("[FILE]daily\r\n"));

    // Saved again, in any letter case: the file listed is rewritten, and listed once.
    EXPECT_FALSE(Files.SaveTempl(QStringLiteral("select 2"), QStringLiteral("daily"),
                                 QStringLiteral("Reports")));
    // Names match regardless of case: the listed daily.sql is rewritten, no DAILY.sql appears and
    // the list is unchanged.
    EXPECT_FALSE(Files.SaveTempl(QStringLiteral("select 3"), QStringLiteral("DAILY"),
                                 QStringLiteral("Reports")));
    EXPECT_EQ(Bytes(QStringLiteral("Reports/daily.sql")), QByteArray("select 3"));
    EXPECT_FALSE(QFileInfo::exists(Base() + QStringLiteral("Reports/DAILY.sql")));
    EXPECT_EQ(Bytes(QStringLiteral("Reports/template.sql")), QByteArray("[FILE]daily\r\n"));

    // The list file's own name is refused in any letter case.
    for (const char *name : {"template", "Template", "TEMPLATE"})
        EXPECT_EQ(Failure([&] {
                      Files.SaveTempl(QStringLiteral("x"), QString::fromUtf8(name), QString());
                  }),
                  QStringLiteral("Нельзя записать файл \"template.sql\"."))
            << name;
    for (const char *name : {"../x", "a/b", ".."})
        EXPECT_FALSE(Failure([&] {
                         Files.SaveTempl(QStringLiteral("x"), QString::fromUtf8(name), QString());
                     }).isEmpty())
            << name;
    // None of the refused saves created the Default folder.
    EXPECT_FALSE(QFileInfo::exists(Base() + QStringLiteral("Default")));
}

TEST_F(TemplFiles, SavingLines)
{
    // Empty or blank lines are not saved and create no folder.
    EXPECT_FALSE(Files.SaveTempl(QStringLiteral(" \t "), QString()));
    EXPECT_FALSE(Files.SaveTempl(QString(), QString()));
    EXPECT_FALSE(QFileInfo::exists(Base() + QStringLiteral("Default")));

    // Leading spaces are kept. A line saved as text that starts with "[FILE]" is read back as a
    // file entry.
    EXPECT_TRUE(Files.SaveTempl(QStringLiteral("  select 1"), QString()));
    EXPECT_TRUE(Files.SaveTempl(QStringLiteral("[FILE]daily"), QString()));
    EXPECT_EQ(Bytes(QStringLiteral("Default/template.sql")),
              QByteArray("  select 1\r\n[FILE]daily\r\n"));
    EXPECT_EQ(Entries(QString()), (QStringList{"  select 1", "file:daily"}));
}

TEST_F(TemplFiles, GetTemplFileMakesAnEmptyListOnce)
{
    // Creates the nested folders and an empty list file on first call; the second call leaves
    // existing content alone.
    const QString list = Files.GetTemplFile(QStringLiteral("New/Sub"));
    EXPECT_EQ(list, Base() + QStringLiteral("New/Sub/template.sql"));
    EXPECT_EQ(Bytes(QStringLiteral("New/Sub/template.sql")), QByteArray());
    Write(QStringLiteral("New/Sub/template.sql"), "keep\r\n");
    Files.GetTemplFile(QStringLiteral("New/Sub"));
    EXPECT_EQ(Bytes(QStringLiteral("New/Sub/template.sql")), QByteArray("keep\r\n"));

    // A plain file where the group folder should be makes the call fail with the folder error.
    Write(QStringLiteral("Blocked"), "a file where the folder should be");
    EXPECT_EQ(Failure([&] { Files.GetTemplFile(QStringLiteral("Blocked")); }), FolderError);
}

struct TEncodingCase {
    const char *Name;
    QByteArray Before;
    QString Line;
    QByteArray After;
};

// A line added to a list file leaves it in the encoding it was read in; only text that
// encoding cannot hold moves the file to UTF-8 with a mark.
TEST_F(TemplFiles, ListFilesKeepTheirEncoding)
{
    // In the locale case the file has no mark, and the expected bytes assume the locale writes 'ё'
    // as D1 91. In every case the whole file is rewritten with CR LF. Only the last case changes
    // encoding: old lines and new move to UTF-8 with a mark.
    const TEncodingCase cases[] = {
        {"locale", "a\r\n", QStringLiteral("ё"), "a\r\n\xD1\x91\r\n"},
        {"UTF-8 with a mark",
         "\xEF\xBB\xBF"
         "a\n",
         QStringLiteral("b"),
         "\xEF\xBB\xBF"
         "a\r\nb\r\n"},
        {"UTF-16 LE with a mark", "\xFF\xFE" + Utf16LE(QStringLiteral("a\r\n")),
         QStringLiteral("ё"), "\xFF\xFE" + Utf16LE(QStringLiteral("a\r\nё\r\n"))},
        {"UTF-16 BE with a mark", QByteArray("\xFE\xFF\0a\0\r\0\n", 8), QStringLiteral("b"),
         QByteArray("\xFE\xFF\0a\0\r\0\n\0b\0\r\0\n", 14)},
        {"UTF-16 LE without a mark", Utf16LE(QStringLiteral("select 1\r\n")), QStringLiteral("b"),
         Utf16LE(QStringLiteral("select 1\r\nb\r\n"))},
        {"Windows-1251", "\xF1\xE5\xEB\xE5\xEA\xF2\r\n", QStringLiteral("ёж"),
         "\xF1\xE5\xEB\xE5\xEA\xF2\r\n\xB8\xE6\r\n"},
        {"Windows-1251, a line it cannot hold", "\xF1\xE5\xEB\r\n", QStringLiteral("日本"),
         "\xEF\xBB\xBF" + QStringLiteral("сел\r\n日本\r\n").toUtf8()},
    };
    for (const TEncodingCase &c : cases) {
        // Each case's name serves as its group, so every case has its own folder and list file.
        const QString group = QString::fromUtf8(c.Name);
        Write(group + QStringLiteral("/template.sql"), c.Before);
        Files.SaveTempl(c.Line, group);
        EXPECT_EQ(Bytes(group + QStringLiteral("/template.sql")), c.After) << c.Name;
    }

    // A template file saved over one in UTF-16 stays UTF-16.
    Write(QStringLiteral("Default/daily.sql"), "\xFF\xFE" + Utf16LE(QStringLiteral("old")));
    // The template file keeps UTF-16 LE with its mark, gets CR LF breaks and has no final break.
    Files.SaveTempl(QStringLiteral("new\nё"), QStringLiteral("daily"), QString());
    EXPECT_EQ(Bytes(QStringLiteral("Default/daily.sql")),
              "\xFF\xFE" + Utf16LE(QStringLiteral("new\r\nё")));
}

// A list file that exists but cannot be read is not replaced by one with the new line
// alone.
TEST_F(TemplFiles, AnUnreadableListIsLeftAlone)
{
    // The length 5 is given because the literal holds NULs. These bytes cannot be decoded as a
    // list.
    Write(QStringLiteral("Default/template.sql"), QByteArray("a\0\0\0b", 5));
    // Both adding a line and saving a named template fail here.
    EXPECT_FALSE(Failure([&] { Files.SaveTempl(QStringLiteral("x"), QString()); }).isEmpty());
    EXPECT_FALSE(Failure([&] {
                     Files.SaveTempl(QStringLiteral("x"), QStringLiteral("t"), QString());
                 }).isEmpty());
    EXPECT_EQ(Bytes(QStringLiteral("Default/template.sql")), QByteArray("a\0\0\0b", 5));
    // The template file is not written either, so the list is checked before the file is saved.
    EXPECT_FALSE(QFileInfo::exists(Base() + QStringLiteral("Default/t.sql")));
}
