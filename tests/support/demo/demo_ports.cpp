/*
 * Gives each named server a port that persists across starts: the constructor loads the JSON file
 * when readable, and Port returns the kept value or picks a random free loopback port and rewrites
 * the file at once.
 */
#include "demo_ports.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTcpServer>

#include <stdexcept>

TDemoPorts::TDemoPorts(const QString &AFile) : FFile(AFile)
{
    QFile f(AFile);
    if (f.open(QIODevice::ReadOnly))
        FPorts = QJsonDocument::fromJson(f.readAll()).object();
}

quint16 TDemoPorts::Port(const QString &AName)
{
    // A missing or non-numeric entry reads as 0, so it is chosen afresh.
    const int kept = FPorts.value(AName).toInt();
    if (kept > 0 && kept < 65536)
        return quint16(kept);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const quint16 port = quint16(QRandomGenerator::global()->bounded(20000, 32000));
        bool taken = false;
        // Kept ports of other servers may be idle and would pass the probe, so they are skipped.
        for (const QJsonValue &v : FPorts)
            taken = taken || v.toInt() == port;
        QTcpServer probe;
        if (taken || !probe.listen(QHostAddress::LocalHost, port))
            continue;
        probe.close();
        FPorts.insert(AName, port);
        QSaveFile f(FFile);
        if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(FPorts).toJson()) < 0 || !f.commit())
            throw std::runtime_error("cannot write the demonstration's ports file");
        return port;
    }
    throw std::runtime_error("no free port for the demonstration");
}
