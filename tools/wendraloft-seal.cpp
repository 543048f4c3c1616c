// Seals an application bundle with an Ed25519 key, or verifies a bundle's seal.
//   wendraloft-seal seal <bundle> <key.pem> [--release-key <64 hex digits>]
//   wendraloft-seal verify <bundle>
// "seal" prints the team; with --release-key it refuses a key whose public half is another.
// "verify" prints the team and exits 0, or the reason and exits 1.
#include "Platform/AppSignature.h"
#include "Support/RuntimeError.h"

#include <QString>
#include <cstdio>

namespace {

int usage()
{
    std::fputs("usage: wendraloft-seal seal <bundle> <key.pem> [--release-key <64 hex digits>]\n"
               "       wendraloft-seal verify <bundle>\n",
               stderr);
    return 2;
}

void print(FILE *stream, const QString &line)
{
    std::fputs((line + u'\n').toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char **argv)
{
    const QString command = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (command == u"verify" && argc == 3) {
        const Seal::Check check = Seal::verify(QString::fromLocal8Bit(argv[2]));
        if (!check.team) {
            print(stdout, check.reason);
            return 1;
        }
        print(stdout, *check.team);
        return 0;
    }
    const bool withReleaseKey = argc == 6 && QString::fromLocal8Bit(argv[4]) == u"--release-key";
    if (command == u"seal" && (argc == 4 || withReleaseKey)) {
        const QString bundle = QString::fromLocal8Bit(argv[2]);
        const QString key = QString::fromLocal8Bit(argv[3]);
        try {
            if (withReleaseKey) {
                const QString expected = QString::fromLocal8Bit(argv[5]).toLower();
                if (QString::fromLatin1(Seal::publicKey(key).toHex()) != expected) {
                    print(stderr, QStringLiteral("The seal key's public half is not the release public key."));
                    return 1;
                }
            }
            print(stdout, Seal::seal(bundle, key));
            return 0;
        } catch (const RuntimeError &error) {
            print(stderr, error.description());
            return 1;
        }
    }
    return usage();
}
