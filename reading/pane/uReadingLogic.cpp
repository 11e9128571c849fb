/*
 * Turns message facts into display text and ribbon states without touching any widget: byte sizes
 * with the locale's decimal separator, "; "-separated category lists, the recipient line of the
 * print header, a PDF file name made from the subject, and the enabled and visible state of the
 * Home commands computed from a summary of the selection.
 */
#include "uReadingLogic.h"

#include <QLocale>

QString FormatByteSize(qint64 ASize)
{
    // The decimal separator of the user's locale, no thousands separator.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // The units are tested largest first, so each size lands in the biggest unit it reaches: 1536
    // is below 1048576 and not below 1024, so it becomes 1.5 with one decimal, "1,5 Ko" under a
    // French locale.
    if (ASize >= Q_INT64_C(1073741824))
        return locale.toString(double(ASize) / 1073741824.0, 'f', 2) + QStringLiteral(" Go");
    if (ASize >= Q_INT64_C(1048576))
        return locale.toString(double(ASize) / 1048576.0, 'f', 2) + QStringLiteral(" Mo");
    // Values under 1024, negatives included, go through QString::number as whole bytes, so no
    // locale separator applies to them.
    if (ASize < 1024)
        return QString::number(ASize) + QStringLiteral(" o");
    return locale.toString(double(ASize) / 1024.0, 'f', 1) + QStringLiteral(" Ko");
}

QStringList SplitCategoryList(const QString &AText)
{
    // Empty pieces are dropped: "" gives an empty list, and "A; ; B" gives A and B; a ";" not
    // followed by a space stays inside its name.
    return AText.split(QStringLiteral("; "), Qt::SkipEmptyParts);
}

QString JoinCategoryList(const QStringList &AItems)
{
    return AItems.join(QStringLiteral("; "));
}

int IndexOfCategory(const QStringList &AItems, const QString &AName)
{
    for (int i = 0; i < AItems.size(); ++i)
        if (AItems[i].compare(AName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString PreviewRecipientsForPrint(const QString &AToText, const QString &AReceivedOn)
{
    const QString r = AReceivedOn.trimmed();
    // An address already contained in the To text (a case-insensitive substring test) is not
    // repeated; an empty or all-space receiving address leaves the To text as it is.
    if (r.isEmpty() || AToText.contains(r, Qt::CaseInsensitive))
        return AToText;
    if (AToText.isEmpty())
        return r;
    return AToText + QStringLiteral(" (reçu sur ") + r + QLatin1Char(')');
}

QString PdfFileNameForSubject(const QString &ASubject)
{
    QString name = ASubject.trimmed();
    for (QChar &c : name) {
        // Control characters below U+0020 and the characters reserved in Windows file names are
        // each replaced in place by "_".
        if (c.unicode() < 0x20 || QStringLiteral("\"*/:<>?\\|").contains(c))
            c = QLatin1Char('_');
    }
    // The cut comes after the replacement and is trimmed again, since it can end on spaces; a
    // subject made only of spaces gives "message".
    name = name.left(100).trimmed();
    return name.isEmpty() ? QStringLiteral("message") : name;
}

TMessageButtonsState MessageButtonsState(const TMessageButtonsInput &AIn)
{
    TMessageButtonsState s;
    // New mail needs a Graph or IMAP/JMAP account plus some mailbox able to send; Junk is off in
    // IMAP/JMAP folders; Move and Categories are off in archive folders.
    s.NewMail = (AIn.GraphAccount || AIn.ImapAccount) && AIn.SendableMailbox;
    s.Reply = AIn.Selected && AIn.CanSendSelected;
    s.Move = AIn.Selected && !AIn.EwsFolder;
    s.MarkAs = AIn.Selected;
    s.Junk = AIn.Selected && !AIn.ImapFolder;
    s.Categories = AIn.Selected && !AIn.EwsFolder;
    s.Print = AIn.OneSelected;
    s.Search = AIn.GraphAccount || AIn.ImapFolder;
    s.NotJunkVisible = AIn.JunkView;
    s.MarkJunkVisible = !AIn.JunkView;
    return s;
}
