#pragma once
// The main window's menu items "Gestion des signatures" and "Gestion des
// modèles" open the signatures dialog and the quick parts dialog.

struct TMainServices;

// Fills the two slots of AServices with the real dialogs.
void InstallSignatureDialogs(TMainServices &AServices);
