// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The filesystems the file-operation benchmarks work on. A shape is built
// once into the folder R of an image (a master); each side of each round gets
// a byte-for-byte copy of that image, mounted afresh, so every side meets the
// same tree in the same layout, the same inode numbers and the same cold
// caches. Images live in /dev/shm: a RAM-backed disk, since a real disk with
// discard measures the disk. Needs root for the mounts; call enterOwnMounts()
// first, so a benchmark that dies leaves no mount behind.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sched.h>
#include <signal.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bench {

inline std::string quoted(const std::string &s)
{
    std::string q = "'";
    for (const char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a shell command line with its output dropped.
inline bool quietly(const std::string &command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Mounts made from here on are this process's own and go with it; and enough
// descriptors for a walk down a chain of 20 000 folders.
inline bool enterOwnMounts()
{
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Runs `compare` in a scratch folder of /dev/shm, in a mount namespace of
// its own, and removes the folder after; `program` names the benchmark in its
// complaints. Returns what `compare` returns, or 2.
inline int inScratch(const char *program, const std::function<int(const std::string &)> &compare)
{
    if (!enterOwnMounts()) {
        std::fprintf(stderr, "%s needs root, to mount in a namespace of its own\n", program);
        return 2;
    }
    std::string made = std::string("/dev/shm/") + program + "-XXXXXX";
    if (!::mkdtemp(made.data())) {
        std::fprintf(stderr, "%s: no scratch folder in /dev/shm\n", program);
        return 2;
    }
    const int result = compare(made);
    quietly("rm -rf " + quoted(made));
    return result;
}

// ext4 through the kernel on a loop device; the others through FUSE:
// fuse2fs, fusefat, exfat-fuse, ntfs-3g.
inline bool isFuse(const std::string &kind)
{
    return kind == "ext4-fuse" || kind == "fat" || kind == "exfat" || kind == "ntfs";
}

inline bool knownKind(const std::string &kind)
{
    return kind == "ext4" || isFuse(kind);
}

// An empty filesystem of the kind in a new image file.
inline bool makeImage(const std::string &kind, const std::string &image, long mib, long inodes)
{
    const std::string size = std::to_string(mib) + "M";
    ::unlink(image.c_str());
    if (!quietly("truncate -s " + size + " " + quoted(image)))
        return false;
    if (kind == "ext4" || kind == "ext4-fuse")
        // Inode tables and journal written now: lazy ones are zeroed by a
        // kernel thread while the benchmark runs.
        return quietly("mkfs.ext4 -q -F -N " + std::to_string(inodes) +
                       " -E lazy_itable_init=0,lazy_journal_init=0 " + quoted(image));
    if (kind == "fat")
        return quietly("mkfs.fat -F 32 " + quoted(image));
    if (kind == "exfat")
        return quietly("mkfs.exfat " + quoted(image));
    if (kind == "ntfs")
        return quietly("mkntfs -F -Q -q " + quoted(image));
    return false;
}

// The process serving a FUSE mount: the one whose arguments name the folder.
inline pid_t fuseServer(const std::string &dir)
{
    DIR *proc = ::opendir("/proc");
    pid_t found = 0;
    while (const dirent *e = proc ? ::readdir(proc) : nullptr) {
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0 || pid == ::getpid())
            continue;
        std::string args;
        if (FILE *f = std::fopen(("/proc/" + std::string(e->d_name) + "/cmdline").c_str(), "r")) {
            char chunk[4096];
            for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
                args.append(chunk, n);
            std::fclose(f);
        }
        for (std::size_t at = 0; at < args.size(); at = args.find('\0', at) + 1) {
            if (args.compare(at, std::string::npos, dir.c_str()) == 0)
                found = pid;
            if (args.find('\0', at) == std::string::npos)
                break;
        }
    }
    if (proc)
        ::closedir(proc);
    return found;
}

// An image mounted at a folder until this goes; a FUSE server is waited for
// once unmounted, since it writes the image after the mount is gone.
class Mounted
{
public:
    Mounted(const std::string &kind, const std::string &image, const std::string &dir) : m_dir(dir)
    {
        ::mkdir(dir.c_str(), 0755);
        const std::string i = quoted(image), d = quoted(dir);
        if (kind == "ext4")
            m_ok = quietly("mount -o loop " + i + " " + d);
        else if (kind == "ext4-fuse")
            m_ok = quietly("fuse2fs " + i + " " + d);
        else if (kind == "fat")
            m_ok = quietly("fusefat -o rw+ " + i + " " + d);
        else if (kind == "exfat")
            // It asks for a block device when run as root.
            m_ok = attachLoop(image) && quietly("mount.exfat-fuse " + m_loop + " " + d);
        else if (kind == "ntfs")
            m_ok = quietly("ntfs-3g " + i + " " + d);
        if (m_ok && isFuse(kind))
            m_server = fuseServer(dir);
    }
    ~Mounted()
    {
        if (!m_ok) {
            detachLoop();
            return;
        }
        for (int tries = 0; ::umount2(m_dir.c_str(), 0) != 0 && errno == EBUSY && tries < 100;
             ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (int tries = 0; m_server > 0 && ::kill(m_server, 0) == 0 && tries < 1200; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::rmdir(m_dir.c_str());
        detachLoop();
    }
    Mounted(const Mounted &) = delete;
    Mounted &operator=(const Mounted &) = delete;
    bool ok() const { return m_ok; }
    const std::string &dir() const { return m_dir; }

private:
    bool attachLoop(const std::string &image)
    {
        if (FILE *p = ::popen(("losetup --find --show " + quoted(image)).c_str(), "r")) {
            char line[256] = {};
            if (std::fgets(line, sizeof line, p))
                m_loop = std::string(line).substr(0, std::strcspn(line, "\n"));
            ::pclose(p);
        }
        return !m_loop.empty();
    }
    void detachLoop()
    {
        if (!m_loop.empty())
            quietly("losetup -d " + m_loop);
    }

    std::string m_dir;
    std::string m_loop;
    bool m_ok = false;
    pid_t m_server = 0;
};

// A folder bound at another place until this goes: a sandbox's drive letter.
class Bound
{
public:
    Bound(const std::string &from, const std::string &at) : m_at(at)
    {
        ::mkdir(at.c_str(), 0755);
        m_ok = ::mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~Bound()
    {
        if (m_ok)
            ::umount2(m_at.c_str(), MNT_DETACH);
    }
    Bound(const Bound &) = delete;
    Bound &operator=(const Bound &) = delete;
    bool ok() const { return m_ok; }

private:
    std::string m_at;
    bool m_ok = false;
};

// A copy of a master image, mounted, for one side; gone with this.
class Fresh
{
public:
    Fresh(const std::string &kind, const std::string &master, const std::string &image,
          const std::string &dir)
        : m_image(image)
    {
        if (quietly("cp --sparse=always " + quoted(master) + " " + quoted(image)))
            m_mount = std::make_unique<Mounted>(kind, image, dir);
    }
    ~Fresh()
    {
        m_mount.reset();
        ::unlink(m_image.c_str());
    }
    bool ok() const { return m_mount && m_mount->ok(); }
    const std::string &dir() const { return m_mount->dir(); }
    std::string tree() const { return dir() + "/R"; }

private:
    std::string m_image;
    std::unique_ptr<Mounted> m_mount;
};

// An image of the kind whose folder R holds what `build` makes there.
class Master
{
public:
    Master(const std::string &kind, const std::string &image, long mib, long inodes,
           const std::function<void(const std::string &)> &build)
        : m_kind(kind), m_image(image)
    {
        if (!makeImage(kind, image, mib, inodes))
            return;
        Mounted mounted(kind, image, image + ".mnt");
        if (!mounted.ok())
            return;
        build(mounted.dir() + "/R");
        m_ok = true;
    }
    ~Master() { ::unlink(m_image.c_str()); }
    Master(const Master &) = delete;
    Master &operator=(const Master &) = delete;
    bool ok() const { return m_ok; }
    const std::string &kind() const { return m_kind; }
    std::unique_ptr<Fresh> fresh(const std::string &image, const std::string &dir) const
    {
        return std::make_unique<Fresh>(m_kind, m_image, image, dir);
    }

private:
    std::string m_kind, m_image;
    bool m_ok = false;
};

// What a tree holds, to tell that a side did all of its job. Walking it also
// brings every entry into the caches.
struct Census
{
    long files = 0, folders = 0, others = 0, xattrs = 0;
    long long bytes = 0;
    bool operator==(const Census &) const = default;
    long entries() const { return files + folders + others; }
    std::string text() const
    {
        char out[160];
        std::snprintf(out, sizeof out, "%ld files, %ld folders, %ld others, %lld bytes, %ld xattrs",
                      files, folders, others, bytes, xattrs);
        return out;
    }
};

inline std::vector<std::string> namesIn(int dirFd)
{
    std::vector<std::string> names;
    if (DIR *dir = ::fdopendir(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0))) {
        while (const dirent *e = ::readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        ::closedir(dir);
    }
    return names;
}

inline long xattrCount(int fd)
{
    char list[4096];
    const ssize_t n = ::flistxattr(fd, list, sizeof list);
    long count = 0;
    for (ssize_t at = 0; at < n; at += ssize_t(std::strlen(list + at)) + 1)
        ++count;
    return count;
}

// Below the folder fd; no link followed. A level's names are read and its
// listing closed before going down, and the way down is a list, not the
// stack, so a chain of 20 000 folders holds one descriptor per level and
// nothing more.
inline void countBelow(int top, bool xattrs, Census &census)
{
    struct Level
    {
        int fd;
        std::vector<std::string> names;
        std::size_t next = 0;
    };
    std::vector<Level> path;
    path.push_back({::fcntl(top, F_DUPFD_CLOEXEC, 0), namesIn(top)});
    while (!path.empty()) {
        Level &level = path.back();
        if (level.next == level.names.size()) {
            ::close(level.fd);
            path.pop_back();
            continue;
        }
        const std::string &name = level.names[level.next++];
        struct stat st = {};
        if (::fstatat(level.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(st.st_mode)) {
            ++census.files;
            census.bytes += st.st_size;
        } else if (S_ISDIR(st.st_mode)) {
            ++census.folders;
        } else {
            ++census.others;
        }
        if (!S_ISDIR(st.st_mode) && !(xattrs && S_ISREG(st.st_mode)))
            continue;
        const int fd = ::openat(level.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (xattrs)
            census.xattrs += xattrCount(fd);
        if (S_ISDIR(st.st_mode))
            path.push_back({fd, namesIn(fd)}); // `level` is not used past here
        else
            ::close(fd);
    }
}

// What is below a folder; folders is -1 when there is no such folder.
inline Census census(const std::string &dir, bool xattrs = false)
{
    Census c;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        c.folders = -1;
        return c;
    }
    countBelow(fd, xattrs, c);
    ::close(fd);
    return c;
}

inline std::string fsName(const std::string &dir)
{
    struct statfs fs = {};
    if (::statfs(dir.c_str(), &fs) != 0)
        return "unknown";
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xef53:
        return "ext4";
    case 0x01021994:
        return "tmpfs";
    case 0x65735546:
        return "fuse";
    default:
        char hex[32];
        std::snprintf(hex, sizeof hex, "magic 0x%lx", static_cast<unsigned long>(fs.f_type));
        return hex;
    }
}

} // namespace bench
