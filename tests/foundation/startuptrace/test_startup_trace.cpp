/*
 * Checks the start-up trace: with TOLV_STARTUP_TRACE pointing at a file in a temporary directory,
 * two StartupMark calls are made between two clock readings. The file is then read back, and each
 * line is split into a millisecond count and a mark name, which must come in call order.
 */
#include "TestEnv.h"
#include "uStartupTrace.h"

#include <QDateTime>
#include <QFile>
#include <gtest/gtest.h>

namespace {

QStringList Lines(const QString &APath)
{
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // SkipEmptyParts keeps a final newline from adding an empty entry to the count of two lines.
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// The start-up benchmark reads "<ms since the epoch> <name>" lines, one per
// mark, in the order of the marks, from the file the variable names.
TEST(StartupTrace, MarksAppendTimeAndNameToTheNamedFile)
{
    auto dir = testenv::MakeTempDir();
    const QString path = dir->filePath(QStringLiteral("trace.txt"));
    const testenv::ScopedEnv env("TOLV_STARTUP_TRACE", path.toUtf8());
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    StartupMark("main");
    StartupMark("list-painted");
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    const QStringList lines = Lines(path);
    ASSERT_EQ(lines.size(), 2);
    qint64 previous = before;
    for (int i = 0; i < 2; ++i) {
        const QStringList fields = lines[i].split(QLatin1Char(' '));
        ASSERT_EQ(fields.size(), 2) << lines[i].toStdString();
        bool ok = false;
        const qint64 at = fields[0].toLongLong(&ok);
        ASSERT_TRUE(ok) << lines[i].toStdString();
        // Each time must be no earlier than the previous line's time and no later than the reading
        // taken after both marks. The first line is compared with the reading taken before the
        // marks.
        EXPECT_GE(at, previous);
        EXPECT_LE(at, after);
        previous = at;
        EXPECT_EQ(fields[1], i == 0 ? QStringLiteral("main") : QStringLiteral("list-painted"));
    }
}
