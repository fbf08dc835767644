// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/fileops/delete_engine.h"
#include "platform/fileops/folder_batch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unordered_set>
#include <vector>

namespace platform::walk {

constexpr unsigned kStatxWanted = STATX_TYPE | STATX_INO | STATX_MNT_ID;

// A folder the kernel says is not what was seen a moment ago.
constexpr int kSwapped = ESTALE;

struct DirCloser
{
    void operator()(DIR *d) const { ::closedir(d); }
};
using DirStream = std::unique_ptr<DIR, DirCloser>;

bool sameDirectory(const DirIdentity &a, const DirIdentity &b);
DirIdentity identityFrom(const struct statx &st);

// What an entry is, without following a link and without triggering an automount.
bool look(int dirFd, const char *name, struct statx &st);

// Opens a folder below dirFd only if it still is the one identified earlier.
UniqueFd openIdentified(int dirFd, const char *name, const DirIdentity &expected, int &error);

// Depth-first walk below one folder, without recursion, for trees of any depth.
// Every folder on the current path keeps its name and identity; only a few keep
// an open stream: all of the deepest kBase, then every kBase-th of the next
// kBase * kBase, every kBase * kBase-th beyond, and so on, so the count grows
// with the logarithm of the depth. A closed folder is reopened by name from the
// nearest open ancestor, each step without following links and checked against
// the identity it had, so a swapped folder stops the walk instead of leading
// out of the drive (a reopen through ".." could arrive anywhere). Each folder is
// reopened about once per band on the way up: depth times log(depth) opens.
// Each folder is read in inode-ordered batches, as large as the budget that
// all walks of a run share allows.
class TreeWalk
{
public:
    enum class Event { Entry, Finished, Done, Broken };
    struct Step
    {
        Event event = Event::Done;
        int dirFd = -1;          // the folder that holds `name`
        const char *name = "";   // valid until the next call of next()
        unsigned char type = 0;  // d_type of an Entry
        bool incomplete = false; // Finished: something inside stays
        bool removedAny = false; // Finished: something inside went on this reading
        int readError = 0;       // Finished: the errno of a listing that broke off
        DirIdentity id{};        // Finished: the folder's identity, to enter it again
    };

    // buffered: names read but not yet handed out, shared by every walk of a
    // run so that all of them together hold about kBatch.
    // A walk that removes what it is handed reads a reopened folder from its
    // start, since what it read before has gone. One that only looks
    // (reading) goes on after what it had read, the folder being as it was.
    enum class Mode { Removing, Reading };
    TreeWalk(int baseFd, std::atomic<std::size_t> &buffered, Mode mode = Mode::Removing)
        : m_baseFd(baseFd), m_buffered(buffered), m_mode(mode)
    {
    }
    ~TreeWalk();
    TreeWalk(const TreeWalk &) = delete;
    TreeWalk &operator=(const TreeWalk &) = delete;

    // How many names the next batch may hold, given what is buffered.
    static std::size_t batchFor(std::size_t buffered)
    {
        return std::max(kMinBatch, kBatch - std::min(kBatch, buffered));
    }

    // Goes into `name` of the current folder (the base before the first call).
    int enter(const char *name, const DirIdentity &seen);
    Step next();
    // Entry `name` of the current folder stays, so the folder stays too. It is
    // remembered by name, so that reading the folder again after a reopen does
    // not try it a second time: d_ino is no identity (FUSE gives one number to
    // every entry of a folder).
    void keep(std::string_view name);
    // Something of the current folder went: reading it again may find more.
    void removed();
    // The path of entry `name` of the current folder from the first folder
    // entered, for telling the user which entry stays.
    std::string pathTo(std::string_view name) const;
    // Whether the first folder entered has finished.
    bool atBase() const { return m_levels.empty(); }
    // How many folders deep the walk is now: 1 inside the first folder entered.
    std::size_t depth() const { return m_levels.size(); }

private:
    struct Level
    {
        std::string name;
        DirIdentity id;
        DirStream dir; // null while closed to spare descriptors
        std::unique_ptr<std::unordered_set<std::string>> kept;
        bool incomplete = false;
        bool removedAny = false;
        int readError = 0;
        std::uint64_t read = 0; // names read from its listing so far
        FolderBatch batch;
    };

    static constexpr std::size_t kBase = 16;

public:
    // A folder of 200 000 entries in one sorted batch, about 6 MiB: smaller
    // batches each sweep the whole inode table again.
    static constexpr std::size_t kBatch = 262144;
    static constexpr std::size_t kMinBatch = 64;

private:
    static bool staysOpen(std::size_t level, std::size_t top);
    int currentFd() const;
    int parentFd(std::size_t level) const;
    Step finish();
    bool reopen(std::size_t level);
    void closeSpareStreams();

    int m_baseFd;
    std::vector<Level> m_levels;
    std::vector<std::size_t> m_open; // levels with an open stream, ascending
    std::string m_finishedName;
    std::atomic<std::size_t> &m_buffered;
    std::size_t m_mine = 0; // of m_buffered
    Mode m_mode;
};

} // namespace platform::walk
