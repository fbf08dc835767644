// SPDX-License-Identifier: GPL-3.0-or-later
#include "clean_run.h"

#include "platform/shell/service.h"

#include <string>

namespace testing {

int cleanDrive(platform::Service &service, char letter)
{
    // pFrom is a list of names, each ended by a NUL, with one more NUL to end the list: 'C' gives
    // "C:\*.*" and both.
    const std::string from = std::string{letter} + ":\\*.*" + '\0' + '\0';
    platform::SHFILEOPSTRUCTA op{};
    op.wFunc = platform::FO_DELETE;
    op.pFrom = from.c_str();
    op.pTo = "\0";
    op.fFlags = platform::FOF_NOCONFIRMATION | platform::FOF_SILENT;
    return service.SHFileOperationA(&op);
}

} // namespace testing
