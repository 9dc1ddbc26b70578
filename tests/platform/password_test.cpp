#include "platform/password.h"

#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <sys/stat.h>

using platform::ProtectPassword;
using platform::UnprotectPassword;

namespace
{

QString KeyFile()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/kestrova/password.key");
}

} // namespace

TEST(Password, RoundTripsWithAFreshNonceEachTime)
{
    for (const QString &password : {QStringLiteral("secret"), QStringLiteral("Пароль ✓ 𝄞"),
                                    QStringLiteral(" ;\"= "), QString(300, u'x')}) {
        const QByteArray blob = ProtectPassword(password);
        ASSERT_TRUE(blob.startsWith("KPW1"));
        // magic, nonce, the text with its terminator, tag
        EXPECT_EQ(blob.size(), 4 + 24 + password.toUtf8().size() + 1 + 16);
        EXPECT_FALSE(blob.contains(password.toUtf8()));
        EXPECT_NE(ProtectPassword(password), blob);
        EXPECT_EQ(UnprotectPassword(blob), password);
    }
    EXPECT_EQ(ProtectPassword(QString()), QByteArray());
    EXPECT_EQ(UnprotectPassword(QByteArray()), QString());

    struct stat st {
    };
    ASSERT_EQ(stat(QFile::encodeName(KeyFile()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
}

TEST(Password, ADamagedOrShortenedBlobGivesTheEmptyPassword)
{
    const QByteArray blob = ProtectPassword(QStringLiteral("secret"));
    ASSERT_FALSE(blob.isEmpty());
    for (qsizetype i = 0; i < blob.size(); ++i)
        for (char flip : {'\x01', '\x80'}) {
            QByteArray bad = blob;
            bad[i] = char(bad[i] ^ flip);
            EXPECT_EQ(UnprotectPassword(bad), QString()) << "byte " << i;
        }
    for (qsizetype size = 0; size < blob.size(); ++size)
        EXPECT_EQ(UnprotectPassword(blob.left(size)), QString()) << "cut at " << size;
    EXPECT_EQ(UnprotectPassword(blob + 'x'), QString());
    EXPECT_EQ(UnprotectPassword(QByteArray(1000, '\0')), QString());
}

TEST(Password, ABlobOfAnotherKeyGivesTheEmptyPassword)
{
    const QByteArray blob = ProtectPassword(QStringLiteral("secret"));
    ASSERT_TRUE(QFile::rename(KeyFile(), KeyFile() + QStringLiteral(".old")));
    const QByteArray other = ProtectPassword(QStringLiteral("secret")); // makes a new key
    EXPECT_EQ(UnprotectPassword(blob), QString());
    EXPECT_EQ(UnprotectPassword(other), QStringLiteral("secret"));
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
    for (mode_t mode : {0640, 0604, 0660}) {
        ASSERT_EQ(chmod(QFile::encodeName(KeyFile()).constData(), mode), 0);
        EXPECT_EQ(ProtectPassword(QStringLiteral("secret")), QByteArray()) << std::oct << mode;
        EXPECT_EQ(UnprotectPassword(blob), QString()) << std::oct << mode;
        ASSERT_TRUE(key.open(QIODevice::ReadOnly));
        EXPECT_EQ(key.readAll(), bytes); // never replaced by a new key
        key.close();
    }
    ASSERT_EQ(chmod(QFile::encodeName(KeyFile()).constData(), 0600), 0);
    EXPECT_EQ(UnprotectPassword(blob), QStringLiteral("secret"));
}

TEST(Password, AKeyFileOfTheWrongSizeIsRefused)
{
    const QByteArray blob = ProtectPassword(QStringLiteral("secret"));
    QFile key(KeyFile());
    ASSERT_TRUE(key.open(QIODevice::Append));
    key.write("x");
    key.close();
    EXPECT_EQ(UnprotectPassword(blob), QString());
    EXPECT_EQ(ProtectPassword(QStringLiteral("secret")), QByteArray());
    ASSERT_TRUE(key.resize(32));
    EXPECT_EQ(UnprotectPassword(blob), QStringLiteral("secret"));
}
