// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fileops/move_engine.h"

#include "platform/fileops/copied_set.h"
#include "platform/fileops/trash.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <vector>

namespace platform {
namespace {

constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kMaxDepth = 4096;

FileError failedAt(FileStep step, int error = errno)
{
    return FileError::system(error, step);
}

FileError cancelledRun()
{
    return FileError::rule(FileFault::Cancelled);
}

// A moved entry that changed after its copy, or could not be judged, stays.
FileError keptChanged()
{
    return FileError::rule(FileFault::Changed);
}

} // namespace

MoveEngine::MoveEngine(CopyEngine &copier, Trash *trash, CopyEngine::Progress progress)
    : m_copier(copier), m_trash(trash), m_progress(std::move(progress))
{
}

FileError MoveEngine::report(std::string_view name)
{
    if (m_progress && !m_progress(name))
        m_cancelled = true;
    return m_cancelled ? cancelledRun() : FileError{};
}

FileError MoveEngine::move(int srcDir, const char *name, int dstDir, const std::string &dstName,
                           std::string_view relPath)
{
    if (cancelled())
        return cancelledRun();
    struct statx src = {};
    if (const int error = CopyEngine::look(srcDir, name, src))
        return failedAt(FileStep::Look, error);
    if (FileError refused = m_copier.mayTake(src))
        return refused;
    if (S_ISDIR(src.stx_mode) && CopyEngine::isWithin(dstDir, src))
        return FileError::rule(FileFault::IntoItself);

    using Placement = CopyEngine::Placement;
    Placement p{Placement::New, dstName};
    for (;;) {
        if (auto outcome = m_copier.settled(p, src))
            return std::move(*outcome);
        switch (p.kind) {
        case Placement::Skip:
        case Placement::Cancel:
        case Placement::Fail:
            break;            // settled above
        case Placement::Same: // already where it is to go
            return {};
        case Placement::Merge:
            // Folder into folder: entry by entry, the way a copy merges.
            return moveByCopy(srcDir, name, src, dstDir, p, relPath);
        case Placement::New:
        case Placement::Replace:
            break;
        }
        const bool replace = p.kind == Placement::Replace;
        if (::renameat2(srcDir, name, dstDir, p.name.c_str(), replace ? 0 : RENAME_NOREPLACE) ==
            0) {
            m_copier.noteMade(dstDir, p.name);
            return report(name);
        }
        if (errno == EEXIST && !replace) {
            p = m_copier.place(src, dstDir, p.name);
            continue;
        }
        // Another filesystem, or one that cannot rename without replacing: copy and delete.
        if (errno == EXDEV || (errno == EINVAL && !replace))
            return moveByCopy(srcDir, name, src, dstDir, p, relPath);
        return failedAt(FileStep::Rename);
    }
}

FileError MoveEngine::moveByCopy(int srcDir, const char *name, const struct statx &src, int dstDir,
                                 const CopyEngine::Placement &where, std::string_view relPath)
{
    CopiedSet copied;
    m_copier.recordInto(&copied);
    FileError error = m_copier.copy(srcDir, name, src, dstDir, where);
    m_copier.recordInto(nullptr);
    // Nothing of the source goes before all of it has arrived, and is on the device.
    if (error)
        return error;
    if (FileError flushed = m_copier.makeDurable(dstDir))
        return flushed;
    if (m_trash)
        return trashCopied(srcDir, name, copied, std::string(relPath), 0);
    // What stays only because a replace was declined stays as the run chose.
    return removeCopied(srcDir, name, copied, false, 0) == Remains::Changed ? keptChanged()
                                                                            : FileError{};
}

namespace {

// The folder `name` of dirFd opened, only if it still is the one st saw.
UniqueFd openSeenFolder(int dirFd, const char *name, const struct statx &st)
{
    UniqueFd folder(::openat(dirFd, name, kOpenFolder));
    struct statx opened = {};
    if (!folder || ::statx(folder.get(), "", AT_EMPTY_PATH, STATX_BASIC_STATS, &opened) != 0 ||
        opened.stx_ino != st.stx_ino || opened.stx_dev_major != st.stx_dev_major ||
        opened.stx_dev_minor != st.stx_dev_minor)
        return {};
    return folder;
}

} // namespace

// One name of a file with several: the unlink bumps the change time the
// other names share, which they are then judged by.
MoveEngine::Remains MoveEngine::removeName(int dirFd, const char *name, const struct statx &st,
                                           CopiedSet &copied)
{
    const UniqueFd file(::openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct statx opened = {};
    if (!file || freshStat(file.get(), opened) != 0 || !sameStamp(opened, st))
        return Remains::Changed;
    if (::unlinkat(dirFd, name, 0) != 0)
        return errno == ENOENT ? Remains::Nothing : Remains::Changed;
    struct statx after = {};
    if (freshStat(file.get(), after) == 0)
        copied.relinked(st, after);
    return Remains::Nothing;
}

// Whether the entry and all below it were copied and are gone (or, in a dry
// run, would go); whatever came or changed since the copy stays, and so does
// what the copy skipped, with the folders that hold it.
MoveEngine::Remains MoveEngine::removeCopied(int dirFd, const char *name, CopiedSet &copied,
                                             bool dryRun, int depth)
{
    struct statx st = {};
    if (const int error = CopyEngine::look(dirFd, name, st, true))
        return error == ENOENT ? Remains::Nothing : Remains::Changed;
    if (copied.skipped(st))
        return Remains::Skipped;
    // Only an entry the copy finished, unchanged since, is deleted, and only
    // where the copy would take it: never another filesystem.
    if (!copied.holds(st) || m_copier.mayTake(st))
        return Remains::Changed;
    if (!S_ISDIR(st.stx_mode)) {
        if (dryRun)
            return Remains::Nothing;
        if (st.stx_nlink > 1)
            return removeName(dirFd, name, st, copied);
        return ::unlinkat(dirFd, name, 0) == 0 || errno == ENOENT ? Remains::Nothing
                                                                  : Remains::Changed;
    }
    if (depth >= kMaxDepth)
        return Remains::Changed;
    const UniqueFd folder = openSeenFolder(dirFd, name, st);
    std::vector<FolderEntry> entries;
    if (!folder || !readFolder(folder.get(), entries))
        return Remains::Changed; // swapped since it was looked at, or unreadable
    Remains inside = Remains::Nothing;
    for (const FolderEntry &entry : entries)
        inside = std::max(
            inside, removeCopied(folder.get(), entry.name.c_str(), copied, dryRun, depth + 1));
    if (dryRun || inside != Remains::Nothing)
        return inside;
    return ::unlinkat(dirFd, name, AT_REMOVEDIR) == 0 ? Remains::Nothing : Remains::Changed;
}

// The delete half of a move into the trash: an entry copied whole goes there
// whole; a folder that keeps a skipped entry stays, and what else was copied
// from it goes, each item with its own record.
FileError MoveEngine::trashCopied(int dirFd, const char *name, CopiedSet &copied,
                                  const std::string &relPath, int depth)
{
    switch (removeCopied(dirFd, name, copied, true, depth)) {
    case Remains::Nothing:
        return m_trash->moveIn(dirFd, name, relPath);
    case Remains::Changed:
        return keptChanged();
    case Remains::Skipped:
        break;
    }
    struct statx st = {};
    if (CopyEngine::look(dirFd, name, st) != 0)
        return keptChanged();
    if (copied.skipped(st))
        return {};
    // Entered only while it still is the copied folder the dry run went through.
    if (!S_ISDIR(st.stx_mode) || !copied.holds(st) || m_copier.mayTake(st))
        return keptChanged();
    const UniqueFd folder = openSeenFolder(dirFd, name, st);
    std::vector<FolderEntry> entries;
    if (!folder || !readFolder(folder.get(), entries))
        return keptChanged();
    FileError result;
    for (const FolderEntry &entry : entries) {
        FileError error = trashCopied(folder.get(), entry.name.c_str(), copied,
                                      relPath + '/' + entry.name, depth + 1);
        if (!result)
            result = std::move(error);
    }
    return result;
}

FileError MoveEngine::rename(int dirFd, const char *name, const std::string &newName)
{
    struct statx src = {};
    if (const int error = CopyEngine::look(dirFd, name, src))
        return failedAt(FileStep::Look, error);
    if (FileError refused = m_copier.mayTake(src))
        return refused;

    using Placement = CopyEngine::Placement;
    Placement p{Placement::New, newName};
    for (;;) {
        if (auto outcome = m_copier.settled(p, src))
            return std::move(*outcome);
        switch (p.kind) {
        case Placement::Skip:
        case Placement::Cancel:
        case Placement::Fail:
            break; // settled above
        case Placement::Merge:
            return FileError::rule(FileFault::NameTaken); // a rename merges nothing
        case Placement::Same:
            // The same entry under another spelling: only a case-blind drive gets here.
            if (::renameat(dirFd, name, dirFd, newName.c_str()) != 0)
                return failedAt(FileStep::Rename);
            return report(name);
        case Placement::New:
        case Placement::Replace:
            break;
        }
        const bool replace = p.kind == Placement::Replace;
        if (::renameat2(dirFd, name, dirFd, p.name.c_str(), replace ? 0 : RENAME_NOREPLACE) == 0)
            return report(name);
        if (errno != EEXIST || replace)
            return failedAt(FileStep::Rename);
        p = m_copier.place(src, dirFd, p.name);
    }
}

} // namespace platform
