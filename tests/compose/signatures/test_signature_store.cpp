// The stores of signatures and quick parts: their stored forms, reading of
// older or odd values, the server's copies applied back, and the pushes as
// the organisation server receives them.

#include "OrgSignIn.h"
#include "ProfileTest.h"
#include "TestPki.h"
#include "uAppDatabase.h"
#include "uQuickParts.h"
#include "uSignatures.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// Encodes the text's UTF-8 bytes as Base64 in one unbroken line. The tests use this for values
// handed back by the server, unlike the 76-column lines that SaveSignatureSetText writes.
QString Base64(const QString &AText)
{
    return QString::fromLatin1(AText.toUtf8().toBase64());
}

// Flattens a set to "name=html | name=html ; new=X ; reply=Y", so one string comparison checks the
// items, their order and both default names. An empty set gives " ; new= ; reply=".
QString Describe(const TSignatureSet &ASet)
{
    QStringList items;
    for (const TSignatureItem &i : ASet.Items)
        items << i.Name + QLatin1Char('=') + i.Html;
    return items.join(QLatin1String(" | ")) + QStringLiteral(" ; new=") + ASet.DefaultNewName
           + QStringLiteral(" ; reply=") + ASet.DefaultReplyFwdName;
}

// Same form for quick parts, with no defaults. An empty list gives an empty string.
QString Describe(const QList<TQuickPart> &AParts)
{
    QStringList items;
    for (const TQuickPart &p : AParts)
        items << p.Name + QLatin1Char('=') + p.Html;
    return items.join(QLatin1String(" | "));
}

// True only if every byte is printable ASCII from 0x20 to 0x7E. Any CR, LF or tab fails, as does
// any byte of a multibyte UTF-8 sequence. An empty array passes.
bool PureAscii(const QByteArray &ABytes)
{
    for (const char c : ABytes)
        if (static_cast<unsigned char>(c) > 0x7E || static_cast<unsigned char>(c) < 0x20)
            return false;
    return true;
}

class SignatureStoreTest : public ProfileTest
{
protected:
    void SetUp() override
    {
        ProfileTest::SetUp();
        RestartOrgPushes();
    }
    // Pushes are stopped first, then restarted and the server URLs reset. The next test then
    // starts from the same state that SetUp leaves.
    void TearDown() override
    {
        StopOrgPushes();
        RestartOrgPushes();
        ResetServerUrls();
        ProfileTest::TearDown();
    }
    // As a member, this is built with the fixture before SetUp and destroyed after TearDown, so it
    // spans the whole test.
    TestPki::ScopedTrust FTrust;
};

} // namespace

TEST_F(SignatureStoreTest, StoredValuesReadAsSets)
{
    struct TCase
    {
        const char *Name;
        QString Stored;
        QString Expected;
    };
    // defaultReplyFwd is "court" while the item is "Court". The expected output keeps "court", so
    // parsing stores default names as written and does not match them to an item's case.
    const QString set = QStringLiteral(R"({"items":[{"name":"Pro","html":"<p>Jean</p>"},{"name":"Court","html":"J."}],)"
                                       R"("defaultNew":"Pro","defaultReplyFwd":"court"})");
    const QString legacy = QStringLiteral("<p>Cordialement,<br>Zoé</p>");
    // Stored text that does not read as a set becomes a single item named "Signature", which is
    // both defaults. Elements that are not objects are dropped, a missing html reads empty, and
    // "items" that is not an array makes the whole decoded text the HTML.
    const TCase cases[] = {
        {"empty value", QString(), QStringLiteral(" ; new= ; reply=")},
        {"a set", Base64(set), QStringLiteral("Pro=<p>Jean</p> | Court=J. ; new=Pro ; reply=court")},
        {"a set in lines of 76 with CR LF",
         Base64(set).left(76) + QStringLiteral("\r\n") + Base64(set).mid(76),
         QStringLiteral("Pro=<p>Jean</p> | Court=J. ; new=Pro ; reply=court")},
        {"older plain HTML, as stored", legacy,
         QStringLiteral("Signature=<p>Cordialement,<br>Zoé</p> ; new=Signature ; reply=Signature")},
        {"plain HTML handed back by the server", Base64(legacy),
         QStringLiteral("Signature=<p>Cordialement,<br>Zoé</p> ; new=Signature ; reply=Signature")},
        {"elements that are not objects are skipped",
         Base64(QStringLiteral(R"({"items":[1,{"name":"A","html":"<b>a</b>"},"x",null,{"name":"B"}],"defaultNew":"A"})")),
         QStringLiteral("A=<b>a</b> | B= ; new=A ; reply=")},
        {"no item at all", Base64(QStringLiteral(R"({"items":[]})")), QStringLiteral(" ; new= ; reply=")},
        {"items that are not an array", Base64(QStringLiteral(R"({"items":"x"})")),
         QStringLiteral(R"(Signature={"items":"x"} ; new=Signature ; reply=Signature)")},
        {"broken Base64 of a set is the text itself", QStringLiteral("e30=!"),
         QStringLiteral("Signature=e30=! ; new=Signature ; reply=Signature")},
    };
    // Each case's name is printed on failure, so a mismatch points to its row.
    for (const TCase &c : cases)
        EXPECT_EQ(Describe(ParseSignatureSet(c.Stored)), c.Expected) << c.Name;
}

TEST_F(SignatureStoreTest, SetsAreStoredAsAsciiJsonInBase64LinesAndReadBack)
{
    TSignatureSet set;
    // The first item's name has quotes and its HTML has an emoji outside the BMP and a CR LF. The
    // 300-character second item pushes the Base64 past two 76-column lines.
    set.Items = {{QStringLiteral("Équipe \"A\""), QStringLiteral("<p>Zoé&nbsp;— 😀</p>\r\n<p>Tél. 01</p>")},
                 {QStringLiteral("Courte"), QString(300, QLatin1Char('x'))}};
    set.DefaultNewName = QStringLiteral("Courte");
    set.DefaultReplyFwdName = QStringLiteral("Équipe \"A\"");
    const QString json = SignatureSetToJson(set);
    EXPECT_TRUE(json.startsWith(QStringLiteral(R"({"items":[{"name":"\u00C9quipe \"A\"","html":"<p>Zo\u00E9&nbsp;)")))
        << json.toStdString();
    EXPECT_TRUE(json.endsWith(QStringLiteral(R"("defaultNew":"Courte","defaultReplyFwd":"\u00C9quipe \"A\""})"))) << json.toStdString();
    EXPECT_TRUE(PureAscii(json.toLatin1())) << json.toStdString();

    // The value is saved under a lowercase key and read back under "ZOE@…". Finding it shows the
    // settings lookup ignores the key's case.
    SaveSignatureSetText(QStringLiteral("zoe@exemple.fr|equipe@exemple.fr"), json);
    const QString stored = ReadSetting(kSignaturesSection, QStringLiteral("ZOE@exemple.fr|equipe@exemple.fr"), QString());
    const QStringList lines = stored.split(QStringLiteral("\r\n"));
    ASSERT_GT(lines.size(), 2);
    // Every line but the last is exactly 76 characters. The last holds 1 to 76, and no line keeps
    // a stray CR or LF after splitting on CR LF.
    for (int i = 0; i < lines.size(); ++i) {
        EXPECT_FALSE(lines[i].contains(QLatin1Char('\n')) || lines[i].contains(QLatin1Char('\r')));
        if (i + 1 < lines.size())
            EXPECT_EQ(lines[i].size(), 76) << i;
        else
            EXPECT_TRUE(lines[i].size() > 0 && lines[i].size() <= 76);
    }
    // Joining the lines and decoding gives back the exact UTF-8 bytes of the JSON.
    EXPECT_EQ(QByteArray::fromBase64(lines.join(QString()).toLatin1()), json.toUtf8());
    EXPECT_EQ(Describe(LoadSignatureSet(QStringLiteral("zoe@exemple.fr|equipe@exemple.fr"))), Describe(set));

    // A set without items is an empty value; a missing key reads empty and is then stored.
    TSignatureSet empty;
    // A default name alone does not make a set stored: with no items the JSON is empty.
    empty.DefaultNewName = QStringLiteral("Courte");
    EXPECT_EQ(SignatureSetToJson(empty), QString());
    SaveSignatureSetText(QStringLiteral("zoe@exemple.fr|equipe@exemple.fr"), SignatureSetToJson(empty));
    // The "?" fallback is not returned, so the key still exists, holding an empty value rather
    // than being removed.
    EXPECT_EQ(ReadSetting(kSignaturesSection, QStringLiteral("zoe@exemple.fr|equipe@exemple.fr"), QStringLiteral("?")),
              QString());
    EXPECT_TRUE(LoadSignatureSet(QStringLiteral("autre@exemple.fr")).Items.isEmpty());
    EXPECT_TRUE(SectionRows(kSignaturesSection).contains(QStringLiteral("autre@exemple.fr=")));
}

TEST_F(SignatureStoreTest, LookupsIgnoreCaseAndPastedCopiesGetAFreeName)
{
    const QList<TSignatureItem> items = {{QStringLiteral("Pro"), QStringLiteral("<p>P</p>")},
                                         {QStringLiteral("Été"), QStringLiteral("<p>E</p>")}};
    // Matching ignores case, accented letters included ("été" finds "Été"). An empty name finds
    // nothing.
    EXPECT_EQ(IndexOfSignature(items, QStringLiteral("PRO")), 0);
    EXPECT_EQ(IndexOfSignature(items, QStringLiteral("été")), 1);
    EXPECT_EQ(IndexOfSignature(items, QString()), -1);
    EXPECT_EQ(IndexOfSignature(items, QStringLiteral("Autre")), -1);
    TSignatureSet set;
    set.Items = items;
    EXPECT_EQ(SignatureHtmlByName(set, QStringLiteral("ÉTÉ")), QStringLiteral("<p>E</p>"));
    EXPECT_EQ(SignatureHtmlByName(set, QStringLiteral("Absente")), QString());
    EXPECT_EQ(SignatureKey(QStringLiteral("a@x.fr")), QStringLiteral("a@x.fr"));
    // With a second address the key is both joined by '|'. With one it is the address alone.
    EXPECT_EQ(SignatureKey(QStringLiteral("a@x.fr"), QStringLiteral("b@x.fr")), QStringLiteral("a@x.fr|b@x.fr"));

    struct TCase
    {
        QStringList Names;
        const char *Expected;
    };
    // The wanted name is returned as is if unused. A clash, even in another case ("x"), gives "X
    // (copie)", then the lowest free number from 2 up. With copie, copie 2 and copie 4 taken, the
    // result is "X (copie 3)".
    const TCase cases[] = {
        {{}, "X"},
        {{"Y"}, "X"},
        {{"x"}, "X (copie)"},
        {{"X", "X (COPIE)"}, "X (copie 2)"},
        {{"X", "X (copie)", "X (copie 2)", "X (copie 4)"}, "X (copie 3)"},
    };
    for (const TCase &c : cases) {
        QList<TSignatureItem> present;
        for (const QString &n : c.Names)
            present.append({n, QString()});
        EXPECT_EQ(FreeSignatureName(present, QStringLiteral("X")), QString::fromUtf8(c.Expected))
            << c.Names.join(',').toStdString();
    }
}

// Two keys are saved first. One shows that a server value of the wrong type leaves the old value,
// the other that keys the server omits are kept.
TEST_F(SignatureStoreTest, ServerSetsAreWrittenKeyByKey)
{
    SaveSignatureSetText(QStringLiteral("garde@x.fr"), QStringLiteral("<p>Gardée</p>"));
    SaveSignatureSetText(QStringLiteral("nombre@x.fr"), QStringLiteral("<p>Avant</p>"));
    const QString set = QStringLiteral(R"({"items":[{"name":"S","html":"<p>s</p>"}],"defaultNew":"S","defaultReplyFwd":""})");
    TJson server = TJson::object();
    server["nouveau@x.fr|alias@x.fr"] = set.toStdString();
    server["nombre@x.fr"] = 42;
    server[""] = "<p>sans clé</p>";
    server["objet@x.fr"] = TJson{{"items", TJson::array()}};
    server["html@x.fr"] = "<p>Ancienne forme</p>";
    server["vide@x.fr"] = "";
    // From the server object, the number, the empty key and the object value are not written. A
    // plain HTML string is stored as the older form, and an empty string stores an empty set.
    ApplyServerSignatures(QString::fromUtf8(WriteJson(server)));
    struct TCase
    {
        const char *Key;
        const char *Expected;
    };
    const TCase cases[] = {
        {"nouveau@x.fr|alias@x.fr", "S=<p>s</p> ; new=S ; reply="},
        {"nombre@x.fr", "Signature=<p>Avant</p> ; new=Signature ; reply=Signature"},    // a number: skipped
        {"garde@x.fr", "Signature=<p>Gardée</p> ; new=Signature ; reply=Signature"},   // not listed: kept
        {"html@x.fr", "Signature=<p>Ancienne forme</p> ; new=Signature ; reply=Signature"},
        {"vide@x.fr", " ; new= ; reply="},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(Describe(LoadSignatureSet(QString::fromUtf8(c.Key))), QString::fromUtf8(c.Expected)) << c.Key;
    for (const QString &row : SectionRows(kSignaturesSection))
        EXPECT_FALSE(row.startsWith(QLatin1Char('=')) || row.startsWith(QStringLiteral("objet@x.fr"))) << row.toStdString();

    const QStringList before = SectionRows(kSignaturesSection);
    // Text that is not a JSON object, and answers without a "signatures" object, must leave every
    // row unchanged.
    for (const char *notAnObject : {"", "[\"a\"]", "\"x\"", "pas du json", "null"})
        ApplyServerSignatures(QString::fromUtf8(notAnObject));
    ApplySignaturesFromResponse(TJson{{"other", 1}});
    ApplySignaturesFromResponse(TJson{{"signatures", nullptr}});
    ApplySignaturesFromResponse(TJson::array());
    EXPECT_EQ(SectionRows(kSignaturesSection), before);
    // An answer whose "signatures" member is an object is applied as ApplyServerSignatures would,
    // overwriting the kept key.
    ApplySignaturesFromResponse(TJson{{"signatures", {{"garde@x.fr", set.toStdString()}}}});
    EXPECT_EQ(Describe(LoadSignatureSet(QStringLiteral("garde@x.fr"))), QStringLiteral("S=<p>s</p> ; new=S ; reply="));
}

TEST_F(SignatureStoreTest, QuickPartsAreLoadedAndReplacedByTheServersList)
{
    const QString key = QStringLiteral("QuickParts");
    struct TCase
    {
        const char *Name;
        QString Stored;
        const char *Expected;
    };
    // Anything but a JSON array loads as an empty list. Within an array, elements that are not
    // objects are skipped, and missing members read as empty strings.
    const TCase stored[] = {
        {"not an array", QStringLiteral(R"({"name":"A"})"), ""},
        {"not JSON", QStringLiteral("<p>texte</p>"), ""},
        {"empty", QString(), ""},
        {"members missing, elements that are not objects",
         QStringLiteral(R"([1,{"name":"A & B"},"x",{"html":"<p>h</p>"}])"), "A & B= | =<p>h</p>"},
    };
    for (const TCase &c : stored) {
        // Quick parts live under one key in the "App" section, written here directly to simulate
        // older or odd values.
        WriteSetting(QStringLiteral("App"), key, c.Stored);
        EXPECT_EQ(Describe(LoadQuickParts()), QString::fromUtf8(c.Expected)) << c.Name;
    }

    // Stored in pure ASCII, in the user's order, and read back as written.
    const QList<TQuickPart> parts = {{QStringLiteral("Réponse & merci"), QStringLiteral("<p>Merci — à bientôt</p>")},
                                     {QStringLiteral("Adresse"), QStringLiteral("<p>1 rue\r\nParis</p>")}};
    SaveQuickParts(parts, false);
    const QString text = ReadSetting(QStringLiteral("App"), key, QString());
    EXPECT_EQ(text, QStringLiteral(R"([{"name":"R\u00E9ponse & merci","html":"<p>Merci \u2014 \u00E0 bient\u00F4t</p>"},)"
                                   R"({"name":"Adresse","html":"<p>1 rue\u000D\u000AParis</p>"}])"));
    EXPECT_EQ(Describe(LoadQuickParts()), Describe(parts));

    struct TApply
    {
        const char *Name;
        std::function<void()> Apply;
        const char *Expected;
    };
    // The cases run in order, and each sees the list the previous one left. Empty or non-array
    // text, and answers without the member or with it null, keep the list. A server array replaces
    // it and drops unknown members such as "x". An empty array in an answer clears it.
    const TApply applied[] = {
        {"empty text", [] { ApplyServerQuickParts(QString()); }, "Réponse & merci=<p>Merci — à bientôt</p> | Adresse=<p>1 rue\r\nParis</p>"},
        {"not an array", [] { ApplyServerQuickParts(QStringLiteral(R"({"a":1})")); }, "Réponse & merci=<p>Merci — à bientôt</p> | Adresse=<p>1 rue\r\nParis</p>"},
        {"answer without the member", [] { ApplyQuickPartsFromResponse(TJson{{"signatures", TJson::object()}}); },
         "Réponse & merci=<p>Merci — à bientôt</p> | Adresse=<p>1 rue\r\nParis</p>"},
        {"answer whose member is null", [] { ApplyQuickPartsFromResponse(TJson{{"quickParts", nullptr}}); },
         "Réponse & merci=<p>Merci — à bientôt</p> | Adresse=<p>1 rue\r\nParis</p>"},
        {"the server's list", [] { ApplyServerQuickParts(QStringLiteral(R"([{"name":"Serveur","html":"<p>s</p>","x":1}])")); },
         "Serveur=<p>s</p>"},
        {"an empty array in an answer", [] { ApplyQuickPartsFromResponse(TJson{{"quickParts", TJson::array()}}); }, ""},
    };
    for (const TApply &c : applied) {
        c.Apply();
        EXPECT_EQ(Describe(LoadQuickParts()), QString::fromUtf8(c.Expected)) << c.Name;
    }
    // What is stored is the list as the program writes it, not the server's text.
    ApplyServerQuickParts(QStringLiteral(R"([ {"html":"<p>é</p>", "name":"N"} ])"));
    EXPECT_EQ(ReadSetting(QStringLiteral("App"), key, QString()), QStringLiteral(R"([{"name":"N","html":"<p>\u00E9</p>"}])"));
}

TEST_F(SignatureStoreTest, PushesCarryTheStoredTextsAndNeedADeviceToken)
{
    OrgFixture org;
    ASSERT_TRUE(SetAuthServerUrl(org.ServerUrl()));
    TSignatureSet set;
    set.Items = {{QStringLiteral("Pro"), QStringLiteral("<p>Zoé</p>")}};
    set.DefaultNewName = QStringLiteral("Pro");
    const QString json = SignatureSetToJson(set);
    const QList<TQuickPart> parts = {{QStringLiteral("Merci"), QStringLiteral("<p>Merci à vous</p>")}};

    // Not signed in: stored, never sent.
    PushSignatureAsync(QStringLiteral("zoe@x.fr"), json);
    SaveQuickParts(parts, true);
    EXPECT_TRUE(WaitOrgPushesIdle(5000));
    EXPECT_EQ(Describe(LoadQuickParts()), Describe(parts));
    EXPECT_TRUE(org.Log().isEmpty());

    const QString token = SignInToOrganisation(org);
    PushSignatureAsync(QStringLiteral("zoe@x.fr|contact@x.fr"), json);
    // An empty set serializes to empty text, so this push carries an empty "html".
    PushSignatureAsync(QStringLiteral("zoe@x.fr"), SignatureSetToJson(TSignatureSet()));
    SaveQuickParts(parts, true);
    // The server's copies are stored without being sent back.
    ApplyServerSignatures(QStringLiteral(R"({"zoe@x.fr":"<p>s</p>"})"));
    ApplyServerQuickParts(QStringLiteral(R"([{"name":"S","html":""}])"));
    ApplyQuickPartsFromResponse(TJson{{"quickParts", TJson::array()}});
    ASSERT_TRUE(WaitOrgPushesIdle(10000));

    const auto signatures = org.Log(QStringLiteral("pushSignature"));
    ASSERT_EQ(signatures.size(), 2);
    const QByteArray expected = QByteArray(R"({"deviceToken":")") + token.toUtf8()
                                + R"(","pushSignature":{"address":"zoe@x.fr|contact@x.fr","html":")"
                                + R"({\"items\":[{\"name\":\"Pro\",\"html\":\"<p>Zo\\u00E9</p>\"}],)"
                                + R"(\"defaultNew\":\"Pro\",\"defaultReplyFwd\":\"\"}"}})";
    // Log entries follow push order, so entry 0 is the set and entry 1 the empty one.
    EXPECT_EQ(signatures[0].Request.Body, expected);
    EXPECT_EQ(signatures[1].Body["pushSignature"]["html"], "");

    const auto quickParts = org.Log(QStringLiteral("pushQuickParts"));
    ASSERT_EQ(quickParts.size(), 1);
    // The quick parts travel as their stored JSON text inside a "json" string member.
    EXPECT_EQ(quickParts[0].Request.Body,
              QByteArray(R"({"deviceToken":")") + token.toUtf8()
                  + R"(","pushQuickParts":{"json":"[{\"name\":\"Merci\",\"html\":\"<p>Merci \\u00E0 vous</p>\"}]"}})");
    // Exactly three requests in all: two signature pushes and one quick-parts push.
    EXPECT_EQ(org.Log().size(), 3);
    EXPECT_TRUE(PureAscii(signatures[0].Request.Body) && PureAscii(quickParts[0].Request.Body));
}
