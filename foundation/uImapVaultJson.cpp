// Account records from the organisation server's answers, and fingerprints of
// account lists.
#include "uImapVault.h"

#include <algorithm>

namespace {

// Looks up one member by name through the path reader; the names passed here hold no '.' or '[',
// so each is a single member. A JSON null gives an empty string rather than def, and an array or
// object gives def.
QString Str(const TJson &o, const char *name, const QString &def = QString())
{
    return JsonStr(o, QString::fromLatin1(name), def);
}

// Gives 0 when the member is missing or is not a whole 32-bit integer, whether written as a number
// or as decimal text; true and false give 1 and 0.
int Int(const TJson &o, const char *name)
{
    return JsonInt(o, QString::fromLatin1(name), 0);
}

bool Bool(const TJson &o, const char *name)
{
    return JsonBool(o, QString::fromLatin1(name), false);
}

// A missing or non-array "aliases" member gives an empty list. Each element is read with an empty
// path, so it is taken as itself: a number 5 becomes "5", while nulls, arrays, objects and blank
// strings are dropped.
QStringList Aliases(const TJson &o)
{
    QStringList out;
    const auto it = o.find("aliases");
    if (it == o.end() || !it->is_array())
        return out;
    for (const TJson &element : *it) {
        const QString alias = JsonStr(element, QString(), QString()).trimmed();
        if (!alias.isEmpty())
            out << alias;
    }
    return out;
}

// Each element must be an object; the first that is not ends the reading.
template <typename T, typename Read>
QList<T> ReadArray(const TJson *array, Read read)
{
    QList<T> out;
    if (!array || !array->is_array())
        return out;
    for (const TJson &element : *array) {
        // The throw ends the whole call, so records already read are not returned either.
        if (!element.is_object())
            throw EInvalidCast(QStringLiteral("Transtypage incorrect"));
        // Each element starts from a fresh record, and one for which read returns false is
        // skipped, so [{"imapHost":"h"},{}] yields one record.
        T record;
        if (read(element, record))
            out << record;
    }
    return out;
}

// Sorting makes alias order irrelevant: ["b","a"] and ["a","b"] both give "a,b".
QString SortedAliases(QStringList aliases)
{
    std::sort(aliases.begin(), aliases.end());
    return aliases.join(QLatin1Char(','));
}

QString B(bool b)
{
    return b ? QStringLiteral("True") : QStringLiteral("False");
}

// Sorting case-insensitively makes the result independent of the order of accounts in the list.
// Every line, the last included, ends with CR LF, and an empty list gives an empty string.
QString JoinLines(QStringList lines)
{
    std::sort(lines.begin(), lines.end(),
              [](const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    QString out;
    for (const QString &line : lines)
        out += line + QStringLiteral("\r\n");
    return out;
}

} // namespace

QList<TImapAccountConfig> ImapAccountConfigsFromJson(const TJson *AArray)
{
    return ReadArray<TImapAccountConfig>(AArray, [](const TJson &o, TImapAccountConfig &c) {
        c.DisplayName = Str(o, "displayName");
        c.EmailAddress = Str(o, "emailAddress");
        c.Aliases = Aliases(o);
        c.Login = Str(o, "login");
        c.Password = Str(o, "password");
        c.ImapHost = Str(o, "imapHost");
        c.ImapPort = Int(o, "imapPort");
        c.ImapUseTls = Bool(o, "imapUseTls");
        c.ImapUseStartTls = Bool(o, "imapUseStartTls");
        c.SmtpHost = Str(o, "smtpHost");
        c.SmtpPort = Int(o, "smtpPort");
        c.SmtpUseTls = Bool(o, "smtpUseTls");
        c.SmtpUseStartTls = Bool(o, "smtpUseStartTls");
        c.CalDavUrl = Str(o, "caldavUrl");
        c.CalDavLogin = Str(o, "caldavLogin");
        c.CalDavPassword = Str(o, "caldavPassword");
        // The default "password" applies only when authType is missing or is an array or object; a
        // JSON null gives an empty string.
        c.AuthType = Str(o, "authType", QStringLiteral("password"));
        c.OAuthProvider = Str(o, "oauthProvider");
        c.OAuthRefreshToken = Str(o, "oauthRefreshToken");
        // Accounts without an IMAP host are left out of the list.
        return !c.ImapHost.isEmpty();
    });
}

QList<TOAuthClientConfig> OAuthClientConfigsFromJson(const TJson *AArray)
{
    return ReadArray<TOAuthClientConfig>(AArray, [](const TJson &o, TOAuthClientConfig &c) {
        c.Provider = Str(o, "provider");
        c.ClientId = Str(o, "clientId");
        c.ClientSecret = Str(o, "clientSecret");
        return !c.Provider.isEmpty();
    });
}

QList<TJmapAccountConfig> JmapAccountConfigsFromJson(const TJson *AArray)
{
    return ReadArray<TJmapAccountConfig>(AArray, [](const TJson &o, TJmapAccountConfig &c) {
        c.DisplayName = Str(o, "displayName");
        c.EmailAddress = Str(o, "emailAddress");
        c.Aliases = Aliases(o);
        c.JmapUrl = Str(o, "jmapUrl");
        c.Login = Str(o, "login");
        c.Password = Str(o, "password");
        c.SendDenied = Bool(o, "sendDenied");
        c.MailHidden = Bool(o, "mailHidden");
        c.CalDavUrl = Str(o, "caldavUrl");
        c.CalDavLogin = Str(o, "caldavLogin");
        c.CalDavPassword = Str(o, "caldavPassword");
        c.AuthType = Str(o, "authType", QStringLiteral("password"));
        c.OAuthClientId = Str(o, "oauthClientId");
        c.OAuthClientSecret = Str(o, "oauthClientSecret");
        c.OAuthRefreshToken = Str(o, "oauthRefreshToken");
        // Accounts without a JMAP URL are left out of the list.
        return !c.JmapUrl.isEmpty();
    });
}

// Builds one line per account from every field, secrets included, joined by '|' in a fixed order,
// with ports in decimal and flags as True/False. Any changed field therefore changes the text,
// while two lists holding the same accounts in a different order give the same text.
QString ImapAccountsFingerprint(const QList<TImapAccountConfig> &AConfigs)
{
    QStringList lines;
    for (const TImapAccountConfig &c : AConfigs)
        lines << QStringList{c.DisplayName, c.EmailAddress, SortedAliases(c.Aliases), c.Login, c.Password,
                             c.ImapHost, QString::number(c.ImapPort), B(c.ImapUseTls), B(c.ImapUseStartTls),
                             c.SmtpHost, QString::number(c.SmtpPort), B(c.SmtpUseTls), B(c.SmtpUseStartTls),
                             c.CalDavUrl, c.CalDavLogin, c.CalDavPassword, c.AuthType, c.OAuthProvider,
                             c.OAuthRefreshToken}
                     .join(QLatin1Char('|'));
    return JoinLines(lines);
}

QString JmapAccountsFingerprint(const QList<TJmapAccountConfig> &AConfigs)
{
    QStringList lines;
    for (const TJmapAccountConfig &c : AConfigs)
        lines << QStringList{c.DisplayName, c.EmailAddress, SortedAliases(c.Aliases), c.JmapUrl, c.Login,
                             c.Password, B(c.SendDenied), B(c.MailHidden), c.CalDavUrl, c.CalDavLogin,
                             c.CalDavPassword, c.AuthType, c.OAuthClientId, c.OAuthClientSecret,
                             c.OAuthRefreshToken}
                     .join(QLatin1Char('|'));
    return JoinLines(lines);
}
