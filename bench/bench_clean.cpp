// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program on a sandbox whose drive A (a floppy) is a folder of an
// ext4 image on a loop device in /dev/shm holding 100 000 files of 0-4 KiB in
// 1000 folders: start-up to the first window, and a Clean (the drive synced,
// as a Clean ends), against the tools a user would pick instead
// (bench_peers.h) each followed by a syncfs. Every side is a whole process,
// the program's from its start to its end, on its own fresh copy of the
// image, its entries brought into the caches first; the sides take turns at
// going first. The Clean from the button to its end is printed as "run
// alone"; the program's peak memory is the whole program's, window and all.
//
//   bench_clean [--rounds N] [--fs ext4|ext4-fuse|fat|exfat|ntfs] [--files N] [--cores 2,all]
//   defaults: 5 rounds, ext4, 100 000 files, all cores. Needs root for the mounts.

#include "bench_measure.h"
#include "bench_peers.h"
#include "bench_tree.h"
#include "bench_volume.h"

#include "app/startup.h"
#include "forms/uUtama.h"
#include "platform/drives/sandbox_drive_table.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

double monotonicNow()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts); // what the steady clock reads
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// In the child: the program itself; once its window is up, the Clean button's
// handler, then the end.
int program(int argc, char **argv, const std::string &sandbox)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    QTimer::singleShot(0, [] {
        std::printf("shown %.6f\n", monotonicNow());
        const double start = monotonicNow();
        MainForm->btnCleanClick(nullptr);
        std::printf("clean %.6f\n", monotonicNow() - start);
        std::fflush(stdout);
        QApplication::exit(0);
    });
    return runBrelvox(std::make_unique<platform::SandboxDriveTable>(sandbox));
}

struct Options
{
    int rounds = 5;
    std::string kind = "ext4";
    long files = 100000;
    std::vector<unsigned> cores{0};
};

int compare(const Options &options, const std::string &scratch)
{
    const std::string sandbox = scratch + "/sandbox";
    ::mkdir(sandbox.c_str(), 0755);
    if (FILE *f = std::fopen((sandbox + "/A.type").c_str(), "w")) {
        std::fputs("floppy\n", f);
        std::fclose(f);
    }
    std::fprintf(stderr, "building the drive...\n");
    const bench::Master master(
        options.kind, scratch + "/drive.img", 1024 + options.files * 12 / 1024,
        options.files + 20000,
        [&](const std::string &r) { bench::buildTree(r, options.files, options.files / 100, 0); });
    if (!master.ok()) {
        std::fprintf(stderr, "could not make an image of %s\n", options.kind.c_str());
        return 2;
    }
    bench::Series startup;
    unsigned cores = 0;
    const auto runSide = [&](const std::string &side) {
        const auto fresh = master.fresh(scratch + "/side.img", scratch + "/side");
        if (!fresh->ok())
            return bench::Measured{};
        bench::census(fresh->tree()); // into the caches
        bench::syncAll({fresh->dir()});
        bench::Measured m;
        if (side == "Clean") {
            const bench::Bound drive(fresh->tree(), sandbox + "/A");
            if (!drive.ok())
                return m;
            std::chrono::steady_clock::time_point started;
            const std::string text = bench::outputOf(
                {bench::sibling("measure_child"), bench::selfPath(), "--program", sandbox},
                &started);
            const double start = std::chrono::duration<double>(started.time_since_epoch()).count();
            double shown = -1, clean = -1, process = -1;
            if (const auto at = text.find("shown "); at != std::string::npos)
                shown = std::atof(text.c_str() + at + 6);
            if (const auto at = text.find("clean "); at != std::string::npos)
                clean = std::atof(text.c_str() + at + 6);
            if (const auto at = text.rfind("measured "); at != std::string::npos)
                std::sscanf(text.c_str() + at, "measured %lf %ld %d %lf", &process, &m.peakKiB,
                            &m.status, &m.cpuSeconds);
            if (shown > 0)
                startup.add(shown - start);
            m.seconds = process;
            m.inProcess = clean;
        } else {
            m = bench::measure(bench::deletePeer(side, fresh->tree(), cores));
        }
        m.syncSeconds = bench::syncAll({fresh->dir()});
        const bench::Census left = bench::census(fresh->tree());
        if (m.ok() && !bench::nothingLeft(left)) {
            std::fprintf(stderr, "  %s left %ld entries\n", side.c_str(), left.entries());
            m.status = 99;
        }
        return m;
    };
    for (const unsigned c : options.cores) {
        cores = bench::useCores(c);
        std::vector<std::string> sides{"Clean"};
        for (const auto &peer : bench::deletePeers())
            sides.push_back(peer);
        bench::Rounds rounds(sides);
        const std::string loadBefore = bench::loadAverage();
        rounds.run(options.rounds, runSide);
        rounds.print("Clean of " + std::to_string(options.files) + " files on " + options.kind +
                     ", " + std::to_string(cores) + " cores; load " + loadBefore + ", then " +
                     bench::loadAverage());
        std::printf("  start-up to the first window %s s\n", startup.text().c_str());
        startup = {};
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--program")
        return program(argc, argv, argv[2]);
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (bench::roundsOrCores(key, value, options.rounds, options.cores))
            continue;
        if (key == "--fs" && bench::knownKind(value))
            options.kind = value;
        else if (key == "--files")
            options.files = std::max(100L, std::atol(value.c_str()));
        else {
            std::fprintf(stderr, "bench_clean: unknown option %s %s\n", key.c_str(), value.c_str());
            return 2;
        }
    }
    return bench::inScratch("bench-clean",
                            [&](const std::string &scratch) { return compare(options, scratch); });
}
