/*
 * Builds the description of a bundled helper and checks it against the files on disk. load tests
 * the information keys first, then the presence of the files, and hashes the runner last, so a
 * caller gets a complete payload or none. The same architecture word goes into the bundled and the
 * installed folder names.
 */
#include "Setup/HelperPayload.h"

#include "Setup/HelperVersion.h"
#include "Support/FileDigest.h"
#include "Support/RegularFile.h"
#include "Support/RuntimeError.h"

#include <QFile>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace HelperArchitectures {

QString rawValue(HelperArchitecture architecture)
{
    return architecture == HelperArchitecture::arm64 ? QStringLiteral("arm64") : QStringLiteral("x64");
}

HelperArchitecture fromMachine(const QString &machine)
{
    return machine == u"aarch64" || machine == u"arm64" ? HelperArchitecture::arm64 : HelperArchitecture::x64;
}

HelperArchitecture current()
{
    utsname name{};
    // A failed uname gives the same answer as an unknown machine name.
    if (::uname(&name) != 0)
        return HelperArchitecture::x64;
    return fromMachine(QString::fromLatin1(name.machine));
}

} // namespace HelperArchitectures

namespace {

bool isHexDigest(const QString &text)
{
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        // Capitals pass here; load lowers them before comparing.
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!hex)
            return false;
    }
    return true;
}


} // namespace

QString HelperPayload::nodeURL(HelperArchitecture architecture) const
{
    // A missing architecture gives an empty path, which HelperFiles::place rejects with its
    // checksum error.
    const auto it = nodeURLs.find(architecture);
    return it == nodeURLs.end() ? QString() : it->second;
}

QString HelperPayload::nodeDirectoryName(HelperArchitecture architecture) const
{
    // With nodeVersion v20.1.0 and arm64 this gives node-v20.1.0-linux-arm64.
    return QStringLiteral("node-") + nodeVersion + u'-' + QString::fromLatin1(nodeOS) + u'-'
        + HelperArchitectures::rawValue(architecture);
}

QString HelperPayload::runnerPath() { return QStringLiteral("Resources/helper/wendraloft-runner.mjs"); }

QString HelperPayload::nodePath(HelperArchitecture architecture)
{
    return QStringLiteral("Helpers/node-") + QString::fromLatin1(nodeOS) + u'-' + HelperArchitectures::rawValue(architecture)
        + QStringLiteral("/node");
}

std::optional<HelperPayload> HelperPayload::load(const Bundle &bundle)
{
    const auto version = bundle.infoString(QStringLiteral("WendraloftHelperVersion"));
    if (!version || !HelperVersion::parse(*version))
        return std::nullopt;
    const auto digest = bundle.infoString(QStringLiteral("WendraloftHelperSHA256"));
    if (!digest || !isHexDigest(*digest))
        return std::nullopt;
    const auto node = bundle.infoString(QStringLiteral("WendraloftNodeVersion"));
    // The parser refuses letters, so the "v" is cut off first: v20.1.0 is parsed as 20.1.0, while
    // a plain 20.1.0 is refused.
    if (!node || !node->startsWith(u'v') || !HelperVersion::parse(node->mid(1)))
        return std::nullopt;

    HelperPayload payload;
    const QString contents = bundle.contentsPath() + u'/';
    payload.helperURL = contents + runnerPath();
    for (const HelperArchitecture architecture : {HelperArchitecture::arm64, HelperArchitecture::x64})
        payload.nodeURLs[architecture] = contents + nodePath(architecture);

    if (!RegularFile::isReadable(payload.helperURL))
        return std::nullopt;
    // Both architectures must be present, not just the one this machine uses.
    for (const auto &[architecture, path] : payload.nodeURLs) {
        if (!RegularFile::isExecutable(path))
            return std::nullopt;
    }
    // The comparison below is exact and the computed digest is lowercase, so a digest in capitals
    // would otherwise not match.
    payload.helperSHA256 = digest->toLower();
    try {
        if (sha256(payload.helperURL) != payload.helperSHA256)
            return std::nullopt;
    } catch (const RuntimeError &) {
        return std::nullopt;
    }
    payload.helperVersion = *version;
    payload.nodeVersion = *node;
    return payload;
}

QString HelperPayload::sha256(const QString &path) { return FileDigest::sha256Hex(path); }
