#pragma once
// A fresh profile (its own data root) for every test. Header only: tests
// that use it link tolv_foundation.

#include "TestEnv.h"
#include "uAppDatabase.h"
#include "uProfiles.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <memory>

class ProfileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CloseDatabase();
        FHome = std::make_unique<testenv::ScopedDataHome>();
        SetCurrentProfileName(QStringLiteral("Test"));
    }
    void TearDown() override
    {
        CloseDatabase();
        SetCurrentProfileName(QString());
        FHome.reset();
    }

    // Every Settings row of a section, in table order, as key=value.
    static QStringList SectionRows(const QString &section)
    {
        QStringList out;
        for (const TRow &r : TTable(AppDatabase(), QStringLiteral("Settings")).Rows())
            if (r.AsString(QStringLiteral("SectionName")) == section)
                out << r.AsString(QStringLiteral("KeyName")) + QLatin1Char('=') + r.AsString(QStringLiteral("KeyValue"));
        return out;
    }

    // The size of the profile's "content.dat" now. Given to a
    // testenv::ScopedFileSizeLimit, it fails every write that needs a new
    // page of the database, as a full disk does (the database then says
    // "disk I/O error" rather than "database or disk is full": the limit
    // fails the write with EFBIG, a full disk with ENOSPC).
    static qint64 DatabaseFileSize()
    {
        AppDatabase(); // opened, hence made, first
        return QFileInfo(QDir(CurrentProfileDir()).filePath(QStringLiteral("content.dat"))).size();
    }

private:
    std::unique_ptr<testenv::ScopedDataHome> FHome;
};
