// A file replaced whole or not at all, on a disk that fills up during the
// write: the old file stays byte for byte, the failure says why, and no
// temporary file stays beside it.

#include "FileSizeLimit.h"
#include "TestEnv.h"
#include "WholeFileTestFiles.h"
#include "uWholeFile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace {

using wholefile::Entries;
using wholefile::ReadAll;
using wholefile::WriteAll;

// What the limited process may write into any one file: far less than the
// file buffer, so the new bytes are still held by it when commit comes.
constexpr rlim_t kDiskRoom = 16;

const QByteArray kOld = "ancien contenu";
const QByteArray kFits = "neuf";
const QByteArray kTooBig(64, 'n');

const auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// The owner's, the group's and the others' rights (the user's repeat the owner's).
const auto kModeBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                       | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                       | QFileDevice::WriteOther | QFileDevice::ExeOther;

struct TWholeCase
{
    const char *Name;
    std::optional<QByteArray> Old; // the file there before, if any
    QByteArray New;
    bool InMissingFolder;
    std::optional<QFileDevice::Permissions> Permissions;
    bool Written;
};

const TWholeCase kCases[] = {
    // name, old file, new bytes, in a missing folder, permissions, written
    {"an old file replaced", kOld, kFits, false, std::nullopt, true},
    {"a new file", std::nullopt, kFits, false, std::nullopt, true},
    {"an old file replaced, owner only", kOld, kFits, false, kOwnerOnly, true},
    {"a new file, owner only", std::nullopt, kFits, false, kOwnerOnly, true},
    {"an old file, the disk full", kOld, kTooBig, false, std::nullopt, false},
    {"an old file, owner only, the disk full", kOld, kTooBig, false, kOwnerOnly, false},
    {"no old file, the disk full", std::nullopt, kTooBig, false, std::nullopt, false},
    {"a folder that is not there", std::nullopt, kFits, true, std::nullopt, false},
};

TEST(WholeFile, ReplacesAFileWholeOrLeavesTheOldOne)
{
    for (const TWholeCase &c : kCases) {
        SCOPED_TRACE(c.Name);
        const auto dir = testenv::MakeTempDir();
        const QString folder = c.InMissingFolder ? dir->filePath(QStringLiteral("absent")) : dir->path();
        const QString path = QDir(folder).filePath(QStringLiteral("fichier.txt"));
        if (c.Old) {
            WriteAll(path, *c.Old);
            ASSERT_TRUE(QFile::setPermissions(path, kOwnerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        }

        QString error = QStringLiteral("inchangé");
        bool written = false;
        {
            testenv::ScopedFileSizeLimit full(kDiskRoom);
            ASSERT_TRUE(full.Active());
            written = WriteFileWhole(path, c.New, &error, c.Permissions);
        }

        EXPECT_EQ(written, c.Written);
        if (c.Written) {
            EXPECT_EQ(ReadAll(path), c.New);
            EXPECT_EQ(error, QStringLiteral("inchangé"));
            if (c.Permissions) {
                EXPECT_EQ(QFile::permissions(path) & kModeBits, *c.Permissions);
            }
        } else {
            EXPECT_FALSE(error.isEmpty() || error == QStringLiteral("inchangé")) << error.toStdString();
            if (c.Old)
                EXPECT_EQ(ReadAll(path), *c.Old);
            else
                EXPECT_FALSE(QFile::exists(path));
        }
        EXPECT_EQ(Entries(dir->path()), (c.Old || c.Written) && !c.InMissingFolder
                                            ? QStringList{QStringLiteral("fichier.txt")}
                                            : QStringList());
    }
}

// The disk's own reason reaches the caller, in a French sentence.
TEST(WholeFile, AFullDiskIsNamedInTheReason)
{
    const auto dir = testenv::MakeTempDir();
    const QString path = dir->filePath(QStringLiteral("fichier.txt"));
    QString error;
    {
        testenv::ScopedFileSizeLimit full(kDiskRoom);
        ASSERT_TRUE(full.Active());
        EXPECT_FALSE(WriteFileWhole(path, kTooBig, &error));
    }
    EXPECT_EQ(error, QStringLiteral("écriture impossible (%1)").arg(QString::fromLocal8Bit(std::strerror(EFBIG))));
}

// A file the caller wrote in pieces through its own QSaveFile.
TEST(WholeFile, CommitKeepsTheOldFileWhenTheCallersWritesDoNotReachTheDisk)
{
    const auto dir = testenv::MakeTempDir();
    const QString path = dir->filePath(QStringLiteral("export.ics"));
    WriteAll(path, kOld);
    QString error;
    bool committed = true;
    {
        testenv::ScopedFileSizeLimit full(kDiskRoom);
        ASSERT_TRUE(full.Active());
        QSaveFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(file.write("BEGIN:VEVENT\r\n"), 14);
        committed = CommitWhole(file, &error);
    }
    EXPECT_FALSE(committed);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ReadAll(path), kOld);
    EXPECT_EQ(Entries(dir->path()), QStringList{QStringLiteral("export.ics")});

    QSaveFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("BEGIN:VCALENDAR\r\n");
    file.write("END:VCALENDAR\r\n");
    EXPECT_TRUE(CommitWhole(file, &error));
    EXPECT_EQ(ReadAll(path), QByteArray("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"));
}

} // namespace
