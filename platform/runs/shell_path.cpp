// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/runs/shell_path.h"

#include "platform/runs/wildcard.h"

namespace platform {
namespace {

// Turns a drive path into its letter, folders and last name, and builds two spellings back from
// such parts: joined() gives a '/' path from the drive's root, shellFolderName() the shell's own
// with '\'. Refusing ".." and NUL in parseShellPath is what lets its callers walk the folders one
// by one without leaving the drive.
bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

} // namespace

std::optional<ShellPath> parseShellPath(std::string_view name)
{
    // A NUL would cut a part short wherever it becomes a C string: "..\0x" is "..".
    if (name.size() < 2 || !isLetter(name[0]) || name[1] != ':' || name.find('\0') != name.npos)
        return std::nullopt;
    ShellPath path;
    path.letter = name[0] >= 'a' ? static_cast<char>(name[0] - 'a' + 'A') : name[0];

    std::vector<std::string> parts;
    std::string_view rest = name.substr(2);
    while (!rest.empty()) {
        std::size_t end = 0;
        while (end < rest.size() && !isSeparator(rest[end]))
            ++end;
        const std::string_view part = rest.substr(0, end);
        rest.remove_prefix(end < rest.size() ? end + 1 : end);
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return std::nullopt;
        parts.emplace_back(part);
    }
    // "X:" and "X:\" both end here, as the root with an empty name.
    if (parts.empty())
        return path;
    // "x:/a//b.txt" gives letter X, folders {a} and name "b.txt"; with a trailing separator the
    // result is the same.
    path.name = std::move(parts.back());
    parts.pop_back();
    for (const auto &folder : parts) {
        if (hasWildcard(folder))
            return std::nullopt;
    }
    path.folders = std::move(parts);
    return path;
}

std::string joined(const ShellPath &path, std::string_view name)
{
    std::string rel;
    for (const auto &folder : path.folders)
        rel += folder + '/';
    return rel += name;
}

std::string shellFolderName(char letter, const std::vector<std::string> &folders)
{
    std::string name{letter, ':'};
    for (const auto &folder : folders)
        name += '\\' + folder;
    // A folder's separator comes with its name; the root has none, so it is added here.
    if (folders.empty())
        name += '\\';
    return name;
}

} // namespace platform
