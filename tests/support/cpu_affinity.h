// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sched.h>

namespace testing {

// This thread runs on the first `cores` of the cores it may use (all of them
// when it has fewer) while the object lives.
class OnCores
{
public:
    explicit OnCores(int cores);
    ~OnCores();
    OnCores(const OnCores &) = delete;
    OnCores &operator=(const OnCores &) = delete;

    bool ok() const { return m_ok; }

private:
    cpu_set_t m_before;
    bool m_ok = false;
};

// The cores this thread may use now.
int allowedCores();

} // namespace testing
