// The progress file of the update of all AI apps: strict decoding, the one-line progress text, the
// result lines and the result notification.
#include "TestSupport.h"

#include "Support/Language.h"
#include "Update/UpdateReport.h"

// The tests follow the data: JSON bytes are decoded to an UpdateProgress, and UpdateReport turns
// that into text in the current language. Most rows therefore start from JSON, so a change in
// decoding can also show up in the text tests.
class TestUpdateReport : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test and each data row. The language override is shared by the
    // whole process, so without the reset a German row would change the texts expected by later
    // tests, such as "unknown" in the table of app names.
    void cleanup() { Language::setPreferredLanguagesOverride(QStringList{QStringLiteral("en")}); }

    void decodesEveryKey()
    {
        // Holds the known keys together with two unknown ones, "extra" and "other", which must be
        // skipped without failing the decoding.
        const auto progress = UpdateProgress::decode(R"({
            "schemaVersion": 1, "pid": 4242, "phase": "updating", "startedAt": "2024-05-01T10:00:00Z",
            "until": "2024-05-01T11:00:00.5Z", "current": "claude", "waitingFor": 2, "extra": [1, 2],
            "apps": [{"app": "codex", "name": "Codex", "outcome": "updated", "before": "1.0", "after": "1.1",
                      "detail": "x", "state": "ready", "other": true}, {}]
        })");
        QVERIFY(progress);
        QCOMPARE(progress->schemaVersion, 1);
        QCOMPARE(progress->pid, 4242);
        QCOMPARE(progress->phase, QStringLiteral("updating"));
        // Both times stay text at this stage, fraction included. Whether they are valid times is
        // decided by the code that uses them.
        QCOMPARE(progress->startedAt, QStringLiteral("2024-05-01T10:00:00Z"));
        QCOMPARE(progress->until, QStringLiteral("2024-05-01T11:00:00.5Z"));
        QCOMPARE(progress->current, QStringLiteral("claude"));
        QCOMPARE(progress->waitingFor, 2);
        QVERIFY(progress->apps);
        QCOMPARE(progress->apps->size(), 2);
        const UpdateEntry first = progress->apps->at(0);
        QCOMPARE(first.app, QStringLiteral("codex"));
        QCOMPARE(first.name, QStringLiteral("Codex"));
        QCOMPARE(first.outcome, QStringLiteral("updated"));
        QCOMPARE(first.before, QStringLiteral("1.0"));
        QCOMPARE(first.after, QStringLiteral("1.1"));
        QCOMPARE(first.detail, QStringLiteral("x"));
        QCOMPARE(first.state, QStringLiteral("ready"));
        // An empty object is a valid entry with nothing set; the report later has to cope with it.
        QCOMPARE(progress->apps->at(1), UpdateEntry{});
    }

    void decodeIsStrict_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        // The version is the one required key, and its value is not judged here: 2 decodes as well
        // as 1.
        QTest::newRow("only the version") << QByteArray(R"({"schemaVersion": 2})") << true;
        // For optional keys null means the same as leaving the key out. For the required version
        // it fails, as the "null version" row shows.
        QTest::newRow("nulls are absent") << QByteArray(R"({"schemaVersion": 1, "pid": null, "apps": null})") << true;
        QTest::newRow("no version") << QByteArray(R"({"phase": "done"})") << false;
        QTest::newRow("null version") << QByteArray(R"({"schemaVersion": null})") << false;
        QTest::newRow("version as text") << QByteArray(R"({"schemaVersion": "1"})") << false;
        // Numbers are not rounded or cut: 1.5 must not pass as version 1.
        QTest::newRow("fractional version") << QByteArray(R"({"schemaVersion": 1.5})") << false;
        // 2147483648 is one more than the largest signed 32-bit value, 2147483647. It has to be
        // refused, not wrapped to a negative id.
        QTest::newRow("pid beyond 32 bits") << QByteArray(R"({"schemaVersion": 1, "pid": 2147483648})") << false;
        QTest::newRow("waitingFor as text") << QByteArray(R"({"schemaVersion": 1, "waitingFor": "x"})") << false;
        QTest::newRow("phase as number") << QByteArray(R"({"schemaVersion": 1, "phase": 3})") << false;
        // One wrong field inside one entry makes the whole file undecodable; entries are not
        // dropped one by one.
        QTest::newRow("entry field of wrong type")
            << QByteArray(R"({"schemaVersion": 1, "apps": [{"before": 3}]})") << false;
        // A null field is allowed, but a null in place of a whole entry is not.
        QTest::newRow("null entry") << QByteArray(R"({"schemaVersion": 1, "apps": [null]})") << false;
        QTest::newRow("apps not a list") << QByteArray(R"({"schemaVersion": 1, "apps": {}})") << false;
        QTest::newRow("top level list") << QByteArray(R"([{"schemaVersion": 1}])") << false;
        QTest::newRow("not JSON") << QByteArray("{schemaVersion: 1") << false;
    }

    void decodeIsStrict()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        // Only success or failure is compared; the decoded values are the subject of the test
        // above.
        QCOMPARE(UpdateProgress::decode(json).has_value(), decodes);
    }

    void progressLine_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("line");
        // The general text, expected whenever there is no more precise thing to say: no file, no
        // phase, a phase without its own text, or an update that does not name the current app.
        const QString updatingAll = QStringLiteral("Updating AI apps …");
        QTest::newRow("no file") << QByteArray() << "en" << updatingAll;
        QTest::newRow("no phase") << QByteArray(R"({"schemaVersion": 1})") << "en" << updatingAll;
        QTest::newRow("waiting") << QByteArray(R"({"schemaVersion": 1, "phase": "waiting"})") << "en"
                                 << QStringLiteral("Waiting for the running task to finish …");
        QTest::newRow("updating one app")
            << QByteArray(R"({"schemaVersion": 1, "phase": "updating", "current": "claude"})") << "en"
            << QStringLiteral("Updating Claude Code …");
        // Ids are matched with their case. "CODEX" is not the known "codex", so it is shown as it
        // came instead of as "Codex".
        QTest::newRow("updating an unknown id, case kept")
            << QByteArray(R"({"schemaVersion": 1, "phase": "updating", "current": "CODEX"})") << "en"
            << QStringLiteral("Updating CODEX …");
        QTest::newRow("updating t3") << QByteArray(R"({"schemaVersion": 1, "phase": "updating", "current": "t3"})")
                                     << "en" << QStringLiteral("Updating T3 Code …");
        QTest::newRow("updating without current")
            << QByteArray(R"({"schemaVersion": 1, "phase": "updating"})") << "en" << updatingAll;
        QTest::newRow("checking") << QByteArray(R"({"schemaVersion": 1, "phase": "checking"})") << "en"
                                  << QStringLiteral("Checking the updated apps …");
        // A finished or refused run has no text of its own here; its outcome is told by the
        // summary instead.
        QTest::newRow("done") << QByteArray(R"({"schemaVersion": 1, "phase": "done"})") << "en" << updatingAll;
        QTest::newRow("busy") << QByteArray(R"({"schemaVersion": 1, "phase": "busy"})") << "en" << updatingAll;
        // Phases are case-sensitive too, so "Waiting" falls back to the general text.
        QTest::newRow("phase in other case")
            << QByteArray(R"({"schemaVersion": 1, "phase": "Waiting"})") << "en" << updatingAll;
        // The text ignores the schema version, unlike the updater's busy(), which accepts only 1.
        QTest::newRow("version is not looked at")
            << QByteArray(R"({"schemaVersion": 7, "phase": "checking"})") << "en"
            << QStringLiteral("Checking the updated apps …");
        // A regional tag such as de-AT has to select the German texts just as plain "de" does.
        QTest::newRow("German updating")
            << QByteArray(R"({"schemaVersion": 1, "phase": "updating", "current": "cursor"})") << "de-AT"
            << QStringLiteral("Cursor wird aktualisiert …");
        QTest::newRow("German waiting") << QByteArray(R"({"schemaVersion": 1, "phase": "waiting"})") << "de"
                                        << QStringLiteral("Wartet, bis der laufende Auftrag fertig ist …");
        QTest::newRow("German general") << QByteArray() << "de" << QStringLiteral("KI-Apps werden aktualisiert …");
    }

    void progressLine()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, language);
        QFETCH(QString, line);
        Language::setPreferredLanguagesOverride(QStringList{language});
        // Empty bytes stand for a missing file and become an empty optional, without going through
        // the decoder.
        const auto progress = json.isEmpty() ? std::nullopt : UpdateProgress::decode(json);
        // Guards the table itself. A typing error in a row's JSON would otherwise decode to
        // nothing, be treated as "no file", and pass unnoticed in the rows that expect the general
        // text.
        QVERIFY(json.isEmpty() || progress);
        QCOMPARE(UpdateReport::progressLine(progress), line);
    }

    void appNameTable_data()
    {
        QTest::addColumn<std::optional<QString>>("id");
        QTest::addColumn<QString>("name");
        QTest::newRow("codex") << std::optional<QString>(QStringLiteral("codex")) << QStringLiteral("Codex");
        QTest::newRow("claude") << std::optional<QString>(QStringLiteral("claude")) << QStringLiteral("Claude Code");
        QTest::newRow("cursor") << std::optional<QString>(QStringLiteral("cursor")) << QStringLiteral("Cursor");
        QTest::newRow("t3") << std::optional<QString>(QStringLiteral("t3")) << QStringLiteral("T3 Code");
        // The id is "t3"; the longer form is unknown and, like other unknown ids, returned
        // unchanged.
        QTest::newRow("t3code is not known") << std::optional<QString>(QStringLiteral("t3code"))
                                             << QStringLiteral("t3code");
        QTest::newRow("no antigravity") << std::optional<QString>(QStringLiteral("antigravity"))
                                        << QStringLiteral("antigravity");
        // Without an id there is nothing to fall back on, so a translated word takes its place.
        QTest::newRow("no id") << std::optional<QString>() << QStringLiteral("unknown");
    }

    void appNameTable()
    {
        QFETCH(std::optional<QString>, id);
        QFETCH(QString, name);
        QCOMPARE(UpdateReport::appName(id), name);
    }

    void resultLine_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("line");
        QTest::newRow("updated") << QByteArray(R"({"app": "codex", "outcome": "updated", "before": "1.0", "after": "1.1"})")
                                 << "en" << QStringLiteral("Codex: 1.0 → 1.1");
        // A missing old version is shown as a question mark, so the arrow keeps both its sides.
        QTest::newRow("updated without before")
            << QByteArray(R"({"app": "claude", "outcome": "updated", "after": "2.0"})") << "en"
            << QStringLiteral("Claude Code: ? → 2.0");
        // For an app that was already current, the version goes in parentheses when it is known
        // and is left out otherwise, as in the next row.
        QTest::newRow("current with after") << QByteArray(R"({"app": "cursor", "outcome": "current", "after": "0.9"})")
                                            << "en" << QStringLiteral("Cursor: up to date (0.9)");
        QTest::newRow("current without after") << QByteArray(R"({"app": "t3", "outcome": "current"})") << "en"
                                               << QStringLiteral("T3 Code: up to date");
        // The detail is not shown but searched: when it contains "ChatGPT", the user is sent to
        // that app instead of the Codex app.
        QTest::newRow("codex in the ChatGPT app")
            << QByteArray(R"({"app": "codex", "outcome": "app", "detail": "open the ChatGPT desktop app"})") << "en"
            << QStringLiteral("Codex: please update it in the ChatGPT app with “Check for Updates”");
        QTest::newRow("ChatGPT test is case-sensitive")
            << QByteArray(R"({"app": "codex", "outcome": "app", "detail": "chatgpt"})") << "en"
            << QStringLiteral("Codex: please update it in the Codex app with “Check for Updates”");
        QTest::newRow("codex without detail") << QByteArray(R"({"app": "codex", "outcome": "app"})") << "en"
                                              << QStringLiteral("Codex: please update it in the Codex app with “Check for Updates”");
        // The search in the detail applies to codex only. With the same detail, cursor is still
        // sent to its own app.
        QTest::newRow("cursor names itself twice")
            << QByteArray(R"({"app": "cursor", "outcome": "app", "detail": "ChatGPT"})") << "en"
            << QStringLiteral("Cursor: please update it in the Cursor app with “Check for Updates”");
        QTest::newRow("no updater") << QByteArray(R"({"app": "claude", "outcome": "no_updater"})") << "en"
                                    << QStringLiteral("Claude Code: no official way to update it was found");
        // An outcome the report does not know is worded like a failure, so a new value from the
        // tool cannot look like a success. The state is added behind a dash, whatever the outcome.
        QTest::newRow("unknown outcome, signed out")
            << QByteArray(R"({"app": "claude", "outcome": "weird", "state": "signed_out"})") << "en"
            << QStringLiteral("Claude Code: update failed – please update it in its app – signed out");
        // The weakest possible entry: both the name and the outcome fall back, and no state is
        // added.
        QTest::newRow("no outcome, no id") << QByteArray(R"({})") << "en"
                                           << QStringLiteral("unknown: update failed – please update it in its app");
        QTest::newRow("usage limited") << QByteArray(R"({"app": "codex", "outcome": "current", "state": "usage_limited"})")
                                       << "en" << QStringLiteral("Codex: up to date – Usage limit reached");
        QTest::newRow("model unavailable")
            << QByteArray(R"({"app": "codex", "outcome": "current", "state": "model_unavailable"})") << "en"
            << QStringLiteral("Codex: up to date – Model not available");
        QTest::newRow("not installed") << QByteArray(R"({"app": "t3", "outcome": "failed", "state": "not_installed"})")
                                       << "en" << QStringLiteral("T3 Code: update failed – please update it in its app – not installed");
        // "limited" is not "usage_limited". States without a text of their own are left out
        // instead of being shown raw.
        QTest::newRow("state limited adds nothing")
            << QByteArray(R"({"app": "codex", "outcome": "current", "state": "limited"})") << "en"
            << QStringLiteral("Codex: up to date");
        // The name sent by the tool wins over the table; the id is looked up only when there is
        // none.
        QTest::newRow("name over app") << QByteArray(R"({"app": "codex", "name": "Codex CLI", "outcome": "current"})")
                                       << "en" << QStringLiteral("Codex CLI: up to date");
        // Inserted values must not be scanned for placeholders again. If they were, the "%@"
        // inside the name would swallow the value meant for the old version, and the line would
        // come out mixed up.
        QTest::newRow("placeholders in data stay literal")
            << QByteArray(R"({"app": "x", "name": "A %@ %d", "outcome": "updated", "before": "%@", "after": "%d"})")
            << "en" << QStringLiteral("A %@ %d: %@ → %d");
        QTest::newRow("German updated")
            << QByteArray(R"({"app": "codex", "outcome": "current", "state": "signed_out"})") << "de-CH"
            << QStringLiteral("Codex: aktuell – abgemeldet");
        // The name of the app is filled into the German sentence as well, so the choice between
        // Codex and ChatGPT does not depend on the language.
        QTest::newRow("German app")
            << QByteArray(R"({"app": "codex", "outcome": "app", "detail": "ChatGPT"})") << "de-CH"
            << QStringLiteral("Codex: bitte in der App ChatGPT mit „Nach Updates suchen“ aktualisieren");
    }

    void resultLine()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QString, language);
        QFETCH(QString, line);
        Language::setPreferredLanguagesOverride(QStringList{language});
        // Each row holds one entry, wrapped here into a minimal file so that it passes through the
        // real decoder.
        const auto progress = UpdateProgress::decode(R"({"schemaVersion": 1, "apps": [)" + entry + "]}");
        // Stops the row before first() is called on a missing or empty list, and makes sure the
        // row described exactly one app.
        QVERIFY(progress && progress->apps && progress->apps->size() == 1);
        QCOMPARE(UpdateReport::line(progress->apps->first()), line);
    }

    void summary_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("lastLine");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        // The run started at 12:00:00.
        const QByteArray twoApps = R"("apps": [{"app": "codex", "outcome": "updated", "before": "1", "after": "2"},
                                               {"app": "claude", "outcome": "current"}])";
        const QString twoLines = QStringLiteral("Codex: 1 → 2\nClaude Code: up to date");
        const QString plain = QStringLiteral("Wendraloft");
        QTest::newRow("done 4 s before")
            << QByteArray(R"({"schemaVersion": 1, "phase": "done", "startedAt": "2030-05-01T11:59:56Z", )" + twoApps + "}")
            << 0 << QString() << "en" << QStringLiteral("AI apps updated") << twoLines;
        // The tolerance includes its limit: a start 5 seconds before the run still belongs to it,
        // while the next two rows lie just outside.
        QTest::newRow("done exactly 5 s before")
            << QByteArray(R"({"schemaVersion": 1, "phase": "done", "startedAt": "2030-05-01T11:59:55Z", )" + twoApps + "}")
            << 0 << QString() << "en" << QStringLiteral("AI apps updated") << twoLines;
        QTest::newRow("done 6 s before")
            << QByteArray(R"({"schemaVersion": 1, "phase": "done", "startedAt": "2030-05-01T11:59:54Z", )" + twoApps + "}")
            << 0 << QStringLiteral("x") << "en" << plain << QStringLiteral("The update did not finish: x");
        // 11:59:54.999 is 5.001 seconds before the start. Compared in whole seconds it could slip
        // through, so the fraction has to count.
        QTest::newRow("a fraction past 5 s before")
            << QByteArray(R"({"schemaVersion": 1, "phase": "done", "startedAt": "2030-05-01T11:59:54.999Z", )" + twoApps + "}")
            << 0 << QStringLiteral("x") << "en" << plain << QStringLiteral("The update did not finish: x");
        // 14:00:01 at +02:00 is 12:00:01 UTC, one second after the start, so the file is fresh.
        QTest::newRow("start in another zone")
            << QByteArray(R"({"schemaVersion": 1, "phase": "done", "startedAt": "2030-05-01T14:00:01+02:00", )" + twoApps + "}")
            << 0 << QString() << "en" << QStringLiteral("AI apps updated") << twoLines;
        // The digits alone would lie one second after the start, but without a zone the time is
        // unusable and the file counts as not from this run.
        QTest::newRow("start without a zone")
            << QByteArray(R"({"schemaVersion": 1, "phase": "done", "startedAt": "2030-05-01T12:00:01", )" + twoApps + "}")
            << 0 << QStringLiteral("x") << "en" << plain << QStringLiteral("The update did not finish: x");
        QTest::newRow("no start") << QByteArray(R"({"schemaVersion": 1, "phase": "done", )" + twoApps + "}") << 0
                                  << QStringLiteral("x") << "en" << plain << QStringLiteral("The update did not finish: x");
        // A fresh "done" without apps is a result of its own. Code 1 and the last line "x" do not
        // turn it into a failure, but the title stays plain since nothing was updated.
        QTest::newRow("done without apps")
            << QByteArray(R"({"schemaVersion": 1, "phase": "done", "startedAt": "2030-05-01T12:00:01Z"})") << 1
            << QStringLiteral("x") << "en" << plain << QStringLiteral("No AI app was found on this Mac.");
        QTest::newRow("done with empty apps")
            << QByteArray(R"({"schemaVersion": 1, "phase": "done", "startedAt": "2030-05-01T12:00:01Z", "apps": []})")
            << 0 << QString() << "en" << plain << QStringLiteral("No AI app was found on this Mac.");
        // A fresh "busy" has its own explanation too, which takes the place of both the code and
        // the last line.
        QTest::newRow("busy with code 1")
            << QByteArray(R"({"schemaVersion": 1, "phase": "busy", "startedAt": "2030-05-01T12:00:01Z"})") << 1
            << QStringLiteral("x") << "en" << plain
            << QStringLiteral("Tasks are still running, so nothing was changed. Please try again later.");
        // With no last line the exit code fills the gap, so the sentence never ends in nothing;
        // the next row does the same with -1.
        QTest::newRow("no file, code 0, no line") << QByteArray() << 0 << QString() << "en" << plain
                                                  << QStringLiteral("The update did not finish: 0");
        QTest::newRow("no file, not started") << QByteArray() << -1 << QString() << "en" << plain
                                              << QStringLiteral("The update did not finish: -1");
        // The tool ended while its file still said "updating". Code 0 does not help: the run
        // counts as unfinished and the last line gives the reason.
        QTest::newRow("still updating")
            << QByteArray(R"({"schemaVersion": 1, "phase": "updating", "startedAt": "2030-05-01T12:00:01Z"})") << 0
            << QStringLiteral("Setup timed out after twelve minutes. Please try again.") << "en" << plain
            << QStringLiteral("The update did not finish: Setup timed out after twelve minutes. Please try again.");
        // The reverse case: the code reports trouble, but the fresh file says "done", and the file
        // decides.
        QTest::newRow("timed out but done")
            << QByteArray(R"({"schemaVersion": 1, "phase": "done", "startedAt": "2030-05-01T12:00:01Z", )" + twoApps + "}")
            << 124 << QStringLiteral("x") << "en" << QStringLiteral("AI apps updated") << twoLines;
        QTest::newRow("schema not looked at")
            << QByteArray(R"({"schemaVersion": 5, "phase": "busy", "startedAt": "2030-05-01T12:00:01Z"})") << 0
            << QString() << "en" << plain
            << QStringLiteral("Tasks are still running, so nothing was changed. Please try again later.");
        // The last line is free text from the tool, so markers in it have to come out unchanged,
        // as in the result lines.
        QTest::newRow("placeholder in the last line") << QByteArray() << 2 << QStringLiteral("bad %@ %d") << "en"
                                                      << plain << QStringLiteral("The update did not finish: bad %@ %d");
        QTest::newRow("German done")
            << QByteArray(R"({"schemaVersion": 1, "phase": "done", "startedAt": "2030-05-01T12:00:01Z", )" + twoApps + "}")
            << 0 << QString() << "de-CH" << QStringLiteral("KI-Apps aktualisiert")
            << QStringLiteral("Codex: 1 → 2\nClaude Code: aktuell");
        // The sentence is translated, while the plain title, the program's name, is the same in
        // both languages.
        QTest::newRow("German failed") << QByteArray() << 0 << QStringLiteral("x") << "de-CH" << plain
                                       << QStringLiteral("Das Update wurde nicht abgeschlossen: x");
    }

    void summary()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, code);
        QFETCH(QString, lastLine);
        QFETCH(QString, language);
        QFETCH(QString, title);
        QFETCH(QString, body);
        Language::setPreferredLanguagesOverride(QStringList{language});
        const auto progress = json.isEmpty() ? std::nullopt : UpdateProgress::decode(json);
        QVERIFY(json.isEmpty() || progress);
        // The rows' startedAt values are measured against this fixed UTC time, so neither the
        // clock nor the zone of the machine matters.
        const QDateTime start(QDate(2030, 5, 1), QTime(12, 0), Qt::UTC);
        // Title and body are compared as one value. The parentheses around it are needed, because
        // the macro would otherwise split its arguments at the comma inside the braces.
        QCOMPARE(UpdateReport::summary(progress, start, code, lastLine), (UpdateReport::Summary{title, body}));
    }
};

WENDRALOFT_TEST_MAIN(TestUpdateReport)
#include "tst_update_report.moc"
