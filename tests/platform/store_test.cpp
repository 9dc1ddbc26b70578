#include "platform/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using platform::TStore;
using platform::TStoreError;

namespace
{

const QString Connections = QStringLiteral("Software\\Kestrova\\Connections");

QByteArray ReadAll(const QString &AFileName)
{
    QFile file(AFileName);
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
    return QDir(AFolder).entryList({QStringLiteral("registry.reg.bad-*")}, QDir::Files);
}

// A 4 KB blob that tells by its every byte which write made it.
QByteArray Blob(int AStep)
{
    return QByteArray(4096, char('A' + AStep % 26)) + QByteArray::number(AStep);
}

// Starts this test program again as a writer of the store (see StoreChild below).
QProcess *StartChild(const QString &AFileName, const QString &AMode, QObject *AParent)
{
    auto *child = new QProcess(AParent);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KESTROVA_STORE_CHILD"), AMode);
    env.insert(QStringLiteral("KESTROVA_STORE_FILE"), AFileName);
    child->setProcessEnvironment(env);
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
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
    if (mode == QLatin1String("loop")) {
        ASSERT_TRUE(store.OpenKey(Connections + QStringLiteral("\\Loop"), true));
        for (int step = 1;; ++step) {
            store.WriteBinaryData(QStringLiteral("Blob"), Blob(step));
            // Lets the parent see how far the child got before it is killed.
            QFile::remove(qEnvironmentVariable("KESTROVA_STORE_FILE") + QStringLiteral(".started"));
            QFile(qEnvironmentVariable("KESTROVA_STORE_FILE") + QStringLiteral(".started"))
                .open(QIODevice::WriteOnly);
        }
    }
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(store.OpenKey(
            QStringLiteral("\\") + Connections + u'\\' + mode + QString::number(i), true));
        store.WriteString(QStringLiteral("Name"), mode + QString::number(i));
        store.WriteInteger(QStringLiteral("Order"), i);
    }
}

TEST_F(Store, DefaultFileFollowsTheConfigFolder)
{
    EXPECT_EQ(TStore::DefaultFileName(),
              qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/kestrova/registry.reg"));
}

TEST_F(Store, EveryValueTypeRoundTripsThroughTheFile)
{
    const QString texts[] = {QString(),
                             QStringLiteral("Prod"),
                             QStringLiteral("a \"quoted\" C:\\path\\"),
                             QStringLiteral("Кириллица ✓ 𝄞"),
                             QStringLiteral("two\nlines\tand tab"),
                             QString(QChar(0xD800)) + u'x'};
    const int32_t integers[] = {0, -1, 1, INT32_MIN, INT32_MAX};
    QByteArray allBytes;
    for (int b = 0; b < 256; ++b)
        allBytes += char(b);
    const QByteArray binaries[] = {QByteArray(), allBytes};
    {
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
        EXPECT_EQ(store.ReadString(QStringLiteral("s%1").arg(n)), texts[n]);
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
    EXPECT_EQ(store.GetDataSize(QStringLiteral("Missing")), -1);

    const QByteArray file = ReadAll(FileName);
    EXPECT_TRUE(file.startsWith("Windows Registry Editor Version 5.00\n\n"));
    EXPECT_TRUE(file.contains("\n[HKEY_CURRENT_USER\\Software\\Kestrova\\Connections\\{0F8FAD5B-"
                              "D9CB-469F-A165-70867728950E}]\n"));
    EXPECT_TRUE(file.contains("\n\"S2\"=\"a \\\"quoted\\\" C:\\\\path\\\\\"\n"));
    EXPECT_TRUE(file.contains("\n\"S3\"=\"Кириллица ✓ 𝄞\"\n"));
    EXPECT_TRUE(file.contains("\n\"S4\"=hex(1):74,00,77,00,6f,00,0a,00,"));
    EXPECT_TRUE(file.contains("\n\"I1\"=dword:ffffffff\n"));
    EXPECT_TRUE(file.contains("\n\"B0\"=hex:\n"));
}

TEST_F(Store, KeysAndValuesKeepTheirFirstWrittenOrder)
{
    TStore store(FileName);
    for (const char *name : {"Zeta", "Alpha", "Mid"}) {
        store.CloseKey();
        ASSERT_TRUE(store.OpenKey(Connections + u'\\' + QLatin1String(name), true));
        store.WriteString(QStringLiteral("Name"), QLatin1String(name));
        store.WriteInteger(QStringLiteral("Order"), 1);
    }
    ASSERT_TRUE(
        store.OpenKey(QStringLiteral("\\") + Connections + QStringLiteral("\\ALPHA"), true));
    store.WriteInteger(QStringLiteral("ORDER"), 5); // overwritten in place, first spelling kept
    store.WriteString(QStringLiteral("Extra"), QStringLiteral("x"));
    EXPECT_EQ(store.GetValueNames(), (QStringList{QStringLiteral("Name"), QStringLiteral("Order"),
                                                  QStringLiteral("Extra")}));

    TStore reader(FileName);
    ASSERT_TRUE(reader.OpenKey(Connections, false));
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
    EXPECT_THROW(store.ReadInteger(QStringLiteral("Text")), TStoreError);
    EXPECT_THROW(store.ReadBinaryData(QStringLiteral("Text")), TStoreError);
    EXPECT_THROW(store.ReadString(QStringLiteral("Number")), TStoreError);
    EXPECT_THROW(store.ReadBinaryData(QStringLiteral("Number")), TStoreError);
    EXPECT_THROW(store.ReadString(QStringLiteral("Bytes")), TStoreError);
    EXPECT_THROW(store.ReadInteger(QStringLiteral("Bytes")), TStoreError);
    EXPECT_THROW(store.ReadInteger(QStringLiteral("Missing")), TStoreError);
    EXPECT_THROW(store.ReadBinaryData(QStringLiteral("Missing")), TStoreError);
    EXPECT_EQ(store.ReadString(QStringLiteral("Missing")), QString());
    try {
        store.ReadInteger(QStringLiteral("Text"));
    } catch (const TStoreError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("\"Text\""))) << e.what();
    }
}

TEST_F(Store, OpenWithoutCreatingAndDeleteWithSubkeys)
{
    TStore store(FileName);
    EXPECT_FALSE(store.OpenKey(Connections, false));
    EXPECT_FALSE(QFile::exists(FileName)); // looking writes nothing
    ASSERT_TRUE(store.OpenKey(Connections + QStringLiteral("\\A\\Deep"), true));
    store.WriteString(QStringLiteral("V"), QStringLiteral("1"));
    ASSERT_TRUE(store.OpenKey(QStringLiteral("\\") + Connections + QStringLiteral("\\B"), true));
    store.CloseKey();
    EXPECT_THROW(store.WriteString(QStringLiteral("V"), QStringLiteral("x")), TStoreError);

    EXPECT_TRUE(store.DeleteKey(Connections + QStringLiteral("\\a")));
    EXPECT_FALSE(store.DeleteKey(Connections + QStringLiteral("\\A")));
    EXPECT_FALSE(store.KeyExists(Connections + QStringLiteral("\\A\\Deep")));
    ASSERT_TRUE(store.OpenKey(Connections, false));
    EXPECT_EQ(store.GetKeyNames(), QStringList{QStringLiteral("B")});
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
    QByteArray bytes("\xFF\xFE");
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    WriteAll(FileName, bytes);
    TStore store(FileName);
    ASSERT_TRUE(store.OpenKey(
        Connections + QStringLiteral("\\{0F8FAD5B-D9CB-469F-A165-70867728950E}"), false));
    EXPECT_EQ(store.LoadProblem(), QString());
    EXPECT_EQ(store.ReadString(QStringLiteral("Name")), QStringLiteral("Prod"));
    EXPECT_EQ(store.ReadInteger(QStringLiteral("Order")), 3);
    EXPECT_EQ(store.ReadBinaryData(QStringLiteral("Password")), QByteArray("KPW1\0\1\2\3", 8));
    EXPECT_EQ(store.ReadString(QString()), QStringLiteral("default"));
}

TEST_F(Store, AMalformedFileIsKeptAsideAndWhatCouldBeReadSurvives)
{
    const QByteArray good = "Windows Registry Editor Version 5.00\n\n"
                            "[HKEY_CURRENT_USER\\Software\\Kestrova\\Connections\\Good]\n"
                            "\"Name\"=\"kept\"\n\n";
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
        EXPECT_FALSE(store.LoadProblem().isEmpty());
        EXPECT_EQ(store.ReadString(QStringLiteral("Name")), QStringLiteral("kept"));
        EXPECT_TRUE(BadFiles(dir.path()).isEmpty()); // reading alone changes nothing
        EXPECT_EQ(ReadAll(fileName), c.File);

        store.WriteString(QStringLiteral("New"), QStringLiteral("value"));
        const QStringList bad = BadFiles(dir.path());
        ASSERT_EQ(bad.size(), 1);
        EXPECT_EQ(ReadAll(dir.filePath(bad[0])), c.File);
        TStore after(fileName);
        ASSERT_TRUE(after.OpenKey(Connections + QStringLiteral("\\Good"), false));
        EXPECT_EQ(after.LoadProblem(), QString());
        EXPECT_EQ(after.ReadString(QStringLiteral("Name")), QStringLiteral("kept"));
        EXPECT_EQ(after.ReadString(QStringLiteral("New")), QStringLiteral("value"));
    }
}

TEST_F(Store, AKilledWriterLeavesTheOldOrTheNewFile)
{
    {
        TStore store(FileName);
        ASSERT_TRUE(store.OpenKey(Connections + QStringLiteral("\\Keep"), true));
        store.WriteString(QStringLiteral("Name"), QStringLiteral("untouched"));
    }
    const QString started = FileName + QStringLiteral(".started");
    for (int round = 0; round < 12; ++round) {
        QFile::remove(started);
        QProcess *child = StartChild(FileName, QStringLiteral("loop"), nullptr);
        ASSERT_TRUE(child->waitForStarted());
        while (!QFile::exists(started) && child->state() == QProcess::Running)
            QThread::msleep(5);
        QThread::msleep(QRandomGenerator::global()->bounded(1, 60));
        child->kill();
        child->waitForFinished();
        delete child;

        TStore store(FileName);
        ASSERT_TRUE(store.OpenKey(Connections + QStringLiteral("\\Loop"), false));
        ASSERT_EQ(store.LoadProblem(), QString()) << "round " << round;
        const QByteArray blob = store.ReadBinaryData(QStringLiteral("Blob"));
        ASSERT_GE(blob.size(), 4096);
        EXPECT_EQ(blob, Blob(blob.mid(4096).toInt())) << "round " << round;
        ASSERT_TRUE(
            store.OpenKey(QStringLiteral("\\") + Connections + QStringLiteral("\\Keep"), false));
        EXPECT_EQ(store.ReadString(QStringLiteral("Name")), QStringLiteral("untouched"));
        // The dead writer's lock does not block the next one.
        store.WriteInteger(QStringLiteral("Round"), round);
    }
    EXPECT_TRUE(BadFiles(Dir.path()).isEmpty());
}

TEST_F(Store, TwoProcessesWritingAtOnceKeepEachOthersKeys)
{
    QObject owner;
    QProcess *first = StartChild(FileName, QStringLiteral("First"), &owner);
    QProcess *second = StartChild(FileName, QStringLiteral("Second"), &owner);
    for (QProcess *child : {first, second}) {
        ASSERT_TRUE(child->waitForFinished(120000));
        ASSERT_EQ(child->exitCode(), 0);
    }
    TStore store(FileName);
    ASSERT_TRUE(store.OpenKey(Connections, false));
    const QStringList names = store.GetKeyNames();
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
