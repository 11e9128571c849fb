#pragma once
// Shared by the MIME tests: readable QString failures and the second opinion
// of Python's email package on a message.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <ostream>

inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

inline void PrintTo(const QJsonArray &AValue, std::ostream *AOut)
{
    *AOut << QJsonDocument(AValue).toJson(QJsonDocument::Compact).toStdString();
}

inline QString U8(const char *AUtf8)
{
    return QString::fromUtf8(AUtf8);
}

// What Python's email package reads from AMessage (see read_message.py); an
// empty object when the script failed, AError then holding its output.
inline QJsonObject ReadWithPython(const QByteArray &AMessage, QString &AError)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(TOLV_READ_MESSAGE_PY)});
    if (!p.waitForStarted(10000)) {
        AError = QStringLiteral("python3 did not start");
        return {};
    }
    p.write(AMessage);
    p.closeWriteChannel();
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        AError = QString::fromUtf8(p.readAllStandardError());
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}
