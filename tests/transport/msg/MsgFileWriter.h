#pragma once
// Writes Outlook message files for the tests with libgsf's compound-file
// writer, laid out as Outlook lays them out: property streams
// "__substg1.0_IIIITTTT", fixed properties in "__properties_version1.0",
// recipient and attachment storages, embedded messages.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <utility>

struct TMsgObject
{
    QMap<QString, QByteArray> Streams;
    QMap<QString, TMsgObject> Storages;
    // Fixed properties (tag, value), written in this order.
    QList<std::pair<quint32, quint64>> Fixed;
    int FixedHeaderSize = 32;

    TMsgObject &Unicode(quint16 AId, const QString &AValue);
    TMsgObject &Ansi(quint16 AId, const QByteArray &AValue);
    TMsgObject &Binary(quint16 AId, const QByteArray &AValue);
    TMsgObject &Int(quint16 AId, quint32 AValue);
    TMsgObject &Time(quint16 AId, quint64 AFileTime);
    // A recipient or attachment storage with the given number.
    TMsgObject &Recipient(int ANumber);
    TMsgObject &Attachment(int ANumber);
    // The message embedded in this attachment object.
    TMsgObject &Embedded();
};

// Writes AObject as a compound file with sectors of ASectorSize bytes (512,
// or 4096 as in large files); false when libgsf fails.
bool WriteMsgFile(const QString &APath, const TMsgObject &AObject, int ASectorSize = 512);
