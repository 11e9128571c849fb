#pragma once
// "Déplacer vers...": the small modal window in which the user picks the
// account an event or a contact moves to. Every account of the list but the
// one excluded is offered, by its label, whatever its kind.

#include <memory>
#include <vector>

class QWidget;
class TMailboxEntry;

using TAccountList = std::vector<std::unique_ptr<TMailboxEntry>>;

// True with ADestEntry set when the user confirmed an account; false (and
// ADestEntry null) when cancelled, or after the notice "Aucun autre compte
// disponible." when no other account exists (no window then).
bool PickMailbox(QWidget *AOwner, const TAccountList &AMailboxes, const TMailboxEntry *AExclude,
                 TMailboxEntry *&ADestEntry);
