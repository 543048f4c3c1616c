/*
 * Turns a set of environment variables into the paths the program works with, and throws instead
 * of returning a doubtful set. The one-argument overload supplies the home directory and the
 * test-host flag, and the three-argument one decides everything. It settles the dry-run switch
 * first, because the later choices depend on it, then the status and heartbeat paths, then the
 * helper root. A normal run returns once its unit path is set, while a dry run must also pass a
 * check against the real helper root.
 */
#include "Configuration.h"

#include "Support/Paths.h"
#include "Support/RuntimeError.h"
#include "Support/TestHost.h"

namespace {

const QString dryRunVariable = QStringLiteral("WENDRALOFT_DRY_RUN");
const QString statusVariable = QStringLiteral("WENDRALOFT_STATUS_FILE");
const QString heartbeatVariable = QStringLiteral("WENDRALOFT_MENUBAR_FILE");
const QString homeVariable = QStringLiteral("WENDRALOFT_HOME");

bool presentAndNonEmpty(const Configuration::Environment &environment, const QString &name)
{
    return !environment.value(name).isEmpty();
}

// At the real helper root or anywhere below it; a sibling such as ".wendraloft-test" is outside.
bool insideRoot(const QString &path, const QString &root)
{
    // Only the path is resolved here, so the caller must pass a root that is already resolved. The
    // root "/" needs its own test, since appending a slash gives "//", which no ordinary absolute
    // path starts with.
    const QString resolved = Paths::resolvingSymlinks(path);
    return resolved == root || resolved.startsWith(root + u'/') || root == u"/";
}

} // namespace

Configuration Configuration::fromEnvironment(const Environment &environment)
{
    return fromEnvironment(environment, Paths::userHomeDirectory(), TestHost::isTestHost());
}

Configuration Configuration::fromEnvironment(const Environment &environment, const QString &home, bool isTestHost)
{
    Configuration configuration;
    // Only the exact value "1" turns dry-run on; "true", "0" or an empty value leaves it off.
    configuration.dryRun = environment.contains(dryRunVariable) && environment.value(dryRunVariable) == u"1";

    // Without this check, a dry run lacking either variable would fall back to the default below,
    // which lies in the user's real helper directory.
    if (configuration.dryRun
        && (!presentAndNonEmpty(environment, statusVariable) || !presentAndNonEmpty(environment, heartbeatVariable)))
        throw RuntimeError::unsafeDryRun();

    // Outside dry-run a variable that is set but empty still names a path (the working directory).
    configuration.statusURL = environment.contains(statusVariable)
        ? Paths::standardized(environment.value(statusVariable))
        : Paths::join(home, QStringLiteral(".wendraloft/runner/status.json"));
    configuration.heartbeatURL = environment.contains(heartbeatVariable)
        ? Paths::standardized(environment.value(heartbeatVariable))
        : Paths::join(home, QStringLiteral(".wendraloft/runner/menubar.json"));

    // Two spellings of one file through a linked directory count as equal too: otherwise every
    // heartbeat would replace the helper's status file.
    if (configuration.statusURL == configuration.heartbeatURL
        || Paths::resolvingSymlinks(configuration.statusURL) == Paths::resolvingSymlinks(configuration.heartbeatURL))
        throw RuntimeError::unsafeDryRun();

    // A normal run outside a test host ignores the home variable. A dry run without it gets a root
    // beside its status file: "/tmp/t/status.json" gives "/tmp/t/helper-home".
    if ((configuration.dryRun || isTestHost) && presentAndNonEmpty(environment, homeVariable))
        configuration.helperRoot = Paths::standardized(environment.value(homeVariable));
    else if (configuration.dryRun)
        configuration.helperRoot = Paths::join(Paths::directoryOf(configuration.statusURL), QStringLiteral("helper-home"));
    else
        configuration.helperRoot = Paths::join(home, QStringLiteral(".wendraloft"));

    if (!configuration.dryRun) {
        // The systemd user unit stands for the launch agent on this platform.
        configuration.launchAgentURL =
            Paths::join(home, QStringLiteral(".config/systemd/user/com.wendraloft.helper.service"));
        return configuration;
    }

    configuration.launchAgentURL =
        Paths::join(configuration.helperRoot, QStringLiteral("LaunchAgents/com.wendraloft.helper.plist"));
    // The root is resolved as the candidate paths are, so a link leading into the real directory
    // is refused too.
    const QString realRoot = Paths::resolvingSymlinks(Paths::join(home, QStringLiteral(".wendraloft")));
    for (const QString &path : {configuration.statusURL, configuration.heartbeatURL, configuration.helperRoot}) {
        if (insideRoot(path, realRoot))
            throw RuntimeError::unsafeDryRun();
    }
    return configuration;
}

Configuration::Environment Configuration::environmentOf(const QProcessEnvironment &environment)
{
    Environment out;
    for (const QString &name : environment.keys())
        out.insert(name, environment.value(name));
    return out;
}

QString Configuration::runnerDirectory() const { return Paths::directoryOf(statusURL); }
