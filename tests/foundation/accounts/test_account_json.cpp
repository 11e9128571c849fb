/*
 * Checks how IMAP, JMAP and OAuth client lists are read from a parsed JSON array, and how account
 * lists are reduced to fingerprint strings. The readers take a pointer to a TJson and return an
 * empty list for null or non-array input. They skip records that lack their key field, accept
 * loosely typed values, and throw EInvalidCast at an element that is not an object. Fingerprints
 * give one CRLF-terminated line per account, the same whatever the order of the accounts and of
 * their aliases.
 */
#include "uImapVault.h"

#include <gtest/gtest.h>

namespace {

TJson Parse(const char *text)
{
    return TJson::parse(text);
}

TEST(AccountJson, ImapRecordsFromTheServersArray)
{
    // Of three records, the second has no imapHost and is dropped, which leaves two. Aliases are
    // trimmed, blank ones dropped and the number 3 becomes "3". "587" and "true" given as strings
    // are accepted. An unparsable port gives 0, and an alias value that is not an array gives no
    // aliases.
    const TJson array = Parse(R"([
        {"displayName":"Alice","emailAddress":"alice@x.fr","aliases":[" a1@x.fr ",""," ",3,"a2@x.fr"],
         "login":"alice","password":"pw","imapHost":"imap.x.fr","imapPort":993,"imapUseTls":true,
         "smtpHost":"smtp.x.fr","smtpPort":"587","smtpUseStartTls":"true","caldavUrl":"https://dav/",
         "oauthProvider":"google","oauthRefreshToken":"rt","unknown":1},
        {"displayName":"Sans hôte"},
        {"imapHost":"imap2.x.fr","imapPort":"pas un nombre","aliases":"not an array","authType":"oauth"}])");
    const QList<TImapAccountConfig> accounts = ImapAccountConfigsFromJson(&array);
    ASSERT_EQ(accounts.size(), 2);
    EXPECT_EQ(accounts[0].Aliases, (QStringList{"a1@x.fr", "3", "a2@x.fr"}));
    EXPECT_EQ(accounts[0].ImapPort, 993);
    EXPECT_EQ(accounts[0].SmtpPort, 587);
    EXPECT_TRUE(accounts[0].ImapUseTls);
    EXPECT_TRUE(accounts[0].SmtpUseStartTls);
    // An absent authType reads as "password".
    EXPECT_EQ(accounts[0].AuthType, "password");
    EXPECT_EQ(accounts[0].CalDavUrl, "https://dav/");
    EXPECT_EQ(accounts[1].ImapPort, 0);
    EXPECT_TRUE(accounts[1].Aliases.isEmpty());
    EXPECT_EQ(accounts[1].AuthType, "oauth");

    // A null pointer and an object instead of an array both yield an empty list rather than an
    // error.
    EXPECT_TRUE(ImapAccountConfigsFromJson(nullptr).isEmpty());
    const TJson notArray = Parse(R"({"imapHost":"x"})");
    EXPECT_TRUE(ImapAccountConfigsFromJson(&notArray).isEmpty());
}

TEST(AccountJson, NonObjectElementFailsTheWholeReading)
{
    // A single string among objects makes the whole reading throw; it is not skipped like a record
    // without a host.
    const TJson array = Parse(R"([{"imapHost":"a"}, "b", {"imapHost":"c"}])");
    EXPECT_THROW(ImapAccountConfigsFromJson(&array), EInvalidCast);
    const TJson jmap = Parse(R"([1])");
    EXPECT_THROW(JmapAccountConfigsFromJson(&jmap), EInvalidCast);
    const TJson clients = Parse(R"([null])");
    EXPECT_THROW(OAuthClientConfigsFromJson(&clients), EInvalidCast);
}

TEST(AccountJson, JmapAndClientRecords)
{
    // The record without jmapUrl is dropped, and mailHidden given as the number 1 counts as true.
    const TJson jmap = Parse(R"([{"jmapUrl":"https://j/","sendDenied":true,"mailHidden":1,"oauthClientId":"cid"},
                                 {"emailAddress":"no-url@x.fr"},
                                 {"jmapUrl":"https://k/","authType":"oauth"}])");
    const QList<TJmapAccountConfig> accounts = JmapAccountConfigsFromJson(&jmap);
    ASSERT_EQ(accounts.size(), 2);
    EXPECT_TRUE(accounts[0].SendDenied);
    EXPECT_TRUE(accounts[0].MailHidden);
    EXPECT_EQ(accounts[0].AuthType, "password");
    EXPECT_EQ(accounts[1].AuthType, "oauth");

    // A client record without provider is dropped.
    const TJson clients = Parse(R"([{"provider":"google","clientId":"id","clientSecret":"s"},{"clientId":"x"}])");
    const QList<TOAuthClientConfig> list = OAuthClientConfigsFromJson(&clients);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0], (TOAuthClientConfig{"google", "id", "s"}));
}

TEST(AccountJson, FingerprintsIgnoreOrderAndSeeEveryChange)
{
    const TJson array = Parse(R"([
        {"displayName":"B","emailAddress":"b@x.fr","aliases":["z@x.fr","a@x.fr"],"imapHost":"imap","imapPort":993},
        {"displayName":"A","emailAddress":"a@x.fr","imapHost":"imap","oauthRefreshToken":"rt1"}])");
    const QList<TImapAccountConfig> accounts = ImapAccountConfigsFromJson(&array);
    const QString fp = ImapAccountsFingerprint(accounts);
    EXPECT_TRUE(fp.endsWith("\r\n"));
    EXPECT_EQ(fp.count("\r\n"), 2);
    // Accounts are sorted, so A comes first although it is listed second; absent fields appear as
    // empty, 0 or False.
    EXPECT_TRUE(fp.startsWith("A|a@x.fr||||imap|0|False|False||0|False|False||||password||rt1\r\n"));
    EXPECT_TRUE(fp.contains("|a@x.fr,z@x.fr|"));

    QList<TImapAccountConfig> reordered{accounts[1], accounts[0]};
    reordered[1].Aliases = {"a@x.fr", "z@x.fr"};
    EXPECT_EQ(ImapAccountsFingerprint(reordered), fp);

    // The refresh token is part of the fingerprint, so changing only the token changes it.
    reordered[0].OAuthRefreshToken = "rt2";
    EXPECT_NE(ImapAccountsFingerprint(reordered), fp);
    EXPECT_EQ(ImapAccountsFingerprint({}), "");

    TJmapAccountConfig j;
    j.JmapUrl = "https://j/";
    j.AuthType = "password";
    const QString jfp = JmapAccountsFingerprint({j});
    EXPECT_EQ(jfp, "|||https://j/|||False|False||||password|||\r\n");
    j.SendDenied = true;
    EXPECT_NE(JmapAccountsFingerprint({j}), jfp);
}

} // namespace
