// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fileops/tree_walk.h"

#include <algorithm>

namespace platform::walk {
namespace {

// 0, or the errno of a reading that broke off before `count` names.
int skipNames(FolderListing &listing, std::uint64_t count)
{
    while (count > 0 && listing.next())
        --count;
    return count > 0 ? listing.error() : 0;
}

} // namespace

TreeWalk::TreeWalk(int baseFd, std::atomic<std::size_t> &buffered, Mode mode)
    : m_baseFd(baseFd), m_ownStreams(std::make_unique<StreamBudget>()), m_streams(*m_ownStreams),
      m_buffered(buffered), m_mode(mode)
{
}

TreeWalk::TreeWalk(int baseFd, std::atomic<std::size_t> &buffered, StreamBudget &streams, Mode mode)
    : m_baseFd(baseFd), m_streams(streams), m_buffered(buffered), m_mode(mode)
{
}

TreeWalk::~TreeWalk()
{
    m_buffered -= m_mine;
    m_streams.give(m_extras);
}

int TreeWalk::enter(const char *name, const DirIdentity &seen)
{
    int error = 0;
    UniqueFd fd = openLevel(m_levels.size(), name, seen, error);
    if (!fd)
        return error;
    Level &level = m_levels.emplace_back();
    level.name = name;
    level.id = seen;
    level.listing = FolderListing(std::move(fd));
    m_open.push_back(m_levels.size() - 1);
    closeSpareStreams();
    return 0;
}

TreeWalk::Step TreeWalk::next()
{
    for (;;) {
        if (m_levels.empty())
            return {};
        Level &top = m_levels.back();
        if (!isOpen(top) && !reopen(m_levels.size() - 1))
            return {Event::Broken};
        if (top.batch.empty() && top.later.empty()) {
            if (top.listed)
                return finish();
            // What was read before cannot be told from what comes next.
            if (const int error = ensureListing(top)) {
                top.incomplete = true;
                top.readError = error;
                return finish();
            }
            const std::size_t most = batchFor(m_buffered);
            if (const int error = top.batch.fill(top.listing, most)) {
                top.incomplete = true;
                top.readError = error;
            } else if (top.batch.left() < most) {
                top.listed = true;
            }
            if (top.batch.empty())
                return finish();
            top.read += top.batch.left();
            m_buffered += top.batch.left();
            m_mine += top.batch.left();
            if (top.batch.left() <= kFoldersFirst)
                foldersFirst(top);
        }
        FolderBatch::Entry e{};
        if (top.later.empty()) {
            e = top.batch.take();
        } else {
            e = top.later[top.laterTaken++];
            if (top.laterTaken == top.later.size()) {
                top.later.clear();
                top.laterTaken = 0;
            }
        }
        --m_buffered;
        --m_mine;
        if (top.kept && top.kept->contains(e.name))
            continue;
        Step step;
        step.event = Event::Entry;
        step.dirFd = fdOf(top);
        step.name = e.name;
        step.type = e.type;
        return step;
    }
}

// A small batch comes folders first: the folder's own entries then change
// only on the way back up, just before it goes itself.
void TreeWalk::foldersFirst(Level &level)
{
    while (!level.batch.empty())
        level.later.push_back(level.batch.take());
    std::stable_partition(level.later.begin(), level.later.end(), [](const FolderBatch::Entry &e) {
        return e.type == DT_DIR || e.type == DT_UNKNOWN;
    });
}

void TreeWalk::keep(std::string_view name)
{
    if (m_levels.empty())
        return;
    Level &top = m_levels.back();
    top.incomplete = true;
    if (!top.kept)
        top.kept = std::make_unique<std::unordered_set<std::string>>();
    top.kept->emplace(name);
}

void TreeWalk::removed()
{
    if (!m_levels.empty())
        m_levels.back().removedAny = true;
}

std::string TreeWalk::pathTo(std::string_view name) const
{
    std::string path;
    for (std::size_t i = 1; i < m_levels.size(); ++i)
        path.append(m_levels[i].name).push_back('/');
    return path.append(name);
}

// Whether `level` keeps its descriptor while `top` is the deepest level, in
// the pattern of this base.
bool TreeWalk::staysOpen(std::size_t level, std::size_t top, std::size_t base)
{
    const std::size_t distance = top - level;
    std::size_t stride = 1;
    while (distance / stride >= base)
        stride *= base;
    return level % stride == 0;
}

int TreeWalk::fdOf(const Level &level)
{
    return level.listing ? level.listing.fd() : level.fd.get();
}

int TreeWalk::currentFd() const
{
    return m_levels.empty() ? m_baseFd : fdOf(m_levels.back());
}

int TreeWalk::parentFd(std::size_t level) const
{
    return level == 0 ? m_baseFd : fdOf(m_levels[level - 1]);
}

// Opens the folder that is to be `level`, checked against its identity. Out
// of descriptors, the walk lets go of what it holds only to save reopening
// and tries again: a run never fails for want of them.
UniqueFd TreeWalk::openLevel(std::size_t level, const char *name, const DirIdentity &id, int &error)
{
    for (;;) {
        UniqueFd fd = openIdentified(parentFd(level), name, id, error);
        if (fd || (error != EMFILE && error != ENFILE) || !shed(level))
            return fd;
    }
}

// A reopened folder gets its listing when it is to be read again: from its
// start when its entries go as they are handed out, else after what was read.
int TreeWalk::ensureListing(Level &level)
{
    if (level.listing)
        return 0;
    level.listing = FolderListing(std::move(level.fd));
    return m_mode == Mode::Reading ? skipNames(level.listing, level.read) : 0;
}

// Whether `level` stays open while `top` is the deepest: always in the kBase
// pattern, in the kWide one while the budget grants it.
bool TreeWalk::keeps(std::size_t level, std::size_t top)
{
    Level &l = m_levels[level];
    if (level == top || staysOpen(level, top, kBase)) {
        if (l.extra) {
            l.extra = false;
            --m_extras;
            m_streams.give();
        }
        return true;
    }
    if (!staysOpen(level, top, kWide))
        return false;
    if (!l.extra && m_streams.take(m_extras)) {
        l.extra = true;
        ++m_extras;
    }
    return l.extra;
}

void TreeWalk::close(Level &level)
{
    level.listing = {};
    level.fd.reset();
    if (level.extra) {
        level.extra = false;
        --m_extras;
        m_streams.give();
    }
}

// Closes what is held only to save reopening, the budget's first, keeping the
// parent of `level` (and the deepest, which is it or below it); false when
// nothing could go.
bool TreeWalk::shed(std::size_t level)
{
    const auto needed = [&](std::size_t i) { return i + 1 == level || i + 1 == m_levels.size(); };
    for (const bool extrasOnly : {true, false}) {
        const auto spare = [&](std::size_t i) {
            if (needed(i) || (extrasOnly && !m_levels[i].extra))
                return false;
            close(m_levels[i]);
            return true;
        };
        const auto kept = std::remove_if(m_open.begin(), m_open.end(), spare);
        if (kept != m_open.end()) {
            m_open.erase(kept, m_open.end());
            return true;
        }
    }
    return false;
}

TreeWalk::Step TreeWalk::finish()
{
    Level &top = m_levels.back();
    m_finishedName = std::move(top.name);
    Step step;
    step.event = Event::Finished;
    step.name = m_finishedName.c_str();
    step.incomplete = top.incomplete;
    step.removedAny = top.removedAny;
    step.readError = top.readError;
    step.id = top.id;
    if (!m_open.empty() && m_open.back() == m_levels.size() - 1)
        m_open.pop_back();
    close(top);
    m_levels.pop_back();
    if (!m_levels.empty() && !isOpen(m_levels.back()) && !reopen(m_levels.size() - 1))
        return {Event::Broken};
    step.dirFd = currentFd();
    return step;
}

// Reopens every closed level from the nearest open one up to `level`,
// keeping open those the deeper walk from there will need.
bool TreeWalk::reopen(std::size_t level)
{
    const std::size_t from = m_open.empty() ? 0 : m_open.back() + 1;
    for (std::size_t i = from; i <= level; ++i) {
        int error = 0;
        UniqueFd fd = openLevel(i, m_levels[i].name.c_str(), m_levels[i].id, error);
        if (!fd)
            return false;
        m_levels[i].fd = std::move(fd);
        m_open.push_back(i);
        if (i > from && !keeps(i - 1, level)) {
            close(m_levels[i - 1]);
            m_open.erase(m_open.end() - 2);
        }
    }
    return true;
}

void TreeWalk::closeSpareStreams()
{
    const std::size_t top = m_levels.size() - 1;
    forEachBandEdge(top, [&](std::size_t level) {
        if (!isOpen(m_levels[level]) || keeps(level, top))
            return;
        close(m_levels[level]);
        m_open.erase(std::lower_bound(m_open.begin(), m_open.end(), level));
    });
}

} // namespace platform::walk
