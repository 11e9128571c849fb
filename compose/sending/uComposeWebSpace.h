#pragma once
// The organisation's web space for large attachments: a file is packed with
// its name and type, encrypted under a fresh key and uploaded; the message
// then carries a download link that holds the key in its query. Removing the
// tile deletes the file again.
//
// Both requests carry the organisation login and the upload token (settings
// "App"/"Login" and "App"/"UploadToken"), so they go to https addresses
// only: an endpoint that is not https, or a redirect away from https on the
// same host, is refused before anything is sent. Each request uses an HTTP
// client of its own and blocks the calling thread. Failures raise Exception
// with the French text the window shows after its prefix.

#include <QByteArray>
#include <QString>

struct TWebSpaceUpload
{
    QString Link;  // the "download.php" page with the file and its key
    QString File;  // the name the web space gave back
    QString Key;   // the content key, Base64url without padding
};

// Posts "login", "token" and the encrypted "blob.bin" to AUploadUrl.
TWebSpaceUpload UploadToWebServer(const QString &AUploadUrl, const QString &AName, const QString &AContentType,
                                  const QByteArray &AData);

// Posts the login, the token, the file and its key to the endpoint's
// "delete.php".
void DeleteWebServerFile(const QString &AUploadUrl, const QString &AFile, const QString &AKey);
