/*
 * Builds fake application bundles on disk and places their helper through the real HelperPayload
 * and HelperFiles code. make() turns a recipe into the runner script, the two nodes and an
 * Info.plist; payload() loads such a bundle back, and install() passes that payload on to be
 * placed. The scripts read their environment variables when they run, so one bundle can behave
 * differently from run to run.
 */
#include "TestBundle.h"

#include "TestSupport.h"

#include "Setup/HelperFiles.h"
#include "Support/FileDigest.h"
#include "Support/RuntimeError.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>

namespace TestBundle {

QByteArray fakeNode()
{
    // `exec` replaces the node's shell, so the runner keeps the process ID the caller started and
    // receives its signals directly.
    return QByteArray("#!/bin/sh\n"
                      "if [ -n \"$") + nodeLogVariable + "\" ]; then printf '%s\\n' \"$0\" >> \"$" + nodeLogVariable
        + "\"; fi\n"
          "exec /bin/sh \"$@\"\n";
}

QByteArray fakeRunner(const QString &version)
{
    // The @NAME@ marks are filled in below. `:-` also applies to a variable that is set but empty,
    // so empty means the default. In the SIGTERM branch the sleep runs in the background under
    // `wait`, because a shell runs a trap only after a foreground command has ended; 143 is 128
    // plus SIGTERM's 15. With the wait variable alone, `exec sleep` takes over the process, and
    // SIGTERM ends it in the default way.
    QByteArray text = R"SH(#!/bin/sh
# A stand-in for the helper's runner.
case "$1" in
version)
  printf '%s\n' "${@VERSION@:-@BUILTIN@}"
  exit "${@VERSION_EXIT@:-0}"
  ;;
install)
  dir="${@RUNNER_DIR@:-$HOME/.wendraloft/runner}"
  mkdir -p "$dir" || exit 70
  : > "$dir/in-app"
  now=$(date -u +%Y-%m-%dT%H:%M:%SZ)
  printf '{"schemaVersion":1,"state":"running","pid":%s,"updatedAt":"%s"}\n' "$$" "$now" > "$dir/status.json"
  echo "Installing the helper"
  printf '%s\n' "${@INSTALL_LINE@:-Installed.}"
  sleep "${@INSTALL_SLEEP@:-0}"
  exit "${@INSTALL_EXIT@:-0}"
  ;;
run)
  if [ -n "$@SERVICE_LOG@" ]; then
    line="$0|$(pwd)"
    for a in "$@"; do line="$line|$a"; done
    printf '%s\n' "$line" >> "$@SERVICE_LOG@"
  fi
  case "$@SERVICE_TERM@" in
  "") ;;
  ignore) trap '' TERM ;;
  *) trap 'sleep "$@SERVICE_TERM@"; exit 143' TERM ;;
  esac
  if [ -n "$@SERVICE_TERM@" ]; then
    while :; do sleep 1 & wait $!; done
  fi
  if [ -n "$@SERVICE_WAIT@" ]; then
    exec sleep 3600
  fi
  exit "${@SERVICE_EXIT@:-0}"
  ;;
esac
echo "unknown command: $1" >&2
exit 64
)SH";
    text.replace("@BUILTIN@", version.toUtf8());
    // The closing @ is part of each mark, so this leaves @VERSION_EXIT@ alone. With the default
    // version the line becomes ${WENDRALOFT_FAKE_VERSION:-1.0.0}.
    text.replace("@VERSION@", versionVariable);
    text.replace("@VERSION_EXIT@", versionExitVariable);
    text.replace("@RUNNER_DIR@", runnerDirectoryVariable);
    text.replace("@INSTALL_LINE@", installLineVariable);
    text.replace("@INSTALL_EXIT@", installExitVariable);
    text.replace("@INSTALL_SLEEP@", installSleepVariable);
    text.replace("@SERVICE_TERM@", serviceTermVariable);
    text.replace("@SERVICE_LOG@", serviceLogVariable);
    text.replace("@SERVICE_WAIT@", serviceWaitVariable);
    text.replace("@SERVICE_EXIT@", serviceExitVariable);
    return text;
}

QString runnerPath(const QString &bundle) { return bundle + QStringLiteral("/Contents/") + HelperPayload::runnerPath(); }

QString nodePath(const QString &bundle, HelperArchitecture architecture)
{
    return bundle + QStringLiteral("/Contents/") + HelperPayload::nodePath(architecture);
}

namespace {

// Puts at `path` what the recipe asks for: nothing, a folder where a file is expected, or the fake
// script. The two script cases differ only in mode, 0755 or 0644, set by chmod so that the umask
// has no say.
void writeNode(const QString &path, Node node)
{
    switch (node) {
    case Node::missing:
        return;
    case Node::directory:
        QDir().mkpath(path);
        return;
    case Node::executable:
    case Node::notExecutable:
        TestSupport::writeFile(path, fakeNode());
        ::chmod(QFile::encodeName(path).constData(), node == Node::executable ? 0755 : 0644);
        return;
    }
}

// Keeps the property list well-formed for any recipe text: "a&b" is written as "a&amp;b".
QByteArray escaped(const QString &text) { return text.toHtmlEscaped().toUtf8(); }

} // namespace

QString make(const QString &parent, const Recipe &recipe)
{
    const QString bundle = parent + QStringLiteral("/WendraloftMenu.app");
    QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS"));
    TestSupport::writeFile(runnerPath(bundle), recipe.runner);
    writeNode(nodePath(bundle, HelperArchitecture::arm64), recipe.arm64);
    writeNode(nodePath(bundle, HelperArchitecture::x64), recipe.x64);

    // A map holds one value per key and iterates in key order, so an override replaces its entry
    // and equal recipes give equal files.
    QMap<QString, QString> entries;
    const auto string = [](const QString &value) { return QStringLiteral("<string>%1</string>").arg(QString::fromUtf8(escaped(value))); };
    entries[QStringLiteral("CFBundleIdentifier")] = string(QStringLiteral("com.wendraloft.menu"));
    entries[QStringLiteral("CFBundleShortVersionString")] = string(QStringLiteral("1.0.0"));
    entries[QStringLiteral("CFBundleVersion")] = string(QStringLiteral("1"));
    entries[QStringLiteral("WendraloftHelperVersion")] = string(recipe.helperVersion);
    // The default digest is taken from the same bytes that were written as the runner, so the two
    // match; a digest in the recipe is written as given, even when it is wrong.
    entries[QStringLiteral("WendraloftHelperSHA256")] =
        string(recipe.digest.isEmpty() ? FileDigest::sha256BytesHex(recipe.runner) : recipe.digest);
    entries[QStringLiteral("WendraloftNodeVersion")] = string(recipe.nodeVersion);
    // Applied after the standard entries so that the recipe wins. Values go in unescaped:
    // "<integer>2</integer>" for CFBundleVersion replaces the string "1", and an empty value drops
    // the key.
    for (auto it = recipe.infoXml.cbegin(); it != recipe.infoXml.cend(); ++it) {
        if (it.value().isEmpty())
            entries.remove(it.key());
        else
            entries[it.key()] = it.value();
    }
    QByteArray plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        plist += "\t<key>" + escaped(it.key()) + "</key>\n\t" + it.value().toUtf8() + "\n";
    plist += "</dict>\n</plist>\n";
    TestSupport::writeFile(bundle + QStringLiteral("/Contents/Info.plist"), plist);
    return bundle;
}

HelperPayload payload(const QString &bundle)
{
    // Goes through the same load as the product code, so a recipe that is broken on purpose ends
    // the process here; tests of such bundles have to call HelperPayload::load() themselves.
    const std::optional<HelperPayload> loaded = HelperPayload::load(Bundle(bundle));
    if (!loaded)
        qFatal("The test bundle %s has no payload", qPrintable(bundle));
    return *loaded;
}

void install(const QString &bundle, const QString &root)
{
    try {
        // Only the node for the architecture the test runs on is asked for, so that one must be
        // usable in the recipe.
        HelperFiles{root}.place(payload(bundle), HelperArchitectures::current(), true);
    } catch (const RuntimeError &error) {
        qFatal("Placing the test helper failed: %s", qPrintable(error.description()));
    }
}

} // namespace TestBundle
