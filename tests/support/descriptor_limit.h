// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/resource.h>

namespace testing {

// A soft limit on this process's descriptors while it lives (no higher than
// the hard one).
class DescriptorLimit
{
public:
    explicit DescriptorLimit(rlim_t most);
    ~DescriptorLimit();
    DescriptorLimit(const DescriptorLimit &) = delete;
    DescriptorLimit &operator=(const DescriptorLimit &) = delete;
    bool ok() const { return m_ok; }

private:
    struct rlimit m_saved = {};
    bool m_ok = false;
};

// How many descriptors this process has open now.
int openDescriptors();

} // namespace testing
