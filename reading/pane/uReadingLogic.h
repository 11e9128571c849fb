#pragma once
// Rules of the reading pane stated as data in, data out (no widgets).

#include <QString>
#include <QStringList>

// "1023 o", "1,0 Ko", "1,00 Mo", "1,00 Go": bytes in the largest unit that
// fits, with the process's decimal separator; negative values in bytes.
QString FormatByteSize(qint64 ASize);

// Category lists of the pane and the list: "; "-separated names.
QStringList SplitCategoryList(const QString &AText);
QString JoinCategoryList(const QStringList &AItems);
// First index whose name equals AName without regard to case, else -1.
int IndexOfCategory(const QStringList &AItems, const QString &AName);

// The "To" line of the print header: the To list, and the receiving address
// when the list does not name it ("... (reçu sur ADDRESS)"), or that address
// alone without a To list.
QString PreviewRecipientsForPrint(const QString &AToText, const QString &AReceivedOn);

// The proposed name of a PDF made of a message: the subject without control
// characters, double quotes and * / : < > ? \ | (each becomes "_"), cut to
// 100 characters and trimmed; "message" when nothing is left.
QString PdfFileNameForSubject(const QString &ASubject);

// Which Home ribbon commands are enabled for a selection.
struct TMessageButtonsInput
{
    bool Selected = false;       // at least one list row selected
    bool OneSelected = false;    // exactly one
    bool GraphAccount = false;   // the selected account has a Graph client
    bool ImapAccount = false;    // the selected account is an IMAP or JMAP account
    bool ImapFolder = false;     // the list shows an IMAP or JMAP folder
    bool EwsFolder = false;      // the list shows an archive folder
    bool SendableMailbox = false;// some account may send
    bool CanSendSelected = false;// the selected account may send (true without one)
    bool JunkView = false;
};
struct TMessageButtonsState
{
    bool NewMail = false, Reply = false, Move = false, MarkAs = false, Junk = false, Categories = false,
         Print = false, Search = false, MarkJunkVisible = true, NotJunkVisible = false;
};
TMessageButtonsState MessageButtonsState(const TMessageButtonsInput &AIn);
