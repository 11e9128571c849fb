#include "uCrypto.h"
#include "uDataProtection.h"
#include "TestEnv.h"
#include "uException.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class ProtectedStringTest : public ::testing::Test
{
protected:
    testenv::ScopedDataHome FHome;
    QString KeyFile() const { return FHome.Path() + "/Tolvmel/protection.key"; }
};

TEST_F(ProtectedStringTest, RoundTrip)
{
    // QByteArrayLiteral keeps the embedded NUL and what follows it.
    const QByteArray texts[] = {"secret", "Mot de passe à l'été ✓ 📧", "x", " espaces ",
                                QByteArrayLiteral("a\nb\0c"), "très long "};
    ASSERT_EQ(texts[4].size(), 5);
    for (const QByteArray &t : texts) {
        QString text = QString::fromUtf8(t);
        if (text.startsWith("très long"))
            text = text.repeated(2000);
        const QString p = ProtectString(text);
        EXPECT_NE(p, text);
        EXPECT_FALSE(p.contains('\n'));
        EXPECT_TRUE(QByteArray::fromBase64Encoding(p.toLatin1(), QByteArray::AbortOnBase64DecodingErrors))
            << p.toStdString();
        EXPECT_EQ(UnprotectString(p), text) << t.toStdString();
    }
    EXPECT_EQ(ProtectString(""), "");
    EXPECT_EQ(UnprotectString(""), "");
    EXPECT_NE(ProtectString("secret"), ProtectString("secret")); // fresh nonce each time
}

TEST_F(ProtectedStringTest, ValuesThatDoNotUnprotectComeBackUnchanged)
{
    const QString good = ProtectString("secret");
    QByteArray altered = QByteArray::fromBase64(good.toLatin1());
    altered[altered.size() - 1] = char(altered.at(altered.size() - 1) ^ 1);
    QByteArray otherVersion = QByteArray::fromBase64(good.toLatin1());
    otherVersion[0] = 2;

    const QString values[] = {
        "motdepasse",                                  // clear text, not Base64
        "aGVsbG8gd29ybGQgaGVsbG8gd29ybGQgaGVsbG8=",   // Base64 of something else
        "====",                                        // decodes to nothing
        "é?Base64",                                    // not Latin-1 Base64
        QString::fromLatin1(altered.toBase64()),       // altered blob
        QString::fromLatin1(otherVersion.toBase64()),  // unknown version
        good.left(good.size() - 4),                    // cut short
    };
    for (const QString &v : values)
        EXPECT_EQ(UnprotectString(v), v) << v.toStdString();
}

TEST_F(ProtectedStringTest, KeyIsPrivateAndBindsTheValues)
{
    EXPECT_FALSE(QFileInfo::exists(KeyFile()));
    EXPECT_EQ(UnprotectString("c2VjcmV0IHNlY3JldCBzZWNyZXQgc2VjcmV0IHNlY3JldA=="),
              "c2VjcmV0IHNlY3JldCBzZWNyZXQgc2VjcmV0IHNlY3JldA=="); // no key yet: not made by a read
    EXPECT_FALSE(QFileInfo::exists(KeyFile()));

    const QString p = ProtectString("secret");
    ASSERT_TRUE(QFileInfo::exists(KeyFile()));
    EXPECT_EQ(QFile::permissions(KeyFile()) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ReadOwner |
                                               QFileDevice::WriteOwner),
              0);
    EXPECT_EQ(QFileInfo(KeyFile()).size(), 32);
    EXPECT_EQ(QFile::permissions(FHome.Path() + "/Tolvmel") &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther),
              0);

    // another user's (or computer's) key does not read it
    {
        testenv::ScopedDataHome other;
        EXPECT_EQ(UnprotectString(p), p);
        EXPECT_EQ(UnprotectString(ProtectString("autre")), "autre");
    }
    EXPECT_EQ(UnprotectString(p), "secret");

    // a damaged key file is an error when protecting, never when unprotecting
    {
        testenv::ScopedDataHome other;
        ProtectString("x");
        QFile f(other.Path() + "/Tolvmel/protection.key");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("court");
        f.close();
        // a fresh process would read the damaged file; drop the cached key by
        // pointing at a new root that holds the same damaged file
        testenv::ScopedDataHome third;
        QDir().mkpath(third.Path() + "/Tolvmel");
        ASSERT_TRUE(QFile::copy(other.Path() + "/Tolvmel/protection.key", third.Path() + "/Tolvmel/protection.key"));
        EXPECT_THROW(ProtectString("x"), Exception);
        EXPECT_EQ(UnprotectString(p), p);
    }
}

TEST_F(ProtectedStringTest, FirstUseFromSeveralThreadsMakesOneKey)
{
    std::vector<QString> protectedValues(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &protectedValues] { protectedValues[t] = ProtectString(QString::number(t)); });
    for (std::thread &th : threads)
        th.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(UnprotectString(protectedValues[t]), QString::number(t));
    EXPECT_EQ(QDir(FHome.Path() + "/Tolvmel").entryList(QDir::Files), QStringList{"protection.key"});
}

} // namespace
