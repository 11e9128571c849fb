// Outlook .msg files: the compound-file check and the reader, fed through a
// private temporary file (the reader opens files by name). A file the check
// accepts must then be read without libgsf warning about it: whatever libgsf
// complains about, the check must refuse first.

#include "FuzzCheck.h"
#include "uCompoundFileCheck.h"
#include "uMsgReader.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <glib.h>

#include <cstdint>
#include <unistd.h>

namespace {

QString gPath;
bool gChecked = false; // the current input passed the check

void OnGLibMessage(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer)
{
    std::fprintf(stderr, "glib %s: %s\n", domain ? domain : "", message ? message : "");
    if (gChecked && (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)))
        FUZZ_CHECK(!"libgsf complained about a file the check accepted");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/fuzz_msg_XXXXXX";
    const int fd = mkstemp(pattern.data());
    FUZZ_CHECK(fd >= 0);
    close(fd);
    gPath = QString::fromLocal8Bit(pattern);
    atexit([] { QFile::remove(gPath); });
    g_log_set_default_handler(OnGLibMessage, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    {
        QFile f(gPath);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(f.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size));
    }
    QString problem;
    gChecked = CheckCompoundFile(gPath, problem);
    QByteArray mime;
    QString error;
    const bool ok = LoadMsgFileAsMime(gPath, mime, error);
    gChecked = false;
    if (ok) {
        FUZZ_CHECK(error.isEmpty());
        FUZZ_CHECK(mime.contains("MIME-Version: 1.0\r\n"));
        for (char c : mime)
            FUZZ_CHECK(uchar(c) < 128);
    } else {
        FUZZ_CHECK(!error.isEmpty());
        FUZZ_CHECK(mime.isEmpty());
    }
    return 0;
}
