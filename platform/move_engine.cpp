#include "platform/move_engine.h"

#include "platform/copied_set.h"
#include "platform/transfer_errors.h"
#include "platform/trash.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <vector>

namespace platform {
namespace {

constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kMaxDepth = 4096;

} // namespace

MoveEngine::MoveEngine(CopyEngine &copier, Trash *trash, CopyEngine::Progress progress)
    : m_copier(copier), m_trash(trash), m_progress(std::move(progress))
{
}

int MoveEngine::report(std::string_view name)
{
    if (m_progress && !m_progress(name))
        m_cancelled = true;
    return m_cancelled ? ERROR_CANCELLED : 0;
}

int MoveEngine::move(int srcDir, const char *name, int dstDir, const std::string &dstName,
                     std::string_view relPath)
{
    if (cancelled())
        return ERROR_CANCELLED;
    struct statx src = {};
    if (const int error = CopyEngine::look(srcDir, name, src))
        return transferErrorFor(error);
    if (const int refused = m_copier.mayTake(src))
        return refused;
    if (S_ISDIR(src.stx_mode) && CopyEngine::isWithin(dstDir, src))
        return ERROR_INVALID_PARAMETER;

    using Placement = CopyEngine::Placement;
    Placement p{Placement::New, dstName};
    for (;;) {
        switch (p.kind) {
        case Placement::Skip:
        case Placement::Same: // already where it is to go
            return 0;
        case Placement::Cancel:
            m_cancelled = true;
            return ERROR_CANCELLED;
        case Placement::Fail:
            return p.code;
        case Placement::Merge:
            // Folder into folder: entry by entry, the way a copy merges.
            return moveByCopy(srcDir, name, src, dstDir, p, relPath);
        case Placement::New:
        case Placement::Replace:
            break;
        }
        const bool replace = p.kind == Placement::Replace;
        if (::renameat2(srcDir, name, dstDir, p.name.c_str(), replace ? 0 : RENAME_NOREPLACE) == 0)
            return report(name);
        if (errno == EEXIST && !replace) {
            p = m_copier.place(src, dstDir, p.name);
            continue;
        }
        // Another filesystem, or one that cannot rename without replacing: copy and delete.
        if (errno == EXDEV || (errno == EINVAL && !replace))
            return moveByCopy(srcDir, name, src, dstDir, p, relPath);
        return transferErrorFor(errno);
    }
}

int MoveEngine::moveByCopy(int srcDir, const char *name, const struct statx &src, int dstDir,
                           const CopyEngine::Placement &where, std::string_view relPath)
{
    CopiedSet copied;
    m_copier.recordInto(&copied);
    const int code = m_copier.copy(srcDir, name, src, dstDir, where);
    m_copier.recordInto(nullptr);
    // Nothing of the source goes before all of it has arrived.
    if (code != 0)
        return code;
    if (m_trash) {
        if (!removeCopied(srcDir, name, copied, true, 0))
            return ERROR_ACCESS_DENIED;
        return m_trash->moveIn(srcDir, name, relPath);
    }
    return removeCopied(srcDir, name, copied, false, 0) ? 0 : ERROR_ACCESS_DENIED;
}

// True when the entry and all below it were copied and are gone (or, in a dry
// run, would go); whatever came or changed since the copy stays.
bool MoveEngine::removeCopied(int dirFd, const char *name, const CopiedSet &copied, bool dryRun,
                              int depth)
{
    struct statx st = {};
    if (const int error = CopyEngine::look(dirFd, name, st))
        return error == ENOENT;
    // Only an entry the copy finished, unchanged since, is deleted, and only
    // where the copy would take it: never another filesystem.
    if (!copied.holds(st) || m_copier.mayTake(st) != 0)
        return false;
    if (!S_ISDIR(st.stx_mode))
        return dryRun || ::unlinkat(dirFd, name, 0) == 0 || errno == ENOENT;
    if (depth >= kMaxDepth)
        return false;
    UniqueFd folder(::openat(dirFd, name, kOpenFolder));
    struct statx opened = {};
    if (!folder || ::statx(folder.get(), "", AT_EMPTY_PATH, STATX_BASIC_STATS, &opened) != 0 ||
        opened.stx_ino != st.stx_ino || opened.stx_dev_major != st.stx_dev_major ||
        opened.stx_dev_minor != st.stx_dev_minor)
        return false; // swapped since it was looked at
    std::vector<FolderEntry> entries;
    if (!readFolder(folder.get(), entries))
        return false;
    bool all = true;
    for (const FolderEntry &entry : entries)
        all = removeCopied(folder.get(), entry.name.c_str(), copied, dryRun, depth + 1) && all;
    if (dryRun || !all)
        return all;
    return ::unlinkat(dirFd, name, AT_REMOVEDIR) == 0;
}

int MoveEngine::rename(int dirFd, const char *name, const std::string &newName)
{
    struct statx src = {};
    if (const int error = CopyEngine::look(dirFd, name, src))
        return transferErrorFor(error);
    if (const int refused = m_copier.mayTake(src))
        return refused;

    using Placement = CopyEngine::Placement;
    Placement p{Placement::New, newName};
    for (;;) {
        switch (p.kind) {
        case Placement::Skip:
            return 0;
        case Placement::Cancel:
            m_cancelled = true;
            return ERROR_CANCELLED;
        case Placement::Fail:
            return p.code;
        case Placement::Merge:
            return ERROR_ALREADY_EXISTS; // a rename merges nothing
        case Placement::Same:
            // The same entry under another spelling: only a case-blind drive gets here.
            if (::renameat(dirFd, name, dirFd, newName.c_str()) != 0)
                return transferErrorFor(errno);
            return report(name);
        case Placement::New:
        case Placement::Replace:
            break;
        }
        const bool replace = p.kind == Placement::Replace;
        if (::renameat2(dirFd, name, dirFd, p.name.c_str(), replace ? 0 : RENAME_NOREPLACE) == 0)
            return report(name);
        if (errno != EEXIST || replace)
            return transferErrorFor(errno);
        p = m_copier.place(src, dirFd, p.name);
    }
}

} // namespace platform
