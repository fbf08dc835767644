// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How the file-operation benchmarks time a side: every side, ours and each
// peer, is a whole process started by measure_child, which forks it from a
// small process of its own and reads its wall time, its peak memory and its
// CPU time from wait4. A pipeline of peers is one shell whose rusage takes in
// every process it and its children waited for: the CPU time is their sum,
// the peak the largest single process's.

#include "bench_tree.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sched.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench {

struct Measured
{
    double seconds = -1;    // the process, start to exit
    double syncSeconds = 0; // the syncfs of what it wrote, after it exited
    double cpuSeconds = 0;  // user and system, of all its processes
    double inProcess = -1;  // what our own driver says its run took, start-up excluded
    long peakKiB = 0;
    int status = -1;
    bool ok() const { return status == 0 && seconds >= 0; }
    double total() const { return seconds + syncSeconds; }
};

inline std::string selfPath()
{
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, std::size_t(n)) : std::string();
}

// A program built beside this one.
inline std::string sibling(const std::string &name)
{
    const std::string self = selfPath();
    return self.substr(0, self.rfind('/') + 1) + name;
}

// Runs argv (looked up in PATH) through measure_child.
inline Measured measure(std::vector<std::string> argv)
{
    argv.insert(argv.begin(), sibling("measure_child"));
    const std::string text = outputOf(argv);
    Measured m;
    if (const auto at = text.rfind("measured "); at != std::string::npos)
        std::sscanf(text.c_str() + at, "measured %lf %ld %d %lf", &m.seconds, &m.peakKiB, &m.status,
                    &m.cpuSeconds);
    if (const auto at = text.rfind("operation "); at != std::string::npos)
        std::sscanf(text.c_str() + at, "operation %lf", &m.inProcess);
    return m;
}

// Seconds that a syncfs of each folder's filesystem takes.
inline double syncAll(const std::vector<std::string> &dirs)
{
    const auto start = std::chrono::steady_clock::now();
    for (const auto &dir : dirs) {
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::syncfs(fd);
            ::close(fd);
        }
    }
    return secondsSince(start);
}

// A median with its range, "1.234 [1.100..1.400]".
struct Series
{
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double median() const
    {
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        return v.empty()      ? 0
               : v.size() % 2 ? v[v.size() / 2]
                              : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    std::string text(const char *format = "%.3f") const
    {
        if (values.empty())
            return "-";
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        char a[32], b[32], c[32], out[112];
        std::snprintf(a, sizeof a, format, median());
        std::snprintf(b, sizeof b, format, *low);
        std::snprintf(c, sizeof c, format, *high);
        std::snprintf(out, sizeof out, "%s [%s..%s]", a, b, c);
        return out;
    }
};

// What one side did over the rounds.
struct SideRecord
{
    Series total, process, cpu, inProcess;
    long peakKiB = 0;
    int failures = 0;
    void add(const Measured &m)
    {
        total.add(m.total());
        process.add(m.seconds);
        if (m.inProcess >= 0)
            inProcess.add(m.inProcess);
        cpu.add(m.cpuSeconds);
        peakKiB = std::max(peakKiB, m.peakKiB);
    }
};

// Rounds of named sides, each round in another order (the sides turn by one
// each round, so each goes first, and load that comes and goes hits them all),
// the ratios of the first side to each other taken round by round.
class Rounds
{
public:
    explicit Rounds(std::vector<std::string> sides) : m_sides(std::move(sides)) {}

    template<typename RunSide> void run(int rounds, RunSide runSide)
    {
        for (int round = 0; round < rounds; ++round) {
            std::map<std::string, Measured> got;
            for (std::size_t i = 0; i < m_sides.size(); ++i) {
                const std::string &side = m_sides[(i + std::size_t(round)) % m_sides.size()];
                got[side] = runSide(side);
            }
            const Measured &ours = got[m_sides[0]];
            for (const auto &side : m_sides) {
                const Measured &m = got[side];
                if (!m.ok()) {
                    std::fprintf(stderr, "  round %d: %s failed (status %d)\n", round + 1,
                                 side.c_str(), m.status);
                    ++m_records[side].failures;
                    continue;
                }
                m_records[side].add(m);
                if (side != m_sides[0] && ours.ok()) {
                    m_ratios[side].add(ours.total() / m.total());
                    m_processRatios[side].add(ours.seconds / m.seconds);
                }
            }
        }
    }

    // One line per side: seconds with the sync and without, CPU, peak; then
    // the ratios of the first side to each peer.
    void print(const std::string &title) const
    {
        std::printf("%s\n", title.c_str());
        for (const auto &side : m_sides) {
            const auto it = m_records.find(side);
            if (it == m_records.end())
                continue;
            const SideRecord &r = it->second;
            std::printf("  %-22s %s s (process %s s%s%s), cpu %s s, peak %.1f MiB, %zu runs%s\n",
                        side.c_str(), r.total.text().c_str(), r.process.text().c_str(),
                        r.inProcess.values.empty() ? "" : ", run alone ",
                        r.inProcess.values.empty() ? "" : r.inProcess.text().c_str(),
                        r.cpu.text("%.2f").c_str(), r.peakKiB / 1024.0, r.total.values.size(),
                        r.failures ? ", SOME FAILED" : "");
        }
        for (const auto &side : m_sides) {
            const auto it = m_ratios.find(side);
            if (it == m_ratios.end())
                continue;
            std::printf("  ratio %s / %s: %s (process alone %s)\n", m_sides[0].c_str(),
                        side.c_str(), it->second.text().c_str(),
                        m_processRatios.at(side).text().c_str());
        }
        std::fflush(stdout);
    }

    // The ratio of the first side to a peer, with the sync and without.
    std::string ratio(const std::string &side) const
    {
        const auto it = m_ratios.find(side);
        return it == m_ratios.end() ? "-"
                                    : it->second.text() + " | " + m_processRatios.at(side).text();
    }
    std::string peaks(const std::string &side) const
    {
        const auto a = m_records.find(m_sides[0]), b = m_records.find(side);
        char out[64];
        std::snprintf(out, sizeof out, "%.1f / %.1f",
                      a == m_records.end() ? 0.0 : a->second.peakKiB / 1024.0,
                      b == m_records.end() ? 0.0 : b->second.peakKiB / 1024.0);
        return out;
    }
    const std::vector<std::string> &sides() const { return m_sides; }

private:
    std::vector<std::string> m_sides;
    std::map<std::string, SideRecord> m_records;
    std::map<std::string, Series> m_ratios, m_processRatios;
};

// This process and what it starts run on the first `cores` of the cores it
// was given (0: all of them); returns how many that is.
inline unsigned useCores(unsigned cores)
{
    static const cpu_set_t given = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        ::sched_getaffinity(0, sizeof set, &set);
        return set;
    }();
    cpu_set_t set;
    CPU_ZERO(&set);
    unsigned taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &given) && (cores == 0 || taken < cores)) {
            CPU_SET(cpu, &set);
            ++taken;
        }
    }
    ::sched_setaffinity(0, sizeof set, &set);
    return taken;
}

// The parts of a comma-separated list.
inline std::vector<std::string> split(const std::string &list)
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

// "2,all" as core counts for useCores.
inline std::vector<unsigned> coresList(const std::string &list)
{
    std::vector<unsigned> cores;
    for (const auto &c : split(list))
        cores.push_back(c == "all" ? 0 : unsigned(std::atoi(c.c_str())));
    return cores;
}

// The options every benchmark takes: --rounds N and --cores 2,all. False for
// any other key.
inline bool roundsOrCores(const std::string &key, const std::string &value, int &rounds,
                          std::vector<unsigned> &cores)
{
    if (key == "--rounds")
        rounds = std::max(1, std::atoi(value.c_str()));
    else if (key == "--cores")
        cores = coresList(value);
    else
        return false;
    return true;
}

// The machine's load averages, as /proc/loadavg gives them.
inline std::string loadAverage()
{
    char text[128] = {};
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(text, sizeof text, f))
            text[0] = '\0';
        std::fclose(f);
    }
    std::string s(text);
    return s.substr(0, s.find(' ', s.find(' ', s.find(' ') + 1) + 1));
}

// The rounds on each count of cores in turn, each printed as it ends, then a
// table of the first side against each other; `what` names the shape.
template<typename RunSide>
void compareOnCores(const std::string &what, const std::vector<std::string> &sides,
                    const std::vector<unsigned> &cores, int rounds, RunSide runSide)
{
    std::vector<std::string> summary;
    for (const unsigned c : cores) {
        const std::string n = std::to_string(useCores(c));
        Rounds record(sides);
        const std::string loadBefore = loadAverage();
        record.run(rounds, runSide);
        record.print(what + " on " + n + " cores; load " + loadBefore + ", then " + loadAverage());
        for (std::size_t i = 1; i < sides.size(); ++i)
            summary.push_back("| " + what + " | " + n + " | " + sides[i] + " | " +
                              record.ratio(sides[i]) + " | " + record.peaks(sides[i]) + " |");
    }
    std::printf("\n| shape | cores | peer | %s/peer, with sync | process alone | "
                "peak MiB %s / peer |\n|---|---|---|---|---|---|\n",
                sides[0].c_str(), sides[0].c_str());
    for (const auto &line : summary)
        std::printf("%s\n", line.c_str());
}

} // namespace bench
