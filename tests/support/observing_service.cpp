// SPDX-License-Identifier: GPL-3.0-or-later
#include "observing_service.h"

#include <algorithm>

using namespace platform;

namespace testing {

int ObservingService::SHFileOperationA(SHFILEOPSTRUCTA *op)
{
    // A call made while another is still inside RealService raises the count to 2, and its result
    // is listed first.
    mostAtOnce = std::max(mostAtOnce, ++m_underWay);
    const int result = RealService::SHFileOperationA(op);
    --m_underWay;
    fileOps.push_back({result, op ? BOOL(op->fAnyOperationsAborted) : FALSE});
    return result;
}

} // namespace testing
