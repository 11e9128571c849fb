/*
 * Holds registered windows in a file-local list, in registration order, and calls the listener
 * after each change; GetOpenWindows returns a copy.
 */
#include "uWindowRegistry.h"

namespace {
QList<TOpenWindowInfo> gOpenWindows;
std::function<void()> gOpenWindowsChanged;

void Notify()
{
    if (gOpenWindowsChanged)
        gOpenWindowsChanged();
}
} // namespace

void RegisterOpenWindow(QWidget *form)
{
    for (const TOpenWindowInfo &info : gOpenWindows)
        if (info.Form == form)
            return;
    gOpenWindows.append({form, QDateTime::currentDateTime()});
    Notify();
}

void UnregisterOpenWindow(QWidget *form)
{
    // Walking backwards lets removeAt drop each matching entry without skipping the one that moves
    // into the freed slot; the listener is told even when none matched.
    for (qsizetype i = gOpenWindows.size() - 1; i >= 0; --i)
        if (gOpenWindows[i].Form == form)
            gOpenWindows.removeAt(i);
    Notify();
}

QList<TOpenWindowInfo> GetOpenWindows()
{
    return gOpenWindows;
}

void SetOpenWindowsChanged(std::function<void()> listener)
{
    gOpenWindowsChanged = std::move(listener);
}
