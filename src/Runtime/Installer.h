// The service's installer, run in a terminal when the bundle carries no helper: a fixed shell
// script downloads the installer and its signature over HTTPS, checks the signature against the
// release key and runs the installer only when every step succeeded.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <QUrl>

namespace Installer {

// The script's text. It never changes: the addresses and the key reach it only as "$1".."$3".
extern const char script[];

// ["/bin/sh", "-c", script, "wendraloft-install", script address, signature address, key PEM].
QStringList command(const QUrl &scriptURL, const QUrl &signatureURL, const QByteArray &keyPEM);

} // namespace Installer
