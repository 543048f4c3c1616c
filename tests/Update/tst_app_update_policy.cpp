// The pure rules of the application's own update: the manifest check, the checksum and system-version
// forms, the code requirement, the quiet moment and whether the bundle can be replaced in place.
#include "TestSupport.h"

#include "Platform/AppSignature.h"
#include "Runtime/Endpoints.h"
#include "Update/AppUpdatePolicy.h"

namespace {

// Rows of input go through the AppUpdatePolicy functions, and the answers are compared with the
// table. The allowed web host and port come from the current Endpoints, shared state that two of
// the tests replace and cleanup() restores. goodRelease() passes the manifest check as a whole, so
// a row that changes one of its fields is refused for that field alone. The requirement text is
// also read back through AppSignature, which ties the writing and the parsing of it together. The
// write check of replaceable() is passed in as a function, so its rows need no real folders.
AppRelease goodRelease()
{
    AppRelease r;
    r.schemaVersion = 1;
    r.version = QStringLiteral("1.3.0");
    r.build = 8;
    r.url = QStringLiteral("https://wendraloft.com/download/Wendraloft-8.zip");
    r.sha256 = QString(64, u'a');
    r.size = 1000;
    r.minimumSystemVersion = QStringLiteral("6.1");
    return r;
}

using SV = AppUpdatePolicy::SystemVersion;

} // namespace

// Makes the optional usable as a test table column. The macro has to stand outside any namespace,
// hence its place after the anonymous one.
Q_DECLARE_METATYPE(std::optional<SV>)

class TestAppUpdatePolicy : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after every slot and every row, even when a check has failed and left
    // early. Without it a replaced host or port would carry over into the rows that expect the
    // standard one.
    void cleanup() { Endpoints::resetForTesting(); }

    void manifestURLIsOnTheWebHost()
    {
        // The standard record has no explicit port in its URL, while the replaced one below shows
        // 8443.
        QCOMPARE(AppUpdatePolicy::manifestURL().toString(), QStringLiteral("https://wendraloft.com/download/Wendraloft-mac.json"));
        Endpoints e = Endpoints::standard();
        e.webHost = QStringLiteral("127.0.0.1");
        e.webPort = 8443;
        // manifestURL() takes no argument and reads the current record, so the changed copy has no
        // effect on it until this call.
        Endpoints::setCurrentForTesting(e);
        QCOMPARE(AppUpdatePolicy::manifestURL().toString(), QStringLiteral("https://127.0.0.1:8443/download/Wendraloft-mac.json"));
        // Asked of the copy itself, not of the current record.
        QCOMPARE(e.manualDownload().toString(), QStringLiteral("https://127.0.0.1:8443/download/Wendraloft.zip"));
    }

    void download_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");
        // A letter and a combining accent: two UTF-16 units that read as one character.
        const QString accent = QStringLiteral("e\u0301");
        QTest::newRow("good") << "" << "" << true;
        QTest::newRow("schema 2") << "schemaVersion" << "2" << false;
        QTest::newRow("build 0") << "build" << "0" << false;
        QTest::newRow("empty version") << "version" << "" << false;
        // The limit of 32 counts characters as a reader sees them. This version is 64 units long
        // and passes; the next has 33 characters in 66 units and fails.
        QTest::newRow("32 accented letters") << "version" << accent.repeated(32) << true;
        QTest::newRow("33 accented letters") << "version" << accent.repeated(33) << false;
        QTest::newRow("size 0") << "size" << "0" << false;
        QTest::newRow("size -1") << "size" << "-1" << false;
        QTest::newRow("size 1") << "size" << "1" << true;
        // The upper limit is inclusive: 1073741824 bytes is 2 to the power of 30, and one byte
        // more is refused.
        QTest::newRow("size 1 GiB") << "size" << "1073741824" << true;
        QTest::newRow("size 1 GiB + 1") << "size" << "1073741825" << false;
        QTest::newRow("sha upper case") << "sha256" << QString(64, u'F') << true;
        QTest::newRow("sha 63 digits") << "sha256" << QString(63, u'a') << false;
        QTest::newRow("sha 65 digits") << "sha256" << QString(65, u'a') << false;
        // 63 digits and the g make the right length of 64, so only the letter outside the
        // hexadecimal range can cause the refusal.
        QTest::newRow("sha with a g") << "sha256" << QString(63, u'a') + u'g' << false;
        // Unicode classes these as digits, so a test such as QChar::isDigit would let them
        // through; only ASCII counts.
        QTest::newRow("sha full-width digits") << "sha256" << QString(64, QChar(0xFF11)) << false;
        QTest::newRow("unparsable minimum system") << "minimumSystemVersion" << "14.x" << false;
        // Host names do not depend on case, so this one matches.
        QTest::newRow("host in upper case") << "url" << "https://WENDRALOFT.COM/download/a.zip" << true;
        // 443 is the default for https, yet writing it out is refused, because the port has to
        // agree with the record, which names none.
        QTest::newRow("port 443") << "url" << "https://wendraloft.com:443/download/a.zip" << false;
        QTest::newRow("a user") << "url" << "https://u@wendraloft.com/download/a.zip" << false;
        QTest::newRow("a password") << "url" << "https://u:p@wendraloft.com/download/a.zip" << false;
        QTest::newRow("only a password") << "url" << "https://:p@wendraloft.com/download/a.zip" << false;
        QTest::newRow("http") << "url" << "http://wendraloft.com/download/a.zip" << false;
        // QUrl turns the scheme into lower case when it parses, so this refusal has to come from
        // the text as written.
        QTest::newRow("HTTPS written in upper case") << "url" << "HTTPS://wendraloft.com/download/a.zip" << false;
        QTest::newRow(".ZIP") << "url" << "https://wendraloft.com/download/a.ZIP" << false;
        // The ending is looked for in the path alone: a query after it does no harm, and .zip in a
        // query or fragment does not help.
        QTest::newRow(".zip with a query") << "url" << "https://wendraloft.com/download/a.zip?x=1" << true;
        QTest::newRow("zip only in the query") << "url" << "https://wendraloft.com/download/a?x=.zip" << false;
        QTest::newRow("zip only in the fragment") << "url" << "https://wendraloft.com/download/a#b.zip" << false;
        // The host must match as a whole; beginning with the right name is not enough.
        QTest::newRow("another host") << "url" << "https://wendraloft.com.evil.example/download/a.zip" << false;
        // Without the two slashes the name is part of the path and the URL has no host.
        QTest::newRow("no authority") << "url" << "https:wendraloft.com/a.zip" << false;
        QTest::newRow("a blank") << "url" << "https://wendraloft.com/down load/a.zip" << false;
    }

    void download()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        AppRelease r = goodRelease();
        // A field name that matches no branch would leave the release good, so a new row has to
        // use one of these spellings.
        if (field == u"schemaVersion")
            r.schemaVersion = value.toLongLong();
        else if (field == u"build")
            r.build = value.toLongLong();
        else if (field == u"version")
            r.version = value;
        else if (field == u"size")
            r.size = value.toLongLong();
        else if (field == u"sha256")
            r.sha256 = value;
        else if (field == u"minimumSystemVersion")
            r.minimumSystemVersion = value;
        else if (field == u"url")
            r.url = value;
        // Yields the parsed URL only if every check passes, and an empty optional otherwise,
        // without giving a reason.
        const auto url = AppUpdatePolicy::download(r);
        QCOMPARE(url.has_value(), accepted);
        // The result has to be the manifest's own URL, parsed strictly, and not one put together
        // from the host and file name.
        if (accepted)
            QCOMPARE(*url, QUrl(r.url, QUrl::StrictMode));
    }

    // The port must equal the one in the current record: 8443 passes, while no port and 8444 both
    // fail. The accepted URL also shows that the path need not begin with /download/.
    void downloadTakesTheRecordsPort()
    {
        Endpoints e = Endpoints::standard();
        e.webHost = QStringLiteral("localhost");
        e.webPort = 8443;
        Endpoints::setCurrentForTesting(e);
        AppRelease r = goodRelease();
        r.url = QStringLiteral("https://localhost:8443/a.zip");
        QVERIFY(AppUpdatePolicy::download(r));
        r.url = QStringLiteral("https://localhost/a.zip");
        QVERIFY(!AppUpdatePolicy::download(r));
        r.url = QStringLiteral("https://localhost:8444/a.zip");
        QVERIFY(!AppUpdatePolicy::download(r));
    }

    void systemVersion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<SV>>("version");
        // Parts that are left out count as 0, so 13 and 13.0.0 are the same version.
        QTest::newRow("13") << "13" << std::optional(SV{13, 0, 0});
        QTest::newRow("13.4") << "13.4" << std::optional(SV{13, 4, 0});
        QTest::newRow("14.2.1") << "14.2.1" << std::optional(SV{14, 2, 1});
        QTest::newRow("+14") << "+14" << std::optional(SV{14, 0, 0});
        // The sign is parsed as part of the number and the value judged afterwards: -0 is 0 and
        // passes, -1 is below zero and does not.
        QTest::newRow("-0") << "-0" << std::optional(SV{0, 0, 0});
        // Refused are a fourth part, an empty part, blanks, negative parts, a lone sign and a
        // number too large for 64 bits. Each text doubles as its row's tag, except that a blank
        // tag would be unreadable and gets a word instead.
        for (const char *bad : {"14.2.1.0", "14..1", "", "14.x", "-1", "14.-2", " 14", "14 ", "14.", "+", "99999999999999999999"})
            QTest::newRow(bad[0] ? bad : "empty") << QString::fromLatin1(bad) << std::optional<SV>();
    }

    void systemVersion()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<SV>, version);
        QCOMPARE(AppUpdatePolicy::systemVersion(text), version);
    }

    void requirement_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("team");
        QTest::addColumn<bool>("made");
        // Letters, digits, dots and hyphens are allowed in the identifier; the team is ten
        // characters, capitals and digits.
        QTest::newRow("good") << "com.wendraloft.menu-1" << "AB12CD34EF" << true;
        QTest::newRow("lower-case team") << "com.wendraloft.menu" << "ab12cd34ef" << false;
        QTest::newRow("nine-character team") << "com.wendraloft.menu" << "AB12CD34E" << false;
        QTest::newRow("underscore in the identifier") << "com.wendraloft_menu" << "AB12CD34EF" << false;
        QTest::newRow("blank in the identifier") << "com.wendraloft menu" << "AB12CD34EF" << false;
        // The identifier is placed between double quotes in the requirement, so a quote within it
        // would end the string early and change what the rest means.
        QTest::newRow("quote in the identifier") << "com.wendraloft\"menu" << "AB12CD34EF" << false;
        QTest::newRow("empty identifier") << "" << "AB12CD34EF" << false;
    }

    void requirement()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, team);
        QFETCH(bool, made);
        const auto text = AppUpdatePolicy::requirement(identifier, team);
        QCOMPARE(text.has_value(), made);
        // Refused rows stop here, since there is no text to dereference.
        if (!made)
            return;
        // The expected text has the values of the one accepted row written in, so a second
        // accepted row would need its own.
        QCOMPARE(*text, QStringLiteral("anchor apple generic and identifier \"com.wendraloft.menu-1\" and certificate "
                                       "1[field.1.2.840.113635.100.6.2.6] exists and certificate "
                                       "leaf[field.1.2.840.113635.100.6.1.13] exists and certificate "
                                       "leaf[subject.OU] = \"AB12CD34EF\""));
        // The parser has to recover exactly the identifier and team that went in.
        const auto back = AppSignature::parseRequirement(*text);
        QVERIFY(back);
        QCOMPARE(back->identifier, identifier);
        QCOMPARE(back->team, team);
        // The parser takes the exact form only. A trailing blank, a leading blank, a lower-case
        // team and a doubled blank between clauses are each enough for a refusal.
        for (const QString &changed : {*text + u' ', u' ' + *text, QString(*text).replace(QStringLiteral("AB12CD34EF"), QStringLiteral("ab12cd34ef")),
                                       QString(*text).replace(QStringLiteral(" and certificate 1"), QStringLiteral("  and certificate 1"))})
            QVERIFY2(!AppSignature::parseRequirement(changed), qPrintable(changed));
    }

    void quiet_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<int>("issue"); // -1: none
        QTest::addColumn<bool>("hasStatus");
        QTest::addColumn<int>("records");
        // Only -1 means absent. The row with -5 passes a real negative count.
        QTest::addColumn<int>("counted"); // -1: absent
        QTest::addColumn<bool>("quiet");
        const int none = -1;
        // Busy wins over everything: nothing runs here, and in the next row the helper is missing,
        // yet neither moment is quiet.
        QTest::newRow("busy, nothing runs") << true << none << true << 0 << 0 << false;
        QTest::newRow("busy, helper missing") << true << int(StatusIssue::missing) << false << 0 << none << false;
        QTest::newRow("missing") << false << int(StatusIssue::missing) << false << 0 << none << true;
        // With an issue of this kind the records are not consulted: three tasks are listed and
        // counted, and the moment is still quiet. Missing, stopped and disconnected also give
        // quiet.
        QTest::newRow("invalid pid") << false << int(StatusIssue::invalidPID) << true << 3 << 3 << true;
        QTest::newRow("stopped") << false << int(StatusIssue::stopped) << true << 0 << none << true;
        QTest::newRow("disconnected") << false << int(StatusIssue::disconnected) << true << 0 << none << true;
        // These three issues leave open whether tasks run, so the answer is no, even where the
        // record lists none.
        QTest::newRow("unreadable") << false << int(StatusIssue::unreadable) << false << 0 << none << false;
        QTest::newRow("outdated") << false << int(StatusIssue::outdated) << true << 0 << none << false;
        QTest::newRow("unsupported") << false << int(StatusIssue::unsupported) << true << 0 << none << false;
        // Knowing nothing is not quiet: without an issue there has to be a status to judge by.
        QTest::newRow("no issue, no status") << false << none << false << 0 << none << false;
        QTest::newRow("no records, count absent") << false << none << true << 0 << none << true;
        QTest::newRow("no records, count 0") << false << none << true << 0 << 0 << true;
        // The list and the count are judged separately, and either one alone is enough to prevent
        // quiet: one record against a count of 0 here, a count of 2 without records in the next
        // row.
        QTest::newRow("one record") << false << none << true << 1 << 0 << false;
        QTest::newRow("count 2, no records") << false << none << true << 0 << 2 << false;
        // Only a count above zero means work, so -5 is treated like 0.
        QTest::newRow("negative count") << false << none << true << 0 << -5 << true;
    }

    void quiet()
    {
        QFETCH(bool, busy);
        QFETCH(int, issue);
        QFETCH(bool, hasStatus);
        QFETCH(int, records);
        QFETCH(int, counted);
        QFETCH(bool, quiet);
        Snapshot snapshot;
        // The column holds the enum value as an int, which lets a negative number stand for no
        // issue.
        if (issue >= 0)
            snapshot.issue = StatusIssue(issue);
        if (hasStatus) {
            HelperStatus status;
            // Makes a list of that many default-built tasks, as only their number matters here.
            // With 0 records the member keeps its default.
            if (records > 0)
                status.running = QList<RunningTask>(records);
            if (counted != -1)
                status.tasks = TaskCount{counted};
            snapshot.status = status;
        }
        QCOMPARE(AppUpdatePolicy::quiet(snapshot, busy), quiet);
    }

    void replaceable_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("notWritable");
        QTest::addColumn<bool>("replaceable");
        QTest::newRow("any folder") << "/home/u/tools/WendraloftMenu.app" << "" << true;
        // The path is cleaned before it is judged: the dots and the final slash vanish, and what
        // remains is the same bundle as in the first row.
        QTest::newRow("trailing slash and dots") << "/home/u/x/../tools/WendraloftMenu.app/" << "" << true;
        // macOS mounts disks under /Volumes, and a bundle there is refused even when everything is
        // writable.
        QTest::newRow("under /Volumes/") << "/Volumes/Disk/WendraloftMenu.app" << "" << false;
        // macOS can run a downloaded app from a temporary read-only copy whose path contains this
        // folder name. Replacing that copy would not update the real one.
        QTest::newRow("translocated") << "/home/u/AppTranslocation/1/WendraloftMenu.app" << "" << false;
        QTest::newRow("not an .app") << "/home/u/tools/WendraloftMenu" << "" << false;
        QTest::newRow(".APP") << "/home/u/tools/WendraloftMenu.APP" << "" << false;
        // Both the enclosing folder and the bundle must be writable; each of these two rows
        // withholds one of them.
        QTest::newRow("folder not writable") << "/home/u/tools/WendraloftMenu.app" << "/home/u/tools" << false;
        QTest::newRow("bundle not writable") << "/home/u/tools/WendraloftMenu.app" << "/home/u/tools/WendraloftMenu.app" << false;
    }

    void replaceable()
    {
        QFETCH(QString, path);
        QFETCH(QString, notWritable);
        QFETCH(bool, replaceable);
        QStringList asked;
        // Notes each path it is asked about and denies just the one named by the row, so the test
        // sees the questions as well as the answer.
        const auto writable = [&](const QString &p) {
            asked.append(p);
            return p != notWritable;
        };
        QCOMPARE(AppUpdatePolicy::replaceable(path, writable), replaceable);
        // An accepted path means exactly two questions, the folder first and then the bundle, both
        // in cleaned form. Refused rows are not held to this, since they may stop earlier.
        if (replaceable)
            QCOMPARE(asked, (QStringList{"/home/u/tools", "/home/u/tools/WendraloftMenu.app"}));
    }
};

WENDRALOFT_TEST_MAIN(TestAppUpdatePolicy)
#include "tst_app_update_policy.moc"
