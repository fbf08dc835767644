// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A shell name "X:\folder\...\name" taken apart.
struct ShellPath
{
    char letter = 0;                  // 'A'..'Z'
    std::vector<std::string> folders; // from the drive's root down
    std::string name;                 // last component, may hold wildcards; empty for the root

    bool operator==(const ShellPath &) const = default;
};

// Splits a shell name at '\' (or '/'), dropping empty and "." components.
// No value for a name without a drive letter, with a ".." component (it
// could climb out of the drive) or with wildcards before the last component.
std::optional<ShellPath> parseShellPath(std::string_view name);

// The path of `name` inside the shell path's folders, from the drive's root.
std::string joined(const ShellPath &path, std::string_view name);

// The shell's spelling of a folder: "X:\a\b", "X:\" for the root.
std::string shellFolderName(char letter, const std::vector<std::string> &folders);

} // namespace platform
