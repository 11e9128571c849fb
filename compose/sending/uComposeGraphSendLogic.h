#pragma once
// Sending from a Microsoft 365 mailbox, without widgets: the files and
// inline images added to the server draft, the work of one send (draft
// updated, images, send, then the filing move) done by a Graph client made
// for the thread it runs on, and the model of the "Placement du courriel"
// menu.
//
// The send work touches no window field and no module state: everything it
// needs is captured in its job on the user-interface thread.

#include "uComposeAttachmentsLogic.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <QStringList>
#include <memory>

class TGraphClient;
class TImapClient;
struct TInlineImage;

// ---- Files and images on the draft --------------------------------------------------------

// Adds a file to the draft: one request up to 3 MiB included, an upload
// session in chunks above. The attachment's id (empty when the server gave
// none); Graph errors propagate.
QString AddGraphDraftFile(TGraphClient &AClient, const QString &AUserEmail, const QString &ADraftId,
                          const QString &AName, const QString &AContentType, const QByteArray &AData);

// Carries every attachment the user put on the draft AFromDraft (not the
// inline images of its body) to the draft AToDraft, possibly of another
// mailbox or organisation: each file is read from the list, or downloaded
// when the list does not carry it, and added as a file (an upload session
// above 3 MiB); an attached message becomes a ".eml" file. A link to a file
// kept online cannot be carried: it raises, as every Graph error does, so
// that the former draft is kept whole.
QList<TCarriedAttachment> CopyDraftAttachments(TGraphClient &AFrom, const QString &AFromEmail,
                                               const QString &AFromDraft, TGraphClient &ATo, const QString &AToEmail,
                                               const QString &AToDraft);

extern const QString kInlineImageWarningPrefix; // "Erreur lors de l'envoi d'une image intégrée : "
// Adds every image to the draft as an inline attachment named "image001.png"
// ...; a failing image does not stop the next one. One warning line per
// failed image.
QStringList UploadInlineImages(TGraphClient &AClient, const QString &AUserEmail, const QString &ADraftId,
                               const QList<TInlineImage> &AImages);

// ---- One send -------------------------------------------------------------------------------

// The Graph id and the label of the sent-items folder.
extern const QString kSentItemsFolderId;    // "sentitems"
extern const QString kSentItemsFolderLabel; // "Éléments envoyés"

struct TGraphSendJob
{
    std::shared_ptr<TGraphClient> Twin; // made for this send
    QString UserEmail;
    QString DraftId;
    QString Subject;
    QString BodyHtml;
    QStringList To, Cc, Bcc;
    QList<TInlineImage> Images;
    bool HighImportance = false;
    bool DeliveryReceipt = false;
    bool ReadReceipt = false;
    // Where the sent message is filed; without a move it stays where the
    // server puts it.
    bool WantsMove = false;
    bool SameMailbox = false;
    QString MoveEmail;
    QString MoveFolderId;     // a Graph folder id, or an IMAP/JMAP folder name
    QString MoveFolderLabel;
    // Filing in a mailbox reached through another client (another
    // organisation): that client, made for this send.
    std::shared_ptr<TGraphClient> MoveTwin;
    // Filing in an IMAP or JMAP account: a session made for this send, not
    // connected yet.
    std::shared_ptr<TImapClient> MoveSession;
    // Why the filing cannot be done, known before the send (the account's
    // sign-in failed): the message stays in the sent items and this is warned.
    QString MoveSetupError;
    // Called on the send's thread once the draft is sent, before it is
    // filed (may be empty).
    std::function<void()> OnAccepted;
};

// The move's warning: the message is sent but stays in the sent items.
QString MoveFailedWarning(const QString &AFolderLabel, const QString &AError);

// Updates the draft, adds its inline images, sends it, then files it: a move
// inside the sender's mailbox, or a copy made elsewhere (the mailbox's
// organisation's other mailboxes through the sender's client, another
// organisation through its own, an IMAP or JMAP account through its session)
// before the sender's copy is removed.
// Raises when the update or the send fails; a failing image or move only
// adds a line to the warnings returned (lines separated by CR LF, trimmed).
QString RunGraphSend(const TGraphSendJob &AJob);

// ---- "Placement du courriel" ----------------------------------------------------------------

// Where the window stands when the menu opens.
struct TSaveToFolderState
{
    QString UserEmail;            // the window's mailbox now
    QString InitialMailboxEmail;  // the mailbox the window was opened for
    QString InitialFolderId;      // the folder it was opened from ("" when none)
    QString InitialFolderLabel;
    bool Pending = false;         // a choice was made
    QString ChoiceEmail;          // the chosen folder's mailbox
    QString ChoiceFolderId;
    QString ChoiceLabel;
};

enum class TSaveToFolderAction { CurrentFolder, ChosenFolder, SentItems, OtherFolder };

struct TSaveToFolderItem
{
    QString Caption;
    bool Checked = false;
    TSaveToFolderAction Action = TSaveToFolderAction::SentItems;
};

// The menu's lines, in order: the folder the window was opened from (when
// it is one of the window's mailbox and not the sent items), the folder
// chosen elsewhere, the sent items, and "Choisir un autre dossier...".
QList<TSaveToFolderItem> SaveToFolderMenuItems(const TSaveToFolderState &AState);
