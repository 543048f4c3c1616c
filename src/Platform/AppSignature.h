// The code signature of a bundle in its Linux form, an Ed25519 seal: Contents/CodeSignature/ holds the
// raw public key, a manifest of every other regular file under Contents/ (digest, mode, path) and the
// signature over that manifest. The sealing tool and the application share this one module.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

namespace Seal {

// The outcome of checking a bundle's seal: the team and key when it holds, else the reason.
struct Check {
    std::optional<QString> team;
    QByteArray key;
    QString reason;
};

// Never throws; every fault of the bundle or its seal is a reason. With `requiredKey`, a seal made
// with another key fails at once, before any file is hashed.
Check verify(const QString &bundlePath, const QByteArray &requiredKey = {});

// Seals the bundle with the Ed25519 private key in a PEM file, replacing any earlier seal, and gives
// the team. Throws RuntimeError::script with the reason the bundle or the key cannot be used.
QString seal(const QString &bundlePath, const QString &privateKeyPemPath);

// The raw 32-byte public half of the Ed25519 private key in a PEM file; throws RuntimeError::script.
QByteArray publicKey(const QString &privateKeyPemPath);

// The first 10 hexadecimal digits, upper case, of the SHA-256 of a raw public key.
QString team(const QByteArray &rawPublicKey);

} // namespace Seal

// The two questions the self-updater asks of code signing; tests of the updater pass a fake.
class AppSignature {
public:
    virtual ~AppSignature() = default;

    // The team of the running build; none when it is not sealed or its seal does not hold.
    virtual std::optional<QString> runningTeam() = 0;
    // Whether the bundle at a path meets a requirement made by requirementText().
    virtual bool satisfies(const QString &bundlePath, const QString &requirement) = 0;

    struct Requirement {
        QString identifier;
        QString team;
    };
    // The requirement for a bundle identifier and a team, in the one fixed form; none unless the
    // team is 10 ASCII upper-case letters or digits and the identifier is ASCII letters, digits,
    // "." and "-" only, so that neither can change what the text says.
    static std::optional<QString> requirementText(const QString &bundleIdentifier, const QString &team);
    // The identifier and team read back from exactly that form; none for any other text.
    static std::optional<Requirement> parseRequirement(const QString &text);

    // The seal of the running bundle (Bundle::main()), shared by the whole process.
    static AppSignature &standard();
};

// The seal as the application checks it. The running bundle is verified once per instance, and a
// bundle satisfies a requirement only when it carries the running build's own key.
class SealSignature : public AppSignature {
public:
    explicit SealSignature(QString runningBundlePath);

    std::optional<QString> runningTeam() override;
    bool satisfies(const QString &bundlePath, const QString &requirement) override;

private:
    const Seal::Check &running();

    QString m_runningPath;
    std::once_flag m_once;
    Seal::Check m_running;
};
