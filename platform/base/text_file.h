// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

namespace platform {

// The whole of a small text file (a sysfs attribute, a mount table); no value
// when it cannot be read.
std::optional<std::string> readTextFile(const std::string &path);

// What is left to read of an open file, if it can be read and holds at most
// `most` bytes.
std::optional<std::string> readText(int fd, std::size_t most = std::string::npos);

// Its first line without the line end; empty when it cannot be read.
std::string readFirstLine(const std::string &path);

} // namespace platform
