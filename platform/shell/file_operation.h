// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/drives/drive_table.h"
#include "platform/fileops/file_error.h"
#include "platform/shell/win_types.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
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
    // By drive ("E:"): why the run found it without a mount.
    std::map<std::string, std::string> mountRefusals;
};

// Mounts a drive that a run needs and has no mount (see DriveTable::mountForUse).
using DriveMounter = std::function<std::unique_ptr<DriveMount>(char letter, std::string &refusal)>;

// SHFileOperationA on the host paths that the drive table gives the
// "X:\path\pattern" names, on a worker thread while this one keeps the
// windows alive. Returns 0 when everything asked for was done. mount: when
// set, the worker first mounts the drives the names reach, and unmounts them
// at the end.
int runFileOperation(SHFILEOPSTRUCTA &op, const DriveTable &drives, RunPacing &pacing,
                     FileOperationReport *report = nullptr, const DriveMounter &mount = {});
// The same, paced as the desktop is.
int runFileOperation(SHFILEOPSTRUCTA &op, const DriveTable &drives);

} // namespace platform
