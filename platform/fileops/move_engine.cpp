// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fileops/move_engine.h"

#include "platform/fileops/copied_set.h"
#include "platform/fileops/delete_engine.h"
#include "platform/fileops/folder_access.h"
#include "platform/fileops/trash.h"

#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <stdio.h>
#include <vector>

namespace platform {
namespace {

FileError failedAt(FileStep step, int error = errno)
{
    return FileError::system(error, step);
}

// How deep the trash form goes into folders that keep a skipped entry: each
// level holds a descriptor and a stack frame, and reads its subtree again.
constexpr unsigned kMostTrashDepth = 4096;

FileError cancelledRun()
{
    return FileError::rule(FileFault::Cancelled);
}

// A moved entry that changed after its copy, or could not be judged, stays.
FileError keptChanged()
{
    return FileError::rule(FileFault::Changed);
}

// What the delete half of one moved entry comes to. What stays only because
// a replace was declined stays as the run chose; whatever else stays, by a
// change or a failure, the run is told of.
FileError afterDelete(const FileError &removal, CopiedFilter::Remains remains)
{
    return removal || remains == CopiedFilter::Remains::Changed ? keptChanged() : FileError{};
}

// The delete walk of a move's source folder srcDir, through `filter` where
// it has one for all it removes: the folder stands for the drive, whose other
// filesystems the walk never enters.
std::unique_ptr<DeleteEngine> removerIn(int srcDir, CopiedFilter *filter, unsigned workers)
{
    const std::optional<DirIdentity> source = identityOf(srcDir);
    if (!source)
        return nullptr;
    auto remover = std::make_unique<DeleteEngine>(*source, false, nullptr, nullptr);
    remover->setFilter(filter);
    remover->setWorkers(workers);
    return remover;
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
        m_copier.copyBeside(srcDir, names[i].c_str(), src, dstDir, p, results[i]);
    }
    m_copier.endBeside();
    m_copier.recordInto(nullptr);

    // Nothing of a source goes before all of it has arrived, and is on the device.
    std::vector<std::size_t> going;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (copying[i] && !results[i])
            going.push_back(i);
    if (going.empty())
        return results;
    if (FileError flushed = m_copier.makeDurable(dstDir)) {
        for (const std::size_t i : going)
            results[i] = flushed;
        return results;
    }
    // Side by side as the copies were, each entry judged by a filter of its
    // own, so that what stays is told of the entry it stays in.
    const auto remover = removerIn(srcDir, nullptr, m_copier.workers());
    if (!remover) {
        for (const std::size_t i : going)
            results[i] = keptChanged();
        return results;
    }
    CopiedFilter::Shared shared(m_judging);
    std::deque<CopiedFilter> filters; // where each stays while the walk asks it
    std::vector<DeleteEngine::Match> matches;
    matches.reserve(going.size());
    for (const std::size_t i : going)
        matches.push_back({names[i], relPaths[i], &filters.emplace_back(copied, m_copier, shared)});
    const std::vector<FileError> removals = remover->removeEach(srcDir, matches, true);
    for (std::size_t k = 0; k < going.size(); ++k)
        results[going[k]] = afterDelete(removals[k], filters[k].takeRemains());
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
    CopiedFilter::Shared shared(m_judging);
    CopiedFilter filter(copied, m_copier, shared);
    // Shared out as the copy was, where the filesystems let it be.
    const unsigned workers = m_copier.poolBetween(srcDir, dstDir) ? m_copier.workers() : 1;
    const auto remover = removerIn(srcDir, &filter, m_trash ? 1 : workers);
    if (!remover)
        return keptChanged();
    if (m_trash)
        return trashCopied(srcDir, name, copied, filter, *remover, std::string(relPath));
    const FileError removal = remover->removeMatch(srcDir, name, true, relPath);
    return afterDelete(removal, filter.takeRemains());
}

// The delete half of a move into the trash: an entry copied whole goes there
// whole; a folder that keeps a skipped entry stays, and what else was copied
// from it goes, each item with its own record. Whether an entry was copied
// whole is read by the delete walk through the filter, at any depth.
FileError MoveEngine::trashCopied(int dirFd, const char *name, CopiedSet &copied,
                                  CopiedFilter &filter, const DeleteEngine &reader,
                                  const std::string &relPath, unsigned depth)
{
    // What could not be read was not judged: it may hold what the copy never took.
    bool whole = true;
    reader.countMatch(dirFd, name, true, &whole);
    const CopiedFilter::Remains remains = filter.takeRemains();
    switch (whole ? remains : CopiedFilter::Remains::Changed) {
    case CopiedFilter::Remains::Nothing:
        return m_trash->moveIn(dirFd, name, relPath);
    case CopiedFilter::Remains::Changed:
        return keptChanged();
    case CopiedFilter::Remains::Skipped:
        break;
    }
    struct statx st = {};
    if (look(dirFd, name, st) != 0)
        return keptChanged();
    if (copied.skipped(st))
        return {};
    // Entered only while it still is the copied folder the reading went through;
    // deeper than the bound, what it holds stays where it is.
    if (depth >= kMostTrashDepth || !S_ISDIR(st.stx_mode) || !copied.holds(st) ||
        m_copier.mayTake(st))
        return keptChanged();
    int openError = 0;
    const UniqueFd folder = openIdentified(dirFd, name, identityFrom(st), openError);
    std::vector<FolderEntry> entries;
    if (!folder || !readFolder(folder.get(), entries))
        return keptChanged();
    FileError result;
    for (const FolderEntry &entry : entries) {
        FileError error = trashCopied(folder.get(), entry.name.c_str(), copied, filter, reader,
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
