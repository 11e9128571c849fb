// Attachment safety without a real antivirus: the dangerous-extension
// question, the scanner's protocol and failures against a fake clamd on a
// local socket, the save dialog, and the origin mark.

#include "QtTestApp.h"
#include "ScriptedDialogs.h"
#include "TestEnv.h"
#include "uAttachmentSafety.h"
#include "uClamdScanner.h"

#include <QFile>
#include <QFileDialog>
#include <QtEndian>

#include <atomic>
#include <cstring>
#include <mutex>
#include <ostream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

TOLV_QT_TEST_APPLICATION();

inline void PrintTo(const QString &AValue, std::ostream *AOut)
{
    *AOut << '"' << AValue.toStdString() << '"';
}

namespace {

// A stand-in for clamd on a local socket: answers "zPING" and "zINSTREAM" as
// told, one connection at a time, and keeps the bytes of each INSTREAM.
class TFakeClamd
{
public:
    // Answer replies with FAnswer once the stream is complete; SizeLimit replies with a size error
    // once the buffer reaches FLimit; Silent never replies and reads until the client leaves.
    enum class TMode { Answer, SizeLimit, Silent };

    explicit TFakeClamd(const QString &APath) : FPath(APath)
    {
        FListen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray p = APath.toLocal8Bit();
        std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
        if (::bind(FListen, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 || ::listen(FListen, 4) != 0)
            ADD_FAILURE() << "fake clamd cannot listen on " << p.constData();
        // The thread starts only after bind and listen were tried, so the first connection already
        // has a listening socket.
        FThread = std::thread([this] { Serve(); });
    }
    ~TFakeClamd()
    {
        // Serve's 50 ms poll and ReadMore both see the flag, so the join waits at most about a
        // poll's length; the socket file is then removed so the path can be bound again.
        FStop = true;
        FThread.join();
        ::close(FListen);
        ::unlink(FPath.toLocal8Bit().constData());
    }

    // Handle copies these under the lock when an INSTREAM begins, so a change applies from the
    // next scan.
    void Set(TMode AMode, const QByteArray &AAnswer = QByteArray(), qsizetype ALimit = 0)
    {
        std::lock_guard<std::mutex> lock(FLock);
        FMode = AMode;
        FAnswer = AAnswer;
        FLimit = ALimit;
    }
    QByteArray PingAnswer = "PONG";
    // Counted when INSTREAM is read, before the stream, so scans that end in errors count too.
    int Scans() const { return FScans.load(); }
    QByteArray LastStream() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FLastStream;
    }

private:
    void Serve()
    {
        // One connection is served at a time; others wait in the backlog of 4.
        while (!FStop) {
            pollfd p{FListen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                Handle(fd);
                ::close(fd);
            }
        }
    }

    // Reads more bytes (up to 1 s of silence); false at the end.
    bool ReadMore(int AFd, QByteArray &ABuffer)
    {
        pollfd p{AFd, POLLIN, 0};
        // A timeout while the server runs returns true with nothing added, so callers wait on
        // until data arrives, the peer closes (recv gives 0) or FStop is set.
        if (::poll(&p, 1, 1000) <= 0)
            return !FStop.load();
        char buf[65536];
        const ssize_t got = ::recv(AFd, buf, sizeof(buf), 0);
        if (got <= 0)
            return false;
        ABuffer.append(buf, got);
        return true;
    }

    void Reply(int AFd, const QByteArray &AText)
    {
        // Each reply ends with a NUL, as the z-prefixed commands expect; MSG_NOSIGNAL keeps a
        // closed peer from raising SIGPIPE.
        const QByteArray out = AText + '\0';
        ::send(AFd, out.constData(), size_t(out.size()), MSG_NOSIGNAL);
    }

    void Handle(int AFd)
    {
        QByteArray buffer;
        // Bytes read past the command's NUL are already the start of the stream and stay in the
        // buffer.
        while (!buffer.contains('\0'))
            if (!ReadMore(AFd, buffer))
                return;
        const QByteArray command = buffer.left(buffer.indexOf('\0'));
        buffer.remove(0, command.size() + 1);
        if (command == "zPING") {
            Reply(AFd, PingAnswer);
            return;
        }
        // Any other command gets no reply and the connection closes.
        if (command != "zINSTREAM")
            return;
        ++FScans;
        TMode mode;
        QByteArray answer;
        qsizetype limit;
        {
            std::lock_guard<std::mutex> lock(FLock);
            mode = FMode;
            answer = FAnswer;
            limit = FLimit;
        }
        // Until the zero-length chunk (or the size limit, or the client going).
        for (;;) {
            qsizetype at = 0;
            bool complete = false;
            // Walks the chunks from the start each time: a 4-byte big-endian length, then that
            // many bytes; a zero length ends the stream, and a partial chunk stops the walk to
            // wait for more. "\0\0\0\1x\0\0\0\0" gives n=1, at=5, then n=0: complete.
            while (at + 4 <= buffer.size()) {
                const quint32 n = qFromBigEndian<quint32>(buffer.constData() + at);
                if (n == 0) {
                    complete = true;
                    break;
                }
                if (at + 4 + qsizetype(n) > buffer.size())
                    break;
                at += 4 + n;
            }
            // Checked before completeness and on the raw buffer, length prefixes included, so a
            // stream at or above the limit gets the error even when complete.
            if (mode == TMode::SizeLimit && buffer.size() >= limit) {
                Keep(buffer);
                Reply(AFd, "INSTREAM size limit exceeded. ERROR");
                break;
            }
            if (complete) {
                // Kept before the answer, which the client may check at once.
                Keep(buffer);
                if (mode == TMode::Answer)
                    Reply(AFd, answer);
                break;
            }
            if (!ReadMore(AFd, buffer))
                break;
        }
        // Reads until the client closes or the server stops.
        if (mode == TMode::Silent) // keep quiet until the client gives up
            while (ReadMore(AFd, buffer) && !FStop) {
            }
        Keep(buffer);
    }
    void Keep(const QByteArray &AStream)
    {
        std::lock_guard<std::mutex> lock(FLock);
        FLastStream = AStream;
    }

    QString FPath;
    int FListen = -1;
    std::thread FThread;
    std::atomic<bool> FStop{false};
    std::atomic<int> FScans{0};
    mutable std::mutex FLock;
    TMode FMode = TMode::Answer;
    QByteArray FAnswer = "stream: OK";
    qsizetype FLimit = 0;
    // Holds the stream as received, length prefixes and the zero-length end included.
    QByteArray FLastStream;
};

class AttachmentSafetyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FDir = testenv::MakeTempDir();
        FSocket = FDir->path() + QStringLiteral("/clamd.sock");
        // The second value, 1500 here, is set back to 30000 in TearDown, so no test leaves these
        // values behind.
        SetScannerTimeouts(2000, 1500);
    }
    void TearDown() override
    {
        // Each test unloads the scanner, so the next LoadAmsi starts fresh.
        UnloadAmsi();
        SetScannerTimeouts(2000, 30000);
    }
    void Hook()
    {
        // StartWithoutScanner shows that LoadAmsi's outcome is logged when the hook is first set,
        // and only once.
        AttachmentSafetyLogProc = [this](const QString &ALine) { FLog.append(ALine); };
    }

    std::unique_ptr<QTemporaryDir> FDir;
    QString FSocket;
    QStringList FLog;
};

// Ends every failed-scan log line.
const QString kFailedSuffix = QStringLiteral(") - fichier ouvert/enregistre sans verification.");

// AName is the name as the question shows it: "a/b.exe" appears as "a_b.exe" here, while the
// antivirus question keeps "a/b.exe".
QString DangerQuestion(const QString &AExt, const QString &AName)
{
    return QStringLiteral("Ce type de pièce jointe (%1) est dangereux : ne l'ouvrez pas à moins d'être sûr de ce que "
                          "vous faites.\r\n\r\nVoulez-vous vraiment ouvrir \"%2\" ?")
        .arg(AExt, AName);
}

TEST(AttachmentExtensions, Table)
{
    // The extension table holds 100 entries; adding or removing one changes this count.
    EXPECT_EQ(DangerousAttachmentExtensions.size(), 100);
    struct Case { QString Name; bool Dangerous; QString Ext; };
    // The extension is lower-cased, trailing dots and spaces are dropped, only the last suffix
    // counts (".tar.gz" gives ".gz"), ':' becomes '_' and is then not dangerous, and a
    // right-to-left override leaves ".pdf" as the last suffix.
    const Case cases[] = {
        {QStringLiteral("Invoice.PDF.exe"), true, QStringLiteral(".exe")},
        {QStringLiteral("photo.jpg"), false, QStringLiteral(".jpg")},
        {QStringLiteral("setup.EXE."), true, QStringLiteral(".exe")},
        {QStringLiteral("setup.exe . "), true, QStringLiteral(".exe")},
        {QStringLiteral("LISEZMOI"), false, QString()},
        {QStringLiteral("installer.Sh"), true, QStringLiteral(".sh")},
        {QStringLiteral("lanceur.desktop"), true, QStringLiteral(".desktop")},
        {QStringLiteral("jeu.AppImage"), true, QStringLiteral(".appimage")},
        {QStringLiteral("paquet.deb"), true, QStringLiteral(".deb")},
        {QStringLiteral("raccourci.searchconnector-ms"), true, QStringLiteral(".searchconnector-ms")},
        {QStringLiteral("archive.tar.gz"), false, QStringLiteral(".gz")},
        {QStringLiteral("virus.exe:flux"), false, QStringLiteral(".exe_flux")},
        {QStringLiteral("doc.py\u202Etxt.pdf"), false, QStringLiteral(".pdf")},
    };
    for (const Case &c : cases) {
        // Starting from "stale" shows the function always overwrites ext, even with an empty one.
        QString ext = QStringLiteral("stale");
        EXPECT_EQ(IsDangerousAttachmentExtension(c.Name, ext), c.Dangerous) << c.Name.toStdString();
        EXPECT_EQ(ext, c.Ext) << c.Name.toStdString();
    }
}

TEST_F(AttachmentSafetyTest, QuestionsAndWhenTheScannerIsAsked)
{
    // The daemon exists before LoadAmsi asks for it; the hook is set afterwards, yet the
    // availability line still arrives.
    TFakeClamd clamd(FSocket);
    LoadAmsi(FSocket);
    ASSERT_TRUE(ScannerAvailable());
    Hook();
    ASSERT_EQ(FLog, QStringList{QStringLiteral("Sécurité pièces jointes : antivirus clamd disponible (%1).").arg(FSocket)});
    FLog.clear();
    const QByteArray content = "contenu";
    const QString detected = QStringLiteral("Cette pièce jointe (\"%1\") a été détectée comme POTENTIELLEMENT "
                                            "DANGEREUSE par l'antivirus de ce poste.\r\n\r\nNe l'%2 QUE si vous êtes "
                                            "absolument certain de sa provenance.\r\n\r\nVoulez-vous vraiment continuer ?");

    struct Case
    {
        const char *Why;
        bool Save;
        QString Name;
        QByteArray Data;
        QByteArray Verdict;
        QList<int> Answers;
        bool Result;
        int Scans;
        QStringList Questions;
    };
    const QByteArray found = "stream: Win.Test.Fake FOUND";
    // The extension question comes first, on open only; declining it, or any answer other than
    // Yes, skips the scan; empty content is never scanned; a save never gets the extension
    // question.
    const Case cases[] = {
        {"dangerous type declined: no scan", false, QStringLiteral("facture.pdf.exe"), content, found, {mrNo}, false, 0,
         {DangerQuestion(QStringLiteral(".exe"), QStringLiteral("facture.pdf.exe"))}},
        {"dangerous type closed without Yes", false, QStringLiteral("x.bat"), content, found, {mrCancel}, false, 0,
         {DangerQuestion(QStringLiteral(".bat"), QStringLiteral("x.bat"))}},
        {"dangerous type accepted, clean", false, QStringLiteral("outil.exe"), content, "stream: OK", {mrYes}, true, 1,
         {DangerQuestion(QStringLiteral(".exe"), QStringLiteral("outil.exe"))}},
        {"dangerous type accepted, then detected and declined", false, QStringLiteral("a/b.exe"), content, found,
         {mrYes, mrNo}, false, 1,
         {DangerQuestion(QStringLiteral(".exe"), QStringLiteral("a_b.exe")), detected.arg("a/b.exe", "ouvrez")}},
        {"detected, opened anyway", false, QStringLiteral("photo.jpg"), content, found, {mrYes}, true, 1,
         {detected.arg("photo.jpg", "ouvrez")}},
        {"clean: no question", false, QStringLiteral("photo.jpg"), content, "stream: OK", {}, true, 1, {}},
        {"empty content: never scanned", false, QStringLiteral("vide.txt"), QByteArray(), found, {}, true, 0, {}},
        {"save: no extension question", true, QStringLiteral("outil.exe"), content, "stream: OK", {}, true, 1, {}},
        {"save: detected and declined", true, QStringLiteral("outil.exe"), content, found, {mrNo}, false, 1,
         {detected.arg("outil.exe", "enregistrez")}},
        {"save: detected and kept", true, QStringLiteral("outil.exe"), content, found, {mrYes}, true, 1,
         {detected.arg("outil.exe", "enregistrez")}},
    };
    for (const Case &c : cases) {
        // The verdict is set per case, and the difference in Scans counts only this case's scans.
        clamd.Set(TFakeClamd::TMode::Answer, c.Verdict);
        const int before = clamd.Scans();
        TScriptedDialogs dialogs;
        for (int a : c.Answers)
            dialogs.AnswerResult(a);
        const bool result = c.Save ? ConfirmSaveAttachment(c.Name, c.Data) : ConfirmOpenAttachment(c.Name, c.Data);
        EXPECT_EQ(result, c.Result) << c.Why;
        EXPECT_EQ(clamd.Scans() - before, c.Scans) << c.Why;
        EXPECT_EQ(dialogs.Messages(), c.Questions) << c.Why;
        for (const auto &asked : dialogs.Asked())
            EXPECT_EQ(asked.DlgType, asked.Text.startsWith(QStringLiteral("Ce type")) ? mtWarning : mtError) << c.Why;
    }
    // No scan failed in any case.
    EXPECT_TRUE(FLog.isEmpty());
}

TEST_F(AttachmentSafetyTest, InstreamFraming)
{
    TFakeClamd clamd(FSocket);
    // Three chunks are expected: two of kClamdChunkSize and one of 1000, then the zero length; the
    // marked first and last bytes catch chunks dropped or out of order.
    QByteArray data(2 * kClamdChunkSize + 1000, 'x');
    data[0] = 'a';
    data[data.size() - 1] = 'z';
    clamd.Set(TFakeClamd::TMode::Answer, "stream: OK");
    const TClamdResult r = ClamdScan(FSocket, data);
    EXPECT_EQ(r.Verdict, TClamdVerdict::Clean) << r.Detail.toStdString();

    QByteArray expected;
    for (qsizetype at = 0; at < data.size(); at += kClamdChunkSize) {
        const QByteArray chunk = data.mid(at, kClamdChunkSize);
        char length[4];
        qToBigEndian(quint32(chunk.size()), length);
        expected += QByteArray(length, 4) + chunk;
    }
    expected += QByteArray(4, '\0');
    // The sizes are compared first so a mismatch reports lengths instead of two large arrays.
    EXPECT_EQ(clamd.LastStream().size(), expected.size());
    EXPECT_TRUE(clamd.LastStream() == expected);

    clamd.Set(TFakeClamd::TMode::Answer, "stream: Eicar-Signature FOUND");
    const TClamdResult f = ClamdScan(FSocket, "x");
    EXPECT_EQ(f.Verdict, TClamdVerdict::Found);
    // The detail keeps only the signature name, without "stream: " and " FOUND".
    EXPECT_EQ(f.Detail, QStringLiteral("Eicar-Signature"));
    EXPECT_EQ(clamd.LastStream(), QByteArray("\0\0\0\1x\0\0\0\0", 9));

    clamd.Set(TFakeClamd::TMode::Answer, "stream: Can't allocate memory ERROR");
    const TClamdResult e = ClamdScan(FSocket, "x");
    EXPECT_EQ(e.Verdict, TClamdVerdict::Failed);
    // An error reply is kept whole as the detail.
    EXPECT_EQ(e.Detail, QStringLiteral("stream: Can't allocate memory ERROR"));
}

TEST_F(AttachmentSafetyTest, FailedScansAreLoggedAndCountAsClean)
{
    // Held in a unique_ptr so the daemon can be destroyed partway through the test.
    auto clamd = std::make_unique<TFakeClamd>(FSocket);
    LoadAmsi(FSocket);
    Hook();
    FLog.clear();
    // No answers are queued.
    TScriptedDialogs dialogs; // any question would fail the test
    struct Case { const char *Why; TFakeClamd::TMode Mode; qsizetype Size; QString Detail; };
    const Case cases[] = {
        {"size limit", TFakeClamd::TMode::SizeLimit, 4 * kClamdChunkSize, QStringLiteral("INSTREAM size limit exceeded. ERROR")},
        {"silence", TFakeClamd::TMode::Silent, 10, QStringLiteral("pas de réponse")},
    };
    for (const Case &c : cases) {
        FLog.clear();
        clamd->Set(c.Mode, {}, kClamdChunkSize);
        EXPECT_TRUE(ConfirmOpenAttachment(QStringLiteral("gros.bin"), QByteArray(c.Size, 'y'))) << c.Why;
        EXPECT_EQ(FLog, QStringList{QStringLiteral("Sécurité pièces jointes : scan clamd echoue pour \"gros.bin\" (")
                                    + c.Detail + kFailedSuffix})
            << c.Why;
    }

    // The daemon went away after start: the socket refuses, logged, clean.
    clamd.reset();
    FLog.clear();
    // False means nothing was detected: a scan that fails counts as clean.
    EXPECT_FALSE(AmsiScanAttachment(QStringLiteral("x.pdf"), "x"));
    ASSERT_EQ(FLog.size(), 1);
    EXPECT_TRUE(FLog[0].startsWith(QStringLiteral("Sécurité pièces jointes : scan clamd echoue pour \"x.pdf\" (")));
    EXPECT_TRUE(FLog[0].endsWith(kFailedSuffix));
    EXPECT_TRUE(dialogs.Asked().empty());
}

TEST_F(AttachmentSafetyTest, StartWithoutScanner)
{
    // No socket: unavailable; the outcome waits for the hook and is written once.
    LoadAmsi(FSocket);
    // No socket exists at the path yet.
    EXPECT_FALSE(ScannerAvailable());
    Hook();
    // Set twice, yet the line is written only once.
    Hook();
    ASSERT_EQ(FLog.size(), 1);
    EXPECT_TRUE(FLog[0].startsWith(QStringLiteral("Sécurité pièces jointes : clamd injoignable sur %1 (").arg(FSocket)));
    EXPECT_TRUE(FLog[0].endsWith(QStringLiteral(") - scan antivirus indisponible, verification limitee a la liste "
                                                "noire d'extensions.")));
    {
        // Not retried: a daemon that appears later is not asked.
        TFakeClamd clamd(FSocket);
        clamd.Set(TFakeClamd::TMode::Answer, "stream: X FOUND");
        TScriptedDialogs dialogs;
        EXPECT_TRUE(ConfirmOpenAttachment(QStringLiteral("a.pdf"), "x"));
        // Unavailability found at start is kept: the daemon that appears later is never asked.
        EXPECT_EQ(clamd.Scans(), 0);

        // Something that is not clamd answers PING: unavailable too.
        clamd.PingAnswer = "HELLO";
        FLog.clear();
        // LoadAmsi pings again and rejects an answer that is not the expected one; the log line
        // carries that answer.
        LoadAmsi(FSocket);
        EXPECT_FALSE(ScannerAvailable());
        ASSERT_EQ(FLog.size(), 1);
        EXPECT_TRUE(FLog[0].contains(QStringLiteral("HELLO")));
    }
    UnloadAmsi();
    FLog.clear();
    AttachmentSafetyLog(QStringLiteral("perdu"));
    // UnloadAmsi also clears the hook, so nothing reaches FLog.
    EXPECT_TRUE(FLog.isEmpty()) << "the hook is cleared at the end";
}

TEST(AttachmentSaveDialog, Table)
{
    struct Case { QString Name; QString Suffix; QStringList Filters; };
    const QString all = QStringLiteral("Tous les fichiers (*.*)");
    // The suffix keeps its case ("Gz") while the filter label is upper-cased; a trailing dot or no
    // dot leaves only the all-files filter.
    const Case cases[] = {
        {QStringLiteral("rapport.pdf"), QStringLiteral("pdf"), {QStringLiteral("Fichier PDF (*.pdf)"), all}},
        {QStringLiteral("archive.tar.Gz"), QStringLiteral("Gz"), {QStringLiteral("Fichier GZ (*.Gz)"), all}},
        {QStringLiteral("sans_extension"), QString(), {all}},
        {QStringLiteral("point."), QString(), {all}},
    };
    for (const Case &c : cases) {
        const TAttachmentSaveDialog d = AttachmentSaveDialogSetup(c.Name);
        EXPECT_EQ(d.FileName, c.Name);
        EXPECT_EQ(d.DefaultSuffix, c.Suffix) << c.Name.toStdString();
        EXPECT_EQ(d.NameFilters, c.Filters) << c.Name.toStdString();
        // FilterIndex is 1 in every case.
        EXPECT_EQ(d.FilterIndex, 1);

        // A non-native dialog prepared from the same name must match the setup values.
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        PrepareAttachmentSaveDialog(dialog, c.Name);
        EXPECT_EQ(dialog.defaultSuffix(), c.Suffix);
        EXPECT_EQ(dialog.nameFilters(), c.Filters);
        EXPECT_EQ(dialog.selectedNameFilter(), c.Filters.first());
    }
    // Filter() joins the filters with ";;", the separator Qt file dialogs use.
    EXPECT_EQ(AttachmentSaveDialogSetup(QStringLiteral("a.pdf")).Filter(),
              QStringLiteral("Fichier PDF (*.pdf);;Tous les fichiers (*.*)"));
}

TEST_F(AttachmentSafetyTest, OriginMark)
{
    Hook();
    const QString path = FDir->path() + QStringLiteral("/outil.sh");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
    }
    ::chmod(path.toLocal8Bit().constData(), 0755);
    // The probe shows whether this filesystem accepts user attributes; the old origin value, 23
    // bytes, is set so the test can see it replaced.
    const bool userAttributes =
        ::setxattr(path.toLocal8Bit().constData(), "user.tolv.probe", "1", 1, 0) == 0;
    ::setxattr(path.toLocal8Bit().constData(), "user.xdg.origin.url", "https://ancien.example/", 23, 0);

    MarkFileFromInternet(path);
    struct stat st{};
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &st), 0);
    // From 0755 every execute bit goes and the rest stays.
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "execute bits cleared";
    if (userAttributes) {
        char value[64] = {};
        const ssize_t n = ::getxattr(path.toLocal8Bit().constData(), "user.xdg.origin.url", value, sizeof(value));
        // A failed read gives a negative n, cut to 0, so the comparison fails rather than reading
        // garbage.
        EXPECT_EQ(QByteArray(value, int(qMax<ssize_t>(n, 0))), QByteArray("about:internet"));
        EXPECT_TRUE(FLog.isEmpty());
    } else {
        // Without user attributes, the mark is logged instead.
        EXPECT_EQ(FLog.size(), 1);
    }

    FLog.clear();
    const QString missing = FDir->path() + QStringLiteral("/absent.pdf");
    // A missing file gives one log line naming its path.
    MarkFileFromInternet(missing);
    ASSERT_EQ(FLog.size(), 1);
    EXPECT_TRUE(FLog[0].startsWith(
        QStringLiteral("Sécurité pièces jointes : marque \"venu d'Internet\" non posee sur \"%1\" : ").arg(missing)));
}

} // namespace
