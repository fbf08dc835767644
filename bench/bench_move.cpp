// SPDX-License-Identifier: GPL-3.0-or-later
// Two measures of a move to another filesystem through the file operation
// (FO_MOVE, FOF_NOCONFIRMATION | FOF_SILENT, offscreen). Needs root: it mounts
// in a mount namespace of its own.
//
// Peak memory: empty files in 1000 folders of one folder, moved from a tmpfs to another,
// once with `small` files and once with `large`; prints each run's peak
// resident size and the difference (goal: at most 10 MB).
//
// Sync: before a move deletes its sources, their copies must be on the
// device. `files` files of 0-4 KiB are copied onto an ext4 image in `dir`
// (disk-backed: /var/tmp by default), then made durable once by an fsync of
// every file and folder and once by one syncfs of the target; prints both.
//
//   bench_move [small] [large] [files] [dir]
//   defaults: 10000, 1000000, 20000, /var/tmp

#include "bench_tree.h"

#include "platform/drives/sandbox_drive_table.h"
#include "platform/shell/file_operation.h"

#include <QApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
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
void emptyFiles(const std::string &drive, long files)
{
    ::mkdir(drive.c_str(), 0755);
    const std::string root = drive + "/top";
    ::mkdir(root.c_str(), 0755);
    for (long f = 0; f < 1000; ++f)
        ::mkdir((root + "/d" + std::to_string(f)).c_str(), 0755);
    for (long i = 0; i < files; ++i) {
        const std::string path = root + "/d" + std::to_string(i % 1000) + "/f" + std::to_string(i);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
    }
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

long peakOfMove(const std::string &base, long files, int argc, char **argv)
{
    const std::string sandbox = base + "/move-" + std::to_string(files);
    ::mkdir(sandbox.c_str(), 0755);
    emptyFiles(sandbox + "/A", files);
    const std::string target = sandbox + "/B";
    ::mkdir(target.c_str(), 0755);
    if (::mount("bench-move", target.c_str(), "tmpfs", 0, "size=4g,nr_inodes=0") != 0)
        return -1;
    double seconds = 0;
    const long peak = runInChild(platform::FO_MOVE, sandbox, argc, argv, seconds);
    std::printf("  move of %ld files: %.1f s, peak resident %.1f MB\n", files, seconds,
                peak / 1024.0);
    ::umount2(target.c_str(), MNT_DETACH);
    spawnAndWait({"rm", "-rf", "--", sandbox.c_str(), nullptr});
    return peak;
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
    const long small = argc > 1 ? std::atol(argv[1]) : 10000;
    const long large = argc > 2 ? std::atol(argv[2]) : 1000000;
    const long syncFiles = argc > 3 ? std::atol(argv[3]) : 20000;
    const std::string syncBase = argc > 4 ? argv[4] : "/var/tmp";
    if (small <= 0 || large <= 0 || syncFiles <= 0) {
        std::fprintf(stderr, "usage: bench_move [small] [large] [files] [dir]\n");
        return 2;
    }
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::fprintf(stderr, "bench_move needs root, to mount in a namespace of its own\n");
        return 2;
    }
    QTemporaryDir shm(QStringLiteral("/dev/shm/bench-move-XXXXXX"));
    QTemporaryDir disk(QString::fromStdString(syncBase + "/bench-move-XXXXXX"));
    if (!shm.isValid() || !disk.isValid())
        return 2;

    std::printf("peak memory of a move between two tmpfs mounts, empty files in 1000 folders\n");
    const long peakSmall = peakOfMove(shm.path().toStdString(), small, argc, argv);
    const long peakLarge = peakOfMove(shm.path().toStdString(), large, argc, argv);
    if (peakSmall < 0 || peakLarge < 0) {
        std::fprintf(stderr, "a move failed\n");
        return 1;
    }
    std::printf("peak of %ld files less peak of %ld: %.1f MB (goal: at most 10 MB)\n", large, small,
                (peakLarge - peakSmall) / 1024.0);

    std::printf("making %ld copied files durable on an ext4 image in %s\n", syncFiles,
                syncBase.c_str());
    compareSyncs(disk.path().toStdString(), syncFiles, argc, argv);
    return 0;
}
