/*
 * Seals an application bundle with an Ed25519 signature and checks such seals. Both directions
 * share one walk over Contents/ and one sorted manifest: sealing builds and signs it, checking
 * verifies the signature and then compares the manifest with what the walk finds. Faults are
 * thrown as Fault; verify returns them as a reason, while seal and readPrivateKey turn them into
 * RuntimeError. On top of this, SealSignature checks the running bundle once, keeps the result,
 * and matches bundles against a requirement text that is built and parsed from the same constants.
 */
#include "Platform/AppSignature.h"

#include "Platform/Bundle.h"
#include "Support/AtomicFile.h"
#include "Support/FileDigest.h"
#include "Support/FileTree.h"
#include "Support/Paths.h"
#include "Support/RegularFile.h"
#include "Support/RuntimeError.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype keySize = 32;
constexpr qsizetype signatureSize = 64;
// Bounds the key and signature files. In base64 with the line feed they take 45 and 89 bytes, so
// the limit leaves ample room.
constexpr qint64 smallFileLimit = 1024;
// 16 << 20 is 16,777,216 bytes. The manifest is read whole into memory before its signature can be
// checked, hence a bound.
constexpr qint64 manifestLimit = 16 << 20;
// Set-id, sticky, group write and other write: unpacking restores modes, and folders are not listed,
// so a sealed bundle must not carry a bit that lets anyone else change it.
constexpr mode_t forbiddenModeBits = 07022;

const QByteArray sealFolder = "CodeSignature";
const QByteArray keyName = "key";
const QByteArray manifestName = "manifest";
const QByteArray signatureName = "signature";

// A fault of the bundle, carried up to the one place that turns it into a reason.
struct Fault {
    QString reason;
};

// Builds a reason such as "mode differs: Contents/MacOS/tool". The path is the shortened one meant
// for display, not the absolute one that was opened.
[[noreturn]] void fail(const QString &what, const QByteArray &path)
{
    throw Fault{what + QStringLiteral(": ") + QString::fromUtf8(path)};
}

struct FileEntry {
    QByteArray path; // relative to Contents/
    // Permission and special bits only; walk masks the file type off, so 0100755 is kept as 0755.
    mode_t mode;
};

// Frees the key on every way out, exceptions included; a null key is fine. Do not copy it, since
// both copies would free the same key.
struct Pkey {
    EVP_PKEY *key = nullptr;
    ~Pkey() { EVP_PKEY_free(key); }
};
struct DigestContext {
    // Allocation can give null, so users test the context before the first call with it.
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    ~DigestContext() { EVP_MD_CTX_free(context); }
};

struct stat lstatOf(const QByteArray &absolute, const QByteArray &shown)
{
    struct stat info {};
    // lstat describes a link itself rather than its target; with stat, the link test in checkEntry
    // could never succeed.
    if (::lstat(absolute.constData(), &info) != 0)
        fail(QStringLiteral("cannot be read"), shown);
    return info;
}

// Only real folders and regular files, with no name holding a line feed and no forbidden mode bit.
void checkEntry(const struct stat &info, const QByteArray &shown)
{
    // The path is the last field of a manifest line and ends at the line feed, so a name holding
    // one would read back as two lines.
    if (shown.contains('\n'))
        fail(QStringLiteral("a name holds a line feed"), shown);
    if (S_ISLNK(info.st_mode))
        fail(QStringLiteral("a symbolic link"), shown);
    if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode))
        fail(QStringLiteral("neither a file nor a folder"), shown);
    if (info.st_mode & forbiddenModeBits)
        fail(QStringLiteral("writable by others or with a special mode bit"), shown);
}

QList<QByteArray> listFolder(const QByteArray &absolute, const QByteArray &shown)
{
    auto listed = FileTree::rawEntries(absolute);
    if (!listed)
        fail(QStringLiteral("cannot be listed"), shown);
    QList<QByteArray> names = std::move(*listed);
    // Folder order depends on the file system; sorting makes the walk, and so the first fault
    // reported, the same for the same tree.
    std::sort(names.begin(), names.end());
    return names;
}

// Every regular file below a folder, the top-level seal folder of Contents/ left out.
void walk(const QByteArray &absolute, const QByteArray &relative, QList<FileEntry> &files)
{
    // `relative` is empty at the top or ends in "/", so joining it with a name needs no further
    // separator.
    for (const QByteArray &name : listFolder(absolute, "Contents/" + relative)) {
        // The signature cannot cover its own folder. Only the top level is skipped: a folder of
        // the same name deeper down is listed like any other.
        if (relative.isEmpty() && name == sealFolder)
            continue;
        const QByteArray path = relative + name;
        const QByteArray shown = "Contents/" + path;
        const struct stat info = lstatOf(absolute + '/' + name, shown);
        // Checked before descending, so the recursion does not enter a link. Folders pass the same
        // checks although only files reach the list; an empty folder therefore leaves no trace in
        // the manifest.
        checkEntry(info, shown);
        if (S_ISDIR(info.st_mode))
            walk(absolute + '/' + name, path + '/', files);
        else
            files.append({path, mode_t(info.st_mode & 07777)});
    }
}

// The bundle folder itself holds exactly one real folder, Contents.
QByteArray checkBundleFolder(const QString &bundlePath)
{
    const QByteArray bundle = QFile::encodeName(Paths::standardized(bundlePath));
    const struct stat info = lstatOf(bundle, "the bundle");
    checkEntry(info, "the bundle");
    if (!S_ISDIR(info.st_mode))
        fail(QStringLiteral("not a folder"), "the bundle");
    // Refuses extra entries only; a missing Contents is caught by the lstatOf below.
    for (const QByteArray &name : listFolder(bundle, "the bundle")) {
        if (name != "Contents")
            fail(QStringLiteral("beside Contents"), name);
    }
    const QByteArray contents = bundle + "/Contents";
    const struct stat contentsInfo = lstatOf(contents, "Contents");
    checkEntry(contentsInfo, "Contents");
    if (!S_ISDIR(contentsInfo.st_mode))
        fail(QStringLiteral("not a folder"), "Contents");
    return contents;
}

QString modeText(mode_t mode)
{
    // Four octal digits padded with zeros, so 0644 gives "0644" and 04755 gives "4755". The fixed
    // width is what parseManifest relies on for its column positions.
    return QStringLiteral("%1").arg(uint(mode), 4, 8, QLatin1Char('0'));
}

// Writes digest, space, mode, space, path and line feed for a file. The list must already be
// sorted by path, because parseManifest refuses any other order. No files give an empty manifest,
// which is valid.
QByteArray manifestOf(const QByteArray &contents, const QList<FileEntry> &files)
{
    QByteArray manifest;
    for (const FileEntry &file : files) {
        const QString digest = FileDigest::sha256Hex(QFile::decodeName(contents + '/' + file.path));
        manifest += digest.toLatin1() + ' ' + modeText(file.mode).toLatin1() + ' ' + file.path + '\n';
    }
    return manifest;
}

// At most `limit` bytes of a regular file, never through a link and never blocking on a FIFO.
QByteArray readBounded(const QByteArray &absolute, qint64 limit, const QByteArray &shown)
{
    RegularFile::Failure failure = RegularFile::Failure::unreadable;
    const auto bytes = RegularFile::readChecked(QFile::decodeName(absolute), limit, false, &failure);
    if (!bytes)
        fail(failure == RegularFile::Failure::tooLarge ? QStringLiteral("too large") : QStringLiteral("cannot be read"),
             shown);
    return *bytes;
}

// Base64 ending in exactly one line feed, in its one canonical spelling.
QByteArray decodeBase64Line(const QByteArray &text, const QByteArray &shown)
{
    if (!text.endsWith('\n'))
        fail(QStringLiteral("not one line of base64"), shown);
    const QByteArray body = text.chopped(1);
    const auto decoded = QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
    // Encoding the result again catches spellings that decode alike: "QR==" carries stray low bits
    // where "QQ==" is the canonical form of the same byte. An empty body gets through here and is
    // refused by the callers' size checks.
    if (!decoded || decoded.decoded.toBase64() != body)
        fail(QStringLiteral("not one line of base64"), shown);
    return decoded.decoded;
}

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// A path relative to Contents/: components that are neither empty, "." nor "..".
bool wellFormedPath(const QByteArray &path)
{
    if (path.isEmpty() || path.contains('\0'))
        return false;
    // A leading, trailing or doubled "/" yields an empty part, so "/a", "a/" and "a//b" are all
    // refused.
    for (const QByteArray &part : path.split('/')) {
        if (part.isEmpty() || part == "." || part == "..")
            return false;
    }
    // walk leaves this folder out, so a line naming it could never be matched by a file.
    return path.split('/').first() != sealFolder;
}

struct ManifestLine {
    QByteArray digest;
    QByteArray mode;
    QByteArray path;
};

// Turns the manifest text into lines sorted by path without duplicates, the form the comparison in
// verifyOrThrow depends on. The first deviation throws.
QList<ManifestLine> parseManifest(const QByteArray &manifest)
{
    QList<ManifestLine> lines;
    if (manifest.isEmpty())
        return lines;
    if (!manifest.endsWith('\n'))
        fail(QStringLiteral("a line without its line feed"), "Contents/CodeSignature/manifest");
    // The last line feed is dropped first, otherwise the split would end with an empty, malformed
    // line.
    const QList<QByteArray> raw = manifest.chopped(1).split('\n');
    for (const QByteArray &line : raw) {
        // Columns: digest 0 to 63, space 64, mode 65 to 68, space 69, path from 70. The size test
        // comes first because it makes the fixed indexes valid, and it demands at least one byte
        // of path.
        const bool shaped = line.size() > 64 + 1 + 4 + 1 && line[64] == ' ' && line[69] == ' '
            && std::all_of(line.begin(), line.begin() + 64, isLowerHex)
            && std::all_of(line.begin() + 65, line.begin() + 69, [](char c) { return c >= '0' && c <= '7'; });
        const QByteArray path = line.mid(70);
        if (!shaped || !wellFormedPath(path))
            fail(QStringLiteral("a malformed manifest line"), line.left(200));
        // Strict order also rules out a path listed twice.
        if (!lines.isEmpty() && !(lines.last().path < path))
            fail(QStringLiteral("manifest not strictly sorted at"), path);
        lines.append({line.left(64), line.mid(65, 4), path});
    }
    return lines;
}

bool signatureHolds(const QByteArray &key, const QByteArray &signature, const QByteArray &manifest)
{
    // The caller must have checked that the key has 32 bytes and the signature 64.
    Pkey pkey{EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                          reinterpret_cast<const unsigned char *>(key.constData()), size_t(key.size()))};
    DigestContext context;
    // No digest is named because Ed25519 does its own hashing; the whole message has to go through
    // the one-shot verify call. That call gives 0 for a mismatch and may give a negative value for
    // an error, so only exactly 1 counts as success.
    if (!pkey.key || !context.context
        || EVP_DigestVerifyInit(context.context, nullptr, nullptr, nullptr, pkey.key) != 1)
        return false;
    return EVP_DigestVerify(context.context, reinterpret_cast<const unsigned char *>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char *>(manifest.constData()),
                            size_t(manifest.size()))
        == 1;
}

Seal::Check verifyOrThrow(const QString &bundlePath, const QByteArray &requiredKey)
{
    const QByteArray contents = checkBundleFolder(bundlePath);

    const QByteArray folder = contents + '/' + sealFolder;
    const QByteArray shownFolder = "Contents/" + sealFolder;
    struct stat probe {};
    // An absent folder gets a reason of its own. Any other failure falls through to lstatOf, which
    // reports it as unreadable.
    if (::lstat(folder.constData(), &probe) != 0 && errno == ENOENT)
        throw Fault{QStringLiteral("not sealed")};
    const struct stat folderInfo = lstatOf(folder, shownFolder);
    checkEntry(folderInfo, shownFolder);
    if (!S_ISDIR(folderInfo.st_mode))
        fail(QStringLiteral("not a folder"), shownFolder);
    // The seal's own files are outside the manifest, so names, types and modes are checked here:
    // first nothing extra, then nothing missing.
    const QList<QByteArray> expected{keyName, manifestName, signatureName};
    const QList<QByteArray> names = listFolder(folder, shownFolder);
    for (const QByteArray &name : names) {
        if (!expected.contains(name))
            fail(QStringLiteral("not part of a seal"), shownFolder + '/' + name);
    }
    for (const QByteArray &name : expected) {
        if (!names.contains(name))
            fail(QStringLiteral("missing"), shownFolder + '/' + name);
        checkEntry(lstatOf(folder + '/' + name, shownFolder + '/' + name), shownFolder + '/' + name);
    }

    const QByteArray keyShown = shownFolder + '/' + keyName;
    const QByteArray signatureShown = shownFolder + '/' + signatureName;
    const QByteArray key = decodeBase64Line(readBounded(folder + '/' + keyName, smallFileLimit, keyShown), keyShown);
    if (key.size() != keySize)
        fail(QStringLiteral("not a 32-byte key"), keyShown);
    // An empty `requiredKey` accepts any key, so a caller that wants a particular one must make
    // sure it is not empty.
    if (!requiredKey.isEmpty() && key != requiredKey)
        fail(QStringLiteral("sealed with another key"), keyShown);
    const QByteArray signature = decodeBase64Line(
        readBounded(folder + '/' + signatureName, smallFileLimit, signatureShown), signatureShown);
    if (signature.size() != signatureSize)
        fail(QStringLiteral("not a 64-byte signature"), signatureShown);
    const QByteArray manifest =
        readBounded(folder + '/' + manifestName, manifestLimit, shownFolder + '/' + manifestName);
    // The signature is checked before any file is hashed, so an unsigned manifest costs nothing.
    if (!signatureHolds(key, signature, manifest))
        fail(QStringLiteral("the signature does not match the manifest"), signatureShown);
    const QList<ManifestLine> lines = parseManifest(manifest);

    QList<FileEntry> files;
    walk(contents, {}, files);
    // The walk's order is not path order. With a folder "a" and a file "a.txt" it gives "a/x"
    // before "a.txt", yet "." sorts before "/", so the manifest needs "a.txt" first.
    std::sort(files.begin(), files.end(), [](const FileEntry &a, const FileEntry &b) { return a.path < b.path; });
    qsizetype i = 0;
    // Steps through two sorted lists together; `i` is the first manifest line not yet matched.
    // With lines a, c and files a, b, c, file b sorts before line c and is not in the manifest.
    // With lines a, b, c and files a, c, line b sorts before file c and is missing. Past both
    // tests the paths are equal.
    for (const FileEntry &file : files) {
        if (i == lines.size() || file.path < lines[i].path)
            fail(QStringLiteral("not in the manifest"), "Contents/" + file.path);
        if (lines[i].path < file.path)
            fail(QStringLiteral("missing"), "Contents/" + lines[i].path);
        const QByteArray shown = "Contents/" + file.path;
        if (modeText(file.mode).toLatin1() != lines[i].mode)
            fail(QStringLiteral("mode differs"), shown);
        QString digest;
        // verify catches Fault only, so a digest failure is changed into one here.
        try {
            digest = FileDigest::sha256Hex(QFile::decodeName(contents + '/' + file.path));
        } catch (const RuntimeError &) {
            fail(QStringLiteral("cannot be read"), shown);
        }
        if (digest.toLatin1() != lines[i].digest)
            fail(QStringLiteral("contents differ"), shown);
        ++i;
    }
    // Lines left over sort after the last file found, so their files are absent.
    if (i < lines.size())
        fail(QStringLiteral("missing"), "Contents/" + lines[i].path);
    return Seal::Check{Seal::team(key), key, {}};
}

// Gives an Ed25519 key that the caller must free; callers put it straight into a Pkey. Any other
// key type is refused.
EVP_PKEY *readPrivateKey(const QString &pemPath)
{
    QByteArray pem;
    try {
        pem = readBounded(QFile::encodeName(pemPath), 64 * 1024, QFile::encodeName(pemPath));
    } catch (const Fault &fault) {
        // The reason already starts with the fault, so the text reads "The key cannot be read: "
        // and the path.
        throw RuntimeError::script(QStringLiteral("The key ") + fault.reason);
    }
    // The BIO reads from `pem` in place without copying, so `pem` must outlive it.
    BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    // No passphrase prompt: an encrypted key is refused rather than waited on.
    EVP_PKEY *key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, [](char *, int, int, void *) { return 0; }, nullptr)
                        : nullptr;
    BIO_free(bio);
    if (!key || EVP_PKEY_id(key) != EVP_PKEY_ED25519) {
        EVP_PKEY_free(key);
        throw RuntimeError::script(QStringLiteral("Not an Ed25519 private key in PEM form: ") + pemPath);
    }
    return key;
}

QByteArray rawPublicKey(EVP_PKEY *key)
{
    QByteArray raw(keySize, Qt::Uninitialized);
    // On input the room in the buffer, on output the bytes written; anything but 32 is refused.
    size_t length = size_t(raw.size());
    if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char *>(raw.data()), &length) != 1
        || length != size_t(keySize))
        throw RuntimeError::script(QStringLiteral("The public key cannot be taken from the private key."));
    return raw;
}

} // namespace

namespace Seal {

Check verify(const QString &bundlePath, const QByteArray &requiredKey)
{
    try {
        return verifyOrThrow(bundlePath, requiredKey);
    } catch (const Fault &fault) {
        // A failed check has no team and an empty key; callers tell success by the team.
        return Check{std::nullopt, {}, fault.reason};
    }
}

QByteArray publicKey(const QString &privateKeyPemPath)
{
    Pkey key{readPrivateKey(privateKeyPemPath)};
    return rawPublicKey(key.key);
}

QString seal(const QString &bundlePath, const QString &privateKeyPemPath)
{
    // The key is read before the bundle is touched, so an unusable key leaves an earlier seal in
    // place.
    Pkey key{readPrivateKey(privateKeyPemPath)};
    const QByteArray raw = rawPublicKey(key.key);
    try {
        const QByteArray contents = checkBundleFolder(bundlePath);
        const QByteArray folder = contents + '/' + sealFolder;
        // From here on a failure leaves the bundle without its earlier seal.
        if (!FileTree::remove(QFile::decodeName(folder)))
            fail(QStringLiteral("cannot be replaced"), "Contents/" + sealFolder);
        QList<FileEntry> files;
        walk(contents, {}, files);
        std::sort(files.begin(), files.end(), [](const FileEntry &a, const FileEntry &b) { return a.path < b.path; });
        const QByteArray manifest = manifestOf(contents, files);

        DigestContext context;
        QByteArray signature(signatureSize, Qt::Uninitialized);
        size_t length = size_t(signature.size());
        if (!context.context || EVP_DigestSignInit(context.context, nullptr, nullptr, nullptr, key.key) != 1
            || EVP_DigestSign(context.context, reinterpret_cast<unsigned char *>(signature.data()), &length,
                              reinterpret_cast<const unsigned char *>(manifest.constData()), size_t(manifest.size()))
                != 1
            || length != size_t(signatureSize))
            throw RuntimeError::script(QStringLiteral("The manifest cannot be signed."));

        // The umask can narrow the mode given to mkdir (077 turns 0755 into 0700); chmod then sets
        // it exactly.
        if (::mkdir(folder.constData(), 0755) != 0 || ::chmod(folder.constData(), 0755) != 0)
            throw RuntimeError::posix(errno);
        const QString base = QFile::decodeName(folder) + u'/';
        AtomicFile::Options options;
        options.mode = 0644;
        // The line feed is required by decodeBase64Line.
        AtomicFile::write(base + QString::fromLatin1(keyName), raw.toBase64() + '\n', options);
        // Written exactly as signed; one changed byte would break the signature.
        AtomicFile::write(base + QString::fromLatin1(manifestName), manifest, options);
        AtomicFile::write(base + QString::fromLatin1(signatureName), signature.toBase64() + '\n', options);
    } catch (const Fault &fault) {
        throw RuntimeError::script(QStringLiteral("The bundle cannot be sealed: ") + fault.reason);
    }
    return team(raw);
}

QString team(const QByteArray &rawPublicKey)
{
    // Ten digits from 0-9 and A-F, a form that validTeam accepts.
    return FileDigest::sha256BytesHex(rawPublicKey).left(10).toUpper();
}

} // namespace Seal

namespace {
// Building and parsing use the same three pieces, so changing one also makes parseRequirement
// refuse texts made with the old wording.
const QString requirementHead = QStringLiteral("anchor apple generic and identifier \"");
const QString requirementMiddle = QStringLiteral(
    "\" and certificate 1[field.1.2.840.113635.100.6.2.6] exists"
    " and certificate leaf[field.1.2.840.113635.100.6.1.13] exists"
    " and certificate leaf[subject.OU] = \"");
const QString requirementTail = QStringLiteral("\"");

bool validTeam(const QString &team)
{
    // Explicit ASCII ranges, since a general upper-case test would also admit letters of other
    // alphabets.
    return team.size() == 10
        && std::all_of(team.begin(), team.end(), [](QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'); });
}

bool validIdentifier(const QString &identifier)
{
    // The empty case needs its own test because all_of holds for an empty range.
    return !identifier.isEmpty() && std::all_of(identifier.begin(), identifier.end(), [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.'
            || c == u'-';
    });
}
} // namespace

std::optional<QString> AppSignature::requirementText(const QString &bundleIdentifier, const QString &team)
{
    if (!validTeam(team) || !validIdentifier(bundleIdentifier))
        return std::nullopt;
    return requirementHead + bundleIdentifier + requirementMiddle + team + requirementTail;
}

std::optional<AppSignature::Requirement> AppSignature::parseRequirement(const QString &text)
{
    if (!text.startsWith(requirementHead) || !text.endsWith(requirementTail))
        return std::nullopt;
    // The search starts after the head, so a text that is only the head, whose last quote also
    // passes as the tail, finds no middle and is refused.
    const qsizetype middle = text.indexOf(requirementMiddle, requirementHead.size());
    if (middle < 0)
        return std::nullopt;
    const QString identifier = text.mid(requirementHead.size(), middle - requirementHead.size());
    const qsizetype teamStart = middle + requirementMiddle.size();
    const QString team = text.mid(teamStart, text.size() - requirementTail.size() - teamStart);
    // Building the text again and comparing checks both parts at once: an invalid identifier or
    // team gives none, which equals no text, and anything extra makes the texts differ.
    if (requirementText(identifier, team) != text)
        return std::nullopt;
    return Requirement{identifier, team};
}

AppSignature &AppSignature::standard()
{
    // Created on first use, once even with several threads; the bundle is not hashed until a
    // question is asked.
    static SealSignature signature(Bundle::main().path());
    return signature;
}

SealSignature::SealSignature(QString runningBundlePath) : m_runningPath(Paths::standardized(runningBundlePath)) {}

const Seal::Check &SealSignature::running()
{
    // Concurrent first callers wait for the one check. The result then stays for the life of the
    // instance, so later changes on disk are not noticed.
    std::call_once(m_once, [this] { m_running = Seal::verify(m_runningPath); });
    return m_running;
}

std::optional<QString> SealSignature::runningTeam()
{
    return running().team;
}

bool SealSignature::satisfies(const QString &bundlePath, const QString &requirement)
{
    const auto wanted = parseRequirement(requirement);
    // Reading the identifier is cheap, so it goes before any hashing. A bundle without one
    // compares unequal and is refused.
    if (!wanted || Bundle(bundlePath).identifier() != wanted->identifier)
        return false;
    const Seal::Check &mine = running();
    // An unsealed running build accepts nothing. This also guarantees that `mine.key` is not empty
    // below, where an empty key would let verify accept any seal.
    if (!mine.team)
        return false;
    // The running bundle was hashed once already; any other bundle is checked afresh.
    const Seal::Check check =
        Paths::standardized(bundlePath) == m_runningPath ? mine : Seal::verify(bundlePath, mine.key);
    // A team is only 40 bits of a hash, so the key itself must be the running build's.
    return check.team == wanted->team && check.key == mine.key;
}
