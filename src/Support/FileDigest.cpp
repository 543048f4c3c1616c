/*
 * Computes SHA-256 through OpenSSL's EVP interface. Files and in-memory bytes take the same path:
 * newContext starts a digest, updates feed it, and finish ends it; the hex variants only encode
 * the raw result. An OpenSSL failure at any of these steps is thrown as a RuntimeError.
 */
#include "FileDigest.h"

#include "RuntimeError.h"
#include "StreamedFile.h"

#include <openssl/evp.h>

#include <memory>

namespace FileDigest {
namespace {

// Lets unique_ptr release the context on every way out, including an exception thrown halfway
// through a file.
struct ContextFree {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

Context newContext()
{
    Context context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw RuntimeError::script(QStringLiteral("SHA-256 is not available."));
    return context;
}

QByteArray finish(EVP_MD_CTX *context)
{
    // The buffer has room for the largest digest OpenSSL supports; it is cut to the length
    // reported, 32 bytes for SHA-256.
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, reinterpret_cast<unsigned char *>(digest.data()), &length) != 1)
        throw RuntimeError::script(QStringLiteral("SHA-256 is not available."));
    digest.resize(length);
    return digest;
}

} // namespace

QByteArray sha256(const QString &path)
{
    Context context = newContext();
    StreamedFile::forEachChunk(path, [&](const char *bytes, qsizetype size) {
        if (EVP_DigestUpdate(context.get(), bytes, size_t(size)) != 1)
            throw RuntimeError::script(QStringLiteral("SHA-256 is not available."));
    });
    return finish(context.get());
}

QString sha256Hex(const QString &path)
{
    return QString::fromLatin1(sha256(path).toHex());
}

QByteArray sha256Bytes(const QByteArray &bytes)
{
    Context context = newContext();
    if (EVP_DigestUpdate(context.get(), bytes.constData(), size_t(bytes.size())) != 1)
        throw RuntimeError::script(QStringLiteral("SHA-256 is not available."));
    return finish(context.get());
}

QString sha256BytesHex(const QByteArray &bytes)
{
    return QString::fromLatin1(sha256Bytes(bytes).toHex());
}

} // namespace FileDigest
