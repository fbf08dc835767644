// SPDX-License-Identifier: GPL-3.0-or-later
// One drive discovery: the 26 letter probes a main window makes when it is
// first shown, each on a fresh host drive table; and one refresh: the same
// discovery through the service, display names and icons included, once a
// change has made the table read the machine again. Goal: under 5 ms each.

#include "platform/drives/drive_kind.h"
#include "platform/drives/host_drive_table.h"
#include "platform/shell/real_service.h"
#include "tests/platform/fixture_udev.h"

#include <QApplication>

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

// As the main window refreshes: every letter probed, each removable one
// looked up and its icon given back.
double refreshMicroseconds(const HostDriveTable::Sources &sources, int rounds)
{
    auto owned = std::make_unique<HostDriveTable>(sources);
    HostDriveTable &table = *owned;
    platform::RealService service(std::move(owned));
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        table.invalidate();
        const auto start = std::chrono::steady_clock::now();
        for (char c = 'a'; c <= 'z'; ++c) {
            const char probe[] = {c, ':', '\0'};
            if (service.GetDriveTypeA(probe) != platform::DRIVE_REMOVABLE)
                continue;
            const char root[] = {c, ':', '\\', '\0'};
            platform::SHFILEINFOA info{};
            service.SHGetFileInfoA(root, 0, &info, sizeof info,
                                   platform::SHGFI_ICON | platform::SHGFI_DISPLAYNAME |
                                       platform::SHGFI_TYPENAME | platform::SHGFI_SYSICONINDEX);
            if (info.hIcon)
                service.DestroyIcon(info.hIcon);
        }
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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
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
    std::printf("refresh after a change, through the service, median of %d rounds:\n", rounds);
    std::printf("  this machine (/sys, /proc/self/mountinfo): %8.1f us\n",
                refreshMicroseconds(host, rounds));
    std::printf("  desktop fixture:                           %8.1f us\n",
                refreshMicroseconds(desktop, rounds));
    return 0;
}
