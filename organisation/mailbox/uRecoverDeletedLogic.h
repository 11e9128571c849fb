#pragma once
// The rows of the recoverable deleted messages of a Microsoft 365 mailbox,
// read from the server's answer, without widgets.

#include "uJsonUtils.h"

#include <QList>
#include <QString>

struct TRecoverableRow
{
    QString Sender;   // the sender's name, else its address
    QString Subject;  // "(sans objet)" when it has none
    QString Received; // "dd/MM/yyyy hh:mm" in local time, '' when missing or unreadable
    QString Id;
};

// One row per message of "value" that has an id, in the answer's order.
QList<TRecoverableRow> RecoverableRows(const TJson *AAnswer);
