// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fileops/copy_path.h"

#include "platform/fileops/tree_walk.h"

#include <algorithm>

namespace platform {

using walk::TreeWalk;

CopyPath::CopyPath(int sourceBase, int targetBase, walk::StreamBudget &streams)
    : m_sourceBase(sourceBase), m_targetBase(targetBase), m_streams(streams)
{
}

CopyPath::~CopyPath()
{
    m_streams.give(m_extras);
}

// Each name has to be an entry of the previous deepest folder, or of the base for the first level,
// because reach() reopens the pair by that name and identity.
void CopyPath::push(std::string sourceName, const DirIdentity &sourceId, UniqueFd source,
                    std::string targetName, const DirIdentity &targetId, UniqueFd target)
{
    Level &level = m_levels.emplace_back();
    level.source = {std::move(sourceName), sourceId, std::move(source)};
    level.target = {std::move(targetName), targetId, std::move(target)};
    m_open.push_back(m_levels.size() - 1);
    closeSpare();
}

// Popping can leave a closed pair as the deepest, so reach() has to succeed before sourceFd() or
// targetFd() is used again.
void CopyPath::pop()
{
    if (!m_open.empty() && m_open.back() == m_levels.size() - 1)
        m_open.pop_back();
    // A level that became the deepest through earlier pops may still hold two streams of the
    // budget, which go back here.
    close(m_levels.back());
    m_levels.pop_back();
}

int CopyPath::parentSource(std::size_t level) const
{
    return level == 0 ? m_sourceBase : m_levels[level - 1].source.fd.get();
}

int CopyPath::parentTarget(std::size_t level) const
{
    return level == 0 ? m_targetBase : m_levels[level - 1].target.fd.get();
}

int CopyPath::sourceFd() const
{
    return m_levels.empty() ? m_sourceBase : m_levels.back().source.fd.get();
}

int CopyPath::targetFd() const
{
    return m_levels.empty() ? m_targetBase : m_levels.back().target.fd.get();
}

// The mark lasts until the level is popped; keeps() and shedBut() both honour it.
void CopyPath::pin()
{
    if (!m_levels.empty())
        m_levels.back().pinned = true;
}

// Reopens every closed pair from the nearest open one down to the deepest,
// keeping open those the deeper walk from there will need.
int CopyPath::reach()
{
    if (m_levels.empty() || isOpen(m_levels.back()))
        return 0;
    const std::size_t top = m_levels.size() - 1;
    // m_open is ascending, so its last entry is the nearest open ancestor. With levels 0 and 2
    // open and 5 the deepest, 3, 4 and 5 are reopened in turn, each through its parent.
    const std::size_t from = m_open.empty() ? 0 : m_open.back() + 1;
    for (std::size_t i = from; i <= top; ++i) {
        Level &level = m_levels[i];
        int error = 0;
        for (;;) {
            level.source.fd =
                openIdentified(parentSource(i), level.source.name.c_str(), level.source.id, error);
            if (level.source.fd)
                level.target.fd = openIdentified(parentTarget(i), level.target.name.c_str(),
                                                 level.target.id, error);
            if (level.target.fd)
                break;
            // A pair is open on both sides or on neither, so a failed target gives up its source
            // too. Each retry follows a shed that closed at least one pair, so the loop ends; the
            // parent i - 1 is spared, as the next attempt opens through it.
            level.source.fd.reset();
            // Out of descriptors, what is held only to spare reopening goes first.
            if ((error != EMFILE && error != ENFILE) || !shedBut(i == 0 ? top : i - 1))
                return error;
        }
        m_open.push_back(i);
        // The parent was needed only to open this level. It sits second to last in m_open, just
        // before the entry added above.
        if (i > from && !keeps(i - 1, top)) {
            close(m_levels[i - 1]);
            m_open.erase(m_open.end() - 2);
        }
    }
    return 0;
}

// Whether `level` stays open while `top` is the deepest: always in the kBase
// pattern and while pinned, in the kWide one while the budget grants it.
bool CopyPath::keeps(std::size_t level, std::size_t top)
{
    Level &l = m_levels[level];
    if (level == top || l.pinned || TreeWalk::staysOpen(level, top, TreeWalk::kBase)) {
        // The base pattern or a pin now covers this level, so its two streams return to the budget
        // while its descriptors stay open.
        if (l.extra) {
            l.extra = false;
            m_extras -= 2;
            m_streams.give(2);
        }
        return true;
    }
    if (!TreeWalk::staysOpen(level, top, TreeWalk::kWide))
        return false;
    if (!l.extra && m_streams.take(m_extras)) {
        // A pair takes two streams, or none.
        if (m_streams.take(m_extras + 1)) {
            l.extra = true;
            m_extras += 2;
        } else {
            // Only the first of the two streams was granted, so it is returned and the level is
            // not kept.
            m_streams.give();
        }
    }
    return l.extra;
}

void CopyPath::close(Level &level)
{
    level.source.fd.reset();
    level.target.fd.reset();
    if (level.extra) {
        level.extra = false;
        m_extras -= 2;
        m_streams.give(2);
    }
}

bool CopyPath::shed()
{
    return shedBut(m_levels.size() - 1);
}

bool CopyPath::shedBut(std::size_t needed)
{
    // Closes the pair as a side effect when it may go, so the extrasOnly test has to come before
    // the call.
    const auto spare = [&](std::size_t i) {
        if (i == needed || i + 1 == m_levels.size() || m_levels[i].pinned)
            return false;
        close(m_levels[i]);
        return true;
    };
    // The budget's first; the pattern's own only when that was not enough.
    for (const bool extrasOnly : {true, false}) {
        const auto kept = std::remove_if(m_open.begin(), m_open.end(), [&](std::size_t i) {
            return (!extrasOnly || m_levels[i].extra) && spare(i);
        });
        if (kept != m_open.end()) {
            m_open.erase(kept, m_open.end());
            return true;
        }
    }
    return false;
}

void CopyPath::closeSpare()
{
    const std::size_t top = m_levels.size() - 1;
    TreeWalk::forEachBandEdge(top, [&](std::size_t level) {
        if (!isOpen(m_levels[level]) || keeps(level, top))
            return;
        close(m_levels[level]);
        // The binary search relies on m_open being ascending, and finds the level because every
        // open one is listed there.
        m_open.erase(std::lower_bound(m_open.begin(), m_open.end(), level));
    });
}

} // namespace platform
