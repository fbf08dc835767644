// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fileops/tree_walk.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {

std::optional<DirIdentity> identityOf(int fd)
{
    struct statx st = {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_NO_AUTOMOUNT, walk::kStatxWanted, &st) != 0)
        return std::nullopt;
    return walk::identityFrom(st);
}

namespace walk {
namespace {

constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

void skipNames(DIR *dir, std::uint64_t count)
{
    while (count > 0) {
        const dirent *e = ::readdir(dir);
        if (!e)
            return;
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            --count;
    }
}

} // namespace

DirIdentity identityFrom(const struct statx &st)
{
    return {makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino, st.stx_mnt_id,
            (st.stx_mask & STATX_MNT_ID) != 0};
}

bool sameDirectory(const DirIdentity &a, const DirIdentity &b)
{
    return a.device == b.device && a.inode == b.inode &&
           (!a.hasMount || !b.hasMount || a.mount == b.mount);
}

bool look(int dirFd, const char *name, struct statx &st)
{
    return ::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kStatxWanted, &st) == 0;
}

UniqueFd openIdentified(int dirFd, const char *name, const DirIdentity &expected, int &error)
{
    UniqueFd fd(::openat(dirFd, name, kOpenFolder));
    if (!fd) {
        // It was a folder when looked at: now it is a link or something else.
        error = errno == ENOTDIR || errno == ELOOP ? kSwapped : errno;
        return {};
    }
    const auto opened = identityOf(fd.get());
    if (!opened || !sameDirectory(*opened, expected)) {
        error = kSwapped;
        return {};
    }
    return fd;
}

int TreeWalk::enter(const char *name, const DirIdentity &seen)
{
    int error = 0;
    UniqueFd fd = openIdentified(currentFd(), name, seen, error);
    if (!fd)
        return error;
    DirStream dir(::fdopendir(fd.get()));
    if (!dir)
        return errno;
    fd.release();
    Level &level = m_levels.emplace_back();
    level.name = name;
    level.id = seen;
    level.dir = std::move(dir);
    m_open.push_back(m_levels.size() - 1);
    closeSpareStreams();
    return 0;
}

TreeWalk::~TreeWalk()
{
    m_buffered -= m_mine;
}

TreeWalk::Step TreeWalk::next()
{
    for (;;) {
        if (m_levels.empty())
            return {};
        Level &top = m_levels.back();
        if (!top.dir && !reopen(m_levels.size() - 1))
            return {Event::Broken};
        if (top.batch.empty()) {
            if (const int error = top.batch.fill(top.dir.get(), batchFor(m_buffered))) {
                top.incomplete = true;
                top.readError = error;
            }
            if (top.batch.empty())
                return finish();
            top.read += top.batch.left();
            m_buffered += top.batch.left();
            m_mine += top.batch.left();
        }
        const FolderBatch::Entry e = top.batch.take();
        --m_buffered;
        --m_mine;
        if (top.kept && top.kept->contains(e.name))
            continue;
        Step step;
        step.event = Event::Entry;
        step.dirFd = ::dirfd(top.dir.get());
        step.name = e.name;
        step.type = e.type;
        return step;
    }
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

// Whether `level` keeps its stream while `top` is the deepest level.
bool TreeWalk::staysOpen(std::size_t level, std::size_t top)
{
    const std::size_t distance = top - level;
    std::size_t stride = 1;
    while (distance / stride >= kBase)
        stride *= kBase;
    return level % stride == 0;
}

int TreeWalk::currentFd() const
{
    return m_levels.empty() ? m_baseFd : ::dirfd(m_levels.back().dir.get());
}

int TreeWalk::parentFd(std::size_t level) const
{
    return level == 0 ? m_baseFd : ::dirfd(m_levels[level - 1].dir.get());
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
    m_levels.pop_back();
    if (!m_levels.empty() && !m_levels.back().dir && !reopen(m_levels.size() - 1))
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
        UniqueFd fd = openIdentified(parentFd(i), m_levels[i].name.c_str(), m_levels[i].id, error);
        if (!fd)
            return false;
        DirStream dir(::fdopendir(fd.get()));
        if (!dir)
            return false;
        fd.release();
        // Past what was read before, which the batches have handed on.
        if (m_mode == Mode::Reading)
            skipNames(dir.get(), m_levels[i].read);
        m_levels[i].dir = std::move(dir);
        m_open.push_back(i);
        if (i > from && !staysOpen(i - 1, level)) {
            m_levels[i - 1].dir.reset();
            m_open.erase(m_open.end() - 2);
        }
    }
    return true;
}

void TreeWalk::closeSpareStreams()
{
    const std::size_t top = m_levels.size() - 1;
    const auto spare = [&](std::size_t level) {
        if (level == top || staysOpen(level, top))
            return false;
        m_levels[level].dir.reset();
        return true;
    };
    m_open.erase(std::remove_if(m_open.begin(), m_open.end(), spare), m_open.end());
}

} // namespace walk
} // namespace platform
