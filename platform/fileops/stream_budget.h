// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>

namespace platform::walk {

// Folder streams that the walks of one run may keep open beyond the few each
// needs, so that a deep tree is not read again level by level. It is a
// quarter of the descriptors the process's limit leaves free when a walk
// first asks, so the rest of the program and the other walks keep theirs;
// no walk holds more than half of it.
class StreamBudget
{
public:
    // Sized from RLIMIT_NOFILE and the descriptors open at the first take().
    StreamBudget() = default;
    explicit StreamBudget(std::size_t total);
    StreamBudget(const StreamBudget &) = delete;
    StreamBudget &operator=(const StreamBudget &) = delete;

    // One more stream for a walk that holds `held` of this budget already.
    bool take(std::size_t held);
    void give(std::size_t count = 1);
    std::size_t total();
    std::size_t left();

    // What the budget of a run starting now would be.
    static std::size_t fromLimit();

private:
    void size();

    std::once_flag m_sized;
    std::size_t m_total = 0;
    std::atomic<std::ptrdiff_t> m_left = 0;
};

} // namespace platform::walk
