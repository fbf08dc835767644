// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/drives/drive_table.h"
#include "platform/fileops/file_error.h"
#include "platform/shell/win_types.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

class RunPacing;

// What a run leaves for its caller besides its result: the first entries
// that stay, with why, and how many stay in all.
struct FileOperationReport
{
    std::vector<FileError> failures;
    std::uint64_t failureCount = 0;
    bool cancelled = false;                    // by the user, from the progress window
    std::optional<std::uint64_t> leftByCancel; // of a cancelled delete
};

// SHFileOperationA on the host paths that the drive table gives the
// "X:\path\pattern" names, on a worker thread while this one keeps the
// windows alive. Returns 0 when everything asked for was done.
int runFileOperation(SHFILEOPSTRUCTA &op, const DriveTable &drives, RunPacing &pacing,
                     FileOperationReport *report = nullptr);
// The same, paced as the desktop is.
int runFileOperation(SHFILEOPSTRUCTA &op, const DriveTable &drives);

} // namespace platform
