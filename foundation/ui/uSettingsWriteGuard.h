#pragma once
// A settings write made by a window's action (a click, a changed option, a
// splitter moved, a timer of the window). When the write fails (a full disk,
// a damaged profile), the user is told in an error window and the action
// goes on with what it does apart from the write: the failure never reaches
// the event loop.
//
// The user is told once per action: an action that saves several times
// (dismissing every reminder, each saving) tells the first failure only.
// The next action is told again once control is back in the event loop.
// User-interface thread only.

#include "uDialogService.h"

#include <QString>
#include <functional>

// Runs AWrite; true when it raised nothing. A failure (an Exception or any
// std::exception) is told through ADialogs: "Enregistrement des options
// impossible : " and the error's message.
bool RunSettingsWriteOrTell(const std::function<void()> &AWrite, TDialogService &ADialogs = DialogService());

// SaveAppSettings, told as above.
bool SaveAppSettingsOrTell(TDialogService &ADialogs = DialogService());

// WriteSetting(ASection, AKey, AValue), told as above.
bool WriteSettingOrTell(const QString &ASection, const QString &AKey, const QString &AValue,
                        TDialogService &ADialogs = DialogService());
