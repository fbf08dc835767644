// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/unique_fd.h"
#include "platform/fileops/folder_access.h"
#include "platform/fileops/stream_budget.h"

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// The folders a copy is in, from the first it entered down to the one it
// fills now, each as a source folder and the target folder it goes to. Only
// some keep their descriptors, in the pattern of the delete's walk (see
// walk::TreeWalk): the deepest kBase, then ever fewer, and more on the run's
// stream budget. A closed pair is reopened by name from the nearest open
// ancestor, on both sides, each step without following links and checked
// against the folder first opened there: a folder swapped meanwhile, on
// either side, is never read from or written into.
class CopyPath
{
public:
    // sourceBase, targetBase: where the first folder entered and its target
    // are, held open by the caller.
    CopyPath(int sourceBase, int targetBase, walk::StreamBudget &streams);
    ~CopyPath();
    CopyPath(const CopyPath &) = delete;
    CopyPath &operator=(const CopyPath &) = delete;

    // Goes one level down, into folders just opened and checked: a reopen
    // has to find these again.
    void push(std::string sourceName, const DirIdentity &sourceId, UniqueFd source,
              std::string targetName, const DirIdentity &targetId, UniqueFd target);
    void pop();

    // The deepest pair (the bases while empty), open again where it was
    // closed: 0, or the errno of the step that failed (kSwapped for a folder
    // that is not the one first opened there).
    int reach();
    int sourceFd() const;
    int targetFd() const;
    // The deepest pair stays open until it is left: what it handed to other
    // threads uses its descriptors.
    void pin();

    // Out of descriptors, closes what is held only to spare reopening,
    // keeping the deepest pair; false when nothing could go.
    bool shed();

private:
    struct Side
    {
        std::string name;
        DirIdentity id;
        UniqueFd fd;
    };
    struct Level
    {
        Side source;
        Side target;
        bool extra = false;  // held open on the stream budget
        bool pinned = false; // used by other threads
    };

    static bool isOpen(const Level &level) { return level.source.fd.valid(); }
    int parentSource(std::size_t level) const;
    int parentTarget(std::size_t level) const;
    bool keeps(std::size_t level, std::size_t top);
    // shed(), keeping level `needed` too.
    bool shedBut(std::size_t needed);
    void close(Level &level);
    void closeSpare();

    int m_sourceBase;
    int m_targetBase;
    walk::StreamBudget &m_streams;
    std::size_t m_extras = 0; // streams taken from m_streams, two for each pair
    std::vector<Level> m_levels;
    std::vector<std::size_t> m_open; // levels with open descriptors, ascending
};

} // namespace platform
