// SPDX-License-Identifier: GPL-3.0-or-later
// A filesystem in memory whose folder listings give every entry the inode
// number 0, as some FUSE drives do: readdir(3) drops such entries, the
// kernel's getdents64 gives them. It holds empty files and folders, each with
// an inode number of its own where it is looked at. It refuses to remove an
// entry named "stays", and to list a folder named "unlisted" (ENOENT, which
// readdir(3) takes for the end).
// Usage: zero-ino-fs MOUNTPOINT; it goes to the background once mounted.
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace {

struct Node
{
    mode_t mode;
    ino_t ino;
};

// By path; single-threaded (-s), so without a lock.
std::map<std::string, Node> nodes{{"/", {S_IFDIR | 0755, 1}}};
ino_t nextIno = 2;

// Calls visit(name, node) for each entry directly inside `folder`.
template<typename Visit> void forEachChild(const std::string &folder, Visit visit)
{
    const std::string prefix = folder == "/" ? folder : folder + '/';
    for (auto it = nodes.lower_bound(prefix); it != nodes.end() && it->first.starts_with(prefix);
         ++it) {
        const std::string_view name = std::string_view(it->first).substr(prefix.size());
        if (!name.empty() && name.find('/') == std::string_view::npos)
            visit(std::string(name), it->second);
    }
}

bool named(const char *path, const char *name)
{
    return std::strcmp(std::strrchr(path, '/') + 1, name) == 0;
}

void *init(fuse_conn_info *, fuse_config *config)
{
    // The inode numbers below are the kernel's, in a stat and in a listing.
    config->use_ino = 1;
    return nullptr;
}

int getattr(const char *path, struct stat *st, fuse_file_info *)
{
    const auto it = nodes.find(path);
    if (it == nodes.end())
        return -ENOENT;
    *st = {};
    st->st_mode = it->second.mode;
    st->st_ino = it->second.ino;
    st->st_nlink = S_ISDIR(it->second.mode) ? 2 : 1;
    return 0;
}

int readdir(const char *path, void *buffer, fuse_fill_dir_t fill, off_t, fuse_file_info *,
            fuse_readdir_flags)
{
    if (named(path, "unlisted"))
        return -ENOENT;
    struct stat st = {}; // st_ino 0 is each entry's d_ino
    st.st_mode = S_IFDIR;
    fill(buffer, ".", &st, 0, fuse_fill_dir_flags{});
    fill(buffer, "..", &st, 0, fuse_fill_dir_flags{});
    forEachChild(path, [&](const std::string &name, const Node &node) {
        st.st_mode = node.mode;
        fill(buffer, name.c_str(), &st, 0, fuse_fill_dir_flags{});
    });
    return 0;
}

int make(const char *path, mode_t mode)
{
    const std::string_view p(path);
    const std::string parent(p.substr(0, std::max<std::size_t>(1, p.rfind('/'))));
    const auto up = nodes.find(parent);
    if (up == nodes.end() || !S_ISDIR(up->second.mode))
        return -ENOENT;
    if (!nodes.try_emplace(path, Node{mode, nextIno}).second)
        return -EEXIST;
    ++nextIno;
    return 0;
}

int remove(const char *path, bool folder)
{
    const auto it = nodes.find(path);
    if (it == nodes.end())
        return -ENOENT;
    if (S_ISDIR(it->second.mode) != folder)
        return folder ? -ENOTDIR : -EISDIR;
    if (named(path, "stays"))
        return -EPERM;
    bool empty = true;
    forEachChild(path, [&](const std::string &, const Node &) { empty = false; });
    if (!empty)
        return -ENOTEMPTY;
    nodes.erase(it);
    return 0;
}

// A folder's fsync, which is all a FUSE filesystem hears of a sync, is told
// as a line in the file that $ZERO_INO_FS_SYNC_LOG names.
int fsyncdir(const char *path, int, fuse_file_info *)
{
    if (const char *log = std::getenv("ZERO_INO_FS_SYNC_LOG")) {
        if (std::FILE *f = std::fopen(log, "a")) {
            std::fprintf(f, "%s\n", path);
            std::fclose(f);
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    fuse_operations ops = {};
    ops.init = init;
    ops.getattr = getattr;
    ops.readdir = readdir;
    ops.mkdir = [](const char *path, mode_t mode) { return make(path, S_IFDIR | (mode & 07777)); };
    ops.create = [](const char *path, mode_t mode, fuse_file_info *) {
        return make(path, S_IFREG | (mode & 07777));
    };
    ops.unlink = [](const char *path) { return remove(path, false); };
    ops.rmdir = [](const char *path) { return remove(path, true); };
    ops.fsyncdir = fsyncdir;
    std::vector<char *> args(argv, argv + argc);
    args.push_back(const_cast<char *>("-s"));
    return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
