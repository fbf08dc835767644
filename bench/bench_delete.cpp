// SPDX-License-Identifier: GPL-3.0-or-later
// Deletes the same shapes through the program's file operation ("A:\*.*" on
// a sandbox drive, as a Clean asks) and with the tools a user would pick
// instead: `rm -rf`, `find DIR -delete` and
// `find DIR -mindepth 1 -maxdepth 1 -print0 | xargs -0 -n 1 -P CORES rm -rf`
// (-n 1000 for the 200 000 entries of the root: one rm per file takes 40
// times as long as one rm for all).
// Every side is a whole process (see bench_measure.h), ours being
// run_file_operation; each side of each round works on its own fresh copy of
// the same image (see bench_volume.h), its entries brought into the caches
// first unless --cold; the sides take turns at going first. A side's time is
// its process and then a syncfs of the filesystem, since the program's
// delete ends with one; the process alone is printed too. A side that leaves
// anything counts as failed.
//
//   bench_delete [--rounds N] [--fs ext4,ext4-fuse,fat,exfat,ntfs]
//                [--shapes tree,root,flat,deep,wide,small,large,million]
//                [--cores 2,all] [--cold] [--window]
//   defaults: 5 rounds, ext4, tree,root,flat,deep on 2 and all cores.
//   tree:    100 000 files of 0-4 KiB in 1000 folders three levels deep
//   root:    200 000 empty files in the drive's root, the path of a Clean
//   flat:    200 000 empty files one folder down
//   deep:    a chain of 20 000 folders, each with one empty file
//   small:   10 000 files of 0-4 KiB in 100 folders (for the FUSE kinds)
//   large:   four files of 256 MiB
//   million: 1 000 000 empty files in 10 000 folders
//   --window: our side shows its progress window, as a Clean does
// Needs root for the mounts.

#include "bench_measure.h"
#include "bench_peers.h"
#include "bench_tree.h"
#include "bench_volume.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Shape
{
    const char *name;
    const char *what;
    long mib, inodes; // of an image that holds it
    std::function<void(const std::string &)> build;
    long xargsBatch = 1;
};

const std::vector<Shape> &shapes()
{
    static const std::vector<Shape> all{
        {"tree", "100 000 files of 0-4 KiB in 1000 folders", 2048, 150000,
         [](const std::string &r) { bench::buildTree(r, 100000, 1000, 0); }},
        {"root", "200 000 empty files in the drive's root", 1024, 250000,
         [](const std::string &r) { bench::buildFiles(r, 200000); }, 1000},
        {"flat", "200 000 empty files one folder down", 1024, 250000,
         [](const std::string &r) { bench::buildFlat(r, 200000); }},
        {"deep", "a chain of 20 000 folders", 1024, 60000,
         [](const std::string &r) { bench::buildChain(r, 20000); }},
        {"wide", "200 000 empty folders one folder down", 1024, 250000,
         [](const std::string &r) { bench::buildWide(r, 200000); }},
        {"small", "10 000 files of 0-4 KiB in 100 folders", 1024, 30000,
         [](const std::string &r) { bench::buildTree(r, 10000, 100, 0); }},
        {"large", "four files of 256 MiB", 2048, 10000,
         [](const std::string &r) { bench::buildLarge(r, 4, 256); }},
        {"million", "1 000 000 empty files in 10 000 folders", 3072, 1100000,
         [](const std::string &r) { bench::buildTree(r, 1000000, 10000, 0, 0); }},
    };
    return all;
}

struct Options
{
    int rounds = 5;
    std::vector<std::string> kinds{"ext4"};
    std::vector<std::string> shapes{"tree", "root", "flat", "deep"};
    std::vector<unsigned> cores{2, 0};
    bool cold = false;
    bool window = false;
};

class Bench
{
public:
    Bench(const Options &options, std::string scratch)
        : m_options(options), m_scratch(std::move(scratch)), m_sandbox(m_scratch + "/sandbox")
    {
        ::mkdir(m_sandbox.c_str(), 0755);
    }

    // One shape on one kind of filesystem, on the cores this process has.
    bool run(const Shape &shape, const std::string &kind, unsigned cores)
    {
        const bench::Master *master = masterOf(shape, kind);
        if (!master)
            return false;
        std::vector<std::string> sides{"brelvox"};
        for (const auto &peer : bench::deletePeers(shape.xargsBatch))
            sides.push_back(peer);
        bench::Rounds rounds(sides);
        const std::string loadBefore = bench::loadAverage();
        rounds.run(m_options.rounds, [&](const std::string &side) {
            return runSide(*master, side, cores, shape.xargsBatch);
        });
        char title[256];
        std::snprintf(title, sizeof title, "%s (%s) on %s, %u cores; load %s, then %s", shape.name,
                      shape.what, kind.c_str(), cores, loadBefore.c_str(),
                      bench::loadAverage().c_str());
        rounds.print(title);
        for (std::size_t i = 1; i < sides.size(); ++i)
            m_summary.push_back(std::string("| ") + shape.name + " | " + kind + " | " +
                                std::to_string(cores) + " | " + sides[i] + " | " +
                                rounds.ratio(sides[i]) + " | " + rounds.peaks(sides[i]) + " |");
        return true;
    }

    void printSummary() const
    {
        std::printf("\n| shape | fs | cores | peer | brelvox/peer, with sync | process alone | "
                    "peak MiB brelvox / peer |\n|---|---|---|---|---|---|---|\n");
        for (const auto &line : m_summary)
            std::printf("%s\n", line.c_str());
    }

private:
    const bench::Master *masterOf(const Shape &shape, const std::string &kind)
    {
        const std::string key = kind + "-" + shape.name;
        auto &master = m_masters[key];
        if (!master) {
            std::fprintf(stderr, "building %s on %s...\n", shape.name, kind.c_str());
            master = std::make_unique<bench::Master>(kind, m_scratch + "/" + key + ".img",
                                                     shape.mib, shape.inodes, shape.build);
        }
        if (!master->ok()) {
            std::fprintf(stderr, "could not make an image of %s with %s\n", kind.c_str(),
                         shape.name);
            return nullptr;
        }
        return master.get();
    }

    bench::Measured runSide(const bench::Master &master, const std::string &side, unsigned cores,
                            long batch)
    {
        const auto fresh = master.fresh(m_scratch + "/side.img", m_scratch + "/side");
        if (!fresh->ok())
            return {};
        const std::string tree = fresh->tree();
        // A copy just mounted has nothing in memory; a walk brings it in.
        if (!m_options.cold)
            bench::census(tree);
        bench::syncAll({fresh->dir()});
        bench::Measured m;
        if (side == "brelvox") {
            const bench::Bound drive(tree, m_sandbox + "/A");
            if (!drive.ok())
                return {};
            std::vector<std::string> argv{bench::sibling("run_file_operation"), "delete",
                                          m_sandbox};
            if (m_options.window)
                argv.push_back("--window");
            m = bench::measure(argv);
            m.syncSeconds = bench::syncAll({fresh->dir()});
        } else {
            m = bench::measure(bench::deletePeer(side, tree, cores, batch));
            m.syncSeconds = bench::syncAll({fresh->dir()});
        }
        const bench::Census after = bench::census(tree);
        if (m.ok() && !bench::nothingLeft(after)) {
            std::fprintf(stderr, "  %s left %ld entries\n", side.c_str(), after.entries());
            m.status = 99;
        }
        return m;
    }

    Options m_options;
    std::string m_scratch, m_sandbox;
    std::map<std::string, std::unique_ptr<bench::Master>> m_masters;
    std::vector<std::string> m_summary;
};

} // namespace

int main(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string key = argv[i];
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        if (key == "--cold") {
            options.cold = true;
            continue;
        }
        if (key == "--window") {
            options.window = true;
            continue;
        }
        ++i;
        if (bench::roundsOrCores(key, value, options.rounds, options.cores)) {
            continue;
        } else if (key == "--fs") {
            options.kinds = bench::split(value);
        } else if (key == "--shapes") {
            options.shapes = bench::split(value);
        } else {
            std::fprintf(stderr, "bench_delete: unknown option %s\n", key.c_str());
            return 2;
        }
    }
    for (const auto &kind : options.kinds)
        if (!bench::knownKind(kind)) {
            std::fprintf(stderr, "bench_delete: no filesystem kind %s\n", kind.c_str());
            return 2;
        }
    return bench::inScratch("bench-delete", [&](const std::string &scratch) {
        int result = 0;
        Bench bench(options, scratch);
        std::printf("%d rounds per shape; each side a whole process; time = process + syncfs\n",
                    options.rounds);
        for (const unsigned cores : options.cores) {
            const unsigned n = bench::useCores(cores);
            for (const auto &kind : options.kinds)
                for (const auto &name : options.shapes) {
                    const auto shape = std::find_if(shapes().begin(), shapes().end(),
                                                    [&](const Shape &s) { return name == s.name; });
                    if (shape == shapes().end()) {
                        std::fprintf(stderr, "bench_delete: no shape %s\n", name.c_str());
                        result = 2;
                    } else if (!bench.run(*shape, kind, n)) {
                        result = 1;
                    }
                }
        }
        bench.printSummary();
        return result;
    });
}
