#pragma once
// The line written when a command needs an IMAP or JMAP account's main
// session while a move or copy holds it on another thread.

#include <QString>

inline const QString kImapBusyLine =
    QStringLiteral("Compte IMAP occupé par une autre opération en cours - réessayez dans un instant.");
