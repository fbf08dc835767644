// SPDX-License-Identifier: GPL-3.0-or-later
#include "descriptor_limit.h"

#include <QDir>

#include <algorithm>

namespace testing {

DescriptorLimit::DescriptorLimit(rlim_t most)
{
    m_ok = ::getrlimit(RLIMIT_NOFILE, &m_saved) == 0;
    struct rlimit lower = m_saved;
    lower.rlim_cur = std::min(most, m_saved.rlim_max);
    m_ok = m_ok && ::setrlimit(RLIMIT_NOFILE, &lower) == 0;
}

DescriptorLimit::~DescriptorLimit()
{
    if (m_ok)
        ::setrlimit(RLIMIT_NOFILE, &m_saved);
}

int openDescriptors()
{
    // Folders' descriptors among them: their links in /proc lead to folders.
    return static_cast<int>(
        QDir("/proc/self/fd")
            .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
            .size());
}

} // namespace testing
