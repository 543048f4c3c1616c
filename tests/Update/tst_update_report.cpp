// The progress file of the update of all AI apps: strict decoding and the one-line progress text.
#include "TestSupport.h"

#include "Support/Language.h"
#include "Update/UpdateReport.h"

class TestUpdateReport : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { Language::setPreferredLanguagesOverride(QStringList{QStringLiteral("en")}); }

    void decodesEveryKey()
    {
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
        QCOMPARE(progress->apps->at(1), UpdateEntry{});
    }

    void decodeIsStrict_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("only the version") << QByteArray(R"({"schemaVersion": 2})") << true;
        QTest::newRow("nulls are absent") << QByteArray(R"({"schemaVersion": 1, "pid": null, "apps": null})") << true;
        QTest::newRow("no version") << QByteArray(R"({"phase": "done"})") << false;
        QTest::newRow("null version") << QByteArray(R"({"schemaVersion": null})") << false;
        QTest::newRow("version as text") << QByteArray(R"({"schemaVersion": "1"})") << false;
        QTest::newRow("fractional version") << QByteArray(R"({"schemaVersion": 1.5})") << false;
        QTest::newRow("pid beyond 32 bits") << QByteArray(R"({"schemaVersion": 1, "pid": 2147483648})") << false;
        QTest::newRow("waitingFor as text") << QByteArray(R"({"schemaVersion": 1, "waitingFor": "x"})") << false;
        QTest::newRow("phase as number") << QByteArray(R"({"schemaVersion": 1, "phase": 3})") << false;
        QTest::newRow("entry field of wrong type")
            << QByteArray(R"({"schemaVersion": 1, "apps": [{"before": 3}]})") << false;
        QTest::newRow("null entry") << QByteArray(R"({"schemaVersion": 1, "apps": [null]})") << false;
        QTest::newRow("apps not a list") << QByteArray(R"({"schemaVersion": 1, "apps": {}})") << false;
        QTest::newRow("top level list") << QByteArray(R"([{"schemaVersion": 1}])") << false;
        QTest::newRow("not JSON") << QByteArray("{schemaVersion: 1") << false;
    }

    void decodeIsStrict()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QCOMPARE(UpdateProgress::decode(json).has_value(), decodes);
    }

    void progressLine_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("line");
        const QString updatingAll = QStringLiteral("Updating AI apps …");
        QTest::newRow("no file") << QByteArray() << "en" << updatingAll;
        QTest::newRow("no phase") << QByteArray(R"({"schemaVersion": 1})") << "en" << updatingAll;
        QTest::newRow("waiting") << QByteArray(R"({"schemaVersion": 1, "phase": "waiting"})") << "en"
                                 << QStringLiteral("Waiting for the running task to finish …");
        QTest::newRow("updating one app")
            << QByteArray(R"({"schemaVersion": 1, "phase": "updating", "current": "claude"})") << "en"
            << QStringLiteral("Updating Claude Code …");
        QTest::newRow("updating an unknown id, case kept")
            << QByteArray(R"({"schemaVersion": 1, "phase": "updating", "current": "CODEX"})") << "en"
            << QStringLiteral("Updating CODEX …");
        QTest::newRow("updating t3") << QByteArray(R"({"schemaVersion": 1, "phase": "updating", "current": "t3"})")
                                     << "en" << QStringLiteral("Updating T3 Code …");
        QTest::newRow("updating without current")
            << QByteArray(R"({"schemaVersion": 1, "phase": "updating"})") << "en" << updatingAll;
        QTest::newRow("checking") << QByteArray(R"({"schemaVersion": 1, "phase": "checking"})") << "en"
                                  << QStringLiteral("Checking the updated apps …");
        QTest::newRow("done") << QByteArray(R"({"schemaVersion": 1, "phase": "done"})") << "en" << updatingAll;
        QTest::newRow("busy") << QByteArray(R"({"schemaVersion": 1, "phase": "busy"})") << "en" << updatingAll;
        QTest::newRow("phase in other case")
            << QByteArray(R"({"schemaVersion": 1, "phase": "Waiting"})") << "en" << updatingAll;
        QTest::newRow("version is not looked at")
            << QByteArray(R"({"schemaVersion": 7, "phase": "checking"})") << "en"
            << QStringLiteral("Checking the updated apps …");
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
        const auto progress = json.isEmpty() ? std::nullopt : UpdateProgress::decode(json);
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
        QTest::newRow("t3code is not known") << std::optional<QString>(QStringLiteral("t3code"))
                                             << QStringLiteral("t3code");
        QTest::newRow("no antigravity") << std::optional<QString>(QStringLiteral("antigravity"))
                                        << QStringLiteral("antigravity");
        QTest::newRow("no id") << std::optional<QString>() << QStringLiteral("unknown");
    }

    void appNameTable()
    {
        QFETCH(std::optional<QString>, id);
        QFETCH(QString, name);
        QCOMPARE(UpdateReport::appName(id), name);
    }
};

WENDRALOFT_TEST_MAIN(TestUpdateReport)
#include "tst_update_report.moc"
