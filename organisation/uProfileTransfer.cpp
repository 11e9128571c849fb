#include "uProfileTransfer.h"

#include "uException.h"

// The file format is not written yet: both directions say so.

void ExportProfileFile(const QString &, const QString &, const QString &)
{
    throw Exception(QStringLiteral("l'export de profil n'est pas encore disponible."));
}

void ImportProfileFile(const QString &, const QString &, const QString &)
{
    throw Exception(QStringLiteral("l'import de profil n'est pas encore disponible."));
}
