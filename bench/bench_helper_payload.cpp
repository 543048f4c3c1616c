// Main-thread stalls of setup: loading the payload with a 10 MiB runner (its digest is taken before
// the first refresh) and a fresh placement with a 100 MiB Node (copied, synced and renamed).
// Usage: bench_helper_payload [repetitions]
#include "TestBundle.h"

#include "Setup/HelperFiles.h"
#include "Setup/HelperPayload.h"
#include "Support/FileDigest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Times two setup steps on a bundle made in a temporary folder. The large files are written before
// the bundle is opened, and the payload from the last timed load is what each timed placement then
// copies from.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename F>
double milliseconds(F &&work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return clock.nsecsElapsed() / 1e6;
}

// The step of 7919 is 15 modulo 26, so the bytes start a, p, e and repeat after 26. At 100 MiB the
// product reaches about 8.3e11, which needs the 64-bit index.
QByteArray filler(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + (i * 7919) % 26);
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number gives 0 and is raised to 1, so `median` gets at least one run.
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir dir;

    TestBundle::Recipe recipe;
    recipe.runner = filler(10 << 20);
    const QString bundlePath = TestBundle::make(dir.path(), recipe);
    {
        // The end of this block closes the file, which flushes the last bytes before the bundle is
        // used.
        QFile node(TestBundle::nodePath(bundlePath, HelperArchitecture::x64));
        node.open(QIODevice::WriteOnly | QIODevice::Truncate);
        node.write(filler(100 << 20));
    }
    const Bundle bundle(bundlePath);

    std::vector<double> loads, digests, places;
    std::optional<HelperPayload> payload;
    for (int i = 0; i < repetitions; ++i) {
        loads.push_back(milliseconds([&] { payload = HelperPayload::load(bundle); }));
        digests.push_back(milliseconds([&] { FileDigest::sha256Hex(TestBundle::runnerPath(bundlePath)); }));
    }
    if (!payload) {
        std::fprintf(stderr, "the payload did not load\n");
        return 1;
    }
    for (int i = 0; i < repetitions; ++i) {
        // A new root for each run keeps every placement fresh; a reused one would already hold the
        // files of the run before.
        const QString root = dir.path() + QStringLiteral("/root-") + QString::number(i);
        places.push_back(milliseconds([&] { HelperFiles{root}.place(*payload, HelperArchitecture::x64, true); }));
    }
    std::printf("load, 10 MiB runner:          %8.1f ms (its digest alone %.1f ms)\n", median(loads), median(digests));
    std::printf("fresh place, 100 MiB Node:    %8.1f ms\n", median(places));
    return 0;
}
