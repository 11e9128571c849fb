#include "uEditorDialog.h"

#include "uDialogStyle.h"
#include "uEditorHost.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

TEditorDialog::TEditorDialog(QWidget *AOwner) : QDialog(AOwner)
{
    setModal(true);
}

TEditorDialog::~TEditorDialog()
{
    // The editor first: its pending callbacks refer to this window.
    delete FEditorHost;
    FEditorHost = nullptr;
}

void TEditorDialog::AddEditorAndButtons(QVBoxLayout *ARoot, const QString &AHostName, QSize ASize)
{
    pnlEditor = new QWidget(this);
    pnlEditor->setObjectName(QStringLiteral("pnlEditor"));
    ARoot->addWidget(pnlEditor, 1);

    pnlButtons = new QWidget(this);
    pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
    pnlButtons->setFixedHeight(40);
    auto *band = new QHBoxLayout(pnlButtons);
    band->setContentsMargins(8, 6, 8, 6);
    band->addStretch(1);
    btnClose = new QPushButton(QStringLiteral("Fermer"), pnlButtons);
    btnClose->setDefault(true);
    band->addWidget(btnClose);
    ARoot->addWidget(pnlButtons);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);

    resize(ASize);
    setMinimumSize(560, 420);
    ApplyDialogStyle(this, pnlButtons);

    FEditorHost = new TEditorHost(pnlEditor, AHostName);
}

void TEditorDialog::reject()
{
    if (FCloseRequested) {
        QDialog::reject();
        return;
    }
    if (FClosing)
        return;
    FClosing = true;
    // Closing from inside the close event itself would be ignored: the
    // dialog is hidden directly once the store is done.
    StoreBeforeClose([this] {
        FCloseRequested = true;
        QDialog::reject();
    });
}
