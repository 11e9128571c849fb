#pragma once
// Shared by the MIME tests: readable QString failures and the second opinion
// of Python's email package on a message.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include "uMimeParser.h"

#include <gtest/gtest.h>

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

// Fixtures are written with LF line ends and sent with CR LF, as on the wire.
inline QByteArray Wire(const char *AText)
{
    QByteArray m(AText);
    m.replace("\n", "\r\n");
    return m;
}

// What the parser shows for a plain body, and for no body at all.
inline const char kPre[] = "<pre style=\"white-space:pre-wrap;word-wrap:break-word;font-family:inherit;\">";
inline const char kEmptyNote[] = "<p><em>(corps du message vide ou dans un format non pris en charge)</em></p>";

inline QString Pre(const char *AUtf8)
{
    return QLatin1String(kPre) + U8(AUtf8) + QLatin1String("</pre>");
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

// One expected leaf part of a parsed message.
struct PartExpect
{
    const char *ContentType, *FileName, *ContentId;
    bool IsInline;
    QByteArray Data;
};

inline void ExpectParts(const QList<TMimePartInfo> &AParts, const QList<PartExpect> &AExpected, const char *ACase)
{
    ASSERT_EQ(AParts.size(), AExpected.size()) << ACase;
    for (qsizetype i = 0; i < AParts.size(); ++i) {
        SCOPED_TRACE(std::string(ACase) + " part " + std::to_string(i));
        EXPECT_EQ(AParts[i].ContentType, U8(AExpected[i].ContentType));
        EXPECT_EQ(AParts[i].FileName, U8(AExpected[i].FileName));
        EXPECT_EQ(AParts[i].ContentId, U8(AExpected[i].ContentId));
        EXPECT_EQ(AParts[i].IsInline, AExpected[i].IsInline);
        EXPECT_EQ(AParts[i].Data.size(), AExpected[i].Data.size()) << "decoded size";
        EXPECT_EQ(AParts[i].Data, AExpected[i].Data);
    }
}

