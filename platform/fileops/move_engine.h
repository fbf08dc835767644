// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/fileops/copy_engine.h"

#include <string>
#include <string_view>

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
    MoveEngine(CopyEngine &copier, Trash *trash, CopyEngine::Progress progress);

    // Moves entry `name` of srcDir to become `dstName` in dstDir; relPath is
    // its path from the source drive's root, for the trash's record.
    FileError move(int srcDir, const char *name, int dstDir, const std::string &dstName,
                   std::string_view relPath);

    // Gives entry `name` of dirFd the name `newName` in the same folder.
    FileError rename(int dirFd, const char *name, const std::string &newName);

    bool cancelled() const { return m_cancelled || m_copier.cancelled(); }

private:
    // What of a source entry stays once the delete half of a move is done;
    // for a folder, the weightiest of what stays inside it.
    enum class Remains { Nothing, Skipped, Changed };

    FileError moveByCopy(int srcDir, const char *name, const struct statx &src, int dstDir,
                         const CopyEngine::Placement &where, std::string_view relPath);
    Remains removeCopied(int dirFd, const char *name, CopiedSet &copied, bool dryRun, int depth);
    Remains removeName(int dirFd, const char *name, const struct statx &st, CopiedSet &copied);
    FileError trashCopied(int dirFd, const char *name, CopiedSet &copied,
                          const std::string &relPath, int depth);
    FileError report(std::string_view name);

    CopyEngine &m_copier;
    Trash *m_trash;
    CopyEngine::Progress m_progress;
    bool m_cancelled = false;
};

} // namespace platform
