// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/fileops/copied_filter.h"
#include "platform/fileops/copy_engine.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class CopiedSet;
class Trash;

// Moves whole entries: by a rename where source and target share a
// filesystem, else by a copy and then a delete of exactly what was copied,
// only once the copy of the entry is complete and on the target's device.
// Renames never replace an entry unless the copy engine's question allowed it.
class MoveEngine
{
public:
    // trash: where the delete half of a copying move goes; null deletes it.
    MoveEngine(CopyEngine &copier, Trash *trash, DriveProgress progress);

    // Moves entry `name` of srcDir to become `dstName` in dstDir; relPath is
    // its path from the source drive's root, for the trash's record.
    FileError move(int srcDir, const char *name, int dstDir, const std::string &dstName,
                   std::string_view relPath);

    // Moves entries `names` of srcDir as move() does each, to `as` (the new
    // names) in dstDir, in order; those that have to be copied are copied
    // side by side, made durable at once and then deleted side by side where
    // the copy engine's filesystems allow it. The results, in order; after a
    // cancelled one, those not begun are left empty.
    std::vector<FileError> moveEach(int srcDir, const std::vector<std::string> &names, int dstDir,
                                    const std::vector<std::string> &as,
                                    const std::vector<std::string> &relPaths);

    // Gives entry `name` of dirFd the name `newName` in the same folder.
    FileError rename(int dirFd, const char *name, const std::string &newName);

    bool cancelled() const { return m_cancelled || m_copier.cancelled(); }

    // Told of each source entry the delete half of a move comes to, before
    // it is judged; from several threads, one at a time.
    using Judging = CopiedFilter::Judging;
    void onJudging(Judging judging) { m_judging = std::move(judging); }

private:
    FileError moveByCopy(int srcDir, const char *name, const struct statx &src, int dstDir,
                         const CopyEngine::Placement &where, std::string_view relPath);
    // Settles entry `name` by a rename or a refusal; no value where it is to
    // be copied (to `p`, as `src` saw it) and then deleted.
    std::optional<FileError> renameOrPlace(int srcDir, const char *name, int dstDir,
                                           const std::string &dstName, struct statx &src,
                                           CopyEngine::Placement &p);
    FileError trashCopied(int dirFd, const char *name, CopiedSet &copied, CopiedFilter &filter,
                          const DeleteEngine &reader, const std::string &relPath,
                          unsigned depth = 0);
    FileError report(std::string_view name);

    CopyEngine &m_copier;
    Trash *m_trash;
    DriveProgress m_progress;
    bool m_cancelled = false;
    Judging m_judging;
};

} // namespace platform
