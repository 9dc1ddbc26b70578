/*
 * Tests TStore, a tree of keys and typed values kept in one text file in the registry export
 * format. StoreChild.Writer is the child side of the multi-process tests: StartChild runs this
 * binary again, filtered to that test, and passes mode, file and value in environment variables.
 * The parent then waits for or kills the child before reopening the file. Each test uses its own
 * temporary folder, and opens a new TStore to see what reached disk. The tests cover
 * case-insensitive names, first-write order, transactions, snapshots, and recovery from damaged
 * files, whose originals are kept aside as registry.reg.bad-*.
 */
#include "platform/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

using platform::TStore;
using platform::TStoreError;

namespace
{

// Written without a leading backslash, this path is relative to the open key; a leading backslash
// added elsewhere makes it absolute.
const QString Connections = QStringLiteral("Software\\Kestrova\\Connections");

QByteArray ReadAll(const QString &AFileName)
{
    QFile file(AFileName);
    // An absent or unreadable file gives an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString &AFileName, const QByteArray &ABytes)
{
    QFile file(AFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ABytes);
}

QStringList BadFiles(const QString &AFolder)
{
    // Matches only regular files whose names start with registry.reg.bad-; KeptAside below also
    // counts FIFOs, links and folders.
    return QDir(AFolder).entryList({QStringLiteral("registry.reg.bad-*")}, QDir::Files);
}

// A 4 KB blob that tells by its every byte which write made it.
QByteArray Blob(int AStep)
{
    // Step 3 gives 4096 'D' bytes followed by "3". Step 27 wraps back to 'B', but its suffix "27"
    // still tells it apart.
    return QByteArray(4096, char('A' + AStep % 26)) + QByteArray::number(AStep);
}

ino_t Inode(const QString &AFileName)
{
    struct stat st {
    };
    // A file that cannot be stat'ed gives 0, so two missing files compare equal.
    return stat(QFile::encodeName(AFileName).constData(), &st) == 0 ? st.st_ino : 0;
}

// Starts this test program again as a writer of the store (see StoreChild below).
// AMode "loop" and "batchloop" write until killed, "rewrite" writes AValue once,
// any other mode writes 60 keys named after it (in transactions of 10 when ABatch).
QProcess *StartChild(const QString &AFileName, const QString &AMode, QObject *AParent,
                     bool ABatch = false, const QString &AValue = {})
{
    // AParent owns the process when one is given; a caller passing nullptr must delete it.
    auto *child = new QProcess(AParent);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KESTROVA_STORE_CHILD"), AMode);
    env.insert(QStringLiteral("KESTROVA_STORE_FILE"), AFileName);
    // An empty value means no batching, since the child only tests for a non-empty one.
    env.insert(QStringLiteral("KESTROVA_STORE_BATCH"), ABatch ? QStringLiteral("1") : QString());
    env.insert(QStringLiteral("KESTROVA_STORE_VALUE"), AValue);
    child->setProcessEnvironment(env);
    // Only the child's error channel is forwarded; its standard output stays in the QProcess and
    // is never read.
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The filter runs only StoreChild tests, and those skip themselves unless the environment
    // above is set.
    child->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=StoreChild.*")});
    return child;
}

class Store : public testing::Test
{
protected:
    QTemporaryDir Dir;
    QString FileName = Dir.filePath(QStringLiteral("registry.reg"));
};

} // namespace

// The child side of the multi-process tests: does nothing in a normal run.
TEST(StoreChild, Writer)
{
    const QString mode = qEnvironmentVariable("KESTROVA_STORE_CHILD");
    if (mode.isEmpty())
        GTEST_SKIP() << "only run as a child of the store tests";
    TStore store(qEnvironmentVariable("KESTROVA_STORE_FILE"));
    // Sets Shared\Name to the value and creates a sibling key named after it, so the parent can
    // check both a changed value and a new key.
    if (mode == QLatin1String("rewrite")) {
        ASSERT_TRUE(store.OpenKey(Connections + QStringLiteral("\\Shared"), true));
        const QString value = qEnvironmentVariable("KESTROVA_STORE_VALUE");
        store.WriteString(QStringLiteral("Name"), value);
        ASSERT_TRUE(store.OpenKey(QStringLiteral("\\") + Connections + u'\\' + value, true));
        return;
    }
    // These loops never end on their own. The parent kills the child, so the store is cut off at a
    // random point during a write.
    if (mode == QLatin1String("loop") || mode == QLatin1String("batchloop")) {
        ASSERT_TRUE(store.OpenKey(Connections + QStringLiteral("\\Loop"), true));
        for (int step = 1;; ++step) {
            if (mode == QLatin1String("loop")) {
                store.WriteBinaryData(QStringLiteral("Blob"), Blob(step));
            } else {
                // Both values go in one transaction, so after a kill they must always show the
                // same step.
                store.Transaction([&](TStore &AStore) {
                    AStore.WriteBinaryData(QStringLiteral("Blob"), Blob(step));
                    AStore.WriteInteger(QStringLiteral("Step"), step);
                });
            }
            // Lets the parent see how far the child got before it is killed.
            QFile::remove(qEnvironmentVariable("KESTROVA_STORE_FILE") + QStringLiteral(".started"));
            // The marker is made again after each completed write, so its presence tells the
            // parent that at least one write finished.
            QFile(qEnvironmentVariable("KESTROVA_STORE_FILE") + QStringLiteral(".started"))
                .open(QIODevice::WriteOnly);
        }
    }
    // Any other mode writes 60 keys named after the mode, numbered 0 to 59, either one value at a
    // time or in six transactions of ten keys.
    const bool batch = !qEnvironmentVariable("KESTROVA_STORE_BATCH").isEmpty();
    for (int first = 0; first < 60; first += 10) {
        auto write = [&](TStore &AStore) {
            for (int i = first; i < first + 10; ++i) {
                // The absolute path makes each key start from the root, whatever key the previous
                // one left open.
                ASSERT_TRUE(AStore.OpenKey(
                    QStringLiteral("\\") + Connections + u'\\' + mode + QString::number(i), true));
                AStore.WriteString(QStringLiteral("Name"), mode + QString::number(i));
                AStore.WriteInteger(QStringLiteral("Order"), i);
            }
        };
        // The same lambda runs inside a transaction or directly on the store, so batching is the
        // only difference between the cases.
        if (batch)
            store.Transaction(write);
        else
            write(store);
    }
}

TEST_F(Store, DefaultFileFollowsTheConfigFolder)
{
    // Holds only when XDG_CONFIG_HOME is set; an empty value would give a path under the root
    // folder.
    EXPECT_EQ(TStore::DefaultFileName(),
              qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/kestrova/registry.reg"));
}

TEST_F(Store, EveryValueTypeRoundTripsThroughTheFile)
{
    // Empty text, plain text, quotes and backslashes, non-ASCII text with a surrogate pair,
    // control characters, and a lone high surrogate.
    const QString texts[] = {QString(),
                             QStringLiteral("Prod"),
                             QStringLiteral("a \"quoted\" C:\\path\\"),
                             QStringLiteral("Кириллица ✓ 𝄞"),
                             QStringLiteral("two\nlines\tand tab"),
                             QString(QChar(0xD800)) + u'x'};
    // Both ends of the 32-bit range, plus -1, which appears as dword:ffffffff in the file.
    const int32_t integers[] = {0, -1, 1, INT32_MIN, INT32_MAX};
    QByteArray allBytes;
    for (int b = 0; b < 256; ++b)
        allBytes += char(b);
    const QByteArray binaries[] = {QByteArray(), allBytes};
    {
        // This store goes out of scope before the next one opens, so the reads below start from
        // what it left on disk.
        TStore store(FileName);
        ASSERT_TRUE(store.OpenKey(
            Connections + QStringLiteral("\\{0F8FAD5B-D9CB-469F-A165-70867728950E}"), true));
        int n = 0;
        for (const QString &t : texts)
            store.WriteString(QStringLiteral("S%1").arg(n++), t);
        n = 0;
        for (int32_t i : integers)
            store.WriteInteger(QStringLiteral("I%1").arg(n++), i);
        n = 0;
        for (const QByteArray &b : binaries)
            store.WriteBinaryData(QStringLiteral("B%1").arg(n++), b);
    }
    TStore store(FileName);
    ASSERT_TRUE(store.OpenKey(Connections, false));
    EXPECT_EQ(store.GetKeyNames(),
              QStringList{QStringLiteral("{0F8FAD5B-D9CB-469F-A165-70867728950E}")});
    ASSERT_TRUE(store.OpenKey(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"),
                              false)); // relative, any case
    EXPECT_EQ(store.LoadProblem(), QString());
    for (int n = 0; n < 6; ++n) {
        // Names are read in lower case to show that value lookup ignores case.
        EXPECT_EQ(store.ReadString(QStringLiteral("s%1").arg(n)), texts[n]);
        // The data size counts UTF-16 bytes with the terminator: "Prod" gives (4 + 1) * 2 = 10,
        // and the empty string gives 2.
        EXPECT_EQ(store.GetDataSize(QStringLiteral("S%1").arg(n)), (texts[n].size() + 1) * 2);
    }
    for (int n = 0; n < 5; ++n) {
        EXPECT_EQ(store.ReadInteger(QStringLiteral("I%1").arg(n)), integers[n]);
    }
    EXPECT_TRUE(store.ReadBool(QStringLiteral("I1"))); // any non-zero number
    EXPECT_FALSE(store.ReadBool(QStringLiteral("I0")));
    EXPECT_EQ(store.ReadBinaryData(QStringLiteral("B0")), QByteArray());
    EXPECT_EQ(store.GetDataSize(QStringLiteral("B0")), 0);
    EXPECT_TRUE(store.ValueExists(QStringLiteral("B0")));
    EXPECT_EQ(store.ReadBinaryData(QStringLiteral("B1")), allBytes);
    EXPECT_FALSE(store.ValueExists(QStringLiteral("Missing")));
    // -1 marks a missing value, unlike the 0 of an empty binary value.
    EXPECT_EQ(store.GetDataSize(QStringLiteral("Missing")), -1);

    const QByteArray file = ReadAll(FileName);
    // The file is written with LF line ends and starts with the version header and a blank line.
    EXPECT_TRUE(file.startsWith("Windows Registry Editor Version 5.00\n\n"));
    EXPECT_TRUE(file.contains("\n[HKEY_CURRENT_USER\\Software\\Kestrova\\Connections\\{0F8FAD5B-"
                              "D9CB-469F-A165-70867728950E}]\n"));
    // Quotes and backslashes in string values are escaped with a backslash.
    EXPECT_TRUE(file.contains("\n\"S2\"=\"a \\\"quoted\\\" C:\\\\path\\\\\"\n"));
    // Text that can be written as it is stays readable UTF-8 inside the quotes.
    EXPECT_TRUE(file.contains("\n\"S3\"=\"Кириллица ✓ 𝄞\"\n"));
    // A string holding a newline and a tab is written as hex(1), its UTF-16LE bytes; 't' becomes
    // 74,00.
    EXPECT_TRUE(file.contains("\n\"S4\"=hex(1):74,00,77,00,6f,00,0a,00,"));
    // -1 is written as its 32-bit two's-complement dword.
    EXPECT_TRUE(file.contains("\n\"I1\"=dword:ffffffff\n"));
    EXPECT_TRUE(file.contains("\n\"B0\"=hex:\n"));
}

TEST_F(Store, KeysAndValuesKeepTheirFirstWrittenOrder)
{
    TStore store(FileName);
    for (const char *name : {"Zeta", "Alpha", "Mid"}) {
        // Closes the key opened in the previous round before the next path is opened.
        store.CloseKey();
        ASSERT_TRUE(store.OpenKey(Connections + u'\\' + QLatin1String(name), true));
        store.WriteString(QStringLiteral("Name"), QLatin1String(name));
        store.WriteInteger(QStringLiteral("Order"), 1);
    }
    ASSERT_TRUE(
        store.OpenKey(QStringLiteral("\\") + Connections + QStringLiteral("\\ALPHA"), true));
    store.WriteInteger(QStringLiteral("ORDER"), 5); // overwritten in place, first spelling kept
    store.WriteString(QStringLiteral("Extra"), QStringLiteral("x"));
    // Values keep their first-write order, Name, Order, then Extra, which is not alphabetical.
    EXPECT_EQ(store.GetValueNames(), (QStringList{QStringLiteral("Name"), QStringLiteral("Order"),
                                                  QStringLiteral("Extra")}));

    TStore reader(FileName);
    ASSERT_TRUE(reader.OpenKey(Connections, false));
    // Keys keep their creation order Zeta, Alpha, Mid; opening ALPHA above reused the existing key
    // instead of adding a fourth.
    EXPECT_EQ(reader.GetKeyNames(), (QStringList{QStringLiteral("Zeta"), QStringLiteral("Alpha"),
                                                 QStringLiteral("Mid")}));
    ASSERT_TRUE(reader.OpenKey(QStringLiteral("Alpha"), false));
    EXPECT_EQ(reader.ReadInteger(QStringLiteral("Order")), 5);
}

TEST_F(Store, ReadingAValueAsAnotherTypeIsAnError)
{
    TStore store(FileName);
    ASSERT_TRUE(store.OpenKey(Connections, true));
    store.WriteString(QStringLiteral("Text"), QStringLiteral("12"));
    store.WriteInteger(QStringLiteral("Number"), 12);
    store.WriteBinaryData(QStringLiteral("Bytes"), "12");
    // Each typed read of a value of another type throws, for every pairing of the three types.
    EXPECT_THROW(store.ReadInteger(QStringLiteral("Text")), TStoreError);
    EXPECT_THROW(store.ReadBinaryData(QStringLiteral("Text")), TStoreError);
    EXPECT_THROW(store.ReadString(QStringLiteral("Number")), TStoreError);
    EXPECT_THROW(store.ReadBinaryData(QStringLiteral("Number")), TStoreError);
    EXPECT_THROW(store.ReadString(QStringLiteral("Bytes")), TStoreError);
    EXPECT_THROW(store.ReadInteger(QStringLiteral("Bytes")), TStoreError);
    // A missing value throws for integer and binary reads, but a string read gives the empty
    // string.
    EXPECT_THROW(store.ReadInteger(QStringLiteral("Missing")), TStoreError);
    EXPECT_THROW(store.ReadBinaryData(QStringLiteral("Missing")), TStoreError);
    EXPECT_EQ(store.ReadString(QStringLiteral("Missing")), QString());
    try {
        store.ReadInteger(QStringLiteral("Text"));
    } catch (const TStoreError &e) {
        // The error message names the value in quotes.
        EXPECT_TRUE(e.Message().contains(QStringLiteral("\"Text\""))) << e.what();
    }
}

TEST_F(Store, OpenWithoutCreatingAndDeleteWithSubkeys)
{
    TStore store(FileName);
    // Opening without creating fails while the store is empty.
    EXPECT_FALSE(store.OpenKey(Connections, false));
    EXPECT_FALSE(QFile::exists(FileName)); // looking writes nothing
    // Opening a deep path with create makes every missing level along it.
    ASSERT_TRUE(store.OpenKey(Connections + QStringLiteral("\\A\\Deep"), true));
    store.WriteString(QStringLiteral("V"), QStringLiteral("1"));
    ASSERT_TRUE(store.OpenKey(QStringLiteral("\\") + Connections + QStringLiteral("\\B"), true));
    store.CloseKey();
    // Writing with no key open throws.
    EXPECT_THROW(store.WriteString(QStringLiteral("V"), QStringLiteral("x")), TStoreError);

    // Deletion ignores case and removes the whole subtree; a second delete of the same key returns
    // false.
    EXPECT_TRUE(store.DeleteKey(Connections + QStringLiteral("\\a")));
    EXPECT_FALSE(store.DeleteKey(Connections + QStringLiteral("\\A")));
    EXPECT_FALSE(store.KeyExists(Connections + QStringLiteral("\\A\\Deep")));
    ASSERT_TRUE(store.OpenKey(Connections, false));
    EXPECT_EQ(store.GetKeyNames(), QStringList{QStringLiteral("B")});
    // The deleted subtree is gone from the file, not only from memory.
    EXPECT_FALSE(ReadAll(FileName).contains("Deep"));
}

TEST_F(Store, AWindowsExportIsRead)
{
    // regedit writes UTF-16 with a byte-order mark, CR LF and wrapped hex lines.
    const QString text = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                        "[HKEY_CURRENT_USER\\Software\\Kestrova\\Connections\\{"
                                        "0F8FAD5B-D9CB-469F-A165-70867728950E}]\r\n"
                                        "\"Name\"=\"Prod\"\r\n"
                                        "\"Order\"=dword:00000003\r\n"
                                        "\"Password\"=hex:4b,50,57,31,00,01,\\\r\n  02,03\r\n"
                                        "@=\"default\"\r\n\r\n");
    // FF FE is the UTF-16LE byte-order mark; the QString's code units are appended raw after it.
    QByteArray bytes("\xFF\xFE");
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    WriteAll(FileName, bytes);
    TStore store(FileName);
    ASSERT_TRUE(store.OpenKey(
        Connections + QStringLiteral("\\{0F8FAD5B-D9CB-469F-A165-70867728950E}"), false));
    EXPECT_EQ(store.LoadProblem(), QString());
    EXPECT_EQ(store.ReadString(QStringLiteral("Name")), QStringLiteral("Prod"));
    EXPECT_EQ(store.ReadInteger(QStringLiteral("Order")), 3);
    // The hex list is split by a trailing backslash and continues on an indented line; the two
    // parts join into eight bytes.
    EXPECT_EQ(store.ReadBinaryData(QStringLiteral("Password")), QByteArray("KPW1\0\1\2\3", 8));
    // An empty value name reads the key's default value, which the file writes as @.
    EXPECT_EQ(store.ReadString(QString()), QStringLiteral("default"));
}

TEST_F(Store, AMalformedFileIsKeptAsideAndWhatCouldBeReadSurvives)
{
    // One sound key comes first, so every case can check that what precedes the damage is still
    // read.
    const QByteArray good = "Windows Registry Editor Version 5.00\n\n"
                            "[HKEY_CURRENT_USER\\Software\\Kestrova\\Connections\\Good]\n"
                            "\"Name\"=\"kept\"\n\n";
    // Each case either adds one kind of damage after the good key or breaks the header before it.
    const struct {
        const char *Case;
        QByteArray File;
    } cases[] = {
        {"no header", good.mid(good.indexOf('['))},
        {"unterminated string", good + "[HKEY_CURRENT_USER\\X]\n\"Name\"=\"Pro\n"},
        {"bad dword", good + "[HKEY_CURRENT_USER\\X]\n\"Order\"=dword:12345678Z\n"},
        {"bad hex", good + "[HKEY_CURRENT_USER\\X]\n\"Password\"=hex:4b,zz\n"},
        {"hex cut after a continuation", good + "[HKEY_CURRENT_USER\\X]\n\"Password\"=hex:4b,\\\n"},
        {"unknown escape", good + "[HKEY_CURRENT_USER\\X]\n\"Name\"=\"a\\qb\"\n"},
        {"value outside a key",
         "Windows Registry Editor Version 5.00\n\"Stray\"=\"x\"\n" + good.mid(good.indexOf('['))},
        {"unclosed key line", good + "[HKEY_CURRENT_USER\\X\n"},
        {"cut in the middle of a line", good + "[HKEY_CURRENT_USER\\X]\n\"Name\"=\"Pr"},
        {"not UTF-8", good + "[HKEY_CURRENT_USER\\X]\n\"Name\"=\"\xC3\x28\"\n"},
        {"garbage", good + "this is not a value\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Case);
        QTemporaryDir dir;
        const QString fileName = dir.filePath(QStringLiteral("registry.reg"));
        WriteAll(fileName, c.File);
        TStore store(fileName);
        ASSERT_TRUE(store.OpenKey(Connections + QStringLiteral("\\Good"), false));
        // The damage is reported, and the good key can still be read.
        EXPECT_FALSE(store.LoadProblem().isEmpty());
        EXPECT_EQ(store.ReadString(QStringLiteral("Name")), QStringLiteral("kept"));
        EXPECT_TRUE(BadFiles(dir.path()).isEmpty()); // reading alone changes nothing
        EXPECT_EQ(ReadAll(fileName), c.File);

        // The first write keeps the original aside, byte for byte, under a bad- name and rewrites
        // the file from what was read.
        store.WriteString(QStringLiteral("New"), QStringLiteral("value"));
        const QStringList bad = BadFiles(dir.path());
        ASSERT_EQ(bad.size(), 1);
        EXPECT_EQ(ReadAll(dir.filePath(bad[0])), c.File);
        TStore after(fileName);
        ASSERT_TRUE(after.OpenKey(Connections + QStringLiteral("\\Good"), false));
        // After the rewrite the file loads without a problem and holds both the old value and the
        // new one.
        EXPECT_EQ(after.LoadProblem(), QString());
        EXPECT_EQ(after.ReadString(QStringLiteral("Name")), QStringLiteral("kept"));
        EXPECT_EQ(after.ReadString(QStringLiteral("New")), QStringLiteral("value"));
    }
}

TEST_F(Store, AKilledWriterLeavesTheOldOrTheNewFile)
{
    {
        // No child touches this key, so it must survive every killed writer.
        TStore store(FileName);
        ASSERT_TRUE(store.OpenKey(Connections + QStringLiteral("\\Keep"), true));
        store.WriteString(QStringLiteral("Name"), QStringLiteral("untouched"));
    }
    const QString started = FileName + QStringLiteral(".started");
    // Twelve rounds, alternating single writes and transactions.
    for (int round = 0; round < 12; ++round) {
        QFile::remove(started);
        // Single writes, and transactions of two values that must agree.
        const bool batch = round % 2 == 1;
        QProcess *child = StartChild(
            FileName, batch ? QStringLiteral("batchloop") : QStringLiteral("loop"), nullptr);
        ASSERT_TRUE(child->waitForStarted());
        // Waits until at least one write has finished, or the child has died, before the kill.
        while (!QFile::exists(started) && child->state() == QProcess::Running)
            QThread::msleep(5);
        // A random delay of 1 to 59 ms makes the kills land at different points of a write.
        QThread::msleep(QRandomGenerator::global()->bounded(1, 60));
        // On Unix kill sends SIGKILL, so the child gets no chance to clean up and any temporary
        // file or lock stays behind.
        child->kill();
        child->waitForFinished();
        delete child;

        TStore store(FileName);
        ASSERT_TRUE(store.OpenKey(Connections + QStringLiteral("\\Loop"), false));
        ASSERT_EQ(store.LoadProblem(), QString()) << "round " << round;
        // Whatever step the file holds, its blob must be whole.
        const QByteArray blob = store.ReadBinaryData(QStringLiteral("Blob"));
        ASSERT_GE(blob.size(), 4096);
        // The suffix after the 4096 bytes gives the step, and the blob must equal Blob of that
        // step exactly, so a blob mixed from two writes fails here.
        EXPECT_EQ(blob, Blob(blob.mid(4096).toInt())) << "round " << round;
        if (batch) {
            // In a transaction round, the integer must match the blob's step.
            EXPECT_EQ(store.ReadInteger(QStringLiteral("Step")), blob.mid(4096).toInt())
                << "round " << round;
        }
        ASSERT_TRUE(
            store.OpenKey(QStringLiteral("\\") + Connections + QStringLiteral("\\Keep"), false));
        EXPECT_EQ(store.ReadString(QStringLiteral("Name")), QStringLiteral("untouched"));
        // The dead writer's lock does not block the next one.
        store.WriteInteger(QStringLiteral("Round"), round);
    }
    // No killed writer left the file looking damaged, so nothing was kept aside.
    EXPECT_TRUE(BadFiles(Dir.path()).isEmpty());

    // Killed between creating the lock file and naming itself in it: an empty lock.
    QFile lockFile(FileName + QStringLiteral(".lock"));
    ASSERT_TRUE(lockFile.open(QIODevice::WriteOnly));
    lockFile.close();
    TStore store(FileName);
    ASSERT_TRUE(store.OpenKey(Connections + QStringLiteral("\\Keep"), false));
    // The write must succeed despite the empty lock.
    EXPECT_NO_THROW(store.WriteString(QStringLiteral("After"), QStringLiteral("empty lock")));
}

TEST_F(Store, TwoProcessesWritingAtOnceKeepEachOthersKeys)
{
    // Single writes, transactions of ten connections, and one of each.
    const std::pair<bool, bool> cases[] = {{false, false}, {true, true}, {true, false}};
    // Each pair runs in its own folder, so the cases cannot see each other's keys.
    for (const auto &[firstBatch, secondBatch] : cases) {
        SCOPED_TRACE(testing::Message() << "batches " << firstBatch << secondBatch);
        QTemporaryDir dir;
        const QString fileName = dir.filePath(QStringLiteral("registry.reg"));
        // owner deletes both QProcess objects when the loop iteration ends.
        QObject owner;
        QProcess *first = StartChild(fileName, QStringLiteral("First"), &owner, firstBatch);
        QProcess *second = StartChild(fileName, QStringLiteral("Second"), &owner, secondBatch);
        for (QProcess *child : {first, second}) {
            // Each child gets up to two minutes; a timeout fails the test instead of hanging it.
            ASSERT_TRUE(child->waitForFinished(120000));
            ASSERT_EQ(child->exitCode(), 0);
        }
        TStore store(fileName);
        ASSERT_TRUE(store.OpenKey(Connections, false));
        const QStringList names = store.GetKeyNames();
        // 60 keys from each child, so neither child overwrote the other's keys with a stale copy.
        EXPECT_EQ(names.size(), 120);
        for (const char *prefix : {"First", "Second"})
            for (int i = 0; i < 60; ++i) {
                const QString name = QLatin1String(prefix) + QString::number(i);
                ASSERT_TRUE(store.OpenKey(QStringLiteral("\\") + Connections + u'\\' + name, false))
                    << qPrintable(name);
                EXPECT_EQ(store.ReadString(QStringLiteral("Name")), name);
                EXPECT_EQ(store.ReadInteger(QStringLiteral("Order")), i);
            }
    }
}

// The parsed file is kept between reads; what another process wrote meanwhile must
// be seen by the next read, and never be lost by the next write.
TEST_F(Store, AnotherProcessesWriteIsSeenByTheNextReadAndKeptByTheNextWrite)
{
    // Runs one rewrite child to completion; owner deletes its QProcess.
    auto rewrite = [&](const char *AValue) {
        QObject owner;
        QProcess *child =
            StartChild(FileName, QStringLiteral("rewrite"), &owner, false, QLatin1String(AValue));
        ASSERT_TRUE(child->waitForFinished(60000));
        ASSERT_EQ(child->exitCode(), 0);
    };
    TStore store(FileName);
    ASSERT_TRUE(store.OpenKey(Connections + QStringLiteral("\\Shared"), true));
    store.WriteString(QStringLiteral("Name"), QStringLiteral("one"));
    EXPECT_EQ(store.ReadString(QStringLiteral("Name")), QStringLiteral("one"));

    // The same size as before: only the file's identity and time tell the change.
    rewrite("two");
    // The child changed Name from one to two, which has the same length, and this store sees the
    // change on its next read.
    EXPECT_EQ(store.ReadString(QStringLiteral("Name")), QStringLiteral("two"));
    EXPECT_TRUE(store.KeyExists(QStringLiteral("\\") + Connections + QStringLiteral("\\two")));
    ASSERT_TRUE(store.OpenKey(QStringLiteral("\\") + Connections, false));
    // The key list also shows the child's new key.
    EXPECT_EQ(store.GetKeyNames(), (QStringList{QStringLiteral("Shared"), QStringLiteral("two")}));
    ASSERT_TRUE(store.OpenKey(QStringLiteral("Shared"), false));

    // Another rewrite, then a write here with no read first: the write must merge into the child's
    // file, not replace it with the stale copy.
    rewrite("six");
    store.WriteString(QStringLiteral("Mine"), QStringLiteral("kept")); // no read in between
    // A new store knows only what is on disk.
    TStore fresh(FileName);
    ASSERT_TRUE(fresh.OpenKey(Connections + QStringLiteral("\\Shared"), false));
    EXPECT_EQ(fresh.ReadString(QStringLiteral("Name")), QStringLiteral("six"));
    EXPECT_EQ(fresh.ReadString(QStringLiteral("Mine")), QStringLiteral("kept"));
    EXPECT_TRUE(fresh.KeyExists(QStringLiteral("\\") + Connections + QStringLiteral("\\six")));

    // Quick pairs of writes of the same size: the second file may get the inode of
    // the one last read, within the same clock tick; the next read still sees it.
    TStore writer(FileName);
    ASSERT_TRUE(writer.OpenKey(Connections + QStringLiteral("\\Shared"), false));
    // Each pair writes "xx" and then one of v0 to v9, all two characters long, so the file size
    // never changes.
    for (int i = 0; i < 20; ++i) {
        const QString value = QStringLiteral("v%1").arg(i % 10);
        writer.WriteString(QStringLiteral("Name"), QStringLiteral("xx"));
        writer.WriteString(QStringLiteral("Name"), value);
        // store makes no writes in this loop, so every read depends on it noticing that the file
        // changed.
        ASSERT_EQ(store.ReadString(QStringLiteral("Name")), value) << i;
    }

    // A person's edit in place, of the same size, some time later.
    QThread::msleep(50);
    // Rewrites the file outside TStore; QFile truncates and rewrites the same inode with the same
    // size, so only the modification time differs.
    QByteArray text = ReadAll(FileName);
    text.replace("\"v9\"", "\"ok\"");
    WriteAll(FileName, text);
    EXPECT_EQ(store.ReadString(QStringLiteral("Name")), QStringLiteral("ok"));
}

TEST_F(Store, ATransactionWritesOnceAndAllOrNothing)
{
    TStore store(FileName);
    ASSERT_TRUE(store.OpenKey(Connections + QStringLiteral("\\A"), true));
    store.WriteString(QStringLiteral("Name"), QStringLiteral("old"));
    // The file as it was before the transaction.
    const QByteArray before = ReadAll(FileName);

    // Inside the transaction, reads see the pending writes.
    store.Transaction([&](TStore &AStore) {
        AStore.WriteString(QStringLiteral("Name"), QStringLiteral("new"));
        EXPECT_EQ(AStore.ReadString(QStringLiteral("Name")), QStringLiteral("new"));
        ASSERT_TRUE(
            AStore.OpenKey(QStringLiteral("\\") + Connections + QStringLiteral("\\B"), true));
        AStore.Transaction([](TStore &AInner) { // part of the outer one
            AInner.WriteInteger(QStringLiteral("Order"), 7);
        });
        // Deleting a path that does not exist returns false and does not end the transaction.
        EXPECT_TRUE(AStore.DeleteKey(QStringLiteral("\\Software\\Kestrova\\Gone\\Never")) == false);
        EXPECT_EQ(ReadAll(FileName), before); // nothing on disk until the end
    });
    // The key opened inside the transaction stays open after it.
    EXPECT_EQ(store.CurrentPath(), Connections + QStringLiteral("\\B"));
    {
        // A separate reader shows that both keys reached disk.
        TStore reader(FileName);
        ASSERT_TRUE(reader.OpenKey(Connections + QStringLiteral("\\A"), false));
        EXPECT_EQ(reader.ReadString(QStringLiteral("Name")), QStringLiteral("new"));
        ASSERT_TRUE(
            reader.OpenKey(QStringLiteral("\\") + Connections + QStringLiteral("\\B"), false));
        EXPECT_EQ(reader.ReadInteger(QStringLiteral("Order")), 7);
    }

    // A failing transaction writes nothing, and the store does not show its changes.
    const QByteArray committed = ReadAll(FileName);
    // The throw comes after an integer write and a new key, so rolling back must undo both.
    EXPECT_THROW(store.Transaction([](TStore &AStore) {
        AStore.WriteInteger(QStringLiteral("Order"), 8);
        AStore.OpenKey(QStringLiteral("\\") + Connections + QStringLiteral("\\C"), true);
        AStore.WriteString(QStringLiteral("Bad\nName"), QStringLiteral("x")); // throws
    }),
                 TStoreError);
    EXPECT_EQ(ReadAll(FileName), committed);
    // The open key goes back to what it was before the failed transaction.
    EXPECT_EQ(store.CurrentPath(), Connections + QStringLiteral("\\B"));
    // Order keeps the committed 7, not the 8 written inside.
    EXPECT_EQ(store.ReadInteger(QStringLiteral("Order")), 7);
    EXPECT_FALSE(store.KeyExists(QStringLiteral("\\") + Connections + QStringLiteral("\\C")));

    // Writing what the file already holds leaves it untouched.
    const ino_t inode = Inode(FileName);
    // Writing the same value again, whether in a transaction or directly and whatever the case of
    // the name, keeps the inode, so no new file was written.
    store.Transaction([](TStore &AStore) { AStore.WriteInteger(QStringLiteral("order"), 7); });
    store.WriteInteger(QStringLiteral("Order"), 7);
    EXPECT_EQ(Inode(FileName), inode);
    // A real change replaces the file, which gets a new inode.
    store.WriteInteger(QStringLiteral("Order"), 9);
    EXPECT_NE(Inode(FileName), inode);

    // Another store writing inside a transaction is an error, not a freeze.
    TStore other(FileName);
    ASSERT_TRUE(other.OpenKey(Connections, true));
    // A write from another store during this store's transaction throws instead of waiting for the
    // lock.
    EXPECT_THROW(store.Transaction([&](TStore &) {
        other.WriteString(QStringLiteral("Name"), QStringLiteral("x"));
    }),
                 TStoreError);
    // Once the transaction has ended, the other store can write.
    other.WriteString(QStringLiteral("Name"), QStringLiteral("after"));
    // The failed write left store's Order at 9.
    EXPECT_EQ(store.ReadInteger(QStringLiteral("Order")), 9);
}

namespace
{

// A store file of AKeys connection keys, each with a name, in the given line ends.
QByteArray ConnectionsFile(int AKeys, const QByteArray &ALineEnd)
{
    // Order is written as "dword:0000000" followed by the index, so the dword has eight valid
    // digits only for indexes 0 to 9.
    QByteArray file = "Windows Registry Editor Version 5.00" + ALineEnd + ALineEnd;
    for (int i = 0; i < AKeys; ++i)
        file += "[HKEY_CURRENT_USER\\Software\\Kestrova\\Connections\\C" + QByteArray::number(i) +
                "]" + ALineEnd + "\"Name\"=\"n" + QByteArray::number(i) + "\"" + ALineEnd +
                "\"Order\"=dword:0000000" + QByteArray::number(i) + ALineEnd + ALineEnd;
    return file;
}

QStringList ConnectionNames(TStore &AStore)
{
    QStringList names;
    // The absolute path makes the result independent of the key left open.
    if (!AStore.OpenKey(QStringLiteral("\\") + Connections, false))
        return names;
    // Names are collected in key order.
    for (const QString &key : AStore.GetKeyNames()) {
        if (AStore.OpenKey(QStringLiteral("\\") + Connections + u'\\' + key, false))
            names << AStore.ReadString(QStringLiteral("Name"));
    }
    return names;
}

// Whatever was kept aside, be it a file, a FIFO, a link or a folder.
QStringList KeptAside(const QString &AFolder)
{
    // QDir::System is needed to list FIFOs, and AllEntries also includes folders and links.
    return QDir(AFolder).entryList({QStringLiteral("registry.reg.bad-*")},
                                   QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

TEST_F(Store, AnyLineEndIsALineEnd)
{
    // LF, CR LF and a bare CR each end a line.
    for (const QByteArray &end : {QByteArray("\n"), QByteArray("\r\n"), QByteArray("\r")}) {
        WriteAll(FileName, ConnectionsFile(5, end));
        TStore store(FileName);
        EXPECT_EQ(ConnectionNames(store).size(), 5) << end.toHex().constData();
        EXPECT_EQ(store.LoadProblem(), QString()) << end.toHex().constData();
    }
}

// A file cut anywhere keeps every key whose line is whole, with the values before
// the cut, and says that it is damaged.
TEST_F(Store, ATruncatedFileKeepsWhatCanBeRead)
{
    const QByteArray whole = ConnectionsFile(5, "\r\n");
    // The cuts fall 30 bytes into C4's key line, 5 bytes into C3's Name line, right after C4's
    // closing bracket before its line end, and 5 bytes before the end. In every case C0 to C2 are
    // whole.
    for (const qsizetype cut :
         {whole.indexOf("[HKEY", whole.indexOf("C3]")) + 30, whole.indexOf("\"Name\"=\"n3\"") + 5,
          whole.indexOf("C4]") + 3, whole.size() - 5}) {
        SCOPED_TRACE(whole.mid(cut - 10, 20).constData());
        WriteAll(FileName, whole.left(cut));
        TStore store(FileName);
        const QStringList names = ConnectionNames(store);
        // At least the three whole keys; C3 or C4 may also be kept, depending on the cut.
        ASSERT_GE(names.size(), 3);
        EXPECT_EQ(names.mid(0, 3),
                  (QStringList{QStringLiteral("n0"), QStringLiteral("n1"), QStringLiteral("n2")}));
        EXPECT_FALSE(store.LoadProblem().isEmpty());
    }
}

// What start-up is told once: the damage, and where the original is, byte for byte;
// the file then holds what was read and is sound.
TEST_F(Store, ADamagedFileIsRepairedOnceWithItsOriginalKeptAside)
{
    const QByteArray damaged = ConnectionsFile(3, "\n") + "garbage\n";
    WriteAll(FileName, damaged);
    TStore store(FileName);
    // RepairDamage reports the damage once, and the file is rewritten by the time it returns.
    const std::optional<platform::TStoreDamage> damage = store.RepairDamage();
    ASSERT_TRUE(damage.has_value());
    EXPECT_TRUE(damage->Problem.contains(QStringLiteral("строка 15")))
        << damage->Problem.toStdString();
    // The original is kept under exactly one bad- name, the one the report gives.
    EXPECT_EQ(BadFiles(Dir.path()), QStringList{QFileInfo(damage->KeptAs).fileName()});
    EXPECT_EQ(ReadAll(damage->KeptAs), damaged);
    EXPECT_EQ(store.LoadProblem(), QString());
    // A second call finds nothing left to repair.
    EXPECT_FALSE(store.RepairDamage().has_value());

    TStore again(FileName);
    EXPECT_EQ(ConnectionNames(again).size(), 3);
    EXPECT_EQ(again.LoadProblem(), QString());
    EXPECT_FALSE(again.RepairDamage().has_value());
    // A new store neither reports damage nor keeps another copy aside.
    EXPECT_EQ(BadFiles(Dir.path()).size(), 1);
}

// An input that crashed the reader of an earlier version.
TEST_F(Store, ACrashingFileOfTheFuzzerIsReadRepairedAndReadAlike)
{
    QFile finding(QStringLiteral(KESTROVA_FIXTURES
                                 "/store/"
                                 "fuzz_store-crash-5d833cfd1aa20e01f3da204730015982d754a32c"));
    ASSERT_TRUE(finding.open(QIODevice::ReadOnly));
    const QByteArray original = finding.readAll();
    // The fixture's bytes are copied unchanged into the temporary store file.
    WriteAll(FileName, original);
    TStore store(FileName);
    // Looking up a key must work even though the file is damaged.
    EXPECT_TRUE(store.KeyExists(QStringLiteral("Software")));
    const std::optional<platform::TStoreDamage> damage = store.RepairDamage();
    ASSERT_TRUE(damage.has_value());
    EXPECT_EQ(ReadAll(damage->KeptAs), original);
    // What was read is written back as it reads: once more changes nothing.
    const QByteArray repaired = ReadAll(FileName);
    ASSERT_TRUE(store.OpenKey(QStringLiteral("\\Software"), false));
    // Writing and then deleting a value forces a write whose result must match the repaired file
    // byte for byte.
    store.WriteInteger(QStringLiteral("Probe"), 1);
    EXPECT_TRUE(store.DeleteValue(QStringLiteral("Probe")));
    EXPECT_EQ(ReadAll(FileName), repaired);
    TStore again(FileName);
    EXPECT_TRUE(again.KeyExists(QStringLiteral("Software")));
    EXPECT_EQ(again.LoadProblem(), QString());
}

// Files that took minutes, gigabytes, a crash or for ever to read: each loads at
// once and is either read in full or reported as damaged.
TEST_F(Store, HostileFilesAreReadOrRefusedNeverHung)
{
    const QString base = QStringLiteral("[HKEY_CURRENT_USER\\Software\\Kestrova]\n");
    const QByteArray header = "Windows Registry Editor Version 5.00\n\n";
    // Each case builds a file, checks what must be readable, and says whether a load problem is
    // expected.
    struct TCase {
        const char *Name;
        std::function<void(const QString &)> Make;
        std::function<void(TStore &)> Check;
        bool Damaged;
    };
    const TCase cases[] = {
        {"a key path 300,000 levels deep",
         [&](const QString &AFile) {
             // "\k" repeated 300,000 times under Software gives a path 300,001 levels deep, which
             // must load and open like any other key.
             WriteAll(AFile, header + "[HKEY_CURRENT_USER\\Software" +
                                 QByteArray("\\k").repeated(300000) + "]\n\"Name\"=\"deep\"\n");
         },
         [](TStore &AStore) {
             ASSERT_TRUE(AStore.OpenKey(
                 QStringLiteral("\\Software") + QStringLiteral("\\k").repeated(300000), false));
             EXPECT_EQ(AStore.ReadString(QStringLiteral("Name")), QStringLiteral("deep"));
         },
         false},
        {"2.8 MB of hex continuation lines",
         [&](const QString &AFile) {
             // 100,000 continuation lines of eight bytes each, with 00 before them and ff after,
             // make 1 + 800,000 + 1 bytes.
             WriteAll(AFile, header + base.toUtf8() + "\"Password\"=hex:00,\\\n" +
                                 QByteArray("  01,02,03,04,05,06,07,08,\\\n").repeated(100000) +
                                 "  ff\n");
         },
         [](TStore &AStore) {
             ASSERT_TRUE(AStore.OpenKey(QStringLiteral("\\Software\\Kestrova"), false));
             const QByteArray bytes = AStore.ReadBinaryData(QStringLiteral("Password"));
             EXPECT_EQ(bytes.size(), 1 + 800000 + 1);
             EXPECT_EQ(bytes.right(2), QByteArray("\x08\xff"));
         },
         false},
        {"one key with 100,000 values",
         [&](const QString &AFile) {
             QByteArray file = header + base.toUtf8();
             // 100,000 values in one key; the read of VALUE99999 finds the last one through a
             // case-insensitive lookup.
             for (int i = 0; i < 100000; ++i)
                 file += "\"Value" + QByteArray::number(i) + "\"=dword:00000001\n";
             WriteAll(AFile, file);
         },
         [](TStore &AStore) {
             ASSERT_TRUE(AStore.OpenKey(QStringLiteral("\\Software\\Kestrova"), false));
             EXPECT_EQ(AStore.GetValueNames().size(), 100000);
             EXPECT_EQ(AStore.ReadInteger(QStringLiteral("VALUE99999")), 1);
         },
         false},
        {"larger than 64 MB",
         [](const QString &AFile) {
             // One byte over MaxFileSize is enough to be refused.
             QFile file(AFile);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             ASSERT_TRUE(file.resize(TStore::MaxFileSize + 1)); // sparse: costs no disk
         },
         [](TStore &) {}, true},
        {"a FIFO",
         [](const QString &AFile) {
             // Opening a FIFO for reading blocks until a writer appears.
             ASSERT_EQ(mkfifo(QFile::encodeName(AFile).constData(), 0600), 0);
         },
         [](TStore &) {}, true},
        {"a link to /dev/urandom",
         [](const QString &AFile) {
             // A link to a device that never ends, so the file has no end to read.
             ASSERT_TRUE(QFile::link(QStringLiteral("/dev/urandom"), AFile));
         },
         [](TStore &) {}, true},
        {"a folder", [](const QString &AFile) { ASSERT_TRUE(QDir().mkpath(AFile)); },
         [](TStore &) {}, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const QString fileName = dir.filePath(QStringLiteral("registry.reg"));
        c.Make(fileName);
        TStore store(fileName);
        store.KeyExists(QStringLiteral("Software")); // reads the file
        // A load problem must be reported exactly for the cases marked damaged.
        EXPECT_EQ(store.LoadProblem().isEmpty(), !c.Damaged) << store.LoadProblem().toStdString();
        c.Check(store);
        // The next write keeps a damaged original aside (never reading what is not a
        // file) and writes what could be read; a sound file keeps all it held.
        ASSERT_TRUE(store.OpenKey(QStringLiteral("\\Software\\Kestrova\\Written"), true));
        store.WriteInteger(QStringLiteral("After"), 1);
        // Damaged cases leave exactly one entry kept aside, whatever kind of entry the original
        // was.
        EXPECT_EQ(KeptAside(dir.path()).size(), c.Damaged ? 1 : 0);
        TStore after(fileName);
        ASSERT_TRUE(after.OpenKey(QStringLiteral("Software\\Kestrova\\Written"), false));
        EXPECT_EQ(after.ReadInteger(QStringLiteral("After")), 1);
        // The rewritten file loads cleanly and still passes the same check.
        EXPECT_EQ(after.LoadProblem(), QString());
        c.Check(after);
    }
}

// A file with more keys than any store holds is read up to the bound; what is then
// written never passes it, so the next start reads it whole.
TEST_F(Store, AStoreIsReadAndWrittenUpToItsBound)
{
    QByteArray file = "Windows Registry Editor Version 5.00\n\n";
    // 600,000 keys, K0 to K599999, more than the bound that the problem text names.
    for (int i = 0; i < 600000; ++i)
        file += "[HKEY_CURRENT_USER\\K" + QByteArray::number(i) + "]\n";
    WriteAll(FileName, file);
    TStore store(FileName);
    EXPECT_TRUE(store.KeyExists(QStringLiteral("K0")));
    EXPECT_TRUE(store.LoadProblem().contains(QStringLiteral("500000")))
        << store.LoadProblem().toStdString();
    ASSERT_TRUE(store.RepairDamage().has_value());
    const QByteArray full = ReadAll(FileName);
    // K0 to K499998 make 499,999 key lines, which with the hive makes 500,000 keys.
    EXPECT_EQ(full.count("\n[HKEY_CURRENT_USER\\K"), 500000 - 1); // and the hive
    TStore again(FileName);
    EXPECT_TRUE(again.KeyExists(QStringLiteral("K499998")));
    EXPECT_EQ(again.LoadProblem(), QString());

    // At the bound, creating a key throws and leaves the file unchanged.
    EXPECT_THROW(again.OpenKey(QStringLiteral("Software"), true), TStoreError);
    EXPECT_EQ(ReadAll(FileName), full);
    // Deleting one key makes room for Software.
    EXPECT_TRUE(again.DeleteKey(QStringLiteral("K0")));
    EXPECT_TRUE(again.OpenKey(QStringLiteral("Software"), true));
}

TEST_F(Store, ManySubkeysAndValuesAreFoundInAnyCase)
{
    TStore store(FileName);
    // The second loop writes into the key left open, Ключ39: it overwrites Значение39 and adds 39
    // new values, which is why that key holds 40 values below.
    store.Transaction([](TStore &AStore) {
        for (int i = 0; i < 40; ++i) {
            ASSERT_TRUE(AStore.OpenKey(
                QStringLiteral("\\") + Connections + QStringLiteral("\\Ключ%1").arg(i), true));
            AStore.WriteInteger(QStringLiteral("Значение%1").arg(i), i);
        }
        for (int i = 0; i < 40; ++i)
            AStore.WriteInteger(QStringLiteral("ЗНАЧЕНИЕ%1").arg(i), -i); // overwrites
    });
    TStore reader(FileName);
    ASSERT_TRUE(reader.OpenKey(Connections, false));
    EXPECT_EQ(reader.GetKeyNames().size(), 40);
    // Cyrillic names match in any case, so case folding covers more than ASCII.
    EXPECT_TRUE(reader.KeyExists(QStringLiteral("кЛЮЧ39")));
    EXPECT_TRUE(reader.DeleteKey(QStringLiteral("ключ7")));
    EXPECT_FALSE(reader.KeyExists(QStringLiteral("Ключ7")));
    EXPECT_TRUE(reader.KeyExists(QStringLiteral("КЛЮЧ8")));
    ASSERT_TRUE(reader.OpenKey(QStringLiteral("ключ39"), false));
    EXPECT_EQ(reader.GetValueNames().size(), 40);
    EXPECT_EQ(reader.ReadInteger(QStringLiteral("значение39")), -39);
    // This deletes ЗНАЧЕНИЕ0, which lives in Ключ39, because lookup ignores case.
    EXPECT_TRUE(reader.DeleteValue(QStringLiteral("Значение0")));
    EXPECT_FALSE(reader.ValueExists(QStringLiteral("значение0")));
    EXPECT_EQ(reader.ReadInteger(QStringLiteral("Значение1")), -1);
}

// QSaveFile's temporary files of writers killed before their rename go with the
// next write; nothing else of the folder does.
TEST_F(Store, TheNextWriterRemovesWhatDeadWritersLeft)
{
    // Names of the form QSaveFile gives its temporary files: the file name, a dot, and six letters
    // or digits.
    const QStringList dead = {QStringLiteral("registry.reg.aB3dE9"),
                              QStringLiteral("registry.reg.Zz0000")};
    // Near misses that must stay: a copy kept aside, the lock, a four-character suffix, a suffix
    // with a non-alphanumeric character, and a six-character suffix on another file.
    const QStringList kept = {
        QStringLiteral("registry.reg.bad-20250101-000000-000"), QStringLiteral("registry.reg.lock"),
        QStringLiteral("registry.reg.ab3d"), QStringLiteral("registry.reg.notes!"),
        QStringLiteral("other.reg.aB3dE9")};
    for (const QString &name : dead + kept)
        WriteAll(Dir.filePath(name), "x");
    TStore store(FileName);
    // Creating a key is a write, and the write runs the cleanup.
    ASSERT_TRUE(store.OpenKey(Connections, true));
    for (const QString &name : dead)
        EXPECT_FALSE(QFile::exists(Dir.filePath(name))) << qPrintable(name);
    for (const QString &name : kept)
        EXPECT_TRUE(QFile::exists(Dir.filePath(name))) << qPrintable(name);
}

// Reads in a snapshot see one version of the file, whatever another writer does
// meanwhile; the next read after it sees the new one.
TEST_F(Store, ASnapshotReadsOneVersion)
{
    TStore writer(FileName);
    ASSERT_TRUE(writer.OpenKey(Connections + QStringLiteral("\\A"), true));
    writer.WriteString(QStringLiteral("Name"), QStringLiteral("before"));
    TStore store(FileName);
    ASSERT_TRUE(store.OpenKey(Connections + QStringLiteral("\\A"), false));
    // Inside the snapshot, reads come from one parsed version of the file.
    store.Snapshot([&](TStore &AStore) {
        EXPECT_EQ(AStore.ReadString(QStringLiteral("Name")), QStringLiteral("before"));
        writer.WriteString(QStringLiteral("Name"), QStringLiteral("after"));
        EXPECT_EQ(AStore.ReadString(QStringLiteral("Name")), QStringLiteral("before"));
        AStore.WriteString(QStringLiteral("Mine"), QStringLiteral("x")); // a write reads anew
        // The write read the file again, so writer's change is now seen next to this store's own.
        EXPECT_EQ(AStore.ReadString(QStringLiteral("Name")), QStringLiteral("after"));
        EXPECT_EQ(AStore.ReadString(QStringLiteral("Mine")), QStringLiteral("x"));
    });
    writer.WriteString(QStringLiteral("Name"), QStringLiteral("later"));
    // After the snapshot ends, the next read sees the latest file.
    EXPECT_EQ(store.ReadString(QStringLiteral("Name")), QStringLiteral("later"));
}
