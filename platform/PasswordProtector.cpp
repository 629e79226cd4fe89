/*
 * Turns a password into a self-contained text token and back through OpenSSL's EVP interface.
 * Encryption draws a fresh nonce, seals the UTF-8 bytes and packs nonce, ciphertext and tag, in
 * that order, behind a prefix; decryption cuts the same layout apart and returns text only once
 * the tag has been verified. Both directions share one cached key guarded by a mutex. Only
 * encryption may create the key file, since a new key could not open an old value.
 */
#include "platform/PasswordProtector.h"

#include "platform/Failure.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>

#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kPrefix = QStringLiteral("mxp1:");
constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

QMutex g_keyMutex;
QByteArray g_key;
QString g_keyPath;

struct CipherContextDeleter
{
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

QString damagedText()
{
    return QStringLiteral("Сохраненный пароль поврежден или зашифрован ключом другого пользователя (%1). "
                          "Введите пароль заново.")
        .arg(PasswordProtector::keyFilePath());
}

// Asks for one byte more than a key holds, so a file of 33 bytes or more is told apart from a
// proper one of 32. A missing, short or long file gives an empty array.
QByteArray readKey(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray key = file.read(kKeySize + 1);
    return key.size() == kKeySize ? key : QByteArray();
}

// Creates the key file with owner-only access; a concurrent creator wins and its key is read back.
QByteArray createKey(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QByteArray key(kKeySize, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeySize) != 1)
        throw Failure(QStringLiteral("Не удалось получить случайные данные для ключа паролей."));
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL lets exactly one creator succeed, and passing the mode here means the file is never
    // open to other users, not even briefly.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        QByteArray existing = readKey(path);
        if (existing.isEmpty())
            throw Failure(QStringLiteral("Не удалось создать файл ключа паролей %1.").arg(path));
        return existing;
    }
    const bool written = ::write(fd, key.constData(), kKeySize) == kKeySize && ::fsync(fd) == 0;
    ::close(fd);
    // A partial file has to go: readKey would reject its length and O_EXCL would refuse to create
    // over it on the next attempt.
    if (!written) {
        ::unlink(native.constData());
        throw Failure(QStringLiteral("Не удалось записать файл ключа паролей %1.").arg(path));
    }
    return key;
}

// Reads the file once and then answers from the cache; a changed path drops the cached key.
// Without create, a missing file gives an empty key, which is not remembered, so the next call
// looks at the file again.
QByteArray key(bool create)
{
    QMutexLocker lock(&g_keyMutex);
    const QString path = PasswordProtector::keyFilePath();
    if (path != g_keyPath) {
        g_key.clear();
        g_keyPath = path;
    }
    if (g_key.isEmpty())
        g_key = readKey(path);
    if (g_key.isEmpty() && create)
        g_key = createKey(path);
    return g_key;
}

const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

unsigned char* bytes(QByteArray& data)
{
    return reinterpret_cast<unsigned char*>(data.data());
}

} // namespace

QString PasswordProtector::keyFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Meridex/secret.key");
}

bool PasswordProtector::isProtected(const QString& stored)
{
    return stored.startsWith(kPrefix);
}

QString PasswordProtector::protect(const QString& password)
{
    // An empty password stays empty and gets no prefix, so unprotect returns it unchanged.
    if (password.isEmpty())
        return {};
    const QByteArray k = key(true);
    const QByteArray plain = password.toUtf8();
    // GCM must not reuse a nonce under one key, so each call draws its own; the same password
    // therefore gives a different token each time.
    QByteArray nonce(kNonceSize, Qt::Uninitialized);
    if (RAND_bytes(bytes(nonce), kNonceSize) != 1)
        throw Failure(QStringLiteral("Не удалось получить случайные данные для шифрования пароля."));

    CipherContext context(EVP_CIPHER_CTX_new());
    // GCM adds no padding, so the ciphertext is as long as the plain text. A 10-byte password
    // packs into 12 + 10 + 16 = 38 bytes, which is 52 base64 characters after the prefix.
    QByteArray cipher(plain.size(), Qt::Uninitialized);
    QByteArray tag(kTagSize, Qt::Uninitialized);
    int length = 0;
    int finalLength = 0;
    const bool ok = context
        && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytes(k), bytes(nonce)) == 1
        && EVP_EncryptUpdate(context.get(), bytes(cipher), &length, bytes(plain), int(plain.size())) == 1
        && EVP_EncryptFinal_ex(context.get(), bytes(cipher) + length, &finalLength) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) == 1;
    if (!ok)
        throw Failure(QStringLiteral("Не удалось зашифровать пароль."));
    return kPrefix + QString::fromLatin1(QByteArray(nonce + cipher + tag).toBase64());
}

QString PasswordProtector::unprotect(const QString& stored)
{
    if (!isProtected(stored))
        return stored;
    const QByteArray raw = QByteArray::fromBase64(
        stored.mid(kPrefix.size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Malformed base64 decodes to an empty array and is caught here too. Exactly 28 bytes is the
    // shortest input the slicing below can take.
    if (raw.size() < kNonceSize + kTagSize)
        throw Failure(damagedText());
    const QByteArray k = key(false);
    if (k.isEmpty())
        throw Failure(damagedText());

    const QByteArray nonce = raw.left(kNonceSize);
    QByteArray tag = raw.right(kTagSize);
    const QByteArray cipher = raw.mid(kNonceSize, raw.size() - kNonceSize - kTagSize);
    QByteArray plain(cipher.size(), Qt::Uninitialized);
    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    // The tag must be set before the final call, which compares it. Until that succeeds the bytes
    // in plain are unverified, and on failure they are dropped.
    const bool ok = context
        && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytes(k), bytes(nonce)) == 1
        && EVP_DecryptUpdate(context.get(), bytes(plain), &length, bytes(cipher), int(cipher.size())) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1
        && EVP_DecryptFinal_ex(context.get(), bytes(plain) + length, &finalLength) == 1;
    if (!ok)
        throw Failure(damagedText());
    return QString::fromUtf8(plain.left(length + finalLength));
}
