// The sender line and the "Modèles..." menu of the compose window: an IMAP
// or JMAP window changes its sending address among the account's own and
// its aliases, the signature following the new address's default; the menu
// inserts a stored quick part at the caret.

#include "uComposeMail.h"
#include "uEditorHost.h"
#include "uEditorScript.h"
#include "uJsonUtils.h"
#include "uMessageBox.h"
#include "uQuickParts.h"

#include <QComboBox>
#include <QMenu>
#include <QPushButton>

namespace {

const QString kNoQuickParts = QStringLiteral("Aucun modèle enregistré - voir Application > Gestion des modèles");

} // namespace

void TfrmCompose::ConnectSenderAndQuickParts()
{
    // Microsoft 365 windows keep their mailbox: moving a server draft to
    // another mailbox is not offered from here.
    cboFrom->setEnabled(FKind != TComposeKind::Graph && cboFrom->count() > 1);
    connect(cboFrom, &QComboBox::activated, this, [this] { cboFromChange(); });
    btnQuickParts->setEnabled(true);
    connect(btnQuickParts, &QPushButton::clicked, this, &TfrmCompose::btnQuickPartsClick);
}

void TfrmCompose::SignatureDefaultFor(const QString &AKey, QString &AOutKey, QString &AOutName) const
{
    const QString name = DefaultSignatureName(ReadComposeSignatureSet(AKey), FIsReplyOrForwardContext);
    if (!name.isEmpty()) {
        AOutKey = AKey;
        AOutName = name;
        return;
    }
    const int index = cboSignature->currentIndex();
    const bool chosen = index >= 0 && index < FSignatureLines.size();
    AOutKey = chosen ? FSignatureLines[index].AddressKey : QString();
    AOutName = chosen ? FSignatureLines[index].SigName : QString();
}

void TfrmCompose::cboFromChange()
{
    const int index = cboFrom->currentIndex();
    if (FSwitchingFrom || index < 0 || index >= FFromLines.size())
        return;
    const TFromLine &line = FFromLines[index];
    const bool mailboxChanged = line.EntryEmail.compare(FUserEmail, Qt::CaseInsensitive) != 0;
    if (!mailboxChanged && line.Alias.compare(FCurrentFromAlias, Qt::CaseInsensitive) == 0)
        return;
    if (FKind == TComposeKind::Graph)
        return; // see ConnectSenderAndQuickParts
    FCurrentFromAlias = line.Alias;
    QString key, name;
    SignatureDefaultFor(ComposeSignatureKey(FUserEmail, FCurrentFromAlias), key, name);
    FillSignatureList(key, name);
    UpdateSignatureDisplayAsync();
}

void TfrmCompose::btnQuickPartsClick()
{
    FQuickPartsMenuCache = LoadQuickParts();
    if (FQuickPartsMenuCache.isEmpty()) {
        ShowInfoMessage(kNoQuickParts);
        return;
    }
    delete FQuickPartsMenu;
    FQuickPartsMenu = new QMenu(this);
    FQuickPartsMenu->setObjectName(QStringLiteral("QuickPartsMenu"));
    for (int i = 0; i < FQuickPartsMenuCache.size(); ++i) {
        QString caption = FQuickPartsMenuCache[i].Name;
        caption.replace(u'&', QStringLiteral("&&"));
        QAction *item = FQuickPartsMenu->addAction(caption);
        connect(item, &QAction::triggered, this, [this, i] { QuickPartMenuItemClick(i); });
    }
    FQuickPartsMenu->popup(btnQuickParts->mapToGlobal(btnQuickParts->rect().bottomLeft()));
}

void TfrmCompose::QuickPartMenuItemClick(int AIndex)
{
    if (AIndex < 0 || AIndex >= FQuickPartsMenuCache.size() || !FEditorHost || !FEditorHost->Ready())
        return;
    FEditorHost->ExecJS(QStringLiteral("InsertSignatureHtml(") + JsonQuote(FQuickPartsMenuCache[AIndex].Html)
                        + QStringLiteral(")"));
}
