// The public key that releases are signed with: the raw Ed25519 key that the build was configured
// with (WENDRALOFT_RELEASE_PUBLIC_KEY, 64 hexadecimal digits), handed out as PEM made at run time.
// Ground floor (src/Support/): knows nothing of the helper, the menu or the platform.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace ReleaseKey {

// The build's key as a PEM SubjectPublicKeyInfo, or none when the build has no key.
std::optional<QByteArray> pem();

// The PEM SubjectPublicKeyInfo of a raw Ed25519 key given as 64 hexadecimal digits; none for
// anything else.
std::optional<QByteArray> pemFromHex(const QString &hex);

} // namespace ReleaseKey
