/*
 * Turns the server's JSON answer listing recoverable deleted messages into display rows. A missing
 * answer, a non-object answer or a missing "value" array gives an empty list. Entries without an
 * id are skipped, because restoring a message needs its id.
 */
#include "uRecoverDeletedLogic.h"

#include "uMessageTransferLogic.h"

QList<TRecoverableRow> RecoverableRows(const TJson *AAnswer)
{
    QList<TRecoverableRow> rows;
    if (!AAnswer || !AAnswer->is_object())
        return rows;
    const auto value = AAnswer->find("value");
    if (value == AAnswer->end() || !value->is_array())
        return rows;
    for (const TJson &m : *value) {
        TRecoverableRow row;
        row.Id = JsonStr(m, QStringLiteral("id"), QString());
        if (row.Id.isEmpty())
            continue;
        // The dotted path reaches into the nested sender object; an empty name falls back to the
        // address.
        row.Sender = JsonStr(m, QStringLiteral("from.emailAddress.name"), QString());
        if (row.Sender.isEmpty())
            row.Sender = JsonStr(m, QStringLiteral("from.emailAddress.address"), QString());
        row.Subject = JsonStr(m, QStringLiteral("subject"), QString());
        if (row.Subject.isEmpty())
            row.Subject = QStringLiteral("(sans objet)");
        const QDateTime received =
            IsoTextToUtc(JsonStr(m, QStringLiteral("receivedDateTime"), QString()), QStringLiteral("UTC"));
        // An unreadable or missing date leaves Received empty rather than dropping the row.
        if (received.isValid())
            row.Received = received.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
        rows << row;
    }
    return rows;
}
