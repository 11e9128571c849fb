/*
 * Converts between Qt keys and stored shortcut numbers, and keeps the process-wide table of
 * current shortcuts behind gLock. Action names, captions and defaults come only from kActions; an
 * unknown name gets an empty caption and a default of 0, and is never stored. LoadShortcuts builds
 * a complete table outside the lock and swaps it in, so a reader sees either the old table or the
 * new one whole. CurrentShortcut falls back to the default for any action the table lacks, which
 * covers every action before the first load.
 */
#include "uShortcutTable.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <array>
#include <utility>

namespace {

const QString kSection = QStringLiteral("Shortcuts");

struct TActionInfo
{
    const char *Name;
    const char *Caption;
    int Default;
};

// Delete = 46, Enter = 13, letters their upper-case code.
const std::array<TActionInfo, 7> kActions = {{
    {"MailDelete", "Supprimer (courriel)", 46},
    {"MailOpen", "Ouvrir (courriel)", 13},
    {"MailReply", "Répondre", 'R'},
    {"MailReplyAll", "Répondre à tous", 'A'},
    {"MailForward", "Transférer", 'T'},
    {"MailForwardAttach", "Transférer en pièce jointe", 'J'},
    {"FolderDelete", "Supprimer (dossier)", 46},
}};

// Keys other than letters, digits and function keys: Qt key, stored code.
const std::array<std::pair<int, int>, 16> kNamedKeys = {{
    {Qt::Key_Backspace, 8},
    {Qt::Key_Tab, 9},
    {Qt::Key_Return, 13},
    {Qt::Key_Escape, 27},
    {Qt::Key_Space, 32},
    {Qt::Key_PageUp, 33},
    {Qt::Key_PageDown, 34},
    {Qt::Key_End, 35},
    {Qt::Key_Home, 36},
    {Qt::Key_Left, 37},
    {Qt::Key_Up, 38},
    {Qt::Key_Right, 39},
    {Qt::Key_Down, 40},
    {Qt::Key_Insert, 45},
    {Qt::Key_Delete, 46},
    {Qt::Key_Enter, 13}, // the keypad's Enter; the reverse lookup finds Return first
}};

constexpr int kCodeF1 = 0x70;
constexpr int kModifierBits = kShortcutShift | kShortcutCtrl | kShortcutAlt;

const TActionInfo *FindAction(const QString &AAction)
{
    for (const TActionInfo &a : kActions)
        if (AAction == QLatin1String(a.Name))
            return &a;
    return nullptr;
}

// Letters and digits keep Qt's code, which equals their upper-case character. F1 to F24 map from
// kCodeF1 onward, e.g. Key_F3 gives kCodeF1 + 2. Other keys come from kNamedKeys, or give 0.
int CodeOfKey(int AQtKey)
{
    if ((AQtKey >= Qt::Key_A && AQtKey <= Qt::Key_Z) || (AQtKey >= Qt::Key_0 && AQtKey <= Qt::Key_9))
        return AQtKey; // same codes
    if (AQtKey >= Qt::Key_F1 && AQtKey <= Qt::Key_F24)
        return kCodeF1 + (AQtKey - Qt::Key_F1);
    for (const auto &[qt, code] : kNamedKeys)
        if (qt == AQtKey)
            return code;
    return 0;
}

// The inverse of CodeOfKey; when two Qt keys share a code, the first one in kNamedKeys is
// returned.
int QtKeyOfCode(int ACode)
{
    if ((ACode >= 'A' && ACode <= 'Z') || (ACode >= '0' && ACode <= '9'))
        return ACode;
    if (ACode >= kCodeF1 && ACode < kCodeF1 + 24)
        return Qt::Key_F1 + (ACode - kCodeF1);
    for (const auto &[qt, code] : kNamedKeys)
        if (code == ACode)
            return qt;
    return 0;
}

QMutex gLock;
QHash<QString, int> gTable;

} // namespace

const QStringList &ShortcutActions()
{
    // Built once on the first call, in kActions order, which is also the row order of the settings
    // list.
    static const QStringList names = [] {
        QStringList out;
        for (const TActionInfo &a : kActions)
            out << QLatin1String(a.Name);
        return out;
    }();
    return names;
}

QString ShortcutActionCaption(const QString &AAction)
{
    const TActionInfo *a = FindAction(AAction);
    return a ? QString::fromUtf8(a->Caption) : QString();
}

int DefaultShortcut(const QString &AAction)
{
    const TActionInfo *a = FindAction(AAction);
    return a ? a->Default : 0;
}

bool IsModifierOnlyKey(int AQtKey)
{
    return AQtKey == Qt::Key_Shift || AQtKey == Qt::Key_Control || AQtKey == Qt::Key_Alt
        || AQtKey == Qt::Key_Meta || AQtKey == Qt::Key_AltGr;
}

int ShortcutFromKey(int AQtKey, Qt::KeyboardModifiers AModifiers)
{
    const int code = CodeOfKey(AQtKey);
    if (code == 0)
        return 0;
    int value = code;
    if (AModifiers & Qt::ShiftModifier)
        value |= kShortcutShift;
    if (AModifiers & Qt::ControlModifier)
        value |= kShortcutCtrl;
    if (AModifiers & Qt::AltModifier)
        value |= kShortcutAlt;
    return value;
}

QKeyCombination KeyOfShortcut(int AShortcut)
{
    // Worked example: 'R' | kShortcutCtrl is 0x4052; masking the three modifier bits leaves 0x52,
    // which QtKeyOfCode maps to Qt::Key_R, giving Ctrl+R. Zero, negative numbers and values above
    // 16 bits give an empty combination.
    if (AShortcut <= 0 || AShortcut > 0xFFFF)
        return QKeyCombination();
    const int key = QtKeyOfCode(AShortcut & ~kModifierBits);
    if (key == 0)
        return QKeyCombination();
    Qt::KeyboardModifiers mods;
    if (AShortcut & kShortcutShift)
        mods |= Qt::ShiftModifier;
    if (AShortcut & kShortcutCtrl)
        mods |= Qt::ControlModifier;
    if (AShortcut & kShortcutAlt)
        mods |= Qt::AltModifier;
    return QKeyCombination(mods, Qt::Key(key));
}

void LoadShortcuts(const TShortcutReader &ARead)
{
    QHash<QString, int> table;
    for (const TActionInfo &a : kActions) {
        const QString name = QLatin1String(a.Name);
        bool ok = false;
        // The default is passed as text and the value read is trimmed, so " 46 " reads as 46,
        // while a text that is not a number falls back to the default.
        const int value = ARead(kSection, name, QString::number(a.Default)).trimmed().toInt(&ok);
        table.insert(name, ok ? value : a.Default);
    }
    QMutexLocker lock(&gLock);
    gTable = std::move(table);
}

void SaveShortcuts(const TShortcutWriter &AWrite)
{
    for (const TActionInfo &a : kActions) {
        const QString name = QLatin1String(a.Name);
        // Each value is read through CurrentShortcut, which takes the lock once per action, so an
        // action that was never loaded is written with its default.
        AWrite(kSection, name, QString::number(CurrentShortcut(name)));
    }
}

int CurrentShortcut(const QString &AAction)
{
    {
        QMutexLocker lock(&gLock);
        const auto it = gTable.constFind(AAction);
        if (it != gTable.constEnd())
            return *it;
    }
    return DefaultShortcut(AAction);
}

void SetCurrentShortcut(const QString &AAction, int AShortcut)
{
    // Unknown action names are dropped, so the table only ever holds kActions entries.
    if (!FindAction(AAction))
        return;
    QMutexLocker lock(&gLock);
    gTable.insert(AAction, AShortcut);
}
