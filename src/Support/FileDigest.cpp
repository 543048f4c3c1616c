#include "FileDigest.h"

#include "RuntimeError.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace FileDigest {
namespace {

constexpr qsizetype chunkSize = 1 << 20;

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
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, reinterpret_cast<unsigned char *>(digest.data()), &length) != 1)
        throw RuntimeError::script(QStringLiteral("SHA-256 is not available."));
    digest.resize(length);
    return digest;
}

struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

QByteArray sha256(const QString &path)
{
    const QByteArray encoded = path.toLocal8Bit();
    Descriptor file{::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0)
        throw RuntimeError::posix(errno);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0)
        throw RuntimeError::posix(errno);
    if (S_ISDIR(info.st_mode))
        throw RuntimeError::posix(EISDIR);
    if (!S_ISREG(info.st_mode))
        throw RuntimeError::script(QStringLiteral("Not a regular file: ") + path);

    Context context = newContext();
    QByteArray buffer(chunkSize, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(file.fd, buffer.data(), size_t(chunkSize));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw RuntimeError::posix(errno);
        }
        if (got == 0)
            break;
        if (EVP_DigestUpdate(context.get(), buffer.constData(), size_t(got)) != 1)
            throw RuntimeError::script(QStringLiteral("SHA-256 is not available."));
    }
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
