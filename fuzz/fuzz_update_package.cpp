// Update packages (.tar.gz of one version folder): any bytes are unpacked or
// refused without failing; nothing is ever written outside the destination
// folder, neither beside it nor in the working directory (a folder of the
// target's own, kept empty); a refusal says why and leaves no destination
// behind; what is unpacked lies under the destination, with no special file,
// no link leading out of it, no set-id bit and nothing writable by others;
// the version installed before is left whole. (A plain tar gets its header
// checksums set before it is read.)

#include "FuzzCheck.h"
#include "uUpdateInstaller.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>

namespace {

// gRoot holds only the work folder and the working directory.
std::unique_ptr<QTemporaryDir> gRoot;
QString gWork, gWorkingDir;

// Every entry under AFolder (links not followed).
QStringList Entries(const QString &AFolder)
{
    QStringList out;
    QDirIterator it(AFolder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

// A plain tar (not gzip) gets the checksum of each of its headers set, as a
// packer would: the fuzzer then reaches the entries instead of the checksum.
QByteArray WithTarChecksums(QByteArray ABytes)
{
    if (ABytes.startsWith("\x1f\x8b"))
        return ABytes;
    qsizetype at = 0;
    while (at + 512 <= ABytes.size()) {
        char *h = ABytes.data() + at;
        if (std::all_of(h, h + 512, [](char c) { return c == 0; }))
            break;
        std::memset(h + 148, ' ', 8);
        unsigned sum = 0;
        for (int i = 0; i < 512; ++i)
            sum += static_cast<unsigned char>(h[i]);
        std::snprintf(h + 148, 8, "%06o", sum & 0777777);
        h[155] = ' ';
        bool ok = false;
        const qint64 size = QByteArray(h + 124, 12).trimmed().replace('\0', "").toLongLong(&ok, 8);
        const qint64 blocks = ok && size > 0 ? (size + 511) / 512 : 0;
        if (blocks > (ABytes.size() - at) / 512)
            break;
        at += 512 * (1 + blocks);
    }
    return ABytes;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const QString parent = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    gRoot = std::make_unique<QTemporaryDir>(QDir(parent).filePath(QStringLiteral("tolv-fuzz-update-XXXXXX")));
    gWork = gRoot->path() + QStringLiteral("/work");
    gWorkingDir = gRoot->path() + QStringLiteral("/cwd");
    // The inputs are named by absolute paths (libFuzzer and the replay alike).
    if (!gRoot->isValid() || !QDir().mkpath(gWork) || !QDir().mkpath(gWorkingDir) || !QDir::setCurrent(gWorkingDir))
        qFatal("fuzz: no work folder");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QDir work(gWork);
    // The package lies beside the versions folder, whose only other entry is
    // a sibling the package must never reach.
    const QString package = work.filePath(QStringLiteral("package.tar.gz"));
    const QString versions = work.filePath(QStringLiteral("versions"));
    const QString dest = QDir(versions).filePath(QStringLiteral("3.0.partial"));
    const QString previous = QDir(versions).filePath(QStringLiteral("2.9"));
    const QString kept = QDir(previous).filePath(QStringLiteral("version"));
    QDir(versions).removeRecursively();
    QDir().mkpath(previous);
    {
        QFile f(kept);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly) && f.write("2.9\n") == 4);
    }
    {
        const QByteArray bytes = WithTarChecksums(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
        QFile f(package);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(f.write(bytes) == bytes.size());
    }

    const QString error = UnpackUpdatePackage(package, dest, QStringLiteral("3.0"));
    QFile::remove(package);

    // Outside the destination, only what was there before.
    FUZZ_CHECK(Entries(gWorkingDir).isEmpty());
    FUZZ_CHECK(QDir(gRoot->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
               == (QStringList{QStringLiteral("cwd"), QStringLiteral("work")}));
    const QStringList outside = Entries(work.path());
    for (const QString &path : outside)
        FUZZ_CHECK(path == versions || path == previous || path == kept || path == dest
                   || path.startsWith(dest + QLatin1Char('/')));
    FUZZ_CHECK(QDir(previous).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
               == QStringList{QStringLiteral("version")});
    FUZZ_CHECK(QFileInfo(dest).isSymLink() == false);

    if (!error.isEmpty()) {
        FUZZ_CHECK(!QFileInfo::exists(dest) && !QFileInfo(dest).isSymLink());
        return 0;
    }
    for (const QString &path : Entries(dest)) {
        const QFileInfo info(path);
        FUZZ_CHECK(info.isSymLink() || info.isDir() || info.isFile());
        // No set-id bit, nothing writable by others.
        struct stat st {};
        FUZZ_CHECK(::lstat(QFile::encodeName(path).constData(), &st) == 0);
        if (!S_ISLNK(st.st_mode))
            FUZZ_CHECK((st.st_mode & 07022) == 0);
        if (info.isSymLink()) {
            // A link's target stays inside (whether it exists or not).
            const QString target = QDir::cleanPath(info.symLinkTarget());
            FUZZ_CHECK(target == dest || target.startsWith(dest + QLatin1Char('/')));
        }
    }
    return 0;
}
