// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program on a sandbox: start-up to the first window, and Clean of
// a drive of 100 000 files from the button to the end of the run (the drive
// synced, as a Clean ends), against `rm -rf` and a sync of its filesystem,
// round after round, each side first in every other round, median
// [min..max]. The sandbox lives in /dev/shm (tmpfs) unless given.
//
//   bench_clean [rounds] [dir]

#include "bench_tree.h"

#include "app/startup.h"
#include "forms/uUtama.h"
#include "platform/drives/sandbox_drive_table.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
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

struct Run
{
    double startup = -1;
    double clean = -1;
};

Run runProgram(const std::string &self, const std::string &sandbox)
{
    // The steady clock is the monotonic one the child prints.
    std::chrono::steady_clock::time_point started;
    const std::string text = bench::outputOf({self, "--program", sandbox}, &started);
    const double start = std::chrono::duration<double>(started.time_since_epoch()).count();
    Run run;
    double shown = -1;
    if (const auto at = text.find("shown "); at != std::string::npos)
        shown = std::atof(text.c_str() + at + 6);
    if (const auto at = text.find("clean "); at != std::string::npos)
        run.clean = std::atof(text.c_str() + at + 6);
    if (shown > 0)
        run.startup = shown - start;
    return run;
}

double runRm(const std::string &tree)
{
    const double start = monotonicNow();
    if (bench::spawnAndWait({"rm", "-rf", "--", tree.c_str(), nullptr}) < 0)
        return -1;
    // The filesystem it ran on, as a Clean syncs its drive.
    const std::string parent = tree.substr(0, tree.rfind('/'));
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
    return monotonicNow() - start;
}

std::string spread(std::vector<double> v, const char *unit)
{
    if (v.empty())
        return "-";
    std::sort(v.begin(), v.end());
    char out[96];
    std::snprintf(out, sizeof out, "%.3f [%.3f..%.3f]%s", v[v.size() / 2], v.front(), v.back(),
                  unit);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--program")
        return program(argc, argv, argv[2]);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::string base = argc > 2 ? argv[2] : "/dev/shm";
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 2;
    self[n] = '\0';
    std::string scratch = base + "/bench-clean-XXXXXX";
    if (!::mkdtemp(scratch.data())) {
        std::fprintf(stderr, "no scratch folder in %s\n", base.c_str());
        return 2;
    }
    const std::string sandbox = scratch + "/sandbox";
    ::mkdir(sandbox.c_str(), 0755);
    if (FILE *f = std::fopen((sandbox + "/A.type").c_str(), "w")) {
        std::fputs("floppy\n", f);
        std::fclose(f);
    }

    std::vector<double> startup, clean, rm, ratio;
    for (int round = 0; round < rounds; ++round) {
        bench::buildTree(sandbox + "/A", 100000, 1000, 0);
        bench::buildTree(scratch + "/R", 100000, 1000, 0);
        ::sync();
        const bool rmFirst = round % 2 == 0;
        const double r1 = rmFirst ? runRm(scratch + "/R") : 0;
        const Run p = runProgram(self, sandbox);
        const double r = rmFirst ? r1 : runRm(scratch + "/R");
        if (p.clean < 0 || r < 0) {
            std::fprintf(stderr, "a run failed\n");
            continue;
        }
        startup.push_back(p.startup);
        clean.push_back(p.clean);
        rm.push_back(r);
        ratio.push_back(p.clean / r);
    }
    std::printf("start-up to the first window %s\n", spread(startup, " s").c_str());
    std::printf("Clean of 100 000 files %s, rm -rf and sync %s, ratio %s\n",
                spread(clean, " s").c_str(), spread(rm, " s").c_str(), spread(ratio, "").c_str());
    std::system(("rm -rf " + scratch).c_str());
    return 0;
}
