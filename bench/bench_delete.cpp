// SPDX-License-Identifier: GPL-3.0-or-later
// Deletes the same shapes with `rm -rf` and through the file operation, round
// after round, each side first in every other round, on trees rebuilt and
// synced before each round, and prints per shape the ratio engine/rm as
// median [min..max] and each side's own peak memory. Every run is a process
// of its own, launched by a small helper so that its peak is its own.
//
//   bench_delete [--rounds N] [--fs ext4|tmpfs|fuse|DIR] [--shapes a,b,...] [--cores 2,all]
//
//   ext4 (default): an ext4 image in /dev/shm, loop-mounted: a RAM-backed disk,
//                   since a real disk with discard measures the disk
//   tmpfs, fuse:    a tmpfs; the same ext4 image through fuse2fs
//   DIR:            an existing folder, on whatever it is
//   shapes: tree (100 000 files of 0-4 KiB in 1000 folders), flat (200 000
//   files in one folder), deep (a chain of 20 000 folders), large (four files
//   of 256 MiB), million (1 000 000 empty files, for the peak memory), window
//   (the tree with the progress window), drives (a tree on each of two
//   filesystems: one operation for both against one after the other),
//   workers (one worker against eight, the engine's own choice's two sides)
//   default: tree,flat,deep,large,window,drives,workers on 2 and all cores.
// Needs root for the mounts.

#include "bench_tree.h"

#include "platform/drives/sandbox_drive_table.h"
#include "platform/fileops/delete_engine.h"
#include "platform/fileops/delete_workers.h"
#include "platform/fileops/run_progress.h"
#include "platform/shell/file_operation.h"
#include "platform/shell/service.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using bench::secondsSince;

struct Measured
{
    double seconds = -1; // the engine's own run where it says, else the process's
    long peakKiB = 0;
    int status = -1;
};

std::string selfPath()
{
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, std::size_t(n)) : std::string();
}

std::string helperPath()
{
    const std::string self = selfPath();
    return self.substr(0, self.rfind('/') + 1) + "measure_child";
}

// Runs argv through the helper and reads what it and the command print.
Measured measure(std::vector<std::string> argv)
{
    argv.insert(argv.begin(), helperPath());
    const std::string text = bench::outputOf(argv);
    Measured m;
    double engineSeconds = -1;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        std::sscanf(line.c_str(), "measured %lf %ld %d", &m.seconds, &m.peakKiB, &m.status);
        std::sscanf(line.c_str(), "engine %lf", &engineSeconds);
        at = end + 1;
    }
    if (engineSeconds >= 0)
        m.seconds = engineSeconds;
    return m;
}

int shell(const std::string &command)
{
    return std::system(command.c_str());
}

std::string fsName(const std::string &dir)
{
    struct statfs fs = {};
    if (::statfs(dir.c_str(), &fs) != 0)
        return "unknown";
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xef53:
        return "ext4";
    case 0x01021994:
        return "tmpfs";
    case 0x65735546:
        return "fuse";
    case 0x58465342:
        return "xfs";
    case 0x9123683e:
        return "btrfs";
    default: {
        char hex[32];
        std::snprintf(hex, sizeof hex, "magic 0x%lx", static_cast<unsigned long>(fs.f_type));
        return hex;
    }
    }
}

// One filesystem to delete on: a folder the engine's drive lives in, beside
// the copy that rm deletes.
class Volume
{
public:
    Volume(const std::string &kind, const std::string &scratch, int index)
    {
        m_image = scratch + "/volume" + std::to_string(index) + ".img";
        m_dir = scratch + "/volume" + std::to_string(index);
        ::mkdir(m_dir.c_str(), 0755);
        if (kind == "tmpfs") {
            m_mounted = shell("mount -t tmpfs -o size=12g bench " + m_dir) == 0;
        } else if (kind == "ext4" || kind == "fuse") {
            // Inodes for two copies of the largest shape.
            const bool made = shell("truncate -s 12G " + m_image +
                                    " && mkfs.ext4 -q -F -N 2400000 -E "
                                    "lazy_itable_init=0,lazy_journal_init=0 " +
                                    m_image) == 0;
            m_mounted = made && (kind == "ext4" ? shell("mount -o loop " + m_image + " " + m_dir)
                                                : shell("fuse2fs " + m_image + " " + m_dir)) == 0;
        } else {
            m_dir = kind;
            m_mounted = true;
            m_ours = false;
        }
    }
    ~Volume()
    {
        if (m_ours) {
            shell("umount " + m_dir + " 2>/dev/null");
            ::rmdir(m_dir.c_str());
            ::unlink(m_image.c_str());
        }
    }
    bool ok() const { return m_mounted; }
    const std::string &dir() const { return m_dir; }
    void sync() const
    {
        const int fd = ::open(m_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::syncfs(fd);
            ::close(fd);
        }
    }

private:
    std::string m_image;
    std::string m_dir;
    bool m_mounted = false;
    bool m_ours = true;
};

void build(const std::string &shape, const std::string &root)
{
    if (shape == "tree" || shape == "window" || shape == "drives" || shape == "workers")
        bench::buildTree(root, 100000, 1000, 0);
    else if (shape == "flat")
        bench::buildFlat(root, 200000);
    else if (shape == "deep")
        bench::buildChain(root, 20000);
    else if (shape == "large")
        bench::buildLarge(root, 4, 256);
    else if (shape == "million")
        bench::buildTree(root, 1000000, 10000, 0, 0);
}

struct Spread
{
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    std::string text(const char *format = "%.3f") const
    {
        if (values.empty())
            return "-";
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        char out[96], a[24], b[24], c[24];
        std::snprintf(a, sizeof a, format, v[v.size() / 2]);
        std::snprintf(b, sizeof b, format, v.front());
        std::snprintf(c, sizeof c, format, v.back());
        std::snprintf(out, sizeof out, "%s [%s..%s]", a, b, c);
        return out;
    }
};

// This process and what it starts run on `cores` cores (0: all it was given).
bool useCores(unsigned cores, const cpu_set_t &all)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    unsigned taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all) && (cores == 0 || taken < cores)) {
            CPU_SET(cpu, &set);
            ++taken;
        }
    }
    return ::sched_setaffinity(0, sizeof set, &set) == 0;
}

// One engine run, in this process: through the file operation on the given
// letters, or (workers > 0) through the engine alone with that many workers.
int engineRun(int argc, char **argv, const std::string &sandbox, const std::string &letters,
              unsigned workers, bool window)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::SandboxDriveTable drives(sandbox);
    const auto start = std::chrono::steady_clock::now();
    int failed = 0;
    if (workers == 0) {
        std::string from;
        for (const char letter : letters)
            from += std::string(1, letter) + ":\\*.*" + '\0';
        from += '\0';
        const auto flags = platform::FOF_NOCONFIRMATION | (window ? 0 : platform::FOF_SILENT);
        platform::SHFILEOPSTRUCTA op{0,
                                     platform::FO_DELETE,
                                     from.c_str(),
                                     "\0",
                                     static_cast<platform::WORD>(flags),
                                     false,
                                     nullptr,
                                     ""};
        failed = platform::runFileOperation(op, drives);
    }
    for (const char letter : workers ? letters : std::string()) {
        const platform::UniqueFd root = drives.openRoot(letter);
        const auto id = root ? platform::identityOf(root.get()) : std::nullopt;
        if (!id)
            return 1;
        platform::RunPacing pacing;
        platform::RunProgress run(pacing);
        platform::DeleteEngine engine(*id, false, nullptr, &run);
        engine.setWorkers(workers);
        std::vector<std::string> names;
        if (DIR *dir = ::fdopendir(::fcntl(root.get(), F_DUPFD_CLOEXEC, 0))) {
            while (const dirent *e = ::readdir(dir))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    names.emplace_back(e->d_name);
            ::closedir(dir);
        }
        for (const auto &name : names)
            failed |= bool(engine.removeMatch(root.get(), name.c_str(), true, name));
    }
    std::printf("engine %.6f\n", secondsSince(start));
    return failed ? 1 : 0;
}

struct Options
{
    int rounds = 5;
    std::string fs = "ext4";
    std::vector<std::string> shapes{"tree", "flat", "deep", "large", "window", "drives", "workers"};
    std::vector<unsigned> cores{2, 0};
};

std::vector<std::string> split(const std::string &list)
{
    std::vector<std::string> parts;
    for (std::size_t at = 0; at <= list.size();) {
        const std::size_t end = std::min(list.find(',', at), list.size());
        if (end > at)
            parts.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

class Bench
{
public:
    Bench(const Options &options, const std::string &scratch)
        : m_options(options), m_scratch(scratch)
    {
        for (int i = 0; i < 2; ++i)
            m_volumes.push_back(std::make_unique<Volume>(options.fs, scratch, i));
        // The drives live in the sandbox as bind mounts of a folder of each volume.
        m_sandbox = scratch + "/sandbox";
        ::mkdir(m_sandbox.c_str(), 0755);
        for (int i = 0; i < 2 && ok(); ++i) {
            const std::string letter(1, char('A' + i));
            const std::string drive = m_volumes[i]->dir() + "/drive";
            ::mkdir(drive.c_str(), 0755);
            ::mkdir((m_sandbox + "/" + letter).c_str(), 0755);
            m_bound = shell("mount --bind " + drive + " " + m_sandbox + "/" + letter) == 0;
        }
    }
    ~Bench()
    {
        for (const char *letter : {"/A", "/B"})
            shell("umount " + m_sandbox + letter + " 2>/dev/null");
        shell("rm -rf " + m_sandbox);
        m_volumes.clear();
    }
    bool ok() const { return m_volumes[0]->ok() && m_volumes[1]->ok(); }

    void run(const std::string &shape, unsigned cores)
    {
        if (shape == "drives" || shape == "workers")
            return compare(shape, cores);
        Spread ratio, rmSeconds, engineSeconds;
        long rmPeak = 0, enginePeak = 0;
        const int rounds = shape == "million" ? 1 : m_options.rounds;
        for (int round = 0; round < rounds; ++round) {
            prepare(shape, 1, true);
            const std::vector<std::string> rm{"rm", "-rf", "--", m_volumes[0]->dir() + "/R"};
            const bool rmFirst = round % 2 == 0;
            const Measured first = rmFirst ? measure(rm) : engineMeasured("A", 0, shape);
            const Measured second = rmFirst ? engineMeasured("A", 0, shape) : measure(rm);
            const Measured &r = rmFirst ? first : second;
            const Measured &e = rmFirst ? second : first;
            if (r.status != 0 || e.status != 0) {
                std::fprintf(stderr, "  a run failed: rm %d, engine %d\n", r.status, e.status);
                continue;
            }
            ratio.add(e.seconds / r.seconds);
            rmSeconds.add(r.seconds);
            engineSeconds.add(e.seconds);
            rmPeak = std::max(rmPeak, r.peakKiB);
            enginePeak = std::max(enginePeak, e.peakKiB);
        }
        clean(2);
        std::printf("%-8s %-9s %s: ratio engine/rm %s; rm %s s, engine %s s; peak rm %ld KiB, "
                    "engine %ld KiB\n",
                    shape.c_str(), coresName(cores), fsName(m_volumes[0]->dir()).c_str(),
                    ratio.text().c_str(), rmSeconds.text().c_str(), engineSeconds.text().c_str(),
                    rmPeak, enginePeak);
        std::fflush(stdout);
    }

private:
    static const char *coresName(unsigned cores) { return cores == 0 ? "all cores" : "2 cores"; }
    std::string drive(int v) const { return m_sandbox + "/" + char('A' + v); }

    // The shape in each drive's folder t (and in R beside it, for rm), synced.
    void prepare(const std::string &shape, int drives, bool forRm)
    {
        clean(2);
        for (int v = 0; v < drives; ++v) {
            build(shape, drive(v) + "/t");
            if (forRm)
                build(shape, m_volumes[v]->dir() + "/R");
            m_volumes[v]->sync();
        }
    }

    void clean(int drives)
    {
        for (int v = 0; v < drives; ++v) {
            shell("rm -rf " + drive(v) + "/t " + m_volumes[v]->dir() + "/R");
            m_volumes[v]->sync();
        }
    }

    // The engine against itself. drives: both drives in one operation against
    // one operation per drive, one after the other. workers: as many workers as
    // the cores allow (up to eight) against one, through the engine alone.
    void compare(const std::string &shape, unsigned cores)
    {
        const bool two = shape == "drives";
        const unsigned many = std::min(8u, platform::usableCores());
        Spread ratio, ours, theirs;
        for (int round = 0; round < m_options.rounds; ++round) {
            Measured side[2];
            for (int turn = 0; turn < 2; ++turn) {
                const int which = (turn + round) % 2; // each side first in every other round
                prepare(shape, two ? 2 : 1, false);
                if (two && which == 0) {
                    side[0] = engineMeasured("AB", 0, shape);
                } else if (two) {
                    const Measured a = engineMeasured("A", 0, shape);
                    const Measured b = engineMeasured("B", 0, shape);
                    side[1] = {a.seconds + b.seconds, std::max(a.peakKiB, b.peakKiB),
                               a.status | b.status};
                } else {
                    side[which] = engineMeasured("A", which == 0 ? many : 1, shape);
                }
            }
            if (side[0].status != 0 || side[1].status != 0) {
                std::fprintf(stderr, "  a run failed: %d, %d\n", side[0].status, side[1].status);
                continue;
            }
            ratio.add(side[0].seconds / side[1].seconds);
            ours.add(side[0].seconds);
            theirs.add(side[1].seconds);
        }
        clean(2);
        std::string first = two ? "together" : std::to_string(many) + " workers";
        std::printf("%-8s %-9s %s: %s %s s, %s %s s, ratio %s\n", shape.c_str(), coresName(cores),
                    fsName(m_volumes[0]->dir()).c_str(), first.c_str(), ours.text().c_str(),
                    two ? "one after the other" : "1 worker", theirs.text().c_str(),
                    ratio.text().c_str());
        std::fflush(stdout);
    }

    Measured engineMeasured(const std::string &letters, unsigned workers, const std::string &shape)
    {
        std::vector<std::string> argv{selfPath(), "--engine", m_sandbox, letters,
                                      std::to_string(workers)};
        if (shape == "window")
            argv.push_back("--window");
        return measure(argv);
    }

    Options m_options;
    std::string m_scratch;
    std::string m_sandbox;
    std::vector<std::unique_ptr<Volume>> m_volumes;
    bool m_bound = false;
};

} // namespace

int main(int argc, char **argv)
{
    // bench_delete --engine SANDBOX LETTERS WORKERS [--window]: one engine run.
    if (argc > 1 && std::strcmp(argv[1], "--engine") == 0) {
        if (argc < 5)
            return 2;
        return engineRun(argc, argv, argv[2], argv[3], unsigned(std::atoi(argv[4])),
                         argc > 5 && std::strcmp(argv[5], "--window") == 0);
    }

    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--rounds")
            options.rounds = std::max(1, std::atoi(value.c_str()));
        else if (key == "--fs")
            options.fs = value;
        else if (key == "--shapes")
            options.shapes = split(value);
        else if (key == "--cores") {
            options.cores.clear();
            for (const auto &c : split(value))
                options.cores.push_back(c == "all" ? 0 : unsigned(std::atoi(c.c_str())));
        }
    }
    char scratch[] = "/dev/shm/bench-delete-XXXXXX";
    if (!::mkdtemp(scratch)) {
        std::fprintf(stderr, "no scratch folder in /dev/shm\n");
        return 2;
    }
    cpu_set_t all;
    ::sched_getaffinity(0, sizeof all, &all);
    int result = 0;
    {
        Bench bench(options, scratch);
        if (!bench.ok()) {
            std::fprintf(stderr, "could not prepare %s volumes (root needed for mounts)\n",
                         options.fs.c_str());
            result = 2;
        } else {
            std::printf("%d rounds per shape, on %s, %u cores\n", options.rounds,
                        options.fs.c_str(), platform::usableCores());
            for (const unsigned cores : options.cores) {
                useCores(cores, all);
                for (const auto &shape : options.shapes)
                    bench.run(shape, cores);
            }
        }
    }
    ::rmdir(scratch);
    return result;
}
