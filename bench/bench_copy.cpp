// SPDX-License-Identifier: GPL-3.0-or-later
// Copies one tree with `cp -a` and through the file operation (FO_COPY,
// FOF_NOCONFIRMATION | FOF_SILENT, offscreen), three rounds, and prints the
// median time ratio engine/cp. Each run happens in its own child process and
// starts with the targets gone and the data synced, so neither inherits the
// other's writeback.
//
//   bench_copy [files] [folders] [dir]
//   defaults: 100000 files of 0-4 KiB in 1000 folders three levels deep, plus
//   three 64 MiB files, under /dev/shm where it exists (a disk-backed /tmp
//   measures the disk's writeback more than either copier), else $TMPDIR or /tmp.
//   Every tenth file carries an extended attribute, which both copiers keep
//   along with modes, owners and times.

#include "bench_tree.h"

#include "platform/drives/sandbox_drive_table.h"
#include "platform/shell/file_operation.h"

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

using bench::buildTree;
using bench::secondsSince;
using bench::spawnAndWait;

// An empty folder at path, whatever was there.
void emptyFolder(const std::string &path)
{
    spawnAndWait({"rm", "-rf", "--", path.c_str(), nullptr});
    ::mkdir(path.c_str(), 0755);
    ::sync();
}

int withAttribute(const char *path, const struct stat *, int type, FTW *)
{
    static long files = 0;
    if (type == FTW_F && files++ % 10 == 0)
        ::setxattr(path, "user.origin", "bench", 5, 0);
    return 0;
}

// Seconds taken, negative on failure.
double runCp(const std::string &from, const std::string &to)
{
    const std::string source = from + "/.";
    const auto start = std::chrono::steady_clock::now();
    const int status = spawnAndWait({"cp", "-a", "--", source.c_str(), to.c_str(), nullptr});
    return status == 0 ? secondsSince(start) : -1;
}

// The engine on a sandbox whose drive A is the tree and B the empty target.
double runEngine(const std::string &sandbox, int argc, char **argv)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        platform::SandboxDriveTable drives(sandbox);
        const char from[] = "A:\\*.*\0";
        const char to[] = "B:\\\0";
        platform::SHFILEOPSTRUCTA op{
            0,
            platform::FO_COPY,
            from,
            to,
            static_cast<platform::WORD>(platform::FOF_NOCONFIRMATION | platform::FOF_SILENT),
            platform::FALSE,
            nullptr,
            ""};
        ::_exit(platform::runFileOperation(op, drives) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? secondsSince(start) : -1;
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
    struct stat shm = {};
    const std::string base = argc > 3                        ? argv[3]
                             : ::stat("/dev/shm", &shm) == 0 ? "/dev/shm"
                             : tmp && *tmp                   ? tmp
                                                             : "/tmp";
    QTemporaryDir dir(QString::fromStdString(base + "/bench-copy-XXXXXX"));
    if (!dir.isValid() || files <= 0 || folders <= 0) {
        std::fprintf(stderr, "usage: bench_copy [files] [folders] [dir]\n");
        return 2;
    }
    const std::string sandbox = dir.path().toStdString();
    std::printf("%ld files in %ld folders and 3 x 64 MiB, three rounds, in %s\n", files, folders,
                base.c_str());
    buildTree(sandbox + "/A", files, folders);
    ::nftw((sandbox + "/A").c_str(), withAttribute, 64, FTW_PHYS);

    std::vector<double> ratios;
    for (int round = 0; round < 3; ++round) {
        // Each goes first in turn, so neither always meets the warmer cache.
        double cp = 0, engine = 0;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == (round % 2 == 0)) {
                emptyFolder(sandbox + "/C");
                cp = runCp(sandbox + "/A", sandbox + "/C");
            } else {
                emptyFolder(sandbox + "/B");
                engine = runEngine(sandbox, argc, argv);
            }
        }
        if (cp < 0 || engine < 0) {
            std::fprintf(stderr, "a run failed: cp %.3f, engine %.3f\n", cp, engine);
            return 1;
        }
        ratios.push_back(engine / cp);
        std::printf("  round %d: cp -a %.3f s, engine %.3f s, ratio %.3f\n", round + 1, cp, engine,
                    engine / cp);
    }
    std::printf("median ratio engine/cp -a %.3f (target 1.15)\n", median(ratios));
    return 0;
}
