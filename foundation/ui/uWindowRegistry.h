#pragma once
// The list of open secondary windows (message, compose, event and contact
// windows, reminder pop-ups) with the time each was opened. One listener, the
// main window, is told of every change. User-interface thread only.

#include <QDateTime>
#include <QList>
#include <functional>

class QWidget;

struct TOpenWindowInfo {
    QWidget *Form = nullptr;  // not owned
    QDateTime CreatedAt;      // local time of registration
};

void RegisterOpenWindow(QWidget *form);
void UnregisterOpenWindow(QWidget *form);
QList<TOpenWindowInfo> GetOpenWindows();

// The listener, called after every registration and unregistration; an empty
// function clears it.
void SetOpenWindowsChanged(std::function<void()> listener);
