#pragma once
// Arguments handed to the program: a mail, calendar or contact file, a
// "mailto:" URL or a send-to request file. Which kind an argument is, which
// command-line argument is accepted at start, and the hand-over frame by
// which a second process passes its argument to the running instance.

#include <QByteArray>
#include <QString>
#include <QStringList>

enum TOpenArgumentKind {
    OpenKindNone = 0,
    OpenKindEml = 1,
    OpenKindMsg = 2,
    OpenKindVCard = 3,
    OpenKindICalendar = 4,
    OpenKindMailto = 5,
    OpenKindMapiRequest = 6,
};

// Longest "mailto:" URL accepted, and longest file path.
constexpr int kMaxMailtoLength = 8192;
constexpr int kMaxOpenPathLength = 4096;

// At least 7 characters, the first 7 equal to "mailto:" ignoring case; no trimming.
bool IsMailtoUrl(const QString &AText);

// The kind by the "mailto:" prefix, else by the lower-cased extension; reads nothing.
TOpenArgumentKind ClassifyOpenArgument(const QString &AFileNameOrUrl);

// Folder of the send-to request files: "Tolv/mapi" under the user's data
// location (not created); empty when the system names no such location.
QString MapiRequestDir();
// A ".tolvmapi" file (any case) that exists directly in MapiRequestDir(),
// both compared after resolving links, exactly.
bool IsMapiRequestFile(const QString &APath);

// The file rule shared by the command line and the hand-over: ANameOrPath is
// made absolute (relative to the current folder); accepted when it has at
// most kMaxOpenPathLength characters, a known kind, exists (links followed),
// and, for a send-to request, lies in the send-to folder. The absolute path,
// or "" when refused.
QString AcceptOpenFile(const QString &ANameOrPath);

// The accepted argument among AArguments (as QCoreApplication::arguments():
// the program first), or "". Only the first parameter counts; trimmed; one
// beginning with "-" is a switch and gives "". A "file:" URL stands for its
// local path (desktops pass files that way).
QString GetCommandLineOpenArgument(const QStringList &AArguments);

// Hand-over frame between two instances of the user: 4 bytes tag, 4 bytes
// length (both big-endian), then the data: the argument in UTF-16LE followed
// by one NUL. The receiver answers one byte: 1 accepted, 0 refused.
constexpr quint32 kHandOverOpenTag = 0x54564F50;     // "TVOP": open this argument
constexpr quint32 kHandOverActivateTag = 0x54564143; // "TVAC": show the window, no data
constexpr int kHandOverHeaderSize = 8;
// Largest data a receiver reads: 8193 characters with the NUL.
constexpr quint32 kHandOverMaxData = 2 * (kMaxMailtoLength + 1);

QByteArray EncodeHandOverFrame(quint32 ATag, const QString &AArgument);
// The argument's data as sent: UTF-16LE plus the terminating NUL.
QByteArray HandOverData(const QString &AArgument);
// Reads tag and data length from the first kHandOverHeaderSize bytes.
void DecodeHandOverHeader(const QByteArray &AHeader, quint32 &ATag, quint32 &ALength);

// The receiver's reading of the bytes received so far: Incomplete while the
// header or the data it announces is not all there, Refused once the header
// announces more than kHandOverMaxData, Complete with the tag and the data
// (bytes past the frame are ignored). ATag and AData are set only when
// Complete.
enum class THandOverFrameState { Incomplete, Refused, Complete };
THandOverFrameState ReadHandOverFrame(const QByteArray &ABuffer, quint32 &ATag, QByteArray &AData);

// Validates a received open frame: the open tag; an even number of bytes
// giving 2 to 8193 characters, the last one NUL; the text up to its first
// NUL is either a "mailto:" URL (taken unchanged) or a file accepted by
// AcceptOpenFile. AArgument is "" unless true.
bool ReceiveOpenArgument(quint32 ATag, const QByteArray &AData, QString &AArgument);
