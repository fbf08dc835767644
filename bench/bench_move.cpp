// SPDX-License-Identifier: GPL-3.0-or-later
// Moves 1 000 000 empty files in 1000 folders of one folder from one ext4
// image to another (two filesystems, each on a loop device in /dev/shm)
// through the program's file operation ("A:\\*.*" to "B:\\",
// run_file_operation), with `mv`, and with `rsync -aHAX --remove-source-files`
// and an `rm -rf` of the folders it leaves. Every side is a whole process (see
// bench_measure.h) on its own fresh copies of the source image and of an
// empty target image, the source brought into the caches first; the sides
// take turns at going first. A side's time is its process and then a syncfs
// of both filesystems, since the program's move puts its copies on the device
// before a source goes; the process alone and each side's peak memory (goal
// for ours: at most 30 MB) are printed too. A side that leaves a source, or
// whose target differs from the source, counts as failed.
//
//   bench_move [--rounds N] [--cores 2,all] [--files N]
//   defaults: 5 rounds on 2 and all cores, 1 000 000 files.
//
//   bench_move --syncs [files] [dir]
//   Before a move deletes its sources, their copies must be on the device.
//   `files` files of 0-4 KiB (20 000) are copied onto an ext4 image in `dir`
//   (disk-backed: /var/tmp by default), then made durable once by an fsync of
//   every file and folder and once by one syncfs of the target; prints both.
// Needs root for the mounts.

#include "bench_measure.h"
#include "bench_peers.h"
#include "bench_tree.h"
#include "bench_volume.h"

#include "platform/drives/sandbox_drive_table.h"
#include "platform/shell/file_operation.h"

#include <QApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using bench::secondsSince;
using bench::spawnAndWait;

// All in one top-level folder, whose move is one copy and one delete.
void emptyFiles(const std::string &root, long files)
{
    ::mkdir(root.c_str(), 0755);
    const std::string top = root + "/top";
    ::mkdir(top.c_str(), 0755);
    for (long f = 0; f < 1000; ++f)
        ::mkdir((top + "/d" + std::to_string(f)).c_str(), 0755);
    for (long i = 0; i < files; ++i)
        bench::writeFile(top + "/d" + std::to_string(i % 1000) + "/f" + std::to_string(i), 0);
}

struct Options
{
    int rounds = 5;
    std::vector<unsigned> cores{2, 0};
    long files = 1000000;
};

int compare(const Options &options, const std::string &scratch)
{
    const std::string sandbox = scratch + "/sandbox";
    ::mkdir(sandbox.c_str(), 0755);
    const long inodes = options.files + 20000;
    const long mib = 1024 + options.files / 1024;
    std::fprintf(stderr, "building the source...\n");
    const bench::Master source("ext4", scratch + "/source.img", mib, inodes,
                               [&](const std::string &r) { emptyFiles(r, options.files); });
    const bench::Master empty("ext4", scratch + "/empty.img", mib, inodes,
                              [](const std::string &r) { ::mkdir(r.c_str(), 0755); });
    if (!source.ok() || !empty.ok()) {
        std::fprintf(stderr, "could not make the ext4 images\n");
        return 2;
    }
    bench::Census expected;
    {
        const auto from = source.fresh(scratch + "/from.img", scratch + "/from");
        expected = from->ok() ? bench::census(from->tree()) : expected;
    }
    std::printf("move of %s between two ext4 images; %d rounds; each side a whole process; "
                "time = process + syncfs of both\n",
                expected.text().c_str(), options.rounds);

    const auto runSide = [&](const std::string &side) {
        const auto from = source.fresh(scratch + "/from.img", scratch + "/from");
        const auto to = empty.fresh(scratch + "/to.img", scratch + "/to");
        if (!from->ok() || !to->ok())
            return bench::Measured{};
        bench::census(from->tree());
        bench::syncAll({from->dir(), to->dir()});
        bench::Measured m;
        if (side == "brelvox") {
            m = bench::oursBetween("move", sandbox, from->tree(), to->tree());
        } else if (side == "mv") {
            m = bench::measure({"mv", "--", from->tree() + "/top", to->tree() + "/"});
        } else {
            m = bench::measure({"sh", "-c",
                                "rsync -aHAX --remove-source-files \"$1/top\" \"$2/\" && "
                                "rm -rf -- \"$1/top\"",
                                "sh", from->tree(), to->tree()});
        }
        m.syncSeconds = bench::syncAll({to->dir(), from->dir()});
        const bench::Census left = bench::census(from->tree());
        const bench::Census moved = bench::census(to->tree());
        if (m.ok() && (left.entries() != 0 || !(moved == expected))) {
            std::fprintf(stderr, "  %s left %ld entries and moved %s\n", side.c_str(),
                         left.entries(), moved.text().c_str());
            m.status = 99;
        }
        return m;
    };

    bench::compareOnCores("move", {"brelvox", "mv", "rsync --remove-source-files"}, options.cores,
                          options.rounds, runSide);
    return 0;
}

// Runs the file operation in a child and returns its peak resident size in
// KiB (negative when the run failed), and its time in `seconds`.
long runInChild(platform::UINT func, const std::string &sandbox, int argc, char **argv,
                double &seconds)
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
            func,
            from,
            to,
            static_cast<platform::WORD>(platform::FOF_NOCONFIRMATION | platform::FOF_SILENT),
            platform::FALSE,
            nullptr,
            ""};
        ::_exit(platform::runFileOperation(op, drives) == 0 ? 0 : 1);
    }
    int status = 0;
    rusage usage = {};
    ::wait4(pid, &status, 0, &usage);
    seconds = secondsSince(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

// Every file and folder below the folder fd, fsynced; returns how many.
long fsyncAll(int dirFd)
{
    long count = 0;
    DIR *dir = ::fdopendir(::dup(dirFd));
    if (!dir)
        return 0;
    while (const dirent *e = ::readdir(dir)) {
        if (e->d_name[0] == '.' && (!e->d_name[1] || (e->d_name[1] == '.' && !e->d_name[2])))
            continue;
        const int fd = ::openat(dirFd, e->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (e->d_type == DT_DIR)
            count += fsyncAll(fd);
        else if (::fsync(fd) == 0)
            ++count;
        ::close(fd);
    }
    ::closedir(dir);
    return count + (::fsync(dirFd) == 0 ? 1 : 0);
}

void compareSyncs(const std::string &base, long files, int argc, char **argv)
{
    const std::string sandbox = base + "/sync";
    const std::string image = base + "/sync.img";
    ::mkdir(sandbox.c_str(), 0755);
    bench::buildTree(sandbox + "/A", files, files / 100 + 1);
    // The three large files of the tree stay out: this is about many small ones.
    for (int i = 0; i < 3; ++i)
        ::unlink((sandbox + "/A/large" + std::to_string(i)).c_str());
    const std::string target = sandbox + "/B";
    ::mkdir(target.c_str(), 0755);
    if (spawnAndWait({"mkfs.ext4", "-q", "-F", image.c_str(), "2G", nullptr}) != 0 ||
        spawnAndWait({"mount", "-o", "loop", image.c_str(), target.c_str(), nullptr}) != 0) {
        std::printf("  could not mount an ext4 image in %s\n", base.c_str());
        return;
    }
    ::sync();
    for (int way = 0; way < 2; ++way) {
        double copySeconds = 0;
        if (runInChild(platform::FO_COPY, sandbox, argc, argv, copySeconds) < 0) {
            std::printf("  the copy failed\n");
            break;
        }
        const int root = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const auto start = std::chrono::steady_clock::now();
        long count = 0;
        if (way == 0)
            count = fsyncAll(root);
        else
            ::syncfs(root);
        const double seconds = secondsSince(start);
        ::close(root);
        if (way == 0)
            std::printf("  copy %.2f s, then fsync of %ld files and folders: %.3f s\n", copySeconds,
                        count, seconds);
        else
            std::printf("  copy %.2f s, then one syncfs: %.3f s\n", copySeconds, seconds);
        spawnAndWait({"sh", "-c", ("rm -rf -- '" + target + "'/*").c_str(), nullptr});
        ::sync();
    }
    ::umount2(target.c_str(), MNT_DETACH);
    spawnAndWait({"rm", "-rf", "--", sandbox.c_str(), image.c_str(), nullptr});
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::string(argv[1]) == "--syncs") {
        if (!bench::enterOwnMounts()) {
            std::fprintf(stderr, "bench_move needs root, to mount in a namespace of its own\n");
            return 2;
        }
        const long files = argc > 2 ? std::atol(argv[2]) : 20000;
        const std::string base = argc > 3 ? argv[3] : "/var/tmp";
        QTemporaryDir disk(QString::fromStdString(base + "/bench-move-XXXXXX"));
        if (files <= 0 || !disk.isValid())
            return 2;
        std::printf("making %ld copied files durable on an ext4 image in %s\n", files,
                    base.c_str());
        compareSyncs(disk.path().toStdString(), files, argc, argv);
        return 0;
    }
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (bench::roundsOrCores(key, value, options.rounds, options.cores))
            continue;
        if (key == "--files")
            options.files = std::max(1L, std::atol(value.c_str()));
        else {
            std::fprintf(stderr, "bench_move: unknown option %s\n", key.c_str());
            return 2;
        }
    }
    return bench::inScratch("bench-move",
                            [&](const std::string &scratch) { return compare(options, scratch); });
}
