#pragma once
// Files laid out and folders listed by the whole-file tests.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace wholefile {

// APath with exactly ABytes, its folder made when missing.
inline void WriteAll(const QString &APath, const QByteArray &ABytes)
{
    QDir().mkpath(QFileInfo(APath).path());
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(ABytes), ABytes.size());
}

// The file's bytes; empty when it cannot be read.
inline QByteArray ReadAll(const QString &APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every entry of AFolder, hidden ones included: a temporary file left
// behind shows here.
inline QStringList Entries(const QString &AFolder)
{
    return QDir(AFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace wholefile
