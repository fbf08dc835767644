// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fileops/delete_engine.h"

#include "platform/fileops/run_progress.h"
#include "platform/fileops/trash.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unordered_set>
#include <vector>

namespace platform {
namespace {

enum class Kind { File, Directory, Link };

enum class Verdict { Remove, Enter, MoveToTrash, Leave, Refuse };

constexpr unsigned kStatxWanted = STATX_TYPE | STATX_INO | STATX_MNT_ID;
constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// A folder the kernel says is not what was seen a moment ago.
constexpr int kSwapped = ESTALE;

Kind kindOfMode(unsigned mode)
{
    if (S_ISDIR(mode))
        return Kind::Directory;
    if (S_ISLNK(mode))
        return Kind::Link;
    return Kind::File;
}

DirIdentity identityFrom(const struct statx &st)
{
    return {makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino, st.stx_mnt_id,
            (st.stx_mask & STATX_MNT_ID) != 0};
}

bool sameDirectory(const DirIdentity &a, const DirIdentity &b)
{
    return a.device == b.device && a.inode == b.inode &&
           (!a.hasMount || !b.hasMount || a.mount == b.mount);
}

struct DirCloser
{
    void operator()(DIR *d) const { ::closedir(d); }
};
using DirStream = std::unique_ptr<DIR, DirCloser>;

// Opens a folder below dirFd only if it still is the one identified earlier.
UniqueFd openIdentified(int dirFd, const char *name, const DirIdentity &expected, int &error)
{
    UniqueFd fd(::openat(dirFd, name, kOpenFolder));
    if (!fd) {
        // It was a folder when looked at: now it is a link or something else.
        error = errno == ENOTDIR || errno == ELOOP ? kSwapped : errno;
        return {};
    }
    const auto opened = identityOf(fd.get());
    if (!opened || !sameDirectory(*opened, expected)) {
        error = kSwapped;
        return {};
    }
    return fd;
}

// Depth-first walk below one folder, without recursion, for trees of any depth.
// Every folder on the current path keeps its name and identity; only a few keep
// an open stream: all of the deepest kBase, then every kBase-th of the next
// kBase * kBase, every kBase * kBase-th beyond, and so on, so the count grows
// with the logarithm of the depth. A closed folder is reopened by name from the
// nearest open ancestor, each step without following links and checked against
// the identity it had, so a swapped folder stops the walk instead of leading
// out of the drive (a reopen through ".." could arrive anywhere). Each folder is
// reopened about once per band on the way up: depth times log(depth) opens.
class TreeWalk
{
public:
    enum class Event { Entry, Finished, Done, Broken };
    struct Step
    {
        Event event = Event::Done;
        int dirFd = -1;          // the folder that holds `name`
        const char *name = "";   // valid until the next call of next()
        unsigned char type = 0;  // d_type of an Entry
        ino_t inode = 0;         // d_ino of the entry, or of the Finished folder
        bool incomplete = false; // Finished: something inside stays
    };

    explicit TreeWalk(int baseFd) : m_baseFd(baseFd) {}

    // Goes into `name` of the current folder (the base before the first call);
    // listed is its inode as the folder's listing gave it.
    int enter(const char *name, const DirIdentity &seen, ino_t listed = 0)
    {
        int error = 0;
        UniqueFd fd = openIdentified(currentFd(), name, seen, error);
        if (!fd)
            return error;
        DirStream dir(::fdopendir(fd.get()));
        if (!dir)
            return errno;
        fd.release();
        m_levels.push_back({name, seen, listed, std::move(dir), nullptr, false});
        m_open.push_back(m_levels.size() - 1);
        closeSpareStreams();
        return 0;
    }

    Step next()
    {
        for (;;) {
            if (m_levels.empty())
                return {};
            Level &top = m_levels.back();
            if (!top.dir && !reopen(m_levels.size() - 1))
                return {Event::Broken};
            errno = 0;
            const dirent *e = ::readdir(top.dir.get());
            if (!e) {
                if (errno != 0)
                    top.incomplete = true;
                return finish();
            }
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                continue;
            if (top.kept && top.kept->contains(e->d_ino))
                continue;
            return {Event::Entry, ::dirfd(top.dir.get()), e->d_name, e->d_type, e->d_ino};
        }
    }

    // Entry `listed` (its inode as the listing gives it) of the current folder
    // stays, so the folder stays too. It is remembered, so that reading the
    // folder again after a reopen does not try it a second time.
    void keep(ino_t listed)
    {
        if (m_levels.empty())
            return;
        Level &top = m_levels.back();
        top.incomplete = true;
        if (listed == 0)
            return;
        if (!top.kept)
            top.kept = std::make_unique<std::unordered_set<ino_t>>();
        top.kept->insert(listed);
    }

    // The path of entry `name` of the current folder from the first folder
    // entered, for telling the user which entry stays.
    std::string pathTo(std::string_view name) const
    {
        std::string path;
        for (std::size_t i = 1; i < m_levels.size(); ++i)
            path.append(m_levels[i].name).push_back('/');
        return path.append(name);
    }

private:
    struct Level
    {
        std::string name;
        DirIdentity id;
        ino_t listed;  // d_ino in the parent's listing, which kept sets hold
        DirStream dir; // null while closed to spare descriptors
        std::unique_ptr<std::unordered_set<ino_t>> kept;
        bool incomplete;
    };

    static constexpr std::size_t kBase = 16;

    // Whether `level` keeps its stream while `top` is the deepest level.
    static bool staysOpen(std::size_t level, std::size_t top)
    {
        const std::size_t distance = top - level;
        std::size_t stride = 1;
        while (distance / stride >= kBase)
            stride *= kBase;
        return level % stride == 0;
    }

    int currentFd() const
    {
        return m_levels.empty() ? m_baseFd : ::dirfd(m_levels.back().dir.get());
    }
    int parentFd(std::size_t level) const
    {
        return level == 0 ? m_baseFd : ::dirfd(m_levels[level - 1].dir.get());
    }

    Step finish()
    {
        Level &top = m_levels.back();
        m_finishedName = std::move(top.name);
        Step step{Event::Finished, -1, m_finishedName.c_str(), 0, top.listed, top.incomplete};
        if (!m_open.empty() && m_open.back() == m_levels.size() - 1)
            m_open.pop_back();
        m_levels.pop_back();
        if (!m_levels.empty() && !m_levels.back().dir && !reopen(m_levels.size() - 1))
            return {Event::Broken};
        step.dirFd = currentFd();
        return step;
    }

    // Reopens every closed level from the nearest open one up to `level`,
    // keeping open those the deeper walk from there will need.
    bool reopen(std::size_t level)
    {
        const std::size_t from = m_open.empty() ? 0 : m_open.back() + 1;
        for (std::size_t i = from; i <= level; ++i) {
            int error = 0;
            UniqueFd fd =
                openIdentified(parentFd(i), m_levels[i].name.c_str(), m_levels[i].id, error);
            if (!fd)
                return false;
            DirStream dir(::fdopendir(fd.get()));
            if (!dir)
                return false;
            fd.release();
            m_levels[i].dir = std::move(dir);
            m_open.push_back(i);
            if (i > from && !staysOpen(i - 1, level)) {
                m_levels[i - 1].dir.reset();
                m_open.erase(m_open.end() - 2);
            }
        }
        return true;
    }

    void closeSpareStreams()
    {
        const std::size_t top = m_levels.size() - 1;
        const auto spare = [&](std::size_t level) {
            if (level == top || staysOpen(level, top))
                return false;
            m_levels[level].dir.reset();
            return true;
        };
        m_open.erase(std::remove_if(m_open.begin(), m_open.end(), spare), m_open.end());
    }

    int m_baseFd;
    std::vector<Level> m_levels;
    std::vector<std::size_t> m_open; // levels with an open stream, ascending
    std::string m_finishedName;
};

} // namespace

std::optional<DirIdentity> identityOf(int fd)
{
    struct statx st = {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_NO_AUTOMOUNT, kStatxWanted, &st) != 0)
        return std::nullopt;
    return identityFrom(st);
}

struct DeleteEngine::Seen
{
    Kind kind = Kind::File;
    DirIdentity id{};       // only for what was looked at, folders always
    bool mountRoot = false; // the kernel says a filesystem is mounted here
};

DeleteEngine::Seen DeleteEngine::seenFrom(const struct statx &st)
{
    const bool mountRoot =
        (st.stx_attributes_mask & st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return {kindOfMode(st.stx_mode), identityFrom(st), mountRoot};
}

struct DeleteEngine::Decision
{
    Verdict verdict;
    FileFault fault = FileFault::None; // of a Refuse
};

struct DeleteEngine::Context
{
    bool topLevel = false;   // a match itself, not something inside one
    bool byWildcard = false; // matched by a wildcard rather than named
};

// The one place that says what happens to an entry.
DeleteEngine::Decision DeleteEngine::decide(const Seen &e, const Context &where) const
{
    const Verdict removal = where.topLevel && m_trash ? Verdict::MoveToTrash : Verdict::Remove;

    // A symbolic link is removed as a link: what it points at is not part of the drive.
    if (e.kind == Kind::Link)
        return {removal};
    // Anything but a folder has nothing below it. The kernel refuses to unlink
    // a mount point (EBUSY), so a file needs no look at its device.
    if (e.kind != Kind::Directory)
        return {removal};
    // The drive's root is kept: only what lies inside it is asked for.
    if (e.id.device == m_root.device && e.id.inode == m_root.inode)
        return {Verdict::Refuse, FileFault::DriveRoot};
    // A folder on another device is another filesystem mounted here: not entered, not removed.
    if (e.id.device != m_root.device)
        return {Verdict::Refuse, FileFault::OtherMount};
    // A bind mount shows part of a filesystem a second time, on the same
    // device: its mount tells it apart.
    if (e.mountRoot || (e.id.hasMount && m_root.hasMount && e.id.mount != m_root.mount))
        return {Verdict::Refuse, FileFault::OtherMount};
    // The trash that the matches go to is not one of them, nor is the
    // drive's shared .Trash it sits in (moving that into itself would fail).
    if (m_trash && m_trash->isOwnFolder(e.id.device, e.id.inode))
        return {Verdict::Leave};
    // FOF_FILESONLY leaves the folders a wildcard matched, and what is in them.
    if (where.topLevel && where.byWildcard && m_filesOnly)
        return {Verdict::Leave};
    // A folder moved to the trash goes whole, without being entered.
    if (removal == Verdict::MoveToTrash)
        return {removal};
    return {Verdict::Enter};
}

namespace {

// What an entry is, without following a link and without triggering an automount.
bool look(int dirFd, const char *name, struct statx &st)
{
    return ::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStatxWanted, &st) == 0;
}

} // namespace

DeleteEngine::DeleteEngine(const DirIdentity &root, bool filesOnly, Trash *trash, RunProgress *run,
                           std::string where)
    : m_root(root), m_filesOnly(filesOnly), m_trash(trash), m_run(run), m_where(std::move(where))
{
}

bool DeleteEngine::report(std::string_view name)
{
    if (m_run && !m_run->advance(name))
        m_cancelled = true;
    return !m_cancelled;
}

FileError DeleteEngine::failed(FileError error) const
{
    error.where = m_where;
    if (m_run)
        m_run->failed(error);
    return error;
}

UniqueFd DeleteEngine::openFolder(int dirFd, const char *name, FileError &error) const
{
    struct statx st = {};
    if (!look(dirFd, name, st)) {
        error = errno == ENOENT ? FileError::rule(FileFault::PathNotFound, name)
                                : FileError::system(errno, FileStep::Look, name);
        return {};
    }
    const Seen seen = seenFrom(st);
    if (seen.kind == Kind::Link) {
        // A link on the way would lead wherever it points.
        error = FileError::rule(FileFault::Link, name);
        return {};
    }
    if (seen.kind != Kind::Directory) {
        error = FileError::rule(FileFault::PathNotFound, name);
        return {};
    }
    if (const Decision d = decide(seen, {}); d.verdict == Verdict::Refuse) {
        error = FileError::rule(d.fault, name);
        return {};
    }
    int openError = 0;
    UniqueFd fd = openIdentified(dirFd, name, seen.id, openError);
    if (!fd)
        error = openError == ENOENT     ? FileError::rule(FileFault::PathNotFound, name)
                : openError == kSwapped ? FileError::rule(FileFault::Swapped, name)
                                        : FileError::system(openError, FileStep::Open, name);
    return fd;
}

FileError DeleteEngine::removeMatch(int dirFd, const char *name, bool byWildcard,
                                    std::string_view relPath)
{
    if (m_cancelled)
        return FileError::rule(FileFault::Cancelled);
    const std::string entry(relPath);
    // A match that went while the run was under way is gone as a wildcard
    // asks; a name given outright that is gone was not found.
    const auto gone = [&] {
        return byWildcard ? FileError{} : failed(FileError::rule(FileFault::NotFound, entry));
    };
    struct statx st = {};
    if (!look(dirFd, name, st))
        return errno == ENOENT ? gone() : failed(FileError::system(errno, FileStep::Look, entry));
    const Seen seen = seenFrom(st);
    const Decision d = decide(seen, {true, byWildcard});
    switch (d.verdict) {
    case Verdict::Leave:
        return {};
    case Verdict::Refuse:
        return failed(FileError::rule(d.fault, entry));
    case Verdict::MoveToTrash:
        if (FileError error = m_trash->moveIn(dirFd, name, relPath)) {
            error.entry = entry;
            return failed(std::move(error));
        }
        return report(name) ? FileError{} : FileError::rule(FileFault::Cancelled);
    case Verdict::Remove:
        if (::unlinkat(dirFd, name, 0) != 0)
            return errno == ENOENT ? gone()
                                   : failed(FileError::system(errno, FileStep::Remove, entry));
        return report(name) ? FileError{} : FileError::rule(FileFault::Cancelled);
    case Verdict::Enter:
        return removeTree(dirFd, name, seen, byWildcard, relPath);
    }
    return failed(FileError::rule(FileFault::Swapped, entry));
}

FileError DeleteEngine::removeTree(int dirFd, const char *name, const Seen &top, bool byWildcard,
                                   std::string_view relPath)
{
    FileError result;
    TreeWalk walk(dirFd);
    const auto entry = [&](std::string_view inside) {
        return std::string(relPath).append("/").append(walk.pathTo(inside));
    };
    const auto fail = [&](FileError error) {
        error = failed(std::move(error));
        if (!result)
            result = std::move(error);
    };
    const auto systemError = [&](int error, FileStep step, std::string_view inside) {
        return error == kSwapped ? FileError::rule(FileFault::Swapped, entry(inside))
                                 : FileError::system(error, step, entry(inside));
    };

    if (const int error = walk.enter(name, top.id)) {
        if (error == ENOENT)
            return byWildcard ? FileError{}
                              : failed(FileError::rule(FileFault::NotFound, std::string(relPath)));
        FileError e = systemError(error, FileStep::Open, {});
        e.entry = relPath;
        return failed(std::move(e));
    }

    for (;;) {
        const TreeWalk::Step step = walk.next();
        switch (step.event) {
        case TreeWalk::Event::Done:
            return result;
        case TreeWalk::Event::Broken:
            // A folder on the path back up is no longer the one left there.
            fail(FileError::rule(FileFault::Swapped, std::string(relPath)));
            return result;
        case TreeWalk::Event::Finished:
            if (step.incomplete) {
                walk.keep(step.inode);
                continue;
            }
            if (::unlinkat(step.dirFd, step.name, AT_REMOVEDIR) == 0) {
                if (!report(step.name))
                    return FileError::rule(FileFault::Cancelled);
            } else if (errno != ENOENT) {
                // The emptied folder was swapped for something that is not one.
                fail(systemError(errno == ENOTDIR ? kSwapped : errno, FileStep::Remove, step.name));
                walk.keep(step.inode);
            }
            continue;
        case TreeWalk::Event::Entry:
            break;
        }

        // The directory's own type saves a look at every plain file.
        Seen seen;
        if (step.type == DT_DIR || step.type == DT_UNKNOWN) {
            struct statx st = {};
            if (!look(step.dirFd, step.name, st)) {
                if (errno != ENOENT) {
                    fail(systemError(errno, FileStep::Look, step.name));
                    walk.keep(step.inode);
                }
                continue;
            }
            seen = seenFrom(st);
        } else {
            seen.kind = step.type == DT_LNK ? Kind::Link : Kind::File;
        }

        const Decision d = decide(seen, {});
        switch (d.verdict) {
        case Verdict::Remove:
            if (::unlinkat(step.dirFd, step.name, 0) == 0) {
                if (!report(step.name))
                    return FileError::rule(FileFault::Cancelled);
            } else if (errno != ENOENT) {
                fail(systemError(errno, FileStep::Remove, step.name));
                walk.keep(step.inode);
            }
            break;
        case Verdict::Enter:
            if (const int error = walk.enter(step.name, seen.id, step.inode);
                error != 0 && error != ENOENT) {
                fail(systemError(error, FileStep::Open, step.name));
                walk.keep(step.inode);
            }
            break;
        case Verdict::Refuse:
            fail(FileError::rule(d.fault, entry(step.name)));
            walk.keep(step.inode);
            break;
        case Verdict::Leave:
        case Verdict::MoveToTrash:
            // Only matches themselves are left or moved; nothing inside one is.
            walk.keep(step.inode);
            break;
        }
    }
}

} // namespace platform
