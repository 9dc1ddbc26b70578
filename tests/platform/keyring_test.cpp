// The password key in a real keyring: the private GNOME Keyring that ./test starts
// (KESTROVA_TEST_DBUS_ADDRESS), a session bus that does not answer, and none at all.
// A process asks the keyring once, so every step runs in a child process of its own.

#include "platform/keyring.h"
#include "platform/password.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

const QString Secret = QStringLiteral("Пароль ✓");

QString KeyFile(const QString &ADataHome)
{
    return ADataHome + QStringLiteral("/kestrova/password.key");
}

QByteArray ReadAll(const QString &AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Steps in child processes, each with its own data folder and session bus.
class KeyringFallback : public testing::Test
{
protected:
    // Runs this program again as a child that performs AStep (see KeyringChild
    // below) with ADataHome as its data folder, on ABus; its exit code.
    int Run(const char *AStep, const QString &ADataHome, const QString &ABus)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KESTROVA_KEYRING_STEP"), QLatin1String(AStep));
        env.insert(QStringLiteral("KESTROVA_KEYRING_BLOB"), Dir.filePath(QStringLiteral("blob")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), ADataHome);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), ABus);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=KeyringChild.*")});
        // A child that hangs on the bus fails here instead of holding up the run.
        if (!child.waitForFinished(60000)) {
            child.kill();
            child.waitForFinished();
            return -1;
        }
        return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    }

    QTemporaryDir Dir;
    QString NoBus = QStringLiteral("unix:path=") + Dir.filePath(QStringLiteral("no-bus"));
    QString First = Dir.filePath(QStringLiteral("first"));
    QString Second = Dir.filePath(QStringLiteral("second"));
};

class Keyring : public KeyringFallback
{
protected:
    void SetUp() override
    {
        Bus = qEnvironmentVariable("KESTROVA_TEST_DBUS_ADDRESS");
        if (Bus.isEmpty())
            GTEST_SKIP() << "no private keyring (run the tests through ./test)";
        // This process reads and clears the keyring directly, on the same bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", Bus.toUtf8());
        ClearKeyring();
    }
    void TearDown() override
    {
        if (!Bus.isEmpty())
            ClearKeyring();
    }

    // Our entry, as any keyring manager finds it.
    static void ClearKeyring()
    {
        SecretSchema schema{};
        schema.name = "org.kestrova.PasswordKey";
        schema.flags = SECRET_SCHEMA_NONE;
        schema.attributes[0] = {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING};
        GError *error = nullptr;
        secret_password_clear_sync(&schema, nullptr, &error, "purpose", "password-key", nullptr);
        ASSERT_EQ(error, nullptr) << error->message;
    }

    QString Bus;
};

} // namespace

// The child side: does nothing in a normal run.
TEST(KeyringChild, Step)
{
    const QByteArray step = qgetenv("KESTROVA_KEYRING_STEP");
    if (step.isEmpty())
        GTEST_SKIP() << "only run as a child of the keyring tests";
    QFile blobFile(qEnvironmentVariable("KESTROVA_KEYRING_BLOB"));
    if (step == "protect") {
        const QByteArray blob = platform::ProtectPassword(Secret);
        ASSERT_FALSE(blob.isEmpty());
        ASSERT_TRUE(blobFile.open(QIODevice::WriteOnly));
        blobFile.write(blob);
    } else if (step == "open") {
        ASSERT_TRUE(blobFile.open(QIODevice::ReadOnly));
        EXPECT_EQ(platform::UnprotectPassword(blobFile.readAll()), Secret);
    } else if (step == "refused") {
        EXPECT_EQ(platform::ProtectPassword(Secret), QByteArray());
        EXPECT_TRUE(platform::PasswordKeyProblem().contains(QStringLiteral("chmod 600")));
    }
}

TEST_F(Keyring, AKeyFileMovesIntoTheKeyringOnFirstUse)
{
    ASSERT_EQ(Run("protect", First, NoBus), 0);
    const QByteArray key = ReadAll(KeyFile(First));
    ASSERT_EQ(key.size(), 32);

    ASSERT_EQ(Run("open", First, Bus), 0);
    EXPECT_FALSE(QFile::exists(KeyFile(First))); // only once the keyring holds it
    QByteArray stored;
    ASSERT_EQ(platform::LookupKeyringSecret(stored), platform::kaFound);
    EXPECT_EQ(stored, key);

    // Any data folder of the same user finds it there, and makes no file.
    EXPECT_EQ(Run("open", Second, Bus), 0);
    EXPECT_FALSE(QFile::exists(KeyFile(Second)));
}

TEST_F(Keyring, AFirstKeyIsMadeInTheKeyringNotInAFile)
{
    ASSERT_EQ(Run("protect", First, Bus), 0);
    EXPECT_FALSE(QFile::exists(KeyFile(First)));
    QByteArray stored;
    EXPECT_EQ(platform::LookupKeyringSecret(stored), platform::kaFound);
    EXPECT_EQ(stored.size(), 32);
    EXPECT_EQ(Run("open", Second, Bus), 0);
}

// A key others could read protects nothing: it is neither used, nor moved into the
// keyring, nor replaced by a new key that would strand its passwords.
TEST_F(Keyring, ARefusedKeyFileStaysWhereItIs)
{
    ASSERT_EQ(Run("protect", First, NoBus), 0);
    const QByteArray key = ReadAll(KeyFile(First));
    ASSERT_EQ(chmod(QFile::encodeName(KeyFile(First)).constData(), 0640), 0);
    EXPECT_EQ(Run("refused", First, Bus), 0);
    QByteArray stored;
    EXPECT_EQ(platform::LookupKeyringSecret(stored), platform::kaMissing);
    EXPECT_EQ(ReadAll(KeyFile(First)), key);

    ASSERT_EQ(chmod(QFile::encodeName(KeyFile(First)).constData(), 0600), 0);
    EXPECT_EQ(Run("open", First, Bus), 0);
    EXPECT_EQ(platform::LookupKeyringSecret(stored), platform::kaFound);
    EXPECT_EQ(stored, key);
}

// A bus that takes the connection and never answers costs the time limit once; then
// the key file serves as it does without a keyring.
TEST_F(KeyringFallback, ABusThatDoesNotAnswerFallsBackToTheKeyFile)
{
    const QByteArray path = QFile::encodeName(Dir.filePath(QStringLiteral("silent-bus")));
    const int silent = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(size_t(path.size()), sizeof address.sun_path);
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(silent, 16), 0); // connections wait in the backlog, never accepted
    const QString silentBus = QStringLiteral("unix:path=") + QFile::decodeName(path);

    EXPECT_EQ(Run("protect", First, silentBus), 0);
    struct stat st {
    };
    ASSERT_EQ(stat(QFile::encodeName(KeyFile(First)).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Run("open", First, silentBus), 0);
    close(silent);
}
