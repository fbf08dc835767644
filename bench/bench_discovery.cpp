// One drive discovery: the 26 letter probes a main window makes when it is
// first shown, each on a fresh host drive table. Goal: under 5 ms.

#include "platform/drives/drive_kind.h"
#include "platform/drives/host_drive_table.h"
#include "tests/platform/fixture_udev.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using platform::HostDriveTable;

double medianMicroseconds(const HostDriveTable::Sources &sources, int rounds)
{
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        const HostDriveTable table(sources);
        for (char c = 'a'; c <= 'z'; ++c)
            (void)table.drive(c);
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void list(const HostDriveTable &table)
{
    for (char c = 'A'; c <= 'Z'; ++c) {
        if (const auto d = table.drive(c))
            std::printf("  %c: %-17s %-28s root \"%s\"  device \"%s\"  %s\n", c,
                        platform::typeName(d->kind), d->displayName.c_str(), d->root.c_str(),
                        d->device.c_str(), d->fsType.c_str());
    }
}

// The fixture's folder sits beside this file in the source tree, unless given.
std::string fixtureDir(int argc, char **argv)
{
    if (argc > 1)
        return argv[1];
    const std::string source = __FILE__;
    const std::string root = source.substr(0, source.rfind("/bench/"));
    return root + "/tests/platform/fixtures/host/desktop";
}

} // namespace

int main(int argc, char **argv)
{
    constexpr int rounds = 50;
    const HostDriveTable::Sources host;
    const std::string fixture = fixtureDir(argc, argv);
    const HostDriveTable::Sources desktop{fixture + "/sysfs", fixture + "/mountinfo",
                                          fixture + "/dev", fixtureUdev(fixture + "/udev")};

    std::printf("this machine:\n");
    list(HostDriveTable(host));
    std::printf("discovery of 26 letters, median of %d rounds:\n", rounds);
    std::printf("  this machine (/sys, /proc/self/mountinfo): %8.1f us\n",
                medianMicroseconds(host, rounds));
    std::printf("  desktop fixture:                           %8.1f us\n",
                medianMicroseconds(desktop, rounds));
    return 0;
}
