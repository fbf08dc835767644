#pragma once

#include "platform/unique_fd.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

class Trash;

// Which directory an open descriptor or a name is: filesystem, mount of it, inode.
struct DirIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t mount = 0;
    bool hasMount = false; // the kernel told the mount
};

std::optional<DirIdentity> identityOf(int fd);

// Removes whole entries inside one drive, working only through directory
// descriptors below the drive's root: links are removed and never followed,
// other filesystems are neither entered nor removed, and a folder swapped
// for something else while the run goes on is refused. Results are 0 or a
// shell error code; the first failure is kept and the run goes on.
class DeleteEngine
{
public:
    // Told of each item removed; returns false to stop the run.
    using Progress = std::function<bool(std::string_view name)>;

    // trash: when set, each match moves there whole instead of being deleted.
    DeleteEngine(const DirIdentity &root, bool filesOnly, Trash *trash, Progress progress);

    // A folder on the way to the matches, opened below dirFd; invalid with
    // code set when it is missing, not a folder, a link or another mount.
    UniqueFd openFolder(int dirFd, const char *name, int &code) const;

    // Removes the entry `name` of dirFd and everything below it. relPath is
    // its path from the drive's root, for the trash's record.
    int removeMatch(int dirFd, const char *name, bool byWildcard, std::string_view relPath);

private:
    struct Seen;
    struct Decision;
    struct Context;

    static Seen seenFrom(const struct statx &st);
    Decision decide(const Seen &entry, const Context &where) const;
    int removeTree(int dirFd, const char *name, const Seen &top, int ifGone);
    bool report(std::string_view name);

    DirIdentity m_root;
    bool m_filesOnly;
    Trash *m_trash;
    Progress m_progress;
    bool m_cancelled = false;
};

} // namespace platform
