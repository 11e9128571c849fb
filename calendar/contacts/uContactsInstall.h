#pragma once
// Hands the contacts of this layer to the main window's services: the
// reader of contact files (opened from the command line, a hand-over or the
// menu), the contact creation of their import, and the refresh of the
// contacts cache at the end of each unread poll.

struct TMainServices;

void InstallContacts(TMainServices &AServices);
