// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fileops/stream_budget.h"

#include "platform/base/folder_listing.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/resource.h>

namespace platform::walk {
namespace {

// Descriptors open in this process now; the limit itself where they cannot
// be counted, which leaves no budget.
std::size_t openDescriptors(std::size_t limit)
{
    FolderListing listing = FolderListing::open(AT_FDCWD, "/proc/self/fd");
    if (!listing)
        return limit;
    std::size_t count = 0;
    while (listing.next())
        ++count;
    // A listing that broke off would undercount, so it reports the limit and fromLimit() gives 0.
    return listing.error() == 0 ? count : limit;
}

} // namespace

StreamBudget::StreamBudget(std::size_t total)
{
    // Uses up the flag size() checks, so a later take() keeps this total.
    std::call_once(m_sized, [&] {
        m_total = total;
        m_left = static_cast<std::ptrdiff_t>(total);
    });
}

std::size_t StreamBudget::fromLimit()
{
    struct rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    const auto most = static_cast<std::size_t>(limit.rlim_cur);
    const std::size_t open = openDescriptors(most);
    // A limit of 1024 with 24 open gives 250; the comparison keeps the unsigned subtraction from
    // wrapping.
    return open < most ? (most - open) / 4 : 0;
}

void StreamBudget::size()
{
    std::call_once(m_sized, [this] {
        m_total = fromLimit();
        m_left = static_cast<std::ptrdiff_t>(m_total);
    });
}

bool StreamBudget::take(std::size_t held)
{
    size();
    // Of 250, a walk holding 125 gets no more; a total below 2 refuses even the first.
    if (held >= m_total / 2)
        return false;
    // fetch_sub returns the earlier value: of two walks racing for the last stream, one sees 1,
    // the other 0 and puts it back.
    if (m_left.fetch_sub(1) > 0)
        return true;
    m_left.fetch_add(1);
    return false;
}

void StreamBudget::give(std::size_t count)
{
    m_left.fetch_add(static_cast<std::ptrdiff_t>(count));
}

std::size_t StreamBudget::total()
{
    size();
    return m_total;
}

std::size_t StreamBudget::left()
{
    size();
    // A take() being refused can leave the count briefly negative, which unsigned would turn huge.
    return static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, m_left.load()));
}

} // namespace platform::walk
