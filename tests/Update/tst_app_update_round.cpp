// The whole round of the self-update with the real watchdog (a window of 3 seconds): check,
// download, install and the new build's report-in; then a rollback and the old build's report-in.
#include "SelfUpdateSuite.h"

#include "Runtime/Endpoints.h"
#include "Update/AppSelfUpdater.h"

namespace {
using namespace UpdateFixture;
} // namespace

class TestAppUpdateRound : public SelfUpdateSuite {
    Q_OBJECT

private slots:
    void initTestCase() { prepareKeys(); }
    void cleanup() { Endpoints::resetForTesting(); }

    // Check, download, install, the watchdog and the new build's report-in; then a rollback and
    // the old build's report-in, after which the rolled-back build is never fetched again.
    void endToEnd()
    {
        for (const bool confirmed : {true, false}) {
            freshServer();
            Rig rig(m_key);
            const QString log = rig.dir.filePath(QStringLiteral("started.log"));
            const QByteArray executable = "#!/bin/sh\necho \"$0\" >>'" + QFile::encodeName(log) + "'\n";
            writeBuild(rig.installedPath, Build{6, QStringLiteral("1.0"), UpdateFixture::identifier, executable}, m_key);
            serveRelease(standardZip(Build{7, QStringLiteral("1.1"), UpdateFixture::identifier, executable}));
            // The real detached start, with an ended process standing in for this one.
            const auto realStart = AppSelfUpdater::Seams::standard().startDetached;
            const QString standIn = QString::number(endedPid());
            rig.seams.startDetached = [&](const QString &executable, const QStringList &arguments) {
                rig.started.append(arguments);
                QStringList replaced = arguments;
                replaced[1] = standIn;
                return realStart(executable, replaced);
            };
            AppSelfUpdater &old = rig.make();
            old.check();
            QVERIFY(settles(old));
            QVERIFY(installEnds(rig));
            QCOMPARE(rig.terminated, 1);
            QCOMPARE(buildAt(rig.installedPath), std::optional<qint64>(7));
            QTRY_VERIFY(exists(log));
            rig.updater.reset();

            if (confirmed) {
                // The new build starts and reports in.
                AppSelfUpdater &fresh = rig.make();
                fresh.start();
                fresh.stop();
                QTRY_VERIFY_WITH_TIMEOUT(!exists(rig.update(QStringLiteral("previous-6.app"))), 5000);
                QTRY_VERIFY(!exists(rig.update(QStringLiteral("confirmed-7"))));
                QCOMPARE(buildAt(rig.installedPath), std::optional<qint64>(7));
                QVERIFY(!rig.state().pending);
                QVERIFY(!exists(rig.update(QStringLiteral("staged-7"))));
                continue;
            }
            QTRY_VERIFY_WITH_TIMEOUT(exists(rig.update(QStringLiteral("rolled-back"))), 10000);
            QCOMPARE(buildAt(rig.installedPath), std::optional<qint64>(6));
            QTRY_COMPARE(TestSupport::contentsOf(log).count('\n'), 2);
            // The old build starts again and reports in.
            AppSelfUpdater &back = rig.make();
            back.start();
            back.stop();
            QCOMPARE(rig.state().skippedBuild, std::optional<qint64>(7));
            QVERIFY(!rig.state().pending);
            back.check();
            QVERIFY(settles(back));
            QCOMPARE(m_server->requests(manifestPath), 2);
            QCOMPARE(m_server->requests(archivePath), 1);
        }
    }
};

WENDRALOFT_TEST_MAIN(TestAppUpdateRound)
#include "tst_app_update_round.moc"
