/*
 * Puts French texts into the toolkit's standard dialogs and builds the program's top-most message
 * box. ApplyFrenchDialogTexts installs Qt's French catalogue when it loads, then a small
 * translator for the standard button labels. Because that translator is installed last, it is
 * asked first. The message box helpers all build on CreateSystemMessageBox and run modally through
 * exec.
 */
#include "uVclFrench.h"

#include <QApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

// The standard button texts of the toolkit, as its platform themes ask for them.
class TFrenchButtonTexts final : public QTranslator
{
public:
    QString translate(const char *AContext, const char *ASource, const char *, int) const override
    {
        // Only the two theme contexts are answered. An empty result for any other context lets Qt
        // ask the next installed translator.
        if (qstrcmp(AContext, "QPlatformTheme") != 0 && qstrcmp(AContext, "QGnomeTheme") != 0)
            return QString();
        static const QHash<QByteArray, QString> texts{
            {"OK", QStringLiteral("OK")},
            {"&OK", QStringLiteral("OK")},
            {"&Yes", QStringLiteral("&Oui")},
            {"&No", QStringLiteral("&Non")},
            {"Cancel", QStringLiteral("Annuler")},
            {"&Cancel", QStringLiteral("Annuler")},
            {"Help", QStringLiteral("&Aide")},
            {"Abort", QStringLiteral("&Abandonner")},
            {"Retry", QStringLiteral("&Réessayer")},
            {"Ignore", QStringLiteral("&Ignorer")},
            {"Yes to &All", QStringLiteral("Oui &pour tout")},
            {"N&o to All", QStringLiteral("N&on pour tout")},
            {"Close", QStringLiteral("&Fermer")},
            {"&Close", QStringLiteral("&Fermer")},
        };
        // An unknown source text also yields an empty string and falls through to Qt's catalogue.
        return texts.value(QByteArray(ASource));
    }
    // Reports non-empty because this translator loads no file but still holds texts.
    bool isEmpty() const override { return false; }
};

} // namespace

void ApplyFrenchDialogTexts()
{
    static bool applied = false;
    // The static flag makes a second call do nothing. Without an application object the function
    // returns before setting the flag, so a later call can still install the translators.
    if (applied || !QCoreApplication::instance())
        return;
    applied = true;
    // The translator installed last is asked first: ours before Qt's.
    auto *qt = new QTranslator(QCoreApplication::instance());
    // When the French catalogue is not found, that translator stays parented to the application
    // but is never installed, so only the button texts apply.
    if (qt->load(QStringLiteral("qtbase_fr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    auto *ours = new TFrenchButtonTexts;
    // Parented to the application, so it is deleted along with it.
    ours->setParent(QCoreApplication::instance());
    QCoreApplication::installTranslator(ours);
}

std::unique_ptr<QMessageBox> CreateSystemMessageBox(QMessageBox::Icon AIcon, const QString &AText,
                                                    QMessageBox::StandardButtons AButtons,
                                                    QMessageBox::StandardButton ADefault)
{
    // The box has no parent widget; its lifetime is that of the returned pointer.
    auto box = std::make_unique<QMessageBox>(AIcon, QStringLiteral("Tolvane"), AText, AButtons);
    box->setDefaultButton(ADefault);
    box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    return box;
}

void ShowWipeMessage(const QString &AText, TWipeIcon AIcon)
{
    const auto icon = AIcon == TWipeIcon::Warning ? QMessageBox::Warning : QMessageBox::Information;
    auto box = CreateSystemMessageBox(icon, AText, QMessageBox::Ok, QMessageBox::Ok);
    box->exec();
}

bool ConfirmDeleteEditedAttachments(const QStringList &AFiles)
{
    const QString text = QStringLiteral("Des pièces jointes ouvertes ont été modifiées :\r\n\r\n")
                         + AFiles.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n\r\n")
                         + QStringLiteral("Les effacer de ce poste ? (Non : elles sont conservées dans le "
                                          "dossier temporaire de l'application)");
    auto box = CreateSystemMessageBox(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No,
                                      QMessageBox::No);
    // Raised and activated before exec so the question comes to the front at exit.
    box->raise();
    box->activateWindow();
    // Any answer but Yes, including closing the box, keeps the files; No is also the default
    // button.
    return box->exec() == QMessageBox::Yes;
}
