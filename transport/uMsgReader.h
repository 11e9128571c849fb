#pragma once
// Outlook message files (.msg, an OLE compound file holding the message's
// properties, recipients and attachments) turned into Internet message bytes
// that the rest of the program shows like a received message. Read only.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// A storage (folder) of the compound file; libgsf's type.
typedef struct _GsfInfile GsfInfile;

struct TMsgAddress
{
    QString Name;
    QString Address;
    int Kind = 1; // 1 To, 2 Cc, 3 Bcc
};

struct TMsgAttachment
{
    QString FileName;
    QString ContentType;
    QString ContentId;
    QByteArray Data;
    bool IsEmbeddedMsg = false;
};

// Fixed-length properties of one object: property tag -> 64-bit value.
using TMsgPropertyMap = QHash<quint32, quint64>;

// The stream AName of AStorage; false when absent, unreadable or larger than
// the limit (300 MiB).
bool ReadStreamBytes(GsfInfile *AStorage, const QString &AName, QByteArray &AData);
// "__substg1.0_" + id and type in upper-case hexadecimal.
QString PropertyStreamName(quint16 AId, quint16 AType);
// The UTF-16 form of a string property, else its 8-bit (Windows-1252) form.
bool ReadStringProperty(GsfInfile *AStorage, quint16 AId, QString &AValue);
bool ReadBinaryProperty(GsfInfile *AStorage, quint16 AId, QByteArray &AData);
// Entries of "__properties_version1.0" after a header of AHeaderSize bytes.
void ReadFixedProperties(GsfInfile *AStorage, int AHeaderSize, TMsgPropertyMap &ADict);
int GetIntProperty(const TMsgPropertyMap &ADict, quint16 AId, int ADefault);
// A FILETIME property as a UTC time; false when absent or zero.
bool GetTimeProperty(const TMsgPropertyMap &ADict, quint16 AId, QDateTime &ATime);
// Names of the sub-storages beginning with APrefix (ignoring case), sorted.
QStringList ListSubStorages(GsfInfile *AStorage, const QString &APrefix);
void ReadRecipients(GsfInfile *AStorage, QList<TMsgAddress> &AList);
void ReadAttachments(GsfInfile *AStorage, int ADepth, QList<TMsgAttachment> &AList);
// Strict UTF-8, or Windows-1252 for the whole array.
QString DecodeUtf8Or1252(const QByteArray &AData);
// The message (or embedded message) of AStorage as Internet message bytes.
QByteArray ConvertMsgToMime(GsfInfile *AStorage, int ADepth, bool ATopLevel);

// Every character from 32 to 126 (an empty text is printable).
bool IsPrintableAscii(const QString &AText);
// One line, trimmed; an encoded word when not printable ASCII.
QString EncodeHeaderText(const QString &AText);
QString FormatMsgAddress(const TMsgAddress &AAddress);
// The addresses of one kind joined with ", ".
QString JoinMsgAddresses(const QList<TMsgAddress> &AList, int AKind);
QString GuessMimeTypeFromExtension(const QString &AFileName);

// True with the message as Internet message bytes, or false with a French
// reason in AError.
bool LoadMsgFileAsMime(const QString &AFileName, QByteArray &AMimeBytes, QString &AError);
