/*
 * Turns a raw Ed25519 public key written as hexadecimal digits into PEM text through OpenSSL.
 * pem() passes the text fixed at compile time to pemFromHex(), so both ways in share the same
 * checks, and a step that fails ends in none.
 */
#include "ReleaseKey.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#ifndef WENDRALOFT_RELEASE_PUBLIC_KEY_HEX
#define WENDRALOFT_RELEASE_PUBLIC_KEY_HEX ""
#endif

namespace ReleaseKey {

std::optional<QByteArray> pem()
{
    return pemFromHex(QStringLiteral(WENDRALOFT_RELEASE_PUBLIC_KEY_HEX));
}

std::optional<QByteArray> pemFromHex(const QString &hex)
{
    constexpr qsizetype keySize = 32;
    if (hex.size() != 2 * keySize)
        return std::nullopt;
    // QByteArray::fromHex skips characters that are not hexadecimal digits instead of failing, so
    // they are ruled out first; 64 digits then give exactly 32 bytes.
    for (const QChar c : hex) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return std::nullopt;
    }
    const QByteArray raw = QByteArray::fromHex(hex.toLatin1());
    if (raw.size() != keySize)
        return std::nullopt;

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(raw.constData()),
                                    size_t(raw.size())),
        &EVP_PKEY_free);
    if (!key)
        return std::nullopt;
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
    if (!out || PEM_write_bio_PUBKEY(out.get(), key.get()) != 1)
        return std::nullopt;
    char *data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    if (size <= 0 || !data)
        return std::nullopt;
    // The memory BIO owns the bytes behind data and frees them with out, so the result is a deep
    // copy.
    return QByteArray(data, qsizetype(size));
}

} // namespace ReleaseKey
