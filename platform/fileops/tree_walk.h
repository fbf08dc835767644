// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/folder_listing.h"
#include "platform/fileops/folder_access.h"
#include "platform/fileops/folder_batch.h"
#include "platform/fileops/stream_budget.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <dirent.h>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace platform::walk {

// Depth-first walk below one folder, without recursion, for trees of any depth.
// Every folder on the current path keeps its name and identity; only some keep
// an open descriptor: all of the deepest kBase, then every kBase-th of the next
// kBase * kBase, every kBase * kBase-th beyond, and so on, so the count grows
// with the logarithm of the depth. Where the run's stream budget allows, the
// same pattern with kWide in place of kBase is kept open too, which holds a
// chain of kWide * kWide folders with each one reopened at most once. A closed
// folder is reopened by name from the nearest open ancestor, each step without
// following links and checked against the identity it had, so a swapped folder
// stops the walk instead of leading out of the drive (a reopen through ".."
// could arrive anywhere). A folder whose listing was read to its end is
// reopened as a bare descriptor, not read again: what came in meanwhile keeps
// its removal from succeeding, and the caller reads it again then.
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
    // The walk's own stream budget, sized from the descriptor limit.
    TreeWalk(int baseFd, std::atomic<std::size_t> &buffered, Mode mode = Mode::Removing);
    // streams: shared by every walk of a run, like buffered.
    TreeWalk(int baseFd, std::atomic<std::size_t> &buffered, StreamBudget &streams,
             Mode mode = Mode::Removing);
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
        FolderListing listing; // while it is read; invalid while closed to spare descriptors
        UniqueFd fd;           // open without a listing: reopened after it was listed to its end
        bool extra = false;    // held open on the stream budget
        bool listed = false;   // its listing was read to its end
        std::unique_ptr<std::unordered_set<std::string>> kept;
        bool incomplete = false;
        bool removedAny = false;
        int readError = 0;
        std::uint64_t read = 0; // names read from its listing so far
        FolderBatch batch;
        std::vector<FolderBatch::Entry> later; // a small batch, folders first
        std::size_t laterTaken = 0;
    };

public:
    static constexpr std::size_t kBase = 16;
    // A chain of kWide * kWide, about 16 000 folders, in two bands that take
    // about 2 * kWide descriptors.
    static constexpr std::size_t kWide = 128;

    // A folder of 200 000 entries in one sorted batch, about 6 MiB: smaller
    // batches each sweep the whole inode table again.
    static constexpr std::size_t kBatch = 262144;
    static constexpr std::size_t kMinBatch = 64;
    // A batch of no more entries than this is handed out folders first: a
    // chain then changes only on the way back up, each folder just before it
    // goes, and the filesystem's journal drops those changes with the folder
    // instead of writing them out. A larger one keeps its inode order.
    static constexpr std::size_t kFoldersFirst = 64;

    // Descriptors held open now, the first folder entered among them.
    std::size_t openCount() const { return m_open.size(); }
    // How many of those are held on the stream budget.
    std::size_t extraCount() const { return m_extras; }

    // Whether `level` keeps its descriptor while `top` is the deepest, in the
    // pattern of `base` (kBase, kWide); a copy's walk keeps the same.
    static bool staysOpen(std::size_t level, std::size_t top, std::size_t base);
    // Calls `edge` with each level whose place in either pattern a step down
    // to `top` may change: the one that leaves the deepest kBase, and so on.
    template<typename Edge> static void forEachBandEdge(std::size_t top, Edge &&edge)
    {
        for (const std::size_t base : {kBase, kWide})
            for (std::size_t distance = base; distance <= top; distance *= base)
                edge(top - distance);
    }

private:
    static int fdOf(const Level &level);
    static bool isOpen(const Level &level) { return level.listing || level.fd; }
    int currentFd() const;
    int parentFd(std::size_t level) const;
    UniqueFd openLevel(std::size_t level, const char *name, const DirIdentity &id, int &error);
    int ensureListing(Level &level);
    static void foldersFirst(Level &level);
    bool keeps(std::size_t level, std::size_t top);
    void close(Level &level);
    bool shed(std::size_t level);
    Step finish();
    bool reopen(std::size_t level);
    void closeSpareStreams();

    int m_baseFd;
    std::unique_ptr<StreamBudget> m_ownStreams;
    StreamBudget &m_streams;
    std::size_t m_extras = 0; // of m_streams
    std::vector<Level> m_levels;
    std::vector<std::size_t> m_open; // levels with an open descriptor, ascending
    std::string m_finishedName;
    std::atomic<std::size_t> &m_buffered;
    std::size_t m_mine = 0; // of m_buffered
    Mode m_mode;
};

} // namespace platform::walk
