// SPDX-License-Identifier: GPL-3.0-or-later
#include "birth_clock.h"

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <time.h>

namespace testing {

bool waitUntilBornLaterThan(const std::string &path)
{
    struct statx stx = {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &stx) != 0 || !(stx.stx_mask & STATX_BTIME))
        return false;
    const auto born = std::chrono::seconds(stx.stx_btime.tv_sec) +
                      std::chrono::nanoseconds(stx.stx_btime.tv_nsec);
    // Inodes are stamped from the coarse clock, which moves in ticks; a finer
    // stamp is never earlier than it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        timespec now = {};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec) > born)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace testing
