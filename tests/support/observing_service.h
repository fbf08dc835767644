// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/shell/real_service.h"

#include <memory>
#include <vector>

namespace testing {

// The real service, keeping what each file operation returned, so an
// end-to-end test can hold the error box it saw against the result behind it.
class ObservingService : public platform::RealService
{
public:
    struct FileOpResult
    {
        int result = 0;
        platform::BOOL aborted = 0;
    };

    using RealService::RealService;

    std::vector<FileOpResult> fileOps;
    // The most file operations under way at once: more than one where one
    // started while another waited for its worker.
    int mostAtOnce = 0;

    int SHFileOperationA(platform::SHFILEOPSTRUCTA *op) override;

private:
    int m_underWay = 0;
};

} // namespace testing
