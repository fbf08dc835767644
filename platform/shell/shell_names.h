// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/unique_fd.h"
#include "platform/drives/drive_table.h"
#include "platform/fileops/delete_engine.h"
#include "platform/shell/shell_path.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The next name of a double-NUL list, advancing `at`; no value at the end.
std::optional<std::string_view> nextName(const char *&at);

// All names of a double-NUL list; a null list has none.
std::vector<std::string_view> allNames(const char *list);

// The path of `name` inside the shell path's folders, from the drive's root.
std::string joined(const ShellPath &path, std::string_view name);

// The shell's spelling of a folder: "X:\a\b", "X:\" for the root.
std::string shellFolderName(char letter, const std::vector<std::string> &folders);

// One drive's root, opened and identified.
struct OpenDrive
{
    UniqueFd root;
    DirIdentity identity;
};

std::optional<OpenDrive> openDrive(const DriveTable &drives, char letter);

} // namespace platform
