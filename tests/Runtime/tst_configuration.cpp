// The configuration from the environment: the dry-run switch, the paths it demands, and the
// refusal of anything that could reach the user's real helper root. Home is always injected.
#include "TestSupport.h"

#include "Runtime/Configuration.h"
#include "Support/RuntimeError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The fixture for one row, under a fresh temporary base:
//   home/.wendraloft/runner/    the user's real helper root (exists)
//   home/.wendraloft-test/      a sibling whose name begins like the root
//   home-alias -> home
//   t/, t-alias -> t
//   root-alias -> home/.wendraloft
//   into-root -> home/.wendraloft/runner
//   into-root-later -> home/.wendraloft/not-yet   (does not exist yet)
bool makeFixture(const QString &base)
{
    // The links come after the directories in one && chain, so the first step that fails ends it
    // and the caller sees false. QFile::link accepts a target that does not exist, which is what
    // makes into-root-later possible.
    QDir dir(base);
    return dir.mkpath(QStringLiteral("home/.wendraloft/runner")) && dir.mkpath(QStringLiteral("home/.wendraloft-test"))
        && dir.mkpath(QStringLiteral("t")) && QFile::link(base + QStringLiteral("/home"), base + QStringLiteral("/home-alias"))
        && QFile::link(base + QStringLiteral("/t"), base + QStringLiteral("/t-alias"))
        && QFile::link(base + QStringLiteral("/home/.wendraloft"), base + QStringLiteral("/root-alias"))
        && QFile::link(base + QStringLiteral("/home/.wendraloft/runner"), base + QStringLiteral("/into-root"))
        && QFile::link(base + QStringLiteral("/home/.wendraloft/not-yet"), base + QStringLiteral("/into-root-later"));
}

// Turns a row's placeholders into real paths once the temporary base is known. The text is taken
// by value because replace() edits it in place, so the shared row constants stay as templates.
// @HOME@ goes straight to base/home, never through home-alias.
QString expand(QString text, const QString &base)
{
    return text.replace(QStringLiteral("@HOME@"), base + QStringLiteral("/home")).replace(QStringLiteral("@BASE@"), base);
}

// Restores the working directory that a row changes.
struct CurrentDirectoryScope {
    // The old directory is saved in the initializer, before the body changes it; the other way
    // round the destructor would return to the wrong place.
    explicit CurrentDirectoryScope(const QString &path) : previous(QDir::currentPath()) { QDir::setCurrent(path); }
    ~CurrentDirectoryScope() { QDir::setCurrent(previous); }
    QString previous;
};

// Still templates: each row has its own temporary base, so expand() fills these in just before the
// comparison.
const QString defaultStatus = QStringLiteral("@HOME@/.wendraloft/runner/status.json");
const QString defaultHeartbeat = QStringLiteral("@HOME@/.wendraloft/runner/menubar.json");
const QString defaultRoot = QStringLiteral("@HOME@/.wendraloft");
const QString userUnit = QStringLiteral("@HOME@/.config/systemd/user/com.wendraloft.helper.service");
const QString plistUnder = QStringLiteral("/LaunchAgents/com.wendraloft.helper.plist");

} // namespace

class ConfigurationTest : public QObject {
    Q_OBJECT

private slots:
    // Rows are built before a temporary directory exists, so the paths in them carry placeholders
    // that fromEnvironment() expands.
    void fromEnvironment_data()
    {
        // `environment` holds NAME=value; `expected` is status, heartbeat, dry-run, helper root and
        // launch-agent file, or empty when the configuration is refused.
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("home");
        QTest::addColumn<bool>("testHost");
        QTest::addColumn<QStringList>("expected");

        const QString home = QStringLiteral("@BASE@/home");
        // Stays empty on purpose: an empty `expected` list is how a row says that a RuntimeError
        // must stop the configuration.
        const QStringList refused;
        const QStringList paths{QStringLiteral("WENDRALOFT_STATUS_FILE=@BASE@/t/status.json"),
                                QStringLiteral("WENDRALOFT_MENUBAR_FILE=@BASE@/t/menubar.json")};
        const auto dryRun = [&](const QStringList &more) { return QStringList{"WENDRALOFT_DRY_RUN=1"} + more; };
        // Outside dry-run the two file variables still take effect, while the helper root and the
        // unit file keep their places in the home directory.
        const QStringList testPathsDefaults{"@BASE@/t/status.json", "@BASE@/t/menubar.json", "0", defaultRoot, userUnit};

        QTest::newRow("defaults") << QStringList{} << home << false
                                  << QStringList{defaultStatus, defaultHeartbeat, "0", defaultRoot, userUnit};
        // Only the exact value "1" turns the switch on; even "01" does not. Each row also sets
        // WENDRALOFT_HOME, so a switch wrongly read as on would show in the helper root as well as
        // in the flag.
        for (const char *value : {"true", "yes", "01", ""}) {
            QTest::addRow("dry-run switch \"%s\" stays off", value)
                << QStringList{QStringLiteral("WENDRALOFT_DRY_RUN=") + value,
                               QStringLiteral("WENDRALOFT_HOME=@BASE@/elsewhere")} + paths
                << home << false << testPathsDefaults;
        }
        // With no WENDRALOFT_HOME, a dry run gets its helper root as helper-home in the directory
        // of the two files, and the launch-agent file moves below that root too.
        QTest::newRow("dry-run") << dryRun(paths) << home << false
                                 << QStringList{"@BASE@/t/status.json", "@BASE@/t/menubar.json", "1",
                                                "@BASE@/t/helper-home", "@BASE@/t/helper-home" + plistUnder};
        // A dry run must not fall back to the default for a missing file, since the default
        // heartbeat lies inside the real root.
        QTest::newRow("dry-run without heartbeat")
            << dryRun({"WENDRALOFT_STATUS_FILE=@BASE@/t/status.json"}) << home << false << refused;
        // In a dry run an empty variable counts as a missing one. Outside it, an empty status
        // variable is taken as a path, as a later row shows.
        QTest::newRow("dry-run with empty heartbeat")
            << dryRun({"WENDRALOFT_STATUS_FILE=@BASE@/t/status.json", "WENDRALOFT_MENUBAR_FILE="}) << home << false
            << refused;
        QTest::newRow("dry-run without status")
            << dryRun({"WENDRALOFT_MENUBAR_FILE=@BASE@/t/menubar.json"}) << home << false << refused;
        QTest::newRow("dry-run with empty status")
            << dryRun({"WENDRALOFT_STATUS_FILE=", "WENDRALOFT_MENUBAR_FILE=@BASE@/t/menubar.json"}) << home << false
            << refused;

        // The directory t/x does not exist, so the match has to come from cleaning the path:
        // t/x/../a.json becomes t/a.json.
        const QStringList sameBySpelling{"WENDRALOFT_STATUS_FILE=@BASE@/t/a.json",
                                         "WENDRALOFT_MENUBAR_FILE=@BASE@/t/x/../a.json"};
        // Cleaning the text is not enough here. t-alias must be followed to t, although a.json
        // itself does not exist yet.
        const QStringList sameByLink{"WENDRALOFT_STATUS_FILE=@BASE@/t/a.json",
                                     "WENDRALOFT_MENUBAR_FILE=@BASE@/t-alias/a.json"};
        QTest::newRow("dry-run, one file by two spellings") << dryRun(sameBySpelling) << home << false << refused;
        // Status and heartbeat may not share a file in normal operation either, and the refusal
        // carries the same error kind as in a dry run.
        QTest::newRow("one file by two spellings") << sameBySpelling << home << false << refused;
        QTest::newRow("dry-run, one file through a linked directory") << dryRun(sameByLink) << home << false << refused;
        QTest::newRow("one file through a linked directory") << sameByLink << home << false << refused;

        // An empty value resolves to the working directory, which the test sets to the base. The
        // heartbeat variable is not set at all and so gets its default.
        QTest::newRow("empty variables outside dry-run name the working directory")
            << QStringList{"WENDRALOFT_STATUS_FILE="} << home << false
            << QStringList{"@BASE@", defaultHeartbeat, "0", defaultRoot, userUnit};
        // From the base, t/./status.json becomes t/status.json, and t/../h/ becomes h with the
        // trailing slash gone.
        QTest::newRow("relative paths are taken against the working directory")
            << dryRun({"WENDRALOFT_STATUS_FILE=t/./status.json", "WENDRALOFT_MENUBAR_FILE=t/menubar.json",
                       "WENDRALOFT_HOME=t/../h/"})
            << home << false
            << QStringList{"@BASE@/t/status.json", "@BASE@/t/menubar.json", "1", "@BASE@/h", "@BASE@/h" + plistUnder};

        QTest::newRow("helper home ignored outside dry-run and test host")
            << QStringList{"WENDRALOFT_HOME=@BASE@/h"} << home << false
            << QStringList{defaultStatus, defaultHeartbeat, "0", defaultRoot, userUnit};
        // A test host moves the helper root only. The unit file stays in the user's home, unlike
        // in a dry run, where it follows the root.
        QTest::newRow("test host names its own helper root")
            << QStringList{"WENDRALOFT_HOME=@BASE@/h"} << home << true
            << QStringList{defaultStatus, defaultHeartbeat, "0", "@BASE@/h", userUnit};
        // An empty helper home means the default root, not the working directory as for an empty
        // status file.
        QTest::newRow("test host with empty helper home")
            << QStringList{"WENDRALOFT_HOME="} << home << true
            << QStringList{defaultStatus, defaultHeartbeat, "0", defaultRoot, userUnit};

        QTest::newRow("dry-run helper home is the real root")
            << dryRun(paths + QStringList{"WENDRALOFT_HOME=@HOME@/.wendraloft"}) << home << false << refused;
        QTest::newRow("dry-run helper home under the real root")
            << dryRun(paths + QStringList{"WENDRALOFT_HOME=@HOME@/.wendraloft/test"}) << home << false << refused;
        // The last part, x, does not exist, so the existing part has to be resolved first:
        // root-alias/x becomes home/.wendraloft/x.
        QTest::newRow("dry-run helper home linked into the real root")
            << dryRun(paths + QStringList{"WENDRALOFT_HOME=@BASE@/root-alias/x"}) << home << false << refused;
        // Here the injected home is the link and the helper home is spelled directly. Comparing
        // home-alias/.wendraloft with home/.wendraloft/x as text would find no match, so the root
        // must be resolved as well.
        QTest::newRow("dry-run helper home under a home reached by a link")
            << dryRun(paths + QStringList{"WENDRALOFT_HOME=@BASE@/home/.wendraloft/x"}) << "@BASE@/home-alias"
            << false << refused;
        // The helper home is named outside the root, which leaves the status path as the sole
        // reason for the refusal.
        QTest::newRow("dry-run status under the real root")
            << dryRun({"WENDRALOFT_STATUS_FILE=@HOME@/.wendraloft/runner/status.json",
                       "WENDRALOFT_MENUBAR_FILE=@BASE@/t/menubar.json", "WENDRALOFT_HOME=@BASE@/h"})
            << home << false << refused;
        QTest::newRow("dry-run heartbeat linked into the real root")
            << dryRun({"WENDRALOFT_STATUS_FILE=@BASE@/t/status.json",
                       "WENDRALOFT_MENUBAR_FILE=@BASE@/into-root/menubar.json"})
            << home << false << refused;
        // The link points to nothing, so a lookup that needs an existing target cannot resolve it.
        // Its target has to be read from the link itself, or a later write could land in
        // home/.wendraloft/not-yet.
        QTest::newRow("dry-run status behind a link into the root that does not exist yet")
            << dryRun({"WENDRALOFT_STATUS_FILE=@BASE@/into-root-later/status.json",
                       "WENDRALOFT_MENUBAR_FILE=@BASE@/t/menubar.json", "WENDRALOFT_HOME=@BASE@/h"})
            << home << false << refused;
        // The name .wendraloft-test begins with .wendraloft, so a plain prefix test would refuse
        // this row. Containment has to be judged by whole path components.
        QTest::newRow("dry-run in a sibling of the real root")
            << dryRun({"WENDRALOFT_STATUS_FILE=@HOME@/.wendraloft-test/status.json",
                       "WENDRALOFT_MENUBAR_FILE=@HOME@/.wendraloft-test/menubar.json",
                       "WENDRALOFT_HOME=@HOME@/.wendraloft-test/h"})
            << home << false
            << QStringList{"@HOME@/.wendraloft-test/status.json", "@HOME@/.wendraloft-test/menubar.json", "1",
                           "@HOME@/.wendraloft-test/h", "@HOME@/.wendraloft-test/h" + plistUnder};
    }

    void fromEnvironment()
    {
        QFETCH(QStringList, environment);
        QFETCH(QString, home);
        QFETCH(bool, testHost);
        QFETCH(QStringList, expected);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString base = dir.path();
        QVERIFY(makeFixture(base));
        // Declared after the temporary directory and so destroyed before it: the process leaves
        // the base before the base is deleted.
        const CurrentDirectoryScope currentDirectory(base);

        Configuration::Environment variables;
        for (const QString &entry : environment) {
            // Splits at the first '=', so a value may contain more of them. Each entry needs one,
            // and NAME= inserts a variable that is set but empty, which differs from an absent
            // one.
            const qsizetype equals = entry.indexOf(u'=');
            variables.insert(entry.left(equals), expand(entry.mid(equals + 1), base));
        }
        // Names directly under the base, compared again after the call: reading the configuration
        // must not create anything there, such as h or elsewhere.
        const QStringList before = QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        // Stays empty when fromEnvironment() throws, which is how the checks below tell a refusal
        // from a result.
        std::optional<Configuration> configuration;
        try {
            configuration = Configuration::fromEnvironment(variables, expand(home, base), testHost);
        } catch (const RuntimeError &error) {
            QCOMPARE(error.kind(), RuntimeError::Kind::unsafeDryRun);
        }
        QCOMPARE(QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);

        if (expected.isEmpty()) {
            // The message tests the optional as well, because reading statusURL from an empty one
            // would be undefined.
            QVERIFY2(!configuration, qPrintable(configuration ? configuration->statusURL : QString()));
            return;
        }
        QVERIFY(configuration);
        // The same order as the `expected` column. The flag becomes "0" or "1" so that one list
        // comparison covers all five values.
        const QStringList got{configuration->statusURL, configuration->heartbeatURL,
                              configuration->dryRun ? QStringLiteral("1") : QStringLiteral("0"),
                              configuration->helperRoot, configuration->launchAgentURL};
        QStringList want;
        for (const QString &field : expected)
            want << expand(field, base);
        QCOMPARE(got, want);
    }
};

WENDRALOFT_TEST_MAIN(ConfigurationTest)
#include "tst_configuration.moc"
