/*
 * Tests password protection against the real key file under XDG_DATA_HOME. ProtectPassword turns
 * text into a blob with a magic, a nonce and a tag. UnprotectPassword returns the text, or the
 * empty string for any damaged, cut, foreign or refused blob. All tests share one key file, which
 * the first protect creates with mode 600 and 32 bytes. Several tests spoil that file and then
 * restore its exact bytes, so blobs made earlier still open. PasswordKeyProblem explains why the
 * key cannot be used and stays empty while it can.
 */
#include "platform/password.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using platform::PasswordKeyProblem;
using platform::ProtectPassword;
using platform::TryUnprotectPassword;
using platform::UnprotectPassword;

namespace
{

QString KeyFile()
{
    // If XDG_DATA_HOME were unset this would give a path under the root folder, so these tests
    // need it set.
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/kestrova/password.key");
}

} // namespace

TEST(Password, RoundTripsWithAFreshNonceEachTime)
{
    // Covers ASCII, Cyrillic with a surrogate pair, quote and separator characters, and a
    // 300-character text.
    for (const QString &password : {QStringLiteral("secret"), QStringLiteral("Пароль ✓ 𝄞"),
                                    QStringLiteral(" ;\"= "), QString(300, u'x')}) {
        const QByteArray blob = ProtectPassword(password);
        // For "secret" the size check below gives 4 + 24 + 6 + 1 + 16 = 51 bytes.
        ASSERT_TRUE(blob.startsWith("KPW1"));
        // magic, nonce, the text with its terminator, tag
        EXPECT_EQ(blob.size(), 4 + 24 + password.toUtf8().size() + 1 + 16);
        // Fails if the blob holds the UTF-8 text as it is.
        EXPECT_FALSE(blob.contains(password.toUtf8()));
        // The same input twice gives different blobs; this is how the test sees the fresh nonce.
        EXPECT_NE(ProtectPassword(password), blob);
        EXPECT_EQ(UnprotectPassword(blob), password);
    }
    // The empty password and the empty blob map to each other, so no blob is made for an empty
    // password.
    EXPECT_EQ(ProtectPassword(QString()), QByteArray());
    EXPECT_EQ(UnprotectPassword(QByteArray()), QString());

    struct stat st {
    };
    // By now the first protect has created the key file, which must be private to its owner and
    // exactly 32 bytes long.
    ASSERT_EQ(stat(QFile::encodeName(KeyFile()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
}

TEST(Password, ADamagedOrShortenedBlobGivesTheEmptyPassword)
{
    const QByteArray blob = ProtectPassword(QStringLiteral("secret"));
    ASSERT_FALSE(blob.isEmpty());
    // Every byte is flipped in its lowest and then its highest bit, and each change must be
    // rejected, so no byte of the blob can change unnoticed, the magic and nonce included.
    for (qsizetype i = 0; i < blob.size(); ++i)
        for (char flip : {'\x01', '\x80'}) {
            QByteArray bad = blob;
            bad[i] = char(bad[i] ^ flip);
            EXPECT_EQ(UnprotectPassword(bad), QString()) << "byte " << i;
        }
    // Every proper prefix fails too, down to the empty one, which gives the empty password by the
    // rule above.
    for (qsizetype size = 0; size < blob.size(); ++size)
        EXPECT_EQ(UnprotectPassword(blob.left(size)), QString()) << "cut at " << size;
    // Extra trailing bytes and a long run of zeros are refused as well.
    EXPECT_EQ(UnprotectPassword(blob + 'x'), QString());
    EXPECT_EQ(UnprotectPassword(QByteArray(1000, '\0')), QString());
}

TEST(Password, ABlobOfAnotherKeyGivesTheEmptyPassword)
{
    const QByteArray blob = ProtectPassword(QStringLiteral("secret"));
    // With the key moved aside, the next protect creates a second key, and the first blob cannot
    // be opened under it.
    ASSERT_TRUE(QFile::rename(KeyFile(), KeyFile() + QStringLiteral(".old")));
    const QByteArray other = ProtectPassword(QStringLiteral("secret")); // makes a new key
    EXPECT_EQ(UnprotectPassword(blob), QString());
    EXPECT_EQ(UnprotectPassword(other), QStringLiteral("secret"));
    // Putting the original file back makes the first blob readable again.
    ASSERT_TRUE(QFile::remove(KeyFile()));
    ASSERT_TRUE(QFile::rename(KeyFile() + QStringLiteral(".old"), KeyFile()));
    EXPECT_EQ(UnprotectPassword(blob), QStringLiteral("secret"));
}

TEST(Password, AKeyOthersCanReadIsRefusedAndKept)
{
    const QByteArray blob = ProtectPassword(QStringLiteral("secret"));
    ASSERT_FALSE(blob.isEmpty());
    QFile key(KeyFile());
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    const QByteArray bytes = key.readAll();
    key.close();
    // Group-readable, world-readable and group-writable modes are each refused, both for
    // protecting and for opening.
    for (mode_t mode : {0640, 0604, 0660}) {
        ASSERT_EQ(chmod(QFile::encodeName(KeyFile()).constData(), mode), 0);
        EXPECT_EQ(ProtectPassword(QStringLiteral("secret")), QByteArray()) << std::oct << mode;
        EXPECT_EQ(UnprotectPassword(blob), QString()) << std::oct << mode;
        ASSERT_TRUE(key.open(QIODevice::ReadOnly));
        EXPECT_EQ(key.readAll(), bytes); // never replaced by a new key
        key.close();
    }
    // Back at mode 600 the same key opens the old blob, which shows the refusal left the file
    // intact.
    ASSERT_EQ(chmod(QFile::encodeName(KeyFile()).constData(), 0600), 0);
    EXPECT_EQ(UnprotectPassword(blob), QStringLiteral("secret"));
}

TEST(Password, AKeyFileOfTheWrongSizeIsRefused)
{
    const QByteArray blob = ProtectPassword(QStringLiteral("secret"));
    QFile key(KeyFile());
    // Appending one byte makes the key 33 bytes long, and both directions refuse it.
    ASSERT_TRUE(key.open(QIODevice::Append));
    key.write("x");
    key.close();
    EXPECT_EQ(UnprotectPassword(blob), QString());
    EXPECT_EQ(ProtectPassword(QStringLiteral("secret")), QByteArray());
    // Cutting the file back to 32 bytes restores the original key exactly.
    ASSERT_TRUE(key.resize(32));
    EXPECT_EQ(UnprotectPassword(blob), QStringLiteral("secret"));
}

// Any text a QString can hold comes back exactly: a leading U+FEFF (which a UTF-8
// decoder takes for a byte-order mark), noncharacters, unpaired surrogates, zeros.
TEST(Password, AnyTextComesBackExactly)
{
    // KESTROVA_FIXTURES is a string macro that names the folder of saved inputs.
    QFile finding(QStringLiteral(KESTROVA_FIXTURES "/password/leading_feff_password"));
    ASSERT_TRUE(finding.open(QIODevice::ReadOnly));
    const QByteArray units = finding.readAll(); // UTF-16LE, as the fuzzer gave it
    // The file holds units.size() / 2 code units, and its bytes are taken as QChars directly,
    // which matches UTF-16LE on a little-endian machine.
    const QString found(reinterpret_cast<const QChar *>(units.constData()), units.size() / 2);
    ASSERT_TRUE(found.startsWith(QChar(0xFEFF)));
    // A plain UTF-8 round trip would change any of these or cut it at a zero, so getting each one
    // back exactly shows that every code unit is kept.
    const QString texts[] = {found,
                             QString(QChar(0xFEFF)),
                             QStringLiteral("\uFEFF\uFEFFsecret"),
                             QString(QChar(0xD800)),
                             QString(QChar(0xDFFF)) + QChar(0xD800),
                             QStringLiteral("a") + QChar(0xDC00) + QStringLiteral("b𝄞"),
                             QString(QChar(0xFFFF)) + QChar(0xFFFE),
                             QString(3, QChar(0)),
                             QStringLiteral("x") + QChar(0) + QStringLiteral("y")};
    for (const QString &text : texts) {
        const QByteArray blob = ProtectPassword(text);
        ASSERT_FALSE(blob.isEmpty());
        EXPECT_EQ(UnprotectPassword(blob), text);
    }
    // A fixed seed makes every run try the same 500 texts, each 1 to 39 code units long.
    QRandomGenerator random(20250101);
    for (int round = 0; round < 500; ++round) {
        QString text(random.bounded(1, 40), Qt::Uninitialized);
        for (QChar &c : text) // any code unit, surrogate halves in every order included
            c = QChar(char16_t(random.bounded(0x10000)));
        ASSERT_EQ(UnprotectPassword(ProtectPassword(text)), text) << "round " << round;
    }
}

TEST(Password, OnlyTheEmptyBlobOpensToTheEmptyPassword)
{
    // The empty blob is a valid encoding of the empty password, while a failure comes back as
    // nullopt.
    EXPECT_EQ(TryUnprotectPassword(QByteArray()), std::optional<QString>(QString()));
    const QByteArray blob = ProtectPassword(QStringLiteral("secret"));
    EXPECT_EQ(TryUnprotectPassword(blob), std::optional<QString>(QStringLiteral("secret")));
    // A blob one byte short and the bare magic both fail, so TryUnprotectPassword tells damage
    // apart from the empty password, which UnprotectPassword cannot.
    EXPECT_EQ(TryUnprotectPassword(blob.chopped(1)), std::nullopt);
    EXPECT_EQ(TryUnprotectPassword(QByteArray("KPW1")), std::nullopt);
}

// The message start-up shows once: why, and what to do, with the file's path; and
// nothing at all while the key can be used.
TEST(Password, AKeyFileThatCannotBeUsedIsExplainedWithItsPath)
{
    const QByteArray blob = ProtectPassword(QStringLiteral("secret"));
    ASSERT_FALSE(blob.isEmpty());
    // While the key can be used, the problem text is empty.
    EXPECT_EQ(PasswordKeyProblem(), QString());
    const QByteArray path = QFile::encodeName(KeyFile());
    QFile key(KeyFile());
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    const QByteArray bytes = key.readAll();
    key.close();
    // Each case spoils the file in one way and names the text the explanation must contain.
    const struct {
        const char *Case;
        std::function<void()> Spoil;
        const char *Says;
    } cases[] = {
        {"readable by the group", [&] { chmod(path.constData(), 0640); }, "chmod 600"},
        {"readable by all", [&] { chmod(path.constData(), 0604); }, "chmod 600"},
        {"another user's", [&] { ASSERT_EQ(chown(path.constData(), 65534, 65534), 0); }, "chown"},
        {"too short", [&] { ASSERT_TRUE(QFile::resize(KeyFile(), 31)); }, "32 байта"},
        {"a link",
         [&] {
             // Replaces the file with a symlink to it; the expected text is the same as for a file
             // of the wrong size.
             ASSERT_TRUE(QFile::rename(KeyFile(), KeyFile() + QStringLiteral(".real")));
             ASSERT_TRUE(QFile::link(KeyFile() + QStringLiteral(".real"), KeyFile()));
         },
         "32 байта"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Case);
        if (geteuid() != 0 && QByteArray(c.Case) == "another user's")
            continue; // only root can give a file away
        c.Spoil();
        const QString problem = PasswordKeyProblem();
        EXPECT_TRUE(problem.contains(KeyFile())) << problem.toStdString();
        EXPECT_TRUE(problem.contains(QString::fromUtf8(c.Says))) << problem.toStdString();
        // While the file cannot be used no blob is made, so no new key takes its place.
        EXPECT_EQ(ProtectPassword(QStringLiteral("secret")), QByteArray());
        // Mended: the same key is back, and so is every password.
        QFile::remove(KeyFile());
        // The .real file exists only after the link case; in the other cases this removal does
        // nothing.
        QFile::remove(KeyFile() + QStringLiteral(".real"));
        // Writing a new file also gives it back to the running user after the chown case.
        QFile mended(KeyFile());
        ASSERT_TRUE(mended.open(QIODevice::WriteOnly));
        mended.write(bytes);
        mended.close();
        // A newly created file gets its mode from the umask, so mode 600 is set before the checks.
        chmod(path.constData(), 0600);
        EXPECT_EQ(PasswordKeyProblem(), QString());
        EXPECT_EQ(UnprotectPassword(blob), QStringLiteral("secret"));
    }
}
