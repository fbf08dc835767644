// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/base/text_file.h"

#include "platform/base/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

// Reads small text files whole or by their first line, on top of one loop that reads a descriptor
// to its end. Failure to open or read gives nullopt, which differs from an empty file's empty
// string.
std::optional<std::string> readTextFile(const std::string &path)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd)
        return std::nullopt;
    return readText(fd.get());
}

std::optional<std::string> readText(int fd, std::size_t most)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal can interrupt a read before any data arrives; that is retried, not reported.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
        // Exactly most bytes still pass. The check follows each append, so the text exceeds the
        // limit by at most one buffer, 4096 bytes.
        if (text.size() > most)
            return std::nullopt;
    }
}

std::string readFirstLine(const std::string &path)
{
    // An unreadable file and an empty first line both give an empty string.
    std::string text = readTextFile(path).value_or(std::string());
    const std::size_t end = text.find('\n');
    if (end != std::string::npos)
        text.resize(end);
    return text;
}

} // namespace platform
