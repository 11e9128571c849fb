// TJmapClient: blob download and upload, the event-source stream.

#include "uJmapClient.h"
#include "uJmapJson.h"

#include "uHttpClient.h"
#include "uPerfLog.h"

using namespace jmapjson;

namespace {

// Message raised by each operation here that is called before a successful Connect.
QString NotConnectedText()
{
    return QStringLiteral("Non connecté (appeler Connect d'abord).");
}

} // namespace

// ---------------------------------------------------------------------------
// TJmapSseStream

TJmapSseStream::TJmapSseStream(TOnEvent aOnEvent, TShouldStop aShouldStop)
    : FOnEvent(std::move(aOnEvent)), FShouldStop(std::move(aShouldStop))
{
}

qint64 TJmapSseStream::Write(const char *aBuffer, qint64 aCount)
{
    // A zero or negative count is only reported back as consumed.
    if (aCount > 0) {
        FBuffer.append(aBuffer, aCount);
        FTotal += aCount;
        // Complete blocks are handled before the size check, so only the unfinished remainder
        // counts against MaxBlockBytes.
        CutBlocks();
        // A server that never ends a block would make the buffer grow
        // without end: give up on such a stream.
        if (FBuffer.size() > MaxBlockBytes) {
            FBuffer.clear();
            throw EJmapError(QStringLiteral("bloc d'événement trop long (plus de %1 octets sans ligne vide).")
                                 .arg(MaxBlockBytes));
        }
    }
    return aCount;
}

void TJmapSseStream::OnReceiveData(qint64, qint64, bool &aAbort)
{
    // Without a stop callback, the transfer is never aborted here.
    if (FShouldStop && FShouldStop())
        aAbort = true;
}

void TJmapSseStream::CutBlocks()
{
    // Each pass handles the earliest complete block and rescans from the start of the buffer. It
    // returns when no blank line is left, keeping the partial block for the next Write.
    for (;;) {
        const qsizetype n = FBuffer.size();
        qsizetype at = -1;
        qsizetype sepLen = 0;
        const char *d = FBuffer.constData();
        // At each position "\n\n" is tested before "\r\n\r\n". For example, "data: x\r\n\n" ends
        // at the "\n\n" pair, and HandleBlock removes the stray "\r" left in the block.
        for (qsizetype i = 0; i + 1 < n; ++i) {
            if (d[i] == '\n' && d[i + 1] == '\n') {
                at = i;
                sepLen = 2;
                break;
            }
            if (i + 3 < n && d[i] == '\r' && d[i + 1] == '\n' && d[i + 2] == '\r' && d[i + 3] == '\n') {
                at = i;
                sepLen = 4;
                break;
            }
        }
        if (at < 0)
            return;
        // Decoded only once the block is complete, so a UTF-8 character split across two chunks is
        // whole again.
        const QString block = QString::fromUtf8(d, at);
        // The block and its separator leave the buffer before the callback runs.
        FBuffer.remove(0, at + sepLen);
        HandleBlock(block);
    }
}

void TJmapSseStream::HandleBlock(const QString &aBlock)
{
    // Default type, so a block with no "event:" line is not treated as a state change.
    QString event = QStringLiteral("message");
    QString data;
    QString text = aBlock;
    text.remove(QLatin1Char('\r'));
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // Field names match case-insensitively, and the last "event:" line wins. Lines of other
        // kinds, such as comments or "id:", are ignored.
        if (line.startsWith(QStringLiteral("event:"), Qt::CaseInsensitive))
            event = TrimControls(line.mid(6));
        else if (line.startsWith(QStringLiteral("data:"), Qt::CaseInsensitive)) {
            // Several data lines are joined with "\n", each one passed through TrimControls.
            if (!data.isEmpty())
                data += QLatin1Char('\n');
            data += TrimControls(line.mid(5));
        }
    }
    // Only "state" blocks reach FOnEvent, even when their data is empty. Pings and other types are
    // dropped.
    if (event.compare(QStringLiteral("state"), Qt::CaseInsensitive) == 0 && FOnEvent)
        FOnEvent(data);
}

// ---------------------------------------------------------------------------
// Blobs

QByteArray TJmapClient::DownloadBlob(const QString &aBlobId)
{
    if (!FConnected)
        throw EJmapError(NotConnectedText());
    if (FDownloadUrl.isEmpty() || aBlobId.isEmpty())
        throw EJmapError(QStringLiteral("Téléchargement impossible : URL de téléchargement ou blob manquant."));
    QString url = FDownloadUrl;
    // Template values are form-encoded. The file name and media type are fixed for a message in
    // RFC 822 form.
    url.replace(QStringLiteral("{accountId}"), JmapUrlEncode(FAccountId));
    url.replace(QStringLiteral("{blobId}"), JmapUrlEncode(aBlobId));
    url.replace(QStringLiteral("{name}"), QStringLiteral("message.eml"));
    url.replace(QStringLiteral("{type}"), JmapUrlEncode(QStringLiteral("message/rfc822")));
    // Checked on the final URL after substitution, so the Authorization header added by Exchange
    // is sent only to https on the entered host.
    if (!IsOnEnteredHost(url))
        throw EJmapError(QStringLiteral("URL de téléchargement invalide (hôte inattendu)."));

    THttpRequest request;
    request.Method = QStringLiteral("GET");
    request.Url = url;
    request.Headers.Set(QStringLiteral("Accept"), QStringLiteral("*/*"));
    const THttpResponse response =
        Exchange(request, QStringLiteral("GET message ") + FLogin, QStringLiteral("Téléchargement impossible : "));
    // A 401 gets CheckStatus's own message; any other status outside 200 to 299 raises the generic
    // one.
    CheckStatus(response, QStringLiteral("téléchargement"), true);
    // The body is returned exactly as received, with no parsing.
    return response.Body;
}

QString TJmapClient::UploadBlob(const QByteArray &aData)
{
    if (!FConnected)
        throw EJmapError(NotConnectedText());
    if (FUploadUrl.isEmpty())
        throw EJmapError(QStringLiteral("Ce serveur n'annonce pas d'URL d'envoi de fichiers (uploadUrl)."));
    QString url = FUploadUrl;
    // Only {accountId} is replaced in the upload template.
    url.replace(QStringLiteral("{accountId}"), JmapUrlEncode(FAccountId));
    if (!IsOnEnteredHost(url))
        throw EJmapError(QStringLiteral("URL d'envoi invalide (hôte inattendu)."));

    THttpRequest request;
    request.Method = QStringLiteral("POST");
    request.Url = url;
    request.Headers.Set(QStringLiteral("Accept"), QStringLiteral("application/json"));
    request.Headers.Set(QStringLiteral("Content-Type"), QStringLiteral("message/rfc822"));
    request.Body = aData;
    const THttpResponse response =
        Exchange(request, QStringLiteral("POST fichier ") + FLogin, QStringLiteral("Envoi du fichier impossible : "));
    // The upload has no message of its own for 401.
    CheckStatus(response, QStringLiteral("envoi du fichier"), false);
    // The answer must be a JSON object with a non-empty "blobId", which is returned.
    const TJmapJson doc = ParseObject(response.Body);
    if (!doc.is_object())
        throw EJmapError(QStringLiteral("Réponse d'envoi invalide."));
    const QString blobId = JsonMemberText(&doc, QStringLiteral("blobId"));
    if (blobId.isEmpty())
        throw EJmapError(QStringLiteral("Le serveur n'a pas renvoyé de blobId."));
    return blobId;
}

// ---------------------------------------------------------------------------
// Event source

void TJmapClient::ListenEvents(TJmapSseStream::TOnEvent aOnEvent, TJmapSseStream::TShouldStop aShouldStop)
{
    if (!FConnected)
        throw EJmapError(NotConnectedText());
    if (FEventSourceUrl.isEmpty())
        throw EJmapNoPush(QStringLiteral("Ce serveur n'annonce pas de flux d'evénements (eventSourceUrl)."));
    QString url = FEventSourceUrl;
    // Asks for Email and Mailbox changes on a stream that is kept open, with a ping every 60
    // seconds.
    url.replace(QStringLiteral("{types}"), QStringLiteral("Email,Mailbox"));
    url.replace(QStringLiteral("{closeafter}"), QStringLiteral("no"));
    url.replace(QStringLiteral("{ping}"), QStringLiteral("60"));
    if (!IsOnEnteredHost(url))
        throw EJmapError(QStringLiteral("URL du flux d'evénements invalide (hôte inattendu)."));

    // Uses a client of its own rather than FHttp, with the event response timeout. FLock is held
    // only to copy the CA file and token provider, not for the life of the stream.
    THttpClient http;
    http.SetConnectTimeoutMs(ConnectTimeoutMs);
    http.SetResponseTimeoutMs(EventResponseTimeoutMs);
    QString caFile;
    TJmapTokenFunc getToken;
    {
        std::lock_guard<std::mutex> guard(FLock);
        caFile = FCaFile;
        getToken = FGetToken;
    }
    if (!caFile.isEmpty())
        http.SetCaFile(caFile);

    THttpRequest request;
    request.Method = QStringLiteral("GET");
    request.Url = url;
    // The token provider raises its own errors (an expired sign-in): they
    // end the listen as every other failure does, as an EJmapError.
    QString auth;
    try {
        // The token is read once, when the stream opens.
        auth = getToken ? QStringLiteral("Bearer ") + getToken() : AuthHeader();
    } catch (const Exception &e) {
        throw EJmapError(QStringLiteral("Flux d'evénements interrompu : ") + e.Message());
    }
    request.Headers.Set(QStringLiteral("Authorization"), auth);
    request.Headers.Set(QStringLiteral("Accept"), QStringLiteral("text/event-stream"));
    request.Headers.Set(QStringLiteral("Cache-Control"), QStringLiteral("no-cache"));

    // aShouldStop is copied, not moved, because request.ShouldAbort and stopAsked still use it.
    TJmapSseStream stream(std::move(aOnEvent), aShouldStop);
    // Each chunk is fed to the stream, then the stop callback is asked; returning false aborts the
    // transfer.
    request.OnData = [&stream](QByteArrayView chunk) {
        stream.Write(chunk.constData(), chunk.size());
        bool abort = false;
        stream.OnReceiveData(-1, stream.Total(), abort);
        return !abort;
    };

    auto stopAsked = [&] { return aShouldStop && aShouldStop(); };
    // A stop is also seen while the stream is silent, not only at the next data.
    if (aShouldStop)
        request.ShouldAbort = aShouldStop;
    THttpResponse response;
    try {
        response = http.Execute(request);
    } catch (const Exception &e) {
        // A failure after a stop request comes from the abort itself, so it ends the listen
        // quietly.
        if (stopAsked())
            return;
        throw EJmapError(QStringLiteral("Flux d'evénements interrompu : ") + e.Message());
    } catch (const std::exception &e) {
        if (stopAsked())
            return;
        throw EJmapError(QStringLiteral("Flux d'evénements interrompu : ") + QString::fromUtf8(e.what()));
    }
    // Status 0 and any 2xx status both end the listen without error.
    if (response.StatusCode == 0 || (response.StatusCode >= 200 && response.StatusCode <= 299))
        return;
    throw EJmapError(QStringLiteral("Le serveur a répondu %1 %2 (flux d'evénements).")
                         .arg(response.StatusCode)
                         .arg(response.ReasonPhrase));
}
