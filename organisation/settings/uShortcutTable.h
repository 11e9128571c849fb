#pragma once
// The user's keyboard shortcuts of the mail list and the folder tree (settings
// section "Shortcuts", one decimal number per action) and the stored number of
// a key: its key code plus 0x2000 for Shift, 0x4000 for Ctrl and 0x8000 for
// Alt. The process-wide table is read at start-up and after each change.
// QtCore only.

#include <QKeyCombination>
#include <QString>
#include <QStringList>

#include <functional>

constexpr int kShortcutShift = 0x2000;
constexpr int kShortcutCtrl = 0x4000;
constexpr int kShortcutAlt = 0x8000;

// The actions in the order the settings list shows them, and their captions.
const QStringList &ShortcutActions();
QString ShortcutActionCaption(const QString &AAction);
// The key of an action the user never changed (0 for an unknown action).
int DefaultShortcut(const QString &AAction);

// Shift, Ctrl, Alt or Meta pressed alone.
bool IsModifierOnlyKey(int AQtKey);
// The stored number of a key with its modifiers; 0 when the key is not one a
// shortcut may use (the keypad's Enter counts as Enter).
int ShortcutFromKey(int AQtKey, Qt::KeyboardModifiers AModifiers);
// The key of a stored number; an empty combination when it names no key we know.
QKeyCombination KeyOfShortcut(int AShortcut);

using TShortcutReader = std::function<QString(const QString &ASection, const QString &AKey, const QString &ADefault)>;
using TShortcutWriter = std::function<void(const QString &ASection, const QString &AKey, const QString &AValue)>;

// Reads every action into the process-wide table; a missing value or one that
// is not a number reads as the default.
void LoadShortcuts(const TShortcutReader &ARead);
// Writes every action of the table.
void SaveShortcuts(const TShortcutWriter &AWrite);
// The table's value of an action (its default before the first loading).
int CurrentShortcut(const QString &AAction);
void SetCurrentShortcut(const QString &AAction, int AShortcut);
