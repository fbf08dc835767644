// SPDX-License-Identifier: GPL-3.0-or-later
// Copies one tree from one ext4 image to another (two filesystems, each on a
// loop device in /dev/shm) through the program's file operation ("A:\*.*" to
// "B:\", run_file_operation) and with `cp -a` and `rsync -aHAX`. Every side is
// a whole process (see bench_measure.h) writing into its own fresh copy of an
// empty image; the source stays mounted and in the caches (one untimed copy
// first brings it in); the sides take turns at going first. A side's time is
// its process and then a syncfs of the target, since the program's copy ends
// with its copies on the device; the process alone is printed too. A side
// whose copy differs from the source in files, folders, bytes or extended
// attributes counts as failed.
//
//   bench_copy [--rounds N] [--cores 2,all] [--files N] [--folders N] [--large N]
//              [--xattr-every N]
//   defaults: 5 rounds on 2 and all cores; 100 000 files of 0-4 KiB in 1000
//   folders three levels deep, no 64 MiB files, every file with an extended
//   attribute (--xattr-every 10: every tenth). Needs root for the mounts.

#include "bench_measure.h"
#include "bench_peers.h"
#include "bench_tree.h"
#include "bench_volume.h"

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>
#include <sys/xattr.h>
#include <vector>

namespace {

struct Options
{
    int rounds = 5;
    std::vector<unsigned> cores{2, 0};
    long files = 100000, folders = 1000, xattrEvery = 1;
    int large = 0;
};

long g_xattrEvery = 1; // nftw's callback takes no context

int withAttribute(const char *path, const struct stat *, int type, FTW *)
{
    static long files = 0;
    if (type == FTW_F && files++ % g_xattrEvery == 0)
        ::setxattr(path, "user.origin", "bench", 5, 0);
    return 0;
}

// The copy rounds, in the scratch folder.
int compare(const Options &options, const std::string &scratch)
{
    const std::string sandbox = scratch + "/sandbox";
    ::mkdir(sandbox.c_str(), 0755);
    const long mib = 1024 + options.large * 64 + options.files * 12 / 1024;
    const long inodes = options.files + options.folders * 2 + 10000;
    g_xattrEvery = options.xattrEvery;
    std::fprintf(stderr, "building the source...\n");
    const bench::Master source(
        "ext4", scratch + "/source.img", mib, inodes, [&](const std::string &r) {
            bench::buildTree(r, options.files, options.folders, options.large);
            ::nftw(r.c_str(), withAttribute, 64, FTW_PHYS);
        });
    const bench::Master empty("ext4", scratch + "/empty.img", mib, inodes,
                              [](const std::string &r) { ::mkdir(r.c_str(), 0755); });
    const auto from =
        source.ok() ? source.fresh(scratch + "/from.img", scratch + "/from") : nullptr;
    if (!from || !from->ok() || !empty.ok()) {
        std::fprintf(stderr, "could not make the ext4 images\n");
        return 2;
    }
    const bench::Census expected = bench::census(from->tree(), true);
    std::printf("copy of %s between two ext4 images; %d rounds; each side a whole process; "
                "time = process + syncfs of the target\n",
                expected.text().c_str(), options.rounds);

    const auto runSide = [&](const std::string &side) {
        const auto to = empty.fresh(scratch + "/to.img", scratch + "/to");
        if (!to->ok())
            return bench::Measured{};
        bench::syncAll({to->dir()});
        bench::Measured m;
        if (side == "brelvox") {
            m = bench::oursBetween("copy", sandbox, from->tree(), to->tree());
        } else if (side == "cp -a") {
            m = bench::measure({"cp", "-a", "--", from->tree() + "/.", to->tree()});
        } else {
            m = bench::measure({"rsync", "-aHAX", from->tree() + "/", to->tree() + "/"});
        }
        m.syncSeconds = bench::syncAll({to->dir()});
        const bench::Census copied = bench::census(to->tree(), true);
        if (m.ok() && !(copied == expected)) {
            std::fprintf(stderr, "  %s copied %s\n", side.c_str(), copied.text().c_str());
            m.status = 99;
        }
        return m;
    };
    runSide("cp -a"); // the source into the caches

    bench::compareOnCores("copy", {"brelvox", "cp -a", "rsync -aHAX"}, options.cores,
                          options.rounds, runSide);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (bench::roundsOrCores(key, value, options.rounds, options.cores))
            continue;
        if (key == "--files")
            options.files = std::max(1L, std::atol(value.c_str()));
        else if (key == "--folders")
            options.folders = std::max(1L, std::atol(value.c_str()));
        else if (key == "--large")
            options.large = std::max(0, std::atoi(value.c_str()));
        else if (key == "--xattr-every")
            options.xattrEvery = std::max(1L, std::atol(value.c_str()));
        else {
            std::fprintf(stderr, "bench_copy: unknown option %s\n", key.c_str());
            return 2;
        }
    }
    return bench::inScratch("bench-copy",
                            [&](const std::string &scratch) { return compare(options, scratch); });
}
