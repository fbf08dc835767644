// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/runs/delete_run.h"

#include "platform/base/folder_listing.h"
#include "platform/base/run_progress.h"
#include "platform/fileops/delete_engine.h"
#include "platform/fileops/delete_workers.h"
#include "platform/fileops/folder_access.h"
#include "platform/fileops/trash.h"
#include "platform/runs/open_drive.h"
#include "platform/runs/run_face.h"
#include "platform/runs/shell_path.h"
#include "platform/runs/touched_drives.h"
#include "platform/runs/wildcard.h"
#include "platform/runs/worker_run.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// The folder that holds a shell name's matches, each step on the way checked.
UniqueFd openMatchesFolder(const ShellPath &path, const OpenDrive &drive, FileError &error)
{
    // The root itself is never a match: only what lies inside it.
    if (path.name.empty()) {
        error = FileError::rule(FileFault::DriveRoot);
        return {};
    }
    UniqueFd folder(::fcntl(drive.root.get(), F_DUPFD_CLOEXEC, 0));
    std::string way;
    for (const auto &part : path.folders) {
        way += way.empty() ? part : '/' + part;
        folder = openFolderOnWay(folder.get(), part.c_str(), drive.identity, error);
        if (!folder) {
            error.entry = way;
            return {};
        }
    }
    return folder;
}

// The matches' folder's path from the drive's root.
std::string folderPath(const ShellPath &path)
{
    std::string rel = joined(path, {});
    if (!rel.empty())
        rel.pop_back();
    return rel;
}

// Calls visit(folderFd, name, byWildcard, type) for each entry a shell name
// asks for, as it is now; returns the failure of the name itself.
template<typename Visit>
FileError forEachMatch(const ShellPath &path, const OpenDrive &drive, Visit visit)
{
    FileError error;
    const UniqueFd folder = openMatchesFolder(path, drive, error);
    if (!folder)
        return error;
    if (!hasWildcard(path.name)) {
        visit(folder.get(), path.name.c_str(), false, DT_UNKNOWN);
        return {};
    }
    // The listing reads its own descriptor.
    FolderListing listing = FolderListing::open(folder.get(), ".");
    while (const auto e = listing.next())
        if (matchesWildcard(path.name, e->name))
            visit(folder.get(), e->name, true, e->type);
    return listing.error() != 0
               ? FileError::system(listing.error(), FileStep::Read, joined(path, {}))
               : FileError{};
}

// The filesystem's own count of free space: what a run freed is the
// difference, with no look at each file.
std::optional<std::uint64_t> freeBytes(const std::optional<OpenDrive> &drive)
{
    struct statvfs st = {};
    if (!drive || ::fstatvfs(drive->root.get(), &st) != 0)
        return std::nullopt;
    return std::uint64_t(st.f_bfree) * st.f_frsize;
}

class DeleteRun : public RunWork
{
public:
    explicit DeleteRun(const RunParts &parts)
        : m_parts(parts), m_toTrash(parts.request.toTrash), m_filesOnly(parts.request.filesOnly)
    {
    }

    void begin() override { m_parts.face.showProgress(m_parts.progress); }

    // On the worker thread.
    FileError run() override
    {
        std::vector<std::optional<Listed>> listed(m_parts.request.sources.size());
        if (m_parts.request.confirm) {
            const std::uint64_t count = listForQuestion(listed);
            if (count > 0 &&
                !askOnUiThread<bool>([&] { return m_parts.face.confirmDelete(count); }))
                return cancelled();
        }
        for (std::size_t i = 0; i < listed.size(); ++i) {
            m_targets.push_back(prepare(m_parts.request.sources[i]));
            Target &target = m_targets.back();
            target.listed = std::move(listed[i]);
            if (target.drive)
                m_parts.touched.note(*target.drive, target.path->letter);
        }
        deleteAll(m_targets);
        const bool stopped = std::any_of(m_targets.begin(), m_targets.end(), [](const Target &t) {
            return t.result.fault == FileFault::Cancelled;
        });
        if (stopped) {
            m_parts.progress.stoppedLeaving(countLeft(m_targets));
            return cancelled();
        }
        for (Target &target : m_targets)
            if (target.result)
                return std::move(target.result);
        return {};
    }

    void finish() override
    {
        recordFigures(m_targets);
        m_targets.clear();
    }

private:
    FileError cancelled()
    {
        m_parts.outcome.anyAborted = true;
        return FileError::rule(FileFault::Cancelled);
    }

    // The names of a shell name's matches, as a listing found them.
    using Listed = std::vector<std::string>;

    // One name of the list with its drive opened, before anything is deleted.
    struct Target
    {
        std::optional<ShellPath> path;
        std::optional<OpenDrive> drive;
        std::unique_ptr<Trash> trash;
        std::optional<Listed> listed; // what its question counted, where the run asked one
        FileError refused;            // why nothing of it can be done, told when its turn comes
        FileError result;
        std::uint64_t deleted = 0;
        std::optional<std::uint64_t> freeBefore, freeAfter;
    };

    // Names on one device are deleted one after the other, so each one's
    // figures are its own; the last one's free space is looked at again
    // once the device is flushed, as some filesystems free blocks only then.
    void recordFigures(std::vector<Target> &targets)
    {
        std::vector<dev_t> measured;
        for (auto t = targets.rbegin(); t != targets.rend(); ++t) {
            if (!t->drive || t->refused)
                continue;
            if (std::find(measured.begin(), measured.end(), t->drive->identity.device) ==
                measured.end()) {
                measured.push_back(t->drive->identity.device);
                t->freeAfter = freeBytes(t->drive);
            }
        }
        for (const Target &target : targets) {
            if (!target.drive || target.refused)
                continue;
            const std::string where{target.path->letter, ':'};
            const bool first = !m_parts.outcome.deleted.contains(where);
            DriveFigures &figures = m_parts.outcome.deleted[where];
            figures.deleted += target.deleted;
            if (!target.freeBefore || !target.freeAfter || (!first && !figures.bytesFreed)) {
                figures.bytesFreed.reset();
                continue;
            }
            // Another program may have written meanwhile.
            const std::uint64_t freed =
                *target.freeAfter > *target.freeBefore ? *target.freeAfter - *target.freeBefore : 0;
            figures.bytesFreed = figures.bytesFreed.value_or(0) + freed;
        }
    }

    // Asks the drive table about one name, in the list's order, on one thread.
    Target prepare(std::string_view shellName) const
    {
        Target target;
        target.path = parseShellPath(shellName);
        if (!target.path) {
            target.refused = FileError::rule(FileFault::BadName, std::string(shellName));
            return target;
        }
        const std::string where{target.path->letter, ':'};
        target.drive = openDrive(m_parts.drives, target.path->letter);
        if (!target.drive) {
            target.refused = FileError::rule(FileFault::DriveGone);
            target.refused.where = where;
            return target;
        }
        if (m_toTrash) {
            const auto d = m_parts.drives.drive(target.path->letter);
            target.trash = Trash::forDrive(target.drive->root.get(), target.drive->identity.device,
                                           d ? d->root : "");
            if (!target.trash) {
                target.refused = FileError::system(EACCES, FileStep::Trash);
                target.refused.where = where;
            }
        }
        return target;
    }

    // Drives on separate devices are worked on at the same time, the names on
    // one device in the list's order; a run whose pacing watches each item
    // goes through the names one by one.
    void deleteAll(std::vector<Target> &targets)
    {
        std::vector<std::vector<Target *>> byDevice;
        std::vector<dev_t> devices;
        for (Target &target : targets) {
            const dev_t device = target.drive ? target.drive->identity.device : 0;
            const auto group =
                std::size_t(std::find(devices.begin(), devices.end(), device) - devices.begin());
            if (group == devices.size()) {
                devices.push_back(device);
                byDevice.emplace_back();
            }
            byDevice[group].push_back(&target);
        }
        const auto deleteEach = [this](const std::vector<Target *> &names) {
            for (Target *target : names) {
                target->freeBefore = freeBytes(target->drive);
                target->result = deleteTarget(*target);
                target->freeAfter = freeBytes(target->drive);
                if (target->result.fault == FileFault::Cancelled)
                    return;
            }
        };
        if (byDevice.size() <= 1 || m_parts.progress.pacing().watchesEachItem()) {
            std::vector<Target *> all;
            for (Target &target : targets)
                all.push_back(&target);
            deleteEach(all);
            return;
        }
        std::vector<std::thread> drives;
        for (const auto &names : byDevice)
            drives.emplace_back(deleteEach, std::cref(names));
        for (std::thread &drive : drives)
            drive.join();
    }

    // On any thread: one target's drive is its own.
    FileError deleteTarget(Target &target)
    {
        if (target.refused) {
            m_parts.progress.failed(target.refused);
            return target.refused;
        }
        const ShellPath &path = *target.path;
        const std::string where{path.letter, ':'};
        DeleteEngine engine(target.drive->identity, m_filesOnly, target.trash.get(),
                            &m_parts.progress, where);
        // However it ends, what went is counted.
        const struct Count
        {
            const DeleteEngine &engine;
            std::uint64_t &into;
            ~Count() { into = engine.removed(); }
        } count{engine, target.deleted};
        if (!m_parts.progress.pacing().watchesEachItem())
            engine.setWorkers(deleteWorkersFor(target.drive->root.get()));
        // The engine tells the run of the failures it meets; those of the way
        // to the matches are told here.
        FileError error;
        if (const UniqueFd folder = openMatchesFolder(path, *target.drive, error)) {
            if (!hasWildcard(path.name))
                return engine.removeMatch(folder.get(), path.name.c_str(), false,
                                          joined(path, path.name));
            return engine.removeMatching(
                folder.get(), [&](const char *name) { return matchesWildcard(path.name, name); },
                folderPath(path));
        }
        return failed(error, where);
    }

    FileError failed(FileError error, std::string where = {})
    {
        error.where = std::move(where);
        m_parts.progress.failed(error);
        return error;
    }

    // What a cancelled run leaves of what it was asked to delete. The walk
    // knows only what it removed, not what lies in the folders it never came
    // to: each match is counted as it is now, from the listing the question
    // counted where there was one, else from a listing made now.
    std::uint64_t countLeft(const std::vector<Target> &targets) const
    {
        std::uint64_t left = 0;
        for (const Target &target : targets) {
            if (!target.drive || target.refused)
                continue;
            const DeleteEngine engine(target.drive->identity, m_filesOnly, nullptr, nullptr);
            const auto count = [&](int folder, const char *name, bool byWildcard, unsigned char) {
                left += engine.countMatch(folder, name, byWildcard);
            };
            if (!target.listed) {
                forEachMatch(*target.path, *target.drive, count);
                continue;
            }
            FileError error;
            if (const UniqueFd folder = openMatchesFolder(*target.path, *target.drive, error))
                for (const std::string &name : *target.listed)
                    count(folder.get(), name.c_str(), hasWildcard(target.path->name), DT_UNKNOWN);
        }
        return left;
    }

    // Lists each name's matches, once, into `listed`; returns how many items
    // the question is about: the matches, not what lies inside them.
    std::uint64_t listForQuestion(std::vector<std::optional<Listed>> &listed) const
    {
        std::uint64_t count = 0;
        for (std::size_t i = 0; i < listed.size(); ++i) {
            const auto path = parseShellPath(m_parts.request.sources[i]);
            const auto drive = path ? openDrive(m_parts.drives, path->letter) : std::nullopt;
            if (!drive)
                continue;
            Listed &matches = listed[i].emplace();
            // Nothing goes, so each match is counted once.
            const FileError broken = forEachMatch(
                *path, *drive, [&](int, const char *name, bool byWildcard, unsigned char type) {
                    matches.emplace_back(name);
                    if (!(byWildcard && m_filesOnly && type == DT_DIR))
                        ++count;
                });
            // A listing that broke off counts what Cancel left from one made then.
            if (broken)
                listed[i].reset();
        }
        return count;
    }

    const RunParts m_parts;
    bool m_toTrash;
    bool m_filesOnly;
    std::vector<Target> m_targets;
};

} // namespace

std::unique_ptr<RunWork> deleteWork(const RunParts &parts)
{
    return std::make_unique<DeleteRun>(parts);
}

} // namespace platform
