// The self-update's data and files: the manifest and state records, the update directory with its
// markers and clean-up, the archive digest, the unpacked bundle, a bundle's identity and the texts.
#include "BundleFixture.h"
#include "TestSupport.h"

#include "Support/Language.h"
#include "Support/RuntimeError.h"
#include "Update/AppRelease.h"
#include "Update/AppUpdateCopy.h"
#include "Update/AppUpdateFiles.h"
#include "Update/InstalledApp.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <sys/stat.h>

namespace {

// Baseline for the decoding tests, which each alter one piece of it by exact text. The spacing
// matters: a pattern such as "build": 8 must match byte for byte, or the row would test the
// unchanged manifest.
const QByteArray goodManifest = "{\"schemaVersion\": 1, \"version\": \"1.3.0\", \"build\": 8, "
                                "\"url\": \"https://wendraloft.com/download/Wendraloft-8.zip\", \"sha256\": \"ab\", "
                                "\"size\": 1000, \"minimumSystemVersion\": \"6.1\"}";

// Takes the JSON by value, so the shared constant stays as it is. Every occurrence of the pattern
// is replaced, and a pattern that does not occur leaves the text unchanged without an error.
QByteArray replaced(QByteArray json, const QByteArray &from, const QByteArray &to)
{
    return json.replace(from, to);
}

mode_t modeOf(const QString &path)
{
    // Zeroed first, so a failed lstat yields mode 0, which matches none of the expected modes.
    // lstat also reports on a link itself rather than on its target.
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    // Drops the file type bits and keeps the permissions with the setuid, setgid and sticky bits,
    // so a directory compares as plain 0700.
    return info.st_mode & 07777;
}

QString parentOf(const QString &path)
{
    // Works on the text of the path alone, so it also serves for directories not created yet: for
    // ".../linked/app-update" it gives ".../linked".
    return QFileInfo(path).path();
}

} // namespace

// Qt Test runs the slots in declaration order and calls a slot once per row of its _data partner.
// They all share one temporary directory, so tests stay apart only by the folder names they
// choose; a new test needs a name of its own.
class TestAppUpdateFiles : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    AppUpdateFiles files(const QString &name) const
    {
        // Two levels below the temporary directory, and neither is created here. Tests that need
        // the folder make it themselves, while stateWriting relies on write() to create both.
        return AppUpdateFiles{m_dir.path() + u'/' + name + QStringLiteral("/app-update")};
    }

private slots:
    void releaseDecoding()
    {
        const auto release = AppRelease::decode(goodManifest);
        QVERIFY(release);
        QCOMPARE(release->build, 8);
        QCOMPARE(release->minimumSystemVersion, QStringLiteral("6.1"));
        // Compares two optionals, so a re-encoded record that no longer decodes fails here just as
        // a changed field does.
        QCOMPARE(AppRelease::decode(release->encode()), release);
        // Counts the keys because the round trip cannot notice a surplus one: decoding accepts
        // unknown keys. The seven are those of goodManifest.
        QCOMPARE(QJsonDocument::fromJson(release->encode()).object().keys().size(), 7);
    }

    void releaseDecodingIsStrict_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        // The only row that must decode: unknown keys are tolerated, even with a list as the
        // value, whereas a missing key or a wrong type refuses the whole manifest.
        QTest::newRow("an extra key") << replaced(goodManifest, "\"size\"", "\"extra\": [1], \"size\"") << true;
        QTest::newRow("no minimumSystemVersion") << replaced(goodManifest, ", \"minimumSystemVersion\": \"6.1\"", "") << false;
        QTest::newRow("build as a string") << replaced(goodManifest, "\"build\": 8", "\"build\": \"7\"") << false;
        // A fraction is refused, not cut down to 7.
        QTest::newRow("build 7.5") << replaced(goodManifest, "\"build\": 8", "\"build\": 7.5") << false;
        QTest::newRow("version null") << replaced(goodManifest, "\"1.3.0\"", "null") << false;
        QTest::newRow("a top-level list") << "[" + goodManifest + "]" << false;
        QTest::newRow("not JSON") << QByteArray("{\"schemaVersion\": 1,") << false;
    }

    void releaseDecodingIsStrict()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QCOMPARE(AppRelease::decode(json).has_value(), decodes);
    }

    void stateReading_data()
    {
        QTest::addColumn<QByteArray>("json");
        // True means the file must read as a default AppUpdateState, with nothing salvaged from
        // the parts that could be read.
        QTest::addColumn<bool>("empty");
        QTest::newRow("schema 2") << QByteArray(R"({"schemaVersion": 2, "notifiedBuild": 4})") << true;
        QTest::newRow("malformed") << QByteArray(R"({"schemaVersion": 1, )") << true;
        QTest::newRow("nothing") << QByteArray() << true;
        // The notified build 4 is valid by itself, but one incomplete nested record discards the
        // entire state.
        QTest::newRow("pending without startedAt")
            << QByteArray(R"({"schemaVersion": 1, "notifiedBuild": 4, "pending": {"fromBuild": 1, "toBuild": 2}})") << true;
        QTest::newRow("skipped build as text") << QByteArray(R"({"schemaVersion": 1, "skippedBuild": "4"})") << true;
        // A null pending counts as no pending at all, so here the 4 survives.
        QTest::newRow("nulls are absent") << QByteArray(R"({"schemaVersion": 1, "notifiedBuild": 4, "pending": null})") << false;
    }

    void stateReading()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, empty);
        // Gives each row its own folder, for example "schema 2" becomes "schema-2", so no row can
        // read the state file of another.
        const AppUpdateFiles f = files(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        TestSupport::writeFile(f.stateURL(), json);
        const AppUpdateState state = f.readState();
        QCOMPARE(state == AppUpdateState{}, empty);
        if (!empty)
            QCOMPARE(state.notifiedBuild, 4);
        // A directory that does not exist reads as the default state too, without an exception.
        QCOMPARE(AppUpdateFiles{m_dir.path() + QStringLiteral("/none")}.readState(), AppUpdateState{});
    }

    void stateWriting()
    {
        // Under 022 a plain create would end up as 0644 for files and 0755 for folders, so the
        // private modes below can only come from write() setting them.
        TestSupport::UmaskScope umask(022);
        const AppUpdateFiles f = files(QStringLiteral("write"));
        AppUpdateState state;
        state.notifiedBuild = 42;
        f.write(state);
        // Fields without a value are left out instead of being written as null, and the text is
        // compact with its keys in alphabetical order.
        QCOMPARE(TestSupport::contentsOf(f.stateURL()), QByteArray(R"({"notifiedBuild":42,"schemaVersion":1})"));
        QCOMPARE(modeOf(f.stateURL()), mode_t(0600));
        QCOMPARE(modeOf(f.directory), mode_t(0700));
        QCOMPARE(modeOf(parentOf(f.directory)), mode_t(0700));

        state.skippedBuild = 9;
        // The fraction .25 has an exact binary form, so the equality check after reading back is
        // not disturbed by rounding, yet a value cut to a whole number would show.
        state.pending = AppUpdateState::Pending{7, 8, 1714557600.25};
        f.write(state);
        QCOMPARE(f.readState(), state);
    }

    void prepare()
    {
        // With this umask a freshly made folder could have no group bits, so 0750 below proves
        // that prepare() keeps the mode of an existing directory.
        TestSupport::UmaskScope umask(077);
        const AppUpdateFiles existing = files(QStringLiteral("existing"));
        QVERIFY(QDir().mkpath(existing.directory));
        // Sets the mode explicitly, since the umask does not apply to a permission change: rwx for
        // the owner and r-x for the group make 0750.
        QVERIFY(QFile::setPermissions(existing.directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                              | QFile::ReadGroup | QFile::ExeGroup));
        existing.prepare();
        QCOMPARE(modeOf(existing.directory), mode_t(0750));

        // A link in the directory's place would carry every removal and swap to its target.
        const QString outside = m_dir.path() + QStringLiteral("/outside");
        QVERIFY(QDir().mkpath(outside));
        const AppUpdateFiles linked = files(QStringLiteral("linked"));
        QVERIFY(QDir().mkpath(parentOf(linked.directory)));
        QVERIFY(QFile::link(outside, linked.directory));
        // Both entry points must refuse the link by themselves, because write() can be called
        // without a prepare() before it.
        QVERIFY_THROWS_EXCEPTION(RuntimeError, linked.prepare());
        QVERIFY_THROWS_EXCEPTION(RuntimeError, linked.write(AppUpdateState{}));
        QVERIFY(!QFile::exists(outside + QStringLiteral("/state.json")));
    }

    void takeRolledBack_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<std::optional<qint64>>("build");
        // White space around the number is ignored, but any other stray character, as in "42x",
        // voids the marker.
        QTest::newRow("blank, 42, line feed") << QByteArray(" 42\n") << std::optional<qint64>(42);
        QTest::newRow("plus sign") << QByteArray("+7\n") << std::optional<qint64>(7);
        QTest::newRow("abc") << QByteArray("abc") << std::optional<qint64>();
        QTest::newRow("42x") << QByteArray("42x\n") << std::optional<qint64>();
        QTest::newRow("empty") << QByteArray() << std::optional<qint64>();
        // Neither comes back at the next start.
        QTest::newRow("not UTF-8") << QByteArray("7\xff\n") << std::optional<qint64>();
        QTest::newRow("over its bound") << QByteArray(5000, '7') << std::optional<qint64>();
    }

    void takeRolledBack()
    {
        QFETCH(QByteArray, contents);
        QFETCH(std::optional<qint64>, build);
        const AppUpdateFiles f = files(QStringLiteral("rolled"));
        const QString marker = f.directory + QStringLiteral("/rolled-back");
        TestSupport::writeFile(marker, contents);
        // The first call consumes the marker whether or not its contents parse, so the second
        // finds nothing. That also lets the rows share one folder.
        QCOMPARE(f.takeRolledBack(), build);
        QVERIFY(!QFileInfo::exists(marker));
        QCOMPARE(f.takeRolledBack(), std::nullopt);
    }

    void aRolledBackFolderStays()
    {
        const AppUpdateFiles f = files(QStringLiteral("rolled-folder"));
        QVERIFY(QDir().mkpath(f.directory + QStringLiteral("/rolled-back")));
        // A folder under the marker's name is neither taken as a marker nor removed.
        QCOMPARE(f.takeRolledBack(), std::nullopt);
        QVERIFY(QFileInfo(f.directory + QStringLiteral("/rolled-back")).isDir());
    }

    // A link in the directory's place: nothing is removed or written through it.
    void aLinkedDirectoryIsLeftAlone()
    {
        const QString outside = m_dir.path() + QStringLiteral("/outside-linked");
        for (const char *name : {"Wendraloft-6.zip", "staged-8/Wendraloft.app/file", "failed-7.app/file"})
            TestSupport::writeFile(outside + u'/' + QLatin1String(name), "x");
        const AppUpdateFiles linked = files(QStringLiteral("linked-clean"));
        QVERIFY(QDir().mkpath(parentOf(linked.directory)));
        QVERIFY(QFile::link(outside, linked.directory));
        // Every name planted above is one that this call would remove from a real directory, as
        // the clean test shows, so their survival means the link was not followed.
        linked.clean(std::nullopt);
        linked.confirm(7);
        QStringList names = QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.sort();
        QCOMPARE(names, (QStringList{"Wendraloft-6.zip", "failed-7.app", "staged-8"}));

        // The same call on a prepared real directory, where the marker is expected without
        // contents: its name alone carries the build.
        const AppUpdateFiles real = files(QStringLiteral("real-confirm"));
        real.prepare();
        real.confirm(7);
        QCOMPARE(TestSupport::contentsOf(real.directory + QStringLiteral("/confirmed-7")), QByteArray());
    }

    void clean_data()
    {
        QTest::addColumn<std::optional<qint64>>("keeping");
        QTest::addColumn<QStringList>("left");
        // What clean() leaves whichever build is kept. The markers, the state, the script and the
        // backup of the old build are still needed outside a download.
        const QStringList always{"confirmed-7", "previous-6.app", "rolled-back", "state.json", "watchdog.sh"};
        // Keeping a build spares its archive and its staged folder only. With 7, Wendraloft-6.zip
        // and staged-8 still go, and so does failed-7.app although it bears the kept number.
        QTest::newRow("keeping 7") << std::optional<qint64>(7)
                                   << (always + QStringList{"Wendraloft-7.zip", "staged-7"});
        QTest::newRow("keeping none") << std::optional<qint64>() << always;
    }

    void clean()
    {
        QFETCH(std::optional<qint64>, keeping);
        QFETCH(QStringList, left);
        const AppUpdateFiles f = files(QStringLiteral("clean"));
        // Both rows use the same folder, so what the first one left must go before the second
        // plants its files.
        QDir(f.directory).removeRecursively();
        for (const char *file : {"Wendraloft-6.zip", "Wendraloft-7.zip", "confirmed-7", "rolled-back", "state.json", "watchdog.sh"})
            TestSupport::writeFile(f.directory + u'/' + QLatin1String(file), "x");
        for (const char *folder : {"staged-7/Wendraloft.app", "staged-8/Wendraloft.app", "failed-7.app/Contents", "previous-6.app/Contents"})
            TestSupport::writeFile(f.directory + u'/' + QLatin1String(folder) + QStringLiteral("/file"), "x");
        // A staged folder that is really a link out of the directory: the link goes, its target stays.
        const QString outside = m_dir.path() + QStringLiteral("/outside-clean");
        TestSupport::writeFile(outside + QStringLiteral("/keep.txt"), "keep");
        QVERIFY(QFile::link(outside, f.directory + QStringLiteral("/staged-9")));

        f.clean(keeping);
        // QDir::System also lists links whose target is missing, and QDir::Hidden lists dot files,
        // so no leftover escapes the comparison.
        QStringList names = QDir(f.directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.sort();
        left.sort();
        QCOMPARE(names, left);
        QCOMPARE(TestSupport::contentsOf(outside + QStringLiteral("/keep.txt")), QByteArray("keep"));
        // Cleaning a directory that was never created must simply return; an exception would fail
        // the test.
        AppUpdateFiles{m_dir.path() + QStringLiteral("/no-such-folder")}.clean(std::nullopt);
    }

    void zipURL()
    {
        QCOMPARE(files(QStringLiteral("z")).zipURL(12), m_dir.path() + QStringLiteral("/z/app-update/Wendraloft-12.zip"));
    }

    void sha256_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::newRow("empty") << qint64(0);
        // A whole MiB and one byte more: a digest read in blocks could go wrong by dropping the
        // short last block or by mishandling an end that falls on a block boundary.
        QTest::newRow("1 MiB") << qint64(1 << 20);
        QTest::newRow("1 MiB + 1") << qint64((1 << 20) + 1);
    }

    void sha256()
    {
        QFETCH(qint64, size);
        QByteArray bytes(size, Qt::Uninitialized);
        // A fixed pattern, so a failure repeats. Byte 1 is 7919 >> 3 = 989, of which the low eight
        // bits, 221, are kept. The index has to be 64 bits wide, as the product passes 8 billion
        // in the largest case.
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = char((i * 7919) >> 3);
        const QString path = m_dir.path() + QStringLiteral("/digest-%1").arg(size);
        TestSupport::writeFile(path, bytes);
        QCOMPARE(AppUpdateFiles::sha256(path),
                 QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        // A literal, so this case does not depend on Qt to compute the expected value.
        if (size == 0)
            QCOMPARE(AppUpdateFiles::sha256(path), QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
        // An unreadable path must throw; returning the digest of no bytes would look like a valid
        // result.
        QVERIFY_THROWS_EXCEPTION(RuntimeError, AppUpdateFiles::sha256(path + QStringLiteral("-missing")));
    }

    void singleApp_data()
    {
        // A comma-separated list of the entries to create in the folder; singleApp() turns each
        // word into a file, folder or link.
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("found");
        QTest::newRow("the app and __MACOSX") << "app,__MACOSX" << true;
        QTest::newRow("only the app") << "app" << true;
        // Only __MACOSX is tolerated next to the app. Any other entry spoils the match, and hidden
        // ones count as well.
        QTest::newRow("a hidden file beside it") << "app,__MACOSX,.DS_Store" << false;
        QTest::newRow("the app as a link to a folder") << "link" << false;
        QTest::newRow("the app as a file") << "file" << false;
        QTest::newRow("another name") << "other" << false;
        QTest::newRow("empty") << "" << false;
    }

    void singleApp()
    {
        QFETCH(QString, layout);
        QFETCH(bool, found);
        const QString folder = m_dir.path() + QStringLiteral("/staged-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        QVERIFY(QDir().mkpath(folder));
        // Skipping empty parts makes the empty layout a list of none, so that row tests an empty
        // folder. The checks below compare whole words, not parts of them.
        const QStringList parts = layout.split(u',', Qt::SkipEmptyParts);
        if (parts.contains(u"app"))
            QVERIFY(QDir().mkpath(folder + QStringLiteral("/Wendraloft.app/Contents")));
        if (parts.contains(u"__MACOSX"))
            QVERIFY(QDir().mkpath(folder + QStringLiteral("/__MACOSX")));
        if (parts.contains(u".DS_Store"))
            TestSupport::writeFile(folder + QStringLiteral("/.DS_Store"), "x");
        if (parts.contains(u"link")) {
            // The target lies beside the staged folder, not in it, so the link is the only entry
            // and the refusal can only be due to its being a link.
            QVERIFY(QDir().mkpath(folder + QStringLiteral("-target")));
            QVERIFY(QFile::link(folder + QStringLiteral("-target"), folder + QStringLiteral("/Wendraloft.app")));
        }
        if (parts.contains(u"file"))
            TestSupport::writeFile(folder + QStringLiteral("/Wendraloft.app"), "x");
        if (parts.contains(u"other"))
            QVERIFY(QDir().mkpath(folder + QStringLiteral("/Other.app")));
        const auto app = AppUpdateFiles::singleApp(folder);
        QCOMPARE(app.has_value(), found);
        if (found)
            QCOMPARE(*app, folder + QStringLiteral("/Wendraloft.app"));
    }

    void installedApp_data()
    {
        QTest::addColumn<QString>("build");
        QTest::addColumn<qint64>("parsed"); // 0: no InstalledApp
        QTest::newRow("7") << "7" << qint64(7);
        // A leading plus is accepted, but white space is not, unlike in the rolled-back marker,
        // where " 42" reads as 42.
        QTest::newRow("+5") << "+5" << qint64(5);
        QTest::newRow("0") << "0" << qint64(0);
        QTest::newRow("-3") << "-3" << qint64(0);
        QTest::newRow("1.2") << "1.2" << qint64(0);
        QTest::newRow("12a") << "12a" << qint64(0);
        QTest::newRow(" 5") << " 5" << qint64(0);
        QTest::newRow("5 and a line feed") << "5\n" << qint64(0);
        // One more than the largest signed 64-bit number, the next row. It must be refused, not
        // wrapped to a negative value or clamped.
        QTest::newRow("beyond 64 bits") << "9223372036854775808" << qint64(0);
        QTest::newRow("largest") << "9223372036854775807" << qint64(9223372036854775807);
    }

    void installedApp()
    {
        QFETCH(QString, build);
        QFETCH(qint64, parsed);
        // The detour through x/.. is deliberate: the result must carry the path with it folded
        // away, ending in /bundles/App.app.
        const QString path = m_dir.path() + QStringLiteral("/bundles/x/../App.app");
        QDir(path).removeRecursively();
        BundleFixture::write(path, BundleFixture::standardKeys(QStringLiteral("com.wendraloft.menu"), QStringLiteral("1.2.0"), build));
        const auto app = InstalledApp::from(Bundle(path));
        // Build numbers start at 1, which leaves 0 free in the table to mean that no app is
        // expected.
        QCOMPARE(app.has_value(), parsed > 0);
        if (app)
            QCOMPARE(*app, (InstalledApp{QStringLiteral("com.wendraloft.menu"), QStringLiteral("1.2.0"), parsed,
                                         m_dir.path() + QStringLiteral("/bundles/App.app")}));
    }

    void copy()
    {
        QCOMPARE(TextTables::faults(AppUpdateCopy::table()), QStringList{});
        // Checked before this test sets any language, and English is expected. The placeholder %@
        // comes back unfilled, so putting in the version is up to the caller.
        QCOMPARE(AppUpdateCopy::text(AppUpdateCopy::Key::manualBody),
                 QStringLiteral("Version %@ is ready. Download it and replace the app in your Applications folder."));
        // A language with a region must still find the German text. The override is set through a
        // static call and stays in force until the next one, so the order of these steps matters.
        Language::setPreferredLanguagesOverride(QStringList{QStringLiteral("de-DE")});
        QCOMPARE(AppUpdateCopy::text(AppUpdateCopy::Key::manualBody),
                 QStringLiteral("Version %@ ist da. Lade sie und ersetze die App im Ordner „Programme“."));
        QCOMPARE(AppUpdateCopy::text(AppUpdateCopy::Key::manualTitle), QStringLiteral("Neue Version der Wendraloft App"));
        Language::setPreferredLanguagesOverride(QStringList{QStringLiteral("en")});
        QCOMPARE(AppUpdateCopy::text(AppUpdateCopy::Key::manualTitle), QStringLiteral("New version of the Wendraloft App"));
    }
};

// The .moc file has to be included after the class, because Q_OBJECT is used in a .cpp file and
// the generated code needs the full class definition.
WENDRALOFT_TEST_MAIN(TestAppUpdateFiles)
#include "tst_app_update_files.moc"
