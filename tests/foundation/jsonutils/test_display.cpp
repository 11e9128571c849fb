/*
 * Checks the text helpers used for display: ISO date-times shown as local time, a person's name
 * with an address, a recipient list joined from JSON, file names cleaned and cut to a byte limit,
 * image extensions from MIME types, and profile folders. A static initializer sets the time zone
 * to Europe/Paris before any test runs, so expected hours do not depend on the machine. Most tests
 * walk a table of input and expected output and name the failing input in the message. The profile
 * test works inside a temporary data home and resets the profile name when it ends.
 */
#include "uJsonUtils.h"

#include "TestEnv.h"

#include "uProfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// Dates are checked against a zone with summer time, whatever the machine's zone.
const bool gParisTime = [] {
    // Runs during static initialization, before any test; tzset makes the C library read the new
    // TZ value.
    setenv("TZ", "Europe/Paris", 1);
    tzset();
    return true;
}();

// ---- FormatIsoDateTime (local time is Europe/Paris here) ----

TEST(FormatIsoDateTime, ConvertsToLocalTime)
{
    // 13:07:09Z in March is 14:07:09 at UTC+1, and 12:00Z in July is 14:00 at UTC+2; fractions are
    // cut, not rounded (.9999999 stays 14:00:00); no zone means UTC; +05:30 gives 06:30 UTC, then
    // 08:30 local. The 01:00 UTC switch on 31 March jumps from 01:59:59 to 03:00:00. Impossible
    // dates, hours or offsets, a space separator or a date alone come back unchanged.
    const struct
    {
        QString In, Out;
    } cases[] = {
        {u"2024-03-05T13:07:09Z"_qs, u"05/03/2024 - 14:07:09"_qs},         // winter, UTC+1
        {u"2024-07-01T12:00:00.1234567Z"_qs, u"01/07/2024 - 14:00:00"_qs},  // Graph's 7 digits, summer
        {u"2024-07-01T12:00:00.9999999"_qs, u"01/07/2024 - 14:00:00"_qs},   // no zone: UTC
        {u"2024-07-01T12:00:00"_qs, u"01/07/2024 - 14:00:00"_qs},
        {u"2024-07-01T12:00"_qs, u"01/07/2024 - 14:00:00"_qs},
        {u"2024-07-01T12:00:00+05:30"_qs, u"01/07/2024 - 08:30:00"_qs},
        {u"2024-07-01T12:00:00-0400"_qs, u"01/07/2024 - 18:00:00"_qs},
        {u"2024-03-31T00:59:59Z"_qs, u"31/03/2024 - 01:59:59"_qs},          // last second of winter time
        {u"2024-03-31T01:00:00Z"_qs, u"31/03/2024 - 03:00:00"_qs},          // first of summer time
        {u"2024-12-31T23:30:00Z"_qs, u"01/01/2025 - 00:30:00"_qs},
        {u"2024-02-29T23:00:00.0000000Z"_qs, u"01/03/2024 - 00:00:00"_qs},
        // Not ISO 8601 date-times: unchanged.
        {u"hier"_qs, u"hier"_qs},
        {QString(), QString()},
        {u"2024-02-30T10:00:00Z"_qs, u"2024-02-30T10:00:00Z"_qs},
        {u"2024-03-05 13:07:09"_qs, u"2024-03-05 13:07:09"_qs},
        {u"2024-03-05T25:00:00Z"_qs, u"2024-03-05T25:00:00Z"_qs},
        {u"2024-03-05T10:00:00+25:00"_qs, u"2024-03-05T10:00:00+25:00"_qs},
        {u"2024-03-05"_qs, u"2024-03-05"_qs},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatIsoDateTime(c.In), c.Out) << c.In.toStdString();
}

// ---- FormatNameAndAddress and RecipientsToText ----

TEST(FormatNameAndAddress, ChoosesWhatToShow)
{
    // Name and address become "Name <address>" with the name not trimmed; a name equal to the
    // address up to ASCII case, or a blank name, shows the address alone; a blank or control-only
    // address shows the name; with neither, "(inconnu)".
    const struct
    {
        QString Name, Address, Out;
    } cases[] = {
        {u"Jean Dupont"_qs, u"jean@example.fr"_qs, u"Jean Dupont <jean@example.fr>"_qs},
        {u" Jean "_qs, u"jean@example.fr"_qs, u" Jean  <jean@example.fr>"_qs},
        {u"JEAN@example.FR"_qs, u"jean@example.fr"_qs, u"jean@example.fr"_qs},
        {u"Élodie"_qs, u"élodie"_qs, u"Élodie <élodie>"_qs}, // only A-Z ignore case
        {u" \t"_qs, u"jean@example.fr"_qs, u"jean@example.fr"_qs},
        {u"Jean"_qs, u"\r\n"_qs, u"Jean"_qs},
        {u" "_qs, u"\u0001"_qs, u"(inconnu)"_qs},
        {QString(), QString(), u"(inconnu)"_qs},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatNameAndAddress(c.Name, c.Address), c.Out) << c.Name.toStdString();
}

TEST(RecipientsToText, JoinsAddresses)
{
    // Only array elements whose emailAddress is an object give an entry, joined by "; "; an object
    // at the top, or nullptr, gives an empty string, and a number among the elements raises
    // EInvalidCast.
    const struct
    {
        const char *Json;
        QString Out;
    } cases[] = {
        {R"([{"emailAddress":{"name":"A","address":"a@x.fr"}},{"emailAddress":{"address":"b@x.fr"}}])",
         u"a@x.fr; b@x.fr"_qs},
        {"[]", QString()},
        {R"([{"other":1},{"emailAddress":"text"},{"emailAddress":{"address":"c@x.fr"}}])", u"c@x.fr"_qs},
        // An empty address is an empty entry; only the last separator goes.
        {R"([{"emailAddress":{"address":"a@x.fr"}},{"emailAddress":{}}])", u"a@x.fr; "_qs},
        {R"([{"emailAddress":{}},{"emailAddress":{"address":"a@x.fr"}}])", u"; a@x.fr"_qs},
        {R"({"emailAddress":{"address":"a@x.fr"}})", QString()},
    };
    for (const auto &c : cases) {
        const TJson doc = ParseJson(c.Json);
        EXPECT_EQ(RecipientsToText(&doc), c.Out) << c.Json;
    }
    EXPECT_EQ(RecipientsToText(nullptr), QString());
    const TJson bad = ParseJson(R"([{"emailAddress":{"address":"a@x.fr"}}, 3])");
    EXPECT_THROW(RecipientsToText(&bad), EInvalidCast);
}

// ---- SafeFileName ----

TEST(SafeFileName, CleansNames)
{
    // Forbidden characters become underscores; control and text-direction characters are dropped;
    // trailing dots, spaces and no-break spaces are removed; a leading space and accented text
    // stay; a result with nothing left becomes "message".
    const struct
    {
        QString In, Out;
    } cases[] = {
        {u"Re: devis?"_qs, u"Re_ devis_"_qs},
        {u"a\"b*c/d:e<f>g?h\\i|j"_qs, u"a_b_c_d_e_f_g_h_i_j"_qs},
        {u"rapport."_qs, u"rapport"_qs},
        {u"rapport . \u00A0"_qs, u"rapport"_qs},
        {u"..."_qs, u"message"_qs},
        {u".."_qs, u"message"_qs},
        {u"\u0001\u0002\u007F"_qs, u"message"_qs},
        {QString(), u"message"_qs},
        {u" leading"_qs, u" leading"_qs},
        {u"tab\there\r\nnul\u0000x"_qs, u"tabherenulx"_qs},
        {u"fac\u202Etxt.exe"_qs, u"factxt.exe"_qs},           // direction override dropped
        {u"a\u200E\u200F\u2066\u2069b"_qs, u"ab"_qs},
        {u"Réunion – compte-rendu.pdf"_qs, u"Réunion – compte-rendu.pdf"_qs},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SafeFileName(c.In), c.Out) << c.In.toStdString();
}

// Each result fits kSafeFileNameMaxBytes in UTF-8 but stays within 4 bytes of it, one UTF-8
// character at most, and ends with the case's suffix; the ".docx" case keeps its extension.
TEST(SafeFileName, StaysWithinLinuxNameLimit)
{
    const QString emoji = QString::fromUcs4(U"\U0001F600", 1);
    const struct
    {
        const char *Name;
        QString In;
        QString Suffix; // what the result must end with
    } cases[] = {
        {"LongAscii", QString(300, u'a'), u"a"_qs},
        {"LongAccented", QString(200, u'é'), u"é"_qs},
        {"LongCjkWithExtension", QString(150, u'報') + u".docx"_qs, u".docx"_qs},
        {"LongEmojiNoSplitPair", QString(100, u'x').append(emoji.repeated(60)), emoji},
        {"LongWithHugeExtension", u"a."_qs + QString(300, u'b'), u"b"_qs},
        {"CutBeforeDots", QString(238, u'a') + u".. z.txt"_qs.repeated(1) + QString(10, u'y'), u"y"_qs},
    };
    auto dir = testenv::MakeTempDir();
    for (const auto &c : cases) {
        const QString name = SafeFileName(c.In);
        EXPECT_LE(name.toUtf8().size(), kSafeFileNameMaxBytes) << c.Name;
        EXPECT_GT(name.toUtf8().size(), kSafeFileNameMaxBytes - 4) << c.Name;
        EXPECT_TRUE(name.endsWith(c.Suffix)) << c.Name;
        EXPECT_FALSE(name.endsWith(u'.') || name.endsWith(u' ')) << c.Name;
        // Decoding the UTF-8 gives back the same text only if no surrogate pair was split by the
        // cut.
        EXPECT_EQ(QString::fromUtf8(name.toUtf8()), name) << c.Name; // no broken surrogate
        // A caller's extension still fits a Linux file name.
        QFile f(dir->filePath(name + u".eml"_qs));
        // Creating the file with ".eml" added shows the limit leaves room for a caller's extension
        // on a Linux file system.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << c.Name << " " << f.errorString().toStdString();
    }
}

TEST(ImageExtensionForMime, MapsImageTypes)
{
    const struct
    {
        QString In, Out;
    } cases[] = {
        {u"image/png"_qs, u".png"_qs},   {u"IMAGE/JPEG"_qs, u".jpg"_qs}, {u"image/jpg"_qs, u".jpg"_qs},
        {u"image/gif"_qs, u".gif"_qs},   {u"image/bmp"_qs, u".bmp"_qs},  {u"Image/WebP"_qs, u".webp"_qs},
        {u"image/svg+xml"_qs, u".bin"_qs}, {u"image/png; name=a"_qs, u".bin"_qs}, {QString(), u".bin"_qs},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ImageExtensionForMime(c.In), c.Out) << c.In.toStdString();
}

} // namespace

namespace {

TEST(ProfileFolders, CreatedUnderCurrentProfile)
{
    // The folders created must lie under home.Path(), and a second call on an existing folder
    // returns the same path; the profile name is reset at the end so later tests start without
    // one.
    testenv::ScopedDataHome home;
    SetCurrentProfileName(u"Travail"_qs);
    const QString temp = EnsureProfileTempDir();
    const QString drafts = EnsureDraftsDir();
    EXPECT_EQ(temp, QDir(CurrentProfileDir()).filePath(u"Temp"_qs));
    EXPECT_EQ(drafts, QDir(CurrentProfileDir()).filePath(u"Drafts"_qs));
    EXPECT_TRUE(temp.startsWith(home.Path()));
    EXPECT_TRUE(QFileInfo(temp).isDir());
    EXPECT_TRUE(QFileInfo(drafts).isDir());
    EXPECT_EQ(EnsureProfileTempDir(), temp); // an existing folder is fine
    SetCurrentProfileName(QString());
}

} // namespace
