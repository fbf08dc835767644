// SPDX-License-Identifier: GPL-3.0-or-later
// Deletes two identical trees, one with `rm -rf` and one through the file
// operation, three rounds, and prints the median time ratio engine/rm and the
// peak memory of each. Every run happens in its own child process, so each
// reports its own high-water mark.
//
//   bench_delete [files] [folders] [dir]
//   defaults: 100000 files of 0-4 KiB in 1000 folders three levels deep, plus
//   a few large files, under $TMPDIR or /tmp.

#include "bench_tree.h"

#include "platform/shell/file_operation.h"
#include "platform/drives/sandbox_drive_table.h"
#include "platform/shell/service.h"

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

struct Outcome
{
    double seconds = 0;
    long peakKiB = 0;
    int status = -1;
};

using bench::buildTree;
using bench::secondsSince;

Outcome runRm(const std::string &tree)
{
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const char *argv[] = {"rm", "-rf", "--", tree.c_str(), nullptr};
    Outcome out;
    if (::posix_spawnp(&pid, "rm", nullptr, nullptr, const_cast<char *const *>(argv), environ) != 0)
        return out;
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    out.seconds = secondsSince(start);
    out.peakKiB = usage.ru_maxrss;
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// The engine on a sandbox whose drive A is the tree, in a child of its own.
Outcome runEngine(const std::string &sandbox, bool silent, int argc, char **argv)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        platform::SandboxDriveTable drives(sandbox);
        const char from[] = "A:\\*.*\0";
        platform::SHFILEOPSTRUCTA op{
            0,
            platform::FO_DELETE,
            from,
            "\0",
            static_cast<platform::WORD>(platform::FOF_NOCONFIRMATION |
                                        (silent ? platform::FOF_SILENT : 0)),
            platform::FALSE,
            nullptr,
            ""};
        ::_exit(platform::runFileOperation(op, drives) == 0 ? 0 : 1);
    }
    Outcome out;
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    out.seconds = secondsSince(start);
    out.peakKiB = usage.ru_maxrss;
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// The child's Qt start-up alone, to tell the walk's memory from the toolkit's.
long baselinePeakKiB(int argc, char **argv)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        ::_exit(0);
    }
    rusage usage{};
    int status = 0;
    ::wait4(pid, &status, 0, &usage);
    return usage.ru_maxrss;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    const long files = argc > 1 ? std::atol(argv[1]) : 100000;
    const long folders = argc > 2 ? std::atol(argv[2]) : 1000;
    const char *tmp = std::getenv("TMPDIR");
    const std::string base = argc > 3 ? argv[3] : (tmp && *tmp ? tmp : "/tmp");
    QTemporaryDir dir(QString::fromStdString(base + "/bench-delete-XXXXXX"));
    if (!dir.isValid() || files <= 0 || folders <= 0) {
        std::fprintf(stderr, "usage: bench_delete [files] [folders] [dir]\n");
        return 2;
    }
    const std::string sandbox = dir.path().toStdString();
    std::printf("%ld files in %ld folders, three rounds, in %s\n", files, folders, base.c_str());
    std::printf("Qt start-up alone: peak %ld KiB\n", baselinePeakKiB(argc, argv));

    for (const bool silent : {true, false}) {
        std::vector<double> ratios;
        long rmPeak = 0, enginePeak = 0;
        for (int round = 0; round < 3; ++round) {
            buildTree(sandbox + "/A", files, folders);
            buildTree(sandbox + "/R", files, folders);
            ::sync();
            const Outcome rm = runRm(sandbox + "/R");
            const Outcome engine = runEngine(sandbox, silent, argc, argv);
            if (rm.status != 0 || engine.status != 0) {
                std::fprintf(stderr, "a run failed: rm %d, engine %d\n", rm.status, engine.status);
                return 1;
            }
            ratios.push_back(engine.seconds / rm.seconds);
            rmPeak = std::max(rmPeak, rm.peakKiB);
            enginePeak = std::max(enginePeak, engine.peakKiB);
            std::printf("  %s round %d: rm %.3f s, engine %.3f s\n", silent ? "silent" : "window",
                        round + 1, rm.seconds, engine.seconds);
        }
        std::printf("%s: median ratio engine/rm %.3f (target %.2f); peak rm %ld KiB, engine %ld "
                    "KiB\n",
                    silent ? "FOF_SILENT" : "progress window", median(ratios), silent ? 1.10 : 1.25,
                    rmPeak, enginePeak);
    }
    return 0;
}
