/*
 * Tests for the query-file codec. DecodeQueryText turns raw bytes into text: it honours a UTF-8 or
 * UTF-16 mark, also reads UTF-8, UTF-16 LE and Windows-1251 without one, and turns CR, LF and CR
 * LF into LF. On binary input it returns false with a message and leaves the output string as it
 * was. EncodeQueryText writes CR LF breaks as UTF-8 without a mark unless the text holds
 * characters that would then be lost. ReadQueryFile and WriteQueryFile apply the same rules to
 * files on disk and report failures through the error string.
 */
#include "editor/query_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Writes each UTF-16 code unit as two bytes in the chosen order, with no mark; for example 'ё'
// (U+0451) gives 0x51 0x04 little-endian and 0x04 0x51 big-endian.
QByteArray Utf16(const QString &AText, bool ABigEndian)
{
    QByteArray bytes;
    for (QChar c : AText) {
        const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
        bytes.append(ABigEndian ? high : low);
        bytes.append(ABigEndian ? low : high);
    }
    return bytes;
}

// One decoding case: the raw file bytes and the text DecodeQueryText must give for them.
struct TReadCase {
    const char *Name;
    QByteArray Bytes;
    QString Text;
};

} // namespace

TEST(QueryFile, DecodesEncodingsAndLineBreaks)
{
    const QString cyrillic = QStringLiteral("select 'ёжик'\nfrom t");
    // A mark alone decodes to empty text rather than to a U+FEFF character, and a final line break
    // stays in the text.
    const TReadCase cases[] = {
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + cyrillic.toUtf8(), cyrillic},
        {"UTF-8 without BOM", cyrillic.toUtf8(), cyrillic},
        {"UTF-16 LE with BOM", "\xFF\xFE" + Utf16(cyrillic, false), cyrillic},
        {"UTF-16 BE with BOM", "\xFE\xFF" + Utf16(cyrillic, true), cyrillic},
        {"UTF-16 LE without BOM", Utf16(QStringLiteral("select 1\nfrom t"), false),
         QStringLiteral("select 1\nfrom t")},
        {"Windows-1251 without BOM", QByteArray("select '\xF1\xE5\xEB\xE5\xEA\xF2'"),
         QStringLiteral("select 'селект'")},
        {"CR", QByteArray("a\rb\rc"), QStringLiteral("a\nb\nc")},
        {"LF", QByteArray("a\nb\nc"), QStringLiteral("a\nb\nc")},
        {"CR LF", QByteArray("a\r\nb\r\nc"), QStringLiteral("a\nb\nc")},
        {"mixed", QByteArray("a\r\nb\nc\rd"), QStringLiteral("a\nb\nc\nd")},
        {"final line break kept", QByteArray("a\r\n"), QStringLiteral("a\n")},
        {"empty", QByteArray(), QString()},
        {"BOM only", QByteArray("\xEF\xBB\xBF"), QString()},
    };
    for (const TReadCase &c : cases) {
        QString text, error;
        // Every case must decode; the error text is printed only to explain a failure.
        EXPECT_TRUE(DecodeQueryText(c.Bytes, text, &error))
            << c.Name << ": " << error.toStdString();
        EXPECT_EQ(text, c.Text) << c.Name;
    }
}

TEST(QueryFile, RefusesBinaryData)
{
    // The output starts as "kept" so the test can see that a refused input leaves the caller's
    // string untouched.
    QString text = QStringLiteral("kept"), error;
    // The length 20 is given explicitly because the literal holds NUL bytes, which would otherwise
    // end the QByteArray early.
    EXPECT_FALSE(DecodeQueryText(QByteArray("\x7F"
                                            "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0",
                                            20),
                                 text, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(text, QStringLiteral("kept"));
}

TEST(QueryFile, WritesCrLfWithoutMarkOrFinalBreak)
{
    // Expected rules: LF becomes CR LF, no mark is added and no break is added at the end; a lone
    // CR and an existing CR LF both become one CR LF.
    const struct {
        QString Text;
        QByteArray Bytes;
    } cases[] = {
        {QStringLiteral("select 1\nfrom t"), QByteArray("select 1\r\nfrom t")},
        {QStringLiteral("a\n"), QByteArray("a\r\n")}, // an empty last line stays a line
        {QString(), QByteArray()},
        {QStringLiteral("ё"), QByteArray("\xD1\x91")},
        {QStringLiteral("a\r\nb\rc"), QByteArray("a\r\nb\r\nc")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EncodeQueryText(c.Text), c.Bytes) << c.Text.toStdString();
}

// Reading then writing keeps every character the reader gave, also those the written
// format cannot hold plainly (the found inputs: a second mark, a lone surrogate).
TEST(QueryFile, WritingKeepsEveryCharacterRead)
{
    // A second mark survives decoding as U+FEFF, so the writer puts a mark before it, and the next
    // read strips only that one. A lone surrogate cannot be written as UTF-8, so the output
    // becomes UTF-16 LE with a mark. An odd last byte of UTF-16 decodes to U+FFFD, which plain
    // UTF-8 holds.
    const struct {
        const char *Name;
        QByteArray Bytes;
        QString Text;
        QByteArray Written;
    } cases[] = {
        {"UTF-16 text that starts with a mark", QByteArray("\xFF\xFE\xFF\xFE\x39\xFF", 6),
         QStringLiteral("\uFEFF\uFF39"), QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBC\xB9")},
        {"UTF-8 text that starts with a mark", QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx"),
         QStringLiteral("\uFEFFx"), QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx")},
        {"lone surrogate", QByteArray("\xFE\xFF\x00k\xDB\xFF\x00k", 8),
         QStringLiteral("k") + QChar(0xDBFF) + u'k', QByteArray("\xFF\xFEk\x00\xFF\xDBk\x00", 8)},
        {"odd byte count", QByteArray("\xFF\xFEk\x00k", 5), QStringLiteral("k\uFFFD"),
         QByteArray("k\xEF\xBF\xBD")},
    };
    for (const auto &c : cases) {
        QString text, again, error;
        ASSERT_TRUE(DecodeQueryText(c.Bytes, text, &error)) << c.Name;
        EXPECT_EQ(text, c.Text) << c.Name;
        const QByteArray written = EncodeQueryText(text);
        EXPECT_EQ(written, c.Written) << c.Name;
        // Decoding the written bytes must give the same text, so nothing is lost in the round
        // trip.
        ASSERT_TRUE(DecodeQueryText(written, again, &error)) << c.Name;
        EXPECT_EQ(again, text) << c.Name;
    }
}

TEST(QueryFile, RoundTripsThroughRealFilesByteExactly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("q.sql"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\xEF\xBB\xBFselect 'ё'\nfrom t\r\n");
    }
    QString text, error;
    ASSERT_TRUE(ReadQueryFile(path, text, &error));
    ASSERT_TRUE(WriteQueryFile(path, text, &error)) << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The mark is dropped, every break becomes CR LF and the final break survives.
    EXPECT_EQ(file.readAll(), QByteArray("select '\xD1\x91'\r\nfrom t\r\n"));
}

TEST(QueryFile, ReportsMissingFileAndReadOnlyFolder)
{
    QTemporaryDir dir;
    QString text, error;
    EXPECT_FALSE(ReadQueryFile(dir.filePath(QStringLiteral("missing.sql")), text, &error));
    EXPECT_FALSE(error.isEmpty());

    // Root writes into any read-only folder; /proc refuses new files even to root.
    const QString folder =
        geteuid() == 0 ? QStringLiteral("/proc") : dir.filePath(QStringLiteral("ro"));
    if (geteuid() != 0) {
        ASSERT_TRUE(QDir().mkdir(folder));
        ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0555), 0);
    }
    const QString path = folder + QStringLiteral("/kestrova-q.sql");
    error.clear();
    EXPECT_FALSE(WriteQueryFile(path, QStringLiteral("select 1"), &error));
    EXPECT_FALSE(error.isEmpty());
    // A refused write must leave no file behind at the path.
    EXPECT_FALSE(QFile::exists(path));
    // Gives the folder back its write permission once the check is done.
    if (geteuid() != 0)
        chmod(QFile::encodeName(folder).constData(), 0755);
}
