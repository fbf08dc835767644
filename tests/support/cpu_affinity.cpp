// SPDX-License-Identifier: GPL-3.0-or-later
#include "cpu_affinity.h"

namespace testing {

OnCores::OnCores(int cores)
{
    ::sched_getaffinity(0, sizeof m_before, &m_before);
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts cores found, not their numbers: with 2, 3 and 6 allowed, two cores means 2 and 3.
    // Zero cores leaves the set empty, which the kernel refuses, so ok() is false.
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
        if (CPU_ISSET(cpu, &m_before)) {
            CPU_SET(cpu, &set);
            ++taken;
        }
    }
    m_ok = ::sched_setaffinity(0, sizeof set, &set) == 0;
}

OnCores::~OnCores()
{
    ::sched_setaffinity(0, sizeof m_before, &m_before);
}

// Zero means the mask could not be read.
int allowedCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

} // namespace testing
