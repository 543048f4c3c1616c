#include "Installer.h"

namespace Installer {

// Everything lives in a private temporary folder that goes when the script ends, however it ends.
// Only HTTPS is allowed, also on redirects.
const char script[] = R"SH(refused() {
  printf '%s\n' 'Wendraloft: the installer was not run because its download or signature check failed.'
  exit 1
}
dir=$(mktemp -d) || refused
trap 'rm -rf "$dir"' EXIT
trap 'exit 1' HUP INT TERM
if curl --proto =https --proto-redir =https -fsSL -o "$dir/install.sh" -- "$1" &&
  curl --proto =https --proto-redir =https -fsSL -o "$dir/install.sh.sig" -- "$2" &&
  printf '%s\n' "$3" > "$dir/key.pem" &&
  openssl pkeyutl -verify -pubin -inkey "$dir/key.pem" -rawin -in "$dir/install.sh" -sigfile "$dir/install.sh.sig" > /dev/null
then
  /bin/sh "$dir/install.sh"
else
  refused
fi
)SH";

QStringList command(const QUrl &scriptURL, const QUrl &signatureURL, const QByteArray &keyPEM)
{
    return {QStringLiteral("/bin/sh"),
            QStringLiteral("-c"),
            QString::fromLatin1(script),
            QStringLiteral("wendraloft-install"),
            QString::fromLatin1(scriptURL.toEncoded()),
            QString::fromLatin1(signatureURL.toEncoded()),
            QString::fromLatin1(keyPEM)};
}

} // namespace Installer
