#pragma once
// The program's application object. An exception that a slot, a timer, a
// queued call or an event handler let through reaches the event loop's
// dispatch here: it is shown in an error window with its message and the
// program goes on, as for any error no handler caught. It never reaches
// std::terminate. Errors that have a message of their own are caught where
// they happen; this is only the net under the rest.

#include <QApplication>

class TApplication : public QApplication
{
public:
    TApplication(int &argc, char **argv);
    bool notify(QObject *AReceiver, QEvent *AEvent) override;
};

// Tells an error that nothing else caught: on standard error, and in an
// error window (through the dialog service) unless one such window is
// already open, then only on standard error.
void ShowUncaughtError(const QString &AMessage);
