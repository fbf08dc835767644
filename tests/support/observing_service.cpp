// SPDX-License-Identifier: GPL-3.0-or-later
#include "observing_service.h"

using namespace platform;

namespace testing {

int ObservingService::SHFileOperationA(SHFILEOPSTRUCTA *op)
{
    // The real call comes first, because the aborted flag is read as that call left it. A null op
    // is recorded as not aborted.
    const int result = RealService::SHFileOperationA(op);
    fileOps.push_back({result, op ? BOOL(op->fAnyOperationsAborted) : FALSE});
    return result;
}

} // namespace testing
