/*
 * Encrypts small blobs with AES-256-GCM under a per-user random key kept in "protection.key" in
 * the data root. A blob is one version byte, a 12-byte nonce, the ciphertext and a 16-byte tag; 10
 * bytes of data give 39 bytes. ProtectData creates the key when missing and throws on failure.
 * UnprotectData never creates a key and returns nullopt for any problem, including a wrong tag.
 */
#include "uDataProtection.h"

#include "uDataRoot.h"
#include "uException.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr char KVersion = 1;
constexpr int KKeySize = 32;
constexpr int KNonceSize = 12;
constexpr int KTagSize = 16;

QMutex GKeyLock;
// The cache is keyed by path, so a different data root loads its own key.
QHash<QString, QByteArray> GKeys; // key file path -> key

[[noreturn]] void Fail(const QString &AReason)
{
    throw Exception(QStringLiteral("Protection des données impossible : %1").arg(AReason));
}

QByteArray ReadKeyFile(const QString &APath)
{
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    // Reading one byte more than a key lets a file that is too long fail the size check below.
    return f.read(KKeySize + 1);
}

// Reads the key, creating it when missing. Two processes creating it at once
// agree: the key file appears whole, through a hard link, or not at all.
QByteArray LoadKey(bool ACreate)
{
    const QString root = ACreate ? EnsureDataRootDir() : DataRootDir();
    const QString path = QDir(root).filePath(QStringLiteral("protection.key"));
    QMutexLocker lock(&GKeyLock);
    // A cached key is used only while its file still exists; a deleted file forces a fresh read.
    if (const auto it = GKeys.constFind(path); it != GKeys.constEnd() && QFile::exists(path))
        return *it;

    QByteArray key = ReadKeyFile(path);
    if (key.isEmpty() && !QFile::exists(path)) {
        if (!ACreate)
            return QByteArray();
        QByteArray fresh(KKeySize, Qt::Uninitialized);
        if (RAND_bytes(reinterpret_cast<unsigned char *>(fresh.data()), KKeySize) != 1)
            Fail(QStringLiteral("générateur aléatoire indisponible"));
        // The temporary name includes the process id so that competing processes never write the
        // same file.
        const QByteArray tmp = QFile::encodeName(path + QStringLiteral(".%1.tmp").arg(getpid()));
        const QByteArray final = QFile::encodeName(path);
        const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            Fail(QString::fromLocal8Bit(std::strerror(errno)));
        const bool written = ::write(fd, fresh.constData(), KKeySize) == KKeySize && ::fsync(fd) == 0;
        ::close(fd);
        // link(2) refuses to replace an existing name. If another process published its key first,
        // EEXIST leads to reading that key, so both processes end up with the same one.
        const bool linked = written && ::link(tmp.constData(), final.constData()) == 0;
        const int linkErr = errno;
        ::unlink(tmp.constData());
        if (!written)
            Fail(QStringLiteral("écriture de la clé impossible"));
        if (!linked && linkErr != EEXIST)
            Fail(QString::fromLocal8Bit(std::strerror(linkErr)));
        key = linked ? fresh : ReadKeyFile(path);
    }
    // Only the reading path can get a wrong size: an empty file, a short or long file, or one
    // unreadable after link. The loader returns empty here and the creator throws.
    if (key.size() != KKeySize) {
        if (!ACreate)
            return QByteArray();
        Fail(QStringLiteral("fichier de clé illisible ou endommagé (%1)").arg(path));
    }
    GKeys.insert(path, key);
    return key;
}

} // namespace

QByteArray ProtectData(const QByteArray &AData)
{
    const QByteArray key = LoadKey(true);
    QByteArray out(1 + KNonceSize + AData.size() + KTagSize, Qt::Uninitialized);
    auto *p = reinterpret_cast<unsigned char *>(out.data());
    p[0] = KVersion;
    if (RAND_bytes(p + 1, KNonceSize) != 1)
        Fail(QStringLiteral("générateur aléatoire indisponible"));
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int len = 0, total = 0;
    const bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, KNonceSize, nullptr) == 1 &&
                    EVP_EncryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char *>(key.constData()), p + 1) == 1 &&
                    EVP_EncryptUpdate(ctx, p + 1 + KNonceSize, &len, reinterpret_cast<const unsigned char *>(AData.constData()), int(AData.size())) == 1 &&
                    (total = len, EVP_EncryptFinal_ex(ctx, p + 1 + KNonceSize + total, &len) == 1) &&
                    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, KTagSize, p + 1 + KNonceSize + AData.size()) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        Fail(QStringLiteral("chiffrement échoué"));
    return out;
}

std::optional<QByteArray> UnprotectData(const QByteArray &ABlob)
{
    try {
        if (ABlob.size() < 1 + KNonceSize + KTagSize || ABlob.at(0) != KVersion)
            return std::nullopt;
        const QByteArray key = LoadKey(false);
        if (key.isEmpty())
            return std::nullopt;
        const auto *p = reinterpret_cast<const unsigned char *>(ABlob.constData());
        // The minimum size of 29 bytes is checked above, so n, the ciphertext length, is never
        // negative; a blob of exactly 29 bytes decrypts to empty data.
        const int n = int(ABlob.size()) - 1 - KNonceSize - KTagSize;
        QByteArray out(n, Qt::Uninitialized);
        // The tag is copied because EVP_CTRL_GCM_SET_TAG takes a non-const pointer.
        QByteArray tag = ABlob.right(KTagSize);
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        int len = 0;
        const bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, KNonceSize, nullptr) == 1 &&
                        EVP_DecryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char *>(key.constData()), p + 1) == 1 &&
                        EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &len, p + 1 + KNonceSize, n) == 1 &&
                        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, KTagSize, tag.data()) == 1 &&
                        EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + len, &len) == 1;
        EVP_CIPHER_CTX_free(ctx);
        if (!ok)
            return std::nullopt;
        return out;
    } catch (...) {
        return std::nullopt;
    }
}
