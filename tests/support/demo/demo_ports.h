#pragma once
// The ports of a kept demonstration (scripts/run.sh with TOLV_DEMO_HOME):
// chosen once, below the range the system hands out to outgoing
// connections, and kept in a JSON file, so that the profile's accounts, its
// calendars and its organisation reach the same servers at the next start.

#include <QJsonObject>
#include <QString>

class TDemoPorts
{
public:
    // Reads AFile when it exists.
    explicit TDemoPorts(const QString &AFile);
    // The port kept under AName; a free one, written to the file at once,
    // the first time.
    quint16 Port(const QString &AName);

private:
    QString FFile;
    QJsonObject FPorts;
};
