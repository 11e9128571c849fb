#pragma once
// Server addresses and the program's version. The addresses start as the
// built-in ones; start-up may replace the organisation server and the upload
// server from the settings. Only https addresses are ever taken from there.
// Readable from any thread.

#include <QString>

extern const QString kBuiltInAuthServerUrl;
extern const QString kBuiltInAuthUploadServerUrl;
extern const QString kBuiltInDirectoryServerUrl;
extern const QString kBuiltInUpdateServerUrl;
// Root of the Safe Browsing v4 lookup service (the lookup adds its path).
extern const QString kBuiltInSafeBrowsingUrl;
// The maker's informational web page (the about box).
extern const QString kMakerWebUrl;

QString GAuthServerUrl();
QString GAuthUploadServerUrl();
QString GDirectoryServerUrl();
QString GUpdateServerUrl();
QString GSafeBrowsingUrl();
QString GAppVersion(); // "1.1.0.3"

// Replace an address. An address that is not https is refused: the built-in
// one stays in place and a warning is logged. Returns whether it was taken.
// An empty upload address is taken as such (it switches the upload off), and
// so is an empty directory (the sign-in then asks for no organisation code).
bool SetAuthServerUrl(const QString &AUrl);
bool SetAuthUploadServerUrl(const QString &AUrl);
bool SetDirectoryServerUrl(const QString &AUrl);
bool SetUpdateServerUrl(const QString &AUrl);
bool SetSafeBrowsingUrl(const QString &AUrl);

// Back to the built-in addresses (start of the program, tests).
void ResetServerUrls();

// Start-up: built-in addresses; the directory and the update server named in
// app.ini ([Organisation] DirectoryUrl, [Update] Url) when set; then
// "OrgServerUrl" and "SafeBrowsingUrl" of section "App" when they are not
// empty. The upload address is read by LoadAppSettings.
void InitServerUrls();

// True for an absolute https URL with a host.
bool IsHttpsUrl(const QString &AUrl);
