// Builds for the self-update's tests: bundles of a chosen build with a chosen executable, sealed
// or not, and the small questions the tests ask of them afterwards.
#pragma once

#include "BundleFixture.h"
#include "TestSupport.h"

#include "Platform/AppSignature.h"
#include "Platform/Bundle.h"
#include "Platform/Spawn.h"
#include "Update/InstalledApp.h"

#include <QDir>
#include <QFile>
#include <optional>
#include <sys/stat.h>

namespace UpdateFixture {

inline const QString identifier = QStringLiteral("com.wendraloft.menu");

struct Build {
    qint64 build = 7;
    QString version = QStringLiteral("1.1");
    QString identifier = UpdateFixture::identifier;
    QByteArray executable = "#!/bin/sh\nexit 0\n";
    bool sealed = true;
};

// A bundle at `path`, sealed with the key unless told otherwise.
inline void writeBuild(const QString &path, const Build &build, const QString &key)
{
    QDir(path).removeRecursively();
    BundleFixture::write(path, BundleFixture::standardKeys(build.identifier, build.version, QString::number(build.build)));
    TestSupport::writeFile(path + QStringLiteral("/Contents/MacOS/WendraloftMenu"), build.executable);
    if (build.sealed)
        Seal::seal(path, key);
}

inline std::optional<qint64> buildAt(const QString &bundle)
{
    const auto app = InstalledApp::from(Bundle(bundle));
    return app ? std::optional<qint64>(app->build) : std::nullopt;
}

inline bool exists(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// A pid that names no process: a child that has ended and been reaped.
inline pid_t endedPid()
{
    Spawn::Request request;
    request.executable = QStringLiteral("/bin/true");
    Spawn::Child child = Spawn::start(request);
    child.wait();
    return child.pid();
}

} // namespace UpdateFixture
