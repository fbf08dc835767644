// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The trees the file-operation benchmarks work on, their clock, and how they
// run a child and read what it prints.

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern "C" char **environ;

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

// Folders spread over three levels (10 x 10 x rest), files of 0 to maxSize
// bytes spread over the folders, and `large` files of 64 MiB at the top.
inline void buildTree(const std::string &root, long files, long folders, int large = 3,
                      unsigned maxSize = 4096)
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
        writeFile(leaves[i % leaves.size()] + "/f" + std::to_string(i),
                  maxSize ? (seed >> 8) % (maxSize + 1) : 0);
    }
    for (int i = 0; i < large; ++i)
        writeFile(root + "/large" + std::to_string(i), 64u << 20);
}

// `files` empty files in root.
inline void buildFiles(const std::string &root, long files)
{
    ::mkdir(root.c_str(), 0755);
    for (long i = 0; i < files; ++i)
        writeFile(root + "/f" + std::to_string(i), 0);
}

// One folder holding `files` empty files.
inline void buildFlat(const std::string &root, long files)
{
    ::mkdir(root.c_str(), 0755);
    buildFiles(root + "/flat", files);
}

// One folder holding `folders` empty folders.
inline void buildWide(const std::string &root, long folders)
{
    ::mkdir(root.c_str(), 0755);
    const std::string wide = root + "/wide";
    ::mkdir(wide.c_str(), 0755);
    for (long i = 0; i < folders; ++i)
        ::mkdir((wide + "/d" + std::to_string(i)).c_str(), 0755);
}

// A chain of `depth` folders, each holding one small file, made through
// descriptors since the path outgrows PATH_MAX.
inline void buildChain(const std::string &root, long depth)
{
    ::mkdir(root.c_str(), 0755);
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (long i = 0; fd >= 0 && i < depth; ++i) {
        ::mkdirat(fd, "d", 0755);
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        if (fd >= 0)
            ::close(::openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    }
    if (fd >= 0)
        ::close(fd);
}

// `count` files of `mib` MiB each.
inline void buildLarge(const std::string &root, int count, std::size_t mib)
{
    ::mkdir(root.c_str(), 0755);
    for (int i = 0; i < count; ++i)
        writeFile(root + "/large" + std::to_string(i), mib << 20);
}

// Runs argv (a path, not looked up) and returns what it printed; `started` is
// set just before it starts.
inline std::string outputOf(std::vector<std::string> argv,
                            std::chrono::steady_clock::time_point *started = nullptr)
{
    std::vector<char *> args;
    for (auto &a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = 0;
    if (started)
        *started = std::chrono::steady_clock::now();
    const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char chunk[4096];
    for (ssize_t n; spawned == 0 && (n = ::read(out[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, std::size_t(n));
    ::close(out[0]);
    if (spawned == 0)
        ::waitpid(pid, nullptr, 0);
    return text;
}

// Runs argv (null-terminated) and waits for it: its exit status, or -1.
inline int spawnAndWait(const std::vector<const char *> &argv)
{
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char *const *>(argv.data()),
                       environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace bench
