// Our contact files against another reader and writer: Debian's
// python3-vobject (run by /usr/bin/python3, which has Debian's modules)
// reads the cards we write with the same names, addresses and numbers, and
// the 3.0 cards it writes (escaped, folded at 75 octets) read through ours.
#include "TestEnv.h"
#include "TestProcess.h"
#include "uVCard.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Lets googletest show QString values in failure messages as quoted UTF-8 text.
static void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The scripts import vobject, so the test calls the interpreter at this fixed path rather than
// whatever python3 comes first on the PATH.
const QString kPython = QStringLiteral("/usr/bin/python3");

// Reads every card of the file named by argv[1] and prints them as JSON.
const char *kReadScript = R"(
import json, sys, vobject
out = []
with open(sys.argv[1], encoding='utf-8', newline='') as f:
    for card in vobject.readComponents(f.read()):
        n = card.n.value
        out.append({'fn': card.fn.value, 'family': n.family, 'given': n.given,
                    'emails': [e.value for e in card.contents.get('email', [])],
                    'tels': [t.value for t in card.contents.get('tel', [])]})
print(json.dumps(out))
)";

// Writes two cards as vobject serialises them.
const char *kWriteScript = R"(
import sys, vobject
a = vobject.vCard()
a.add('fn').value = 'Zoé Ærøskøbing; Ça, va ? ' + 'é' * 60 + ' 😀'
a.add('n').value = vobject.vcard.Name(family='Ærøskøbing', given='Zoé')
e = a.add('email'); e.value = 'zoe@exemple.fr'; e.type_param = 'INTERNET'
a.add('email').value = 'autre@exemple.fr'
a.add('tel').value = '+33 6 12 34 56 78'
a.add('org').value = ['ACME; SA', 'Ventes']
a.add('title').value = 'Cheffe, "projets"\nà Paris'
b = vobject.vCard()
b.add('fn').value = ''
b.add('n').value = vobject.vcard.Name(family='Martin', given='Anne')
b.add('tel').value = '01 02 03 04 05'
sys.stdout.buffer.write((a.serialize() + b.serialize()).encode('utf-8'))
)";

// Runs a script with python3 -c; the extra arguments follow it and so reach the script as
// sys.argv[1] onward.
QByteArray RunPython(const char *script, const QStringList &args)
{
    QByteArray output;
    const int status = testenv::RunProgram(kPython, QStringList{QStringLiteral("-c"), QString::fromUtf8(script)} + args,
                                           &output);
    // EXPECT rather than ASSERT, since an ASSERT can only return from a void function; the
    // captured output is shown with the failure and still returned, so the caller's own checks
    // fail next.
    EXPECT_EQ(status, 0) << output.toStdString();
    return output;
}

// Turns a JSON array of strings into a list for direct comparison; a value that is not an array
// gives an empty list.
QStringList Strings(const QJsonValue &value)
{
    QStringList out;
    for (const QJsonValue &v : value.toArray())
        out << v.toString();
    return out;
}

} // namespace

TEST(VCardVobject, ReadsTheCardsWeWrite)
{
    struct TContact
    {
        // Emails and Phones each hold several values in one field, split by "; ", ", " or CRLF as
        // the cases show; the lists below are what must come out.
        QString Name, Emails, Phones;
        // The last word of the name becomes the family name and the rest the given name, e.g.
        // "Jean Pierre Dupont" gives Dupont and "Jean Pierre"; an empty name gives family
        // "Contact" and FN "Contact".
        QString Family, Given;
        QStringList EmailList, PhoneList;
    };
    // Fifty two-byte é plus a four-byte emoji push the FN line well past 75 octets, so our writer
    // must fold it without splitting a character.
    const QString longName = QStringLiteral("Marie-Éloïse ") + QString(50, QChar(0xE9)) + QStringLiteral(" 😀 Lefèvre");
    const TContact contacts[] = {
        {"Jean Pierre Dupont", "jp@x.fr; jean@y.fr", "01 02 03 04 05, +33 6 11 22 33 44", "Dupont", "Jean Pierre",
         {"jp@x.fr", "jean@y.fr"}, {"01 02 03 04 05", "+33 6 11 22 33 44"}},
        {"A;B,C \\ D", "abc@x.fr", "", "D", "A;B,C \\", {"abc@x.fr"}, {}},
        {longName, "m@x.fr\r\nl@x.fr", "06", "Lefèvre", longName.left(longName.lastIndexOf(' ')),
         {"m@x.fr", "l@x.fr"}, {"06"}},
        {"", "", "", "Contact", "", {}, {}},
    };
    QByteArray file;
    for (const TContact &c : contacts)
        file += BuildVCardBytes(c.Name, c.Emails, c.Phones);
    const auto dir = testenv::MakeTempDir();
    const QString path = dir->filePath(QStringLiteral("ours.vcf"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();

    // If Python fails or prints no JSON, the array is empty and the size check stops the test
    // before any indexing; readComponents keeps file order, so read[i] matches contacts[i].
    const QJsonArray read = QJsonDocument::fromJson(RunPython(kReadScript, {path})).array();
    ASSERT_EQ(read.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const QJsonObject card = read[i].toObject();
        const TContact &c = contacts[i];
        EXPECT_EQ(card["fn"].toString(), c.Name.isEmpty() ? QStringLiteral("Contact") : c.Name) << i;
        EXPECT_EQ(card["family"].toString(), c.Family) << i;
        EXPECT_EQ(card["given"].toString(), c.Given) << i;
        // Values must come back in the order written, and an empty Phones field must give no TEL
        // at all.
        EXPECT_EQ(Strings(card["emails"]), c.EmailList) << i;
        EXPECT_EQ(Strings(card["tels"]), c.PhoneList) << i;
    }
}

TEST(VCardVobject, ItsCardsReadThroughOurs)
{
    // The script writes CRLF-ended UTF-8 straight to stdout, so these bytes are exactly what
    // vobject serialised.
    const QByteArray written = RunPython(kWriteScript, {});
    // vobject folds the long name: the test is worth something only then.
    ASSERT_TRUE(written.contains("\r\n ")) << written.toStdString();
    QList<TVCardContact> cards;
    ASSERT_TRUE(ParseVCardBytes(written, cards));
    ASSERT_EQ(cards.size(), 2);
    // After unfolding and unescaping, the ; , and ? come back literal and the sixty é and the
    // emoji intact.
    EXPECT_EQ(cards[0].DisplayName, QStringLiteral("Zoé Ærøskøbing; Ça, va ? ") + QString(60, QChar(0xE9)) +
                                        QStringLiteral(" 😀"));
    EXPECT_EQ(cards[0].Emails, (QStringList{"zoe@exemple.fr", "autre@exemple.fr"}));
    EXPECT_EQ(cards[0].Phones, QStringList{"+33 6 12 34 56 78"});
    // ORG has two parts, "ACME; SA" and "Ventes"; only the first is kept, with its escaped
    // semicolon restored.
    EXPECT_EQ(cards[0].Organization, QStringLiteral("ACME; SA"));
    // vobject escapes the line break; our reader gives it back as CRLF.
    EXPECT_EQ(cards[0].Title, QStringLiteral("Cheffe, \"projets\"\r\nà Paris"));
    // The second card's FN is empty, so the display name is built from N as given name then family
    // name.
    EXPECT_EQ(cards[1].DisplayName, QStringLiteral("Anne Martin"));
    EXPECT_EQ(cards[1].Phones, QStringList{"01 02 03 04 05"});
}
