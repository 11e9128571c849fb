// The contact window (editing a contact), the contact-group window (with
// members and cached contacts) and the account choice of a move, saved as
// pictures for a person to look at:
//   xvfb-run -a contacts_screenshot OUT-contact.png OUT-group.png OUT-move.png

#include "TestEnv.h"
#include "uContactEdit.h"
#include "uContactGroupEdit.h"
#include "uContactsStore.h"
#include "uMailboxTypes.h"
#include "uPickMailbox.h"
#include "uProfiles.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest/QTest>
#include <cstdio>

namespace {

// Waits 300 ms so the window can paint, then grabs the screen area under its frame, decorations
// included. If that grab comes back null, it saves the widget's own rendering instead. Returns
// whether the file was written.
bool Save(QWidget &AWindow, const char *APath)
{
    QTest::qWait(300);
    const QPixmap shot = AWindow.screen()->grabWindow(0, AWindow.x(), AWindow.y(), AWindow.frameGeometry().width(),
                                                      AWindow.frameGeometry().height());
    return (shot.isNull() ? AWindow.grab() : shot).save(QString::fromLocal8Bit(APath));
}

// Unlike an address-derived name, the display name is given explicitly here. The pointer stays
// valid while AList owns the entry.
TMailboxEntry *AddAccount(std::vector<std::unique_ptr<TMailboxEntry>> &AList, const QString &ATenant,
                          const QString &AName, const QString &AEmail)
{
    auto entry = std::make_unique<TMailboxEntry>();
    entry->TenantName = ATenant;
    entry->DisplayName = AName;
    entry->Email = AEmail;
    entry->DisplayLabel = MailboxDisplayLabel(ATenant, AName, AEmail);
    AList.push_back(std::move(entry));
    return AList.back().get();
}

} // namespace

int main(int argc, char *argv[])
{
    // Exits with 2 when fewer than three output paths are given, which tells a usage error apart
    // from a failed capture (1).
    if (argc < 4) {
        std::fprintf(stderr, "usage: contacts_screenshot OUT-contact.png OUT-group.png OUT-move.png\n");
        return 2;
    }
    QApplication app(argc, argv);
    testenv::ScopedDataHome home;
    SetCurrentProfileName(QStringLiteral("Capture"));

    std::vector<std::unique_ptr<TMailboxEntry>> accounts;
    TMailboxEntry *office = AddAccount(accounts, QStringLiteral("Contoso"), QStringLiteral("Anne Martin"),
                                       QStringLiteral("anne.martin@contoso.example"));
    TMailboxEntry *jmap = AddAccount(accounts, QStringLiteral("JMAP"), QStringLiteral("Anne (perso)"),
                                     QStringLiteral("anne@maison.example"));
    jmap->IsJmapAccount = true;
    AddAccount(accounts, QStringLiteral("Contoso"), QStringLiteral("Comptabilité"),
               QStringLiteral("compta@contoso.example"));
    const struct
    {
        const char *Id, *Name, *Emails;
    } cached[] = {
        {"j1", "Bruno Leclerc", "bruno.leclerc@partenaire.example"},
        {"j2", "Claire Dubois", "claire.dubois@corp.example; c.dubois@maison.example"},
        {"j3", "Élodie Fournier", "elodie@fournier.example"},
        {"j4", "Marc Petit", "marc.petit@corp.example"},
        {"j5", "Sans adresse", ""},
    };
    // The rows are stored for the JMAP account, and the group window's list of cached contacts is
    // filled from them. The last row has no address.
    for (const auto &c : cached)
        UpsertContactRow(jmap->Email, QString::fromUtf8(c.Id), QString::fromUtf8(c.Name), QString::fromUtf8(c.Emails),
                         QString(), QString(), QString());

    bool ok = true;
    TfrmContactEdit *contact = TfrmContactEdit::ShowForEdit(
        office, {QStringLiteral("g1"), QStringLiteral("Claire Dubois"),
                 QStringLiteral("claire.dubois@corp.example; c.dubois@maison.example"), QStringLiteral("06 12 34 56 78")},
        accounts, {});
    // Save runs before the && test, so every picture is attempted even after a failure, while any
    // failure still makes the result 1.
    ok = Save(*contact, argv[1]) && ok;

    // The account choice of "Déplacer...", pictured and then cancelled.
    QTimer::singleShot(300, [&] {
        if (auto *pick = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            ok = Save(*pick, argv[3]) && ok;
            pick->reject();
        } else {
            ok = false;
        }
    });
    TMailboxEntry *target = nullptr;
    PickMailbox(contact, accounts, office, target);
    contact->close();

    TfrmContactGroupEdit *group = TfrmContactGroupEdit::ShowForCreate(jmap, {});
    group->edtGroupName->setText(QStringLiteral("Projet Atlas"));
    for (int row : {1, 3}) {
        group->lbExistingContacts->setCurrentRow(row);
        group->lbExistingContactsDblClick();
    }
    // The first typed member is added with an address only. The second name and address are typed
    // but not added, so they show as pending input in the picture.
    group->edtNewMemberEmail->setText(QStringLiteral("direction@corp.example"));
    group->btnAddMember->click();
    group->edtNewMemberName->setText(QStringLiteral("Hélène Roux"));
    group->edtNewMemberEmail->setText(QStringLiteral("helene.roux@partenaire.example"));
    ok = Save(*group, argv[2]) && ok;
    group->close();
    // Returns 0 only when all three pictures were saved.
    return ok ? 0 : 1;
}
