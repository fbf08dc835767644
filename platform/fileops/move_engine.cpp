// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fileops/move_engine.h"

#include "platform/fileops/copied_set.h"
#include "platform/fileops/copy_workers.h"
#include "platform/fileops/folder_access.h"
#include "platform/fileops/trash.h"
#include "platform/fileops/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <stdio.h>
#include <vector>

namespace platform {
namespace {

constexpr int kMaxDepth = 4096;
// Folders deeper than this are not handed out: each thread goes on alone below.
constexpr int kHandOutDepth = 16;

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

MoveEngine::MoveEngine(CopyEngine &copier, Trash *trash, DriveProgress progress)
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
    struct statx src = {};
    CopyEngine::Placement p;
    if (auto outcome = renameOrPlace(srcDir, name, dstDir, dstName, src, p))
        return std::move(*outcome);
    return moveByCopy(srcDir, name, src, dstDir, p, relPath);
}

std::vector<FileError> MoveEngine::moveEach(int srcDir, const std::vector<std::string> &names,
                                            int dstDir, const std::vector<std::string> &as,
                                            const std::vector<std::string> &relPaths)
{
    std::vector<FileError> results(names.size());
    if (m_trash || !m_copier.poolBetween(srcDir, dstDir)) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            results[i] = move(srcDir, names[i].c_str(), dstDir, as[i], relPaths[i]);
            if (results[i].fault == FileFault::Cancelled)
                break;
        }
        return results;
    }
    // The copies side by side, recorded in one set.
    CopiedSet copied;
    m_copier.recordInto(&copied);
    std::vector<char> copying(names.size(), 0);
    std::vector<FolderEntry> entries;
    for (std::size_t i = 0; i < names.size(); ++i) {
        struct statx src = {};
        CopyEngine::Placement p;
        if (auto outcome = renameOrPlace(srcDir, names[i].c_str(), dstDir, as[i], src, p)) {
            results[i] = std::move(*outcome);
            if (results[i].fault == FileFault::Cancelled)
                break;
            continue;
        }
        copying[i] = 1;
        entries.push_back(
            {names[i], static_cast<unsigned char>(S_ISDIR(src.stx_mode) ? DT_DIR : DT_REG)});
        m_copier.copyBeside(srcDir, names[i].c_str(), src, dstDir, p, results[i]);
    }
    m_copier.endBeside();
    m_copier.recordInto(nullptr);

    // Nothing of a source goes before all of it has arrived, and is on the device.
    std::vector<FolderEntry> going;
    std::vector<std::size_t> itemOf;
    for (std::size_t i = 0, e = 0; i < names.size(); ++i) {
        if (!copying[i])
            continue;
        if (!results[i]) {
            going.push_back(entries[e]);
            itemOf.push_back(i);
        }
        ++e;
    }
    if (going.empty())
        return results;
    if (FileError flushed = m_copier.makeDurable(dstDir)) {
        for (const std::size_t i : itemOf)
            results[i] = flushed;
        return results;
    }
    m_pool = m_copier.poolBetween(srcDir, dstDir);
    const std::vector<Remains> remains = removeEach(srcDir, going, copied, false, 0);
    m_pool = nullptr;
    // What stays only because a replace was declined stays as the run chose.
    for (std::size_t k = 0; k < itemOf.size(); ++k)
        if (remains[k] == Remains::Changed)
            results[itemOf[k]] = keptChanged();
    return results;
}

std::optional<FileError> MoveEngine::renameOrPlace(int srcDir, const char *name, int dstDir,
                                                   const std::string &dstName, struct statx &src,
                                                   CopyEngine::Placement &p)
{
    if (cancelled())
        return cancelledRun();
    if (const int error = look(srcDir, name, src))
        return failedAt(FileStep::Look, error);
    if (FileError refused = m_copier.mayTake(src))
        return refused;
    if (S_ISDIR(src.stx_mode) && CopyEngine::isWithin(dstDir, src))
        return FileError::rule(FileFault::IntoItself);

    using Placement = CopyEngine::Placement;
    p = {Placement::New, dstName};
    for (;;) {
        if (auto outcome = m_copier.settled(p, src))
            return outcome;
        switch (p.kind) {
        case Placement::Skip:
        case Placement::Cancel:
        case Placement::Fail:
            break;            // settled above
        case Placement::Same: // already where it is to go
            return FileError{};
        case Placement::Merge:
            // Folder into folder: entry by entry, the way a copy merges.
            return std::nullopt;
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
            return std::nullopt;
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
    // Shared out as the copy was, where the filesystems let it be.
    m_pool = m_copier.poolBetween(srcDir, dstDir);
    const Remains remains = removeCopied(srcDir, name, copied, false, 0);
    m_pool = nullptr;
    // What stays only because a replace was declined stays as the run chose.
    return remains == Remains::Changed ? keptChanged() : FileError{};
}

// One name of a file with several: the unlink bumps the change time the
// other names share, which they are then judged by.
MoveEngine::Remains MoveEngine::removeName(int dirFd, const char *name, const struct statx &st,
                                           CopiedSet &copied)
{
    const UniqueFd file(::openat(dirFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct statx opened = {};
    if (!file || lookOpen(file.get(), opened, true) != 0 || !sameStamp(opened, st))
        return Remains::Changed;
    if (::unlinkat(dirFd, name, 0) != 0)
        return errno == ENOENT ? Remains::Nothing : Remains::Changed;
    struct statx after = {};
    if (lookOpen(file.get(), after, true) == 0)
        copied.relinked(st, after);
    return Remains::Nothing;
}

// Whether the entry and all below it were copied and are gone (or, in a dry
// run, would go); whatever came or changed since the copy stays, and so does
// what the copy skipped, with the folders that hold it.
MoveEngine::Remains MoveEngine::removeCopied(int dirFd, const char *name, CopiedSet &copied,
                                             bool dryRun, int depth)
{
    if (m_judging) {
        const std::lock_guard lock(m_judgingMutex);
        m_judging(name);
    }
    struct statx st = {};
    if (const int error = look(dirFd, name, st, true))
        return error == ENOENT ? Remains::Nothing : Remains::Changed;
    if (!S_ISDIR(st.stx_mode)) {
        // A file with several names, or one that looks changed, is judged
        // with no other name of it going at the same time: the unlink of one
        // bumps the change time that the others are judged by.
        if (m_pool && (st.stx_nlink > 1 || !copied.holds(st))) {
            const std::lock_guard lock(m_names);
            return removeFile(dirFd, name, copied, dryRun);
        }
        return removeFile(dirFd, name, st, copied, dryRun);
    }
    if (copied.skipped(st))
        return Remains::Skipped;
    // Only a folder the copy finished is emptied, and only where the copy
    // would take it: never another filesystem.
    if (!copied.holds(st) || m_copier.mayTake(st))
        return Remains::Changed;
    if (depth >= kMaxDepth)
        return Remains::Changed;
    int openError = 0;
    const UniqueFd folder = openIdentified(dirFd, name, identityFrom(st), openError);
    std::vector<FolderEntry> entries;
    if (!folder || !readFolder(folder.get(), entries))
        return Remains::Changed; // swapped since it was looked at, or unreadable
    Remains inside = Remains::Nothing;
    for (const Remains r : removeEach(folder.get(), entries, copied, dryRun, depth + 1))
        inside = std::max(inside, r);
    if (dryRun || inside != Remains::Nothing)
        return inside;
    return ::unlinkat(dirFd, name, AT_REMOVEDIR) == 0 ? Remains::Nothing : Remains::Changed;
}

MoveEngine::Remains MoveEngine::removeFile(int dirFd, const char *name, CopiedSet &copied,
                                           bool dryRun)
{
    struct statx st = {};
    if (const int error = look(dirFd, name, st, true))
        return error == ENOENT ? Remains::Nothing : Remains::Changed;
    return removeFile(dirFd, name, st, copied, dryRun);
}

MoveEngine::Remains MoveEngine::removeFile(int dirFd, const char *name, const struct statx &st,
                                           CopiedSet &copied, bool dryRun)
{
    if (copied.skipped(st))
        return Remains::Skipped;
    if (!copied.holds(st) || m_copier.mayTake(st))
        return Remains::Changed;
    if (dryRun)
        return Remains::Nothing;
    if (st.stx_nlink > 1)
        return removeName(dirFd, name, st, copied);
    return ::unlinkat(dirFd, name, 0) == 0 || errno == ENOENT ? Remains::Nothing : Remains::Changed;
}

// Entries of one folder, each as removeCopied() takes it: the folders handed
// to the pool whole, the rest side by side, where the run has a pool.
std::vector<MoveEngine::Remains> MoveEngine::removeEach(int folder,
                                                        const std::vector<FolderEntry> &entries,
                                                        CopiedSet &copied, bool dryRun, int depth)
{
    std::vector<Remains> results(entries.size(), Remains::Nothing);
    std::vector<std::shared_ptr<Handoff>> pieces;
    std::vector<std::size_t> others;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!m_pool || depth >= kHandOutDepth || entries[i].type != DT_DIR) {
            others.push_back(i);
            continue;
        }
        auto piece = Handoff::offer(*m_pool, [&, i](Handoff *) {
            results[i] = removeCopied(folder, entries[i].name.c_str(), copied, dryRun, depth);
        });
        // With the queue full, this thread takes the folder itself, and
        // hands out the next ones as the queue empties.
        if (piece)
            pieces.push_back(std::move(piece));
        else
            results[i] = removeCopied(folder, entries[i].name.c_str(), copied, dryRun, depth);
    }
    std::atomic<std::size_t> next{0};
    const auto removeOthers = [&] {
        for (std::size_t at; (at = next++) < others.size();) {
            const std::size_t i = others[at];
            results[i] = removeCopied(folder, entries[i].name.c_str(), copied, dryRun, depth);
        }
    };
    if (m_pool && others.size() > 1)
        m_pool->runBeside(m_copier.workers() - 1, removeOthers);
    else
        removeOthers();
    for (const auto &piece : pieces)
        piece->join([](const std::function<void()> &fn) { fn(); });
    return results;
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
    if (look(dirFd, name, st) != 0)
        return keptChanged();
    if (copied.skipped(st))
        return {};
    // Entered only while it still is the copied folder the dry run went through.
    if (!S_ISDIR(st.stx_mode) || !copied.holds(st) || m_copier.mayTake(st))
        return keptChanged();
    int openError = 0;
    const UniqueFd folder = openIdentified(dirFd, name, identityFrom(st), openError);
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
    if (const int error = look(dirFd, name, src))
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
