#include "uOAuthClient.h"

#include <QByteArray>

QString BuildXOAuth2InitialResponse(const QString &AEmail, const QString &AAccessToken)
{
    const QString text = QStringLiteral("user=") + AEmail + QChar(0x01) + QStringLiteral("auth=Bearer ") +
                         AAccessToken + QChar(0x01) + QChar(0x01);
    // Qt's encoder never breaks lines; the removal keeps the one-line promise
    // whatever encoder is used.
    QByteArray b64 = text.toUtf8().toBase64();
    b64.replace('\r', QByteArray()).replace('\n', QByteArray());
    return QString::fromLatin1(b64);
}
