// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The tree both file-operation benchmarks work on, and their clock.

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bench {

inline void writeFile(const std::string &path, std::size_t size)
{
    static const std::string block(64 * 1024, 'x');
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (std::size_t left = size; fd >= 0 && left > 0;) {
        const std::size_t n = std::min(left, block.size());
        if (::write(fd, block.data(), n) != static_cast<ssize_t>(n))
            break;
        left -= n;
    }
    if (fd >= 0)
        ::close(fd);
}

// Folders spread over three levels (10 x 10 x rest), files of 0 to 4 KiB
// spread over the folders, and three large files at the top.
inline void buildTree(const std::string &root, long files, long folders)
{
    ::mkdir(root.c_str(), 0755);
    std::vector<std::string> leaves;
    for (long f = 0; f < folders; ++f) {
        const std::string a = root + "/a" + std::to_string(f % 10);
        const std::string b = a + "/b" + std::to_string((f / 10) % 10);
        const std::string c = b + "/c" + std::to_string(f / 100);
        ::mkdir(a.c_str(), 0755);
        ::mkdir(b.c_str(), 0755);
        ::mkdir(c.c_str(), 0755);
        leaves.push_back(c);
    }
    unsigned seed = 12345;
    for (long i = 0; i < files; ++i) {
        seed = seed * 1103515245 + 12345;
        writeFile(leaves[i % leaves.size()] + "/f" + std::to_string(i), (seed >> 8) % 4097);
    }
    for (int i = 0; i < 3; ++i)
        writeFile(root + "/large" + std::to_string(i), 64u << 20);
}

inline double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace bench
