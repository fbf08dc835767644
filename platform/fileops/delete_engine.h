// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/file_error.h"
#include "platform/fileops/folder_access.h"
#include "platform/fileops/stream_budget.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace platform {

class RunProgress;
class Trash;
class WorkerPool;
namespace walk {
class TreeWalk;
}

// Removes whole entries inside one drive, working only through directory
// descriptors below the drive's root: links are removed and never followed,
// other filesystems are neither entered nor removed, and a folder swapped
// for something else while the run goes on is refused. The first failure
// of a match is its result; every failure is told to the run, and the run
// goes on.
class DeleteEngine
{
public:
    // trash: when set, each match moves there whole instead of being deleted.
    // run: told of each item removed and each failure, and asked whether to
    // go on; null for an engine that only counts. where: the drive's
    // name for the errors it tells the run.
    DeleteEngine(const DirIdentity &root, bool filesOnly, Trash *trash, RunProgress *run,
                 std::string where = {});
    ~DeleteEngine();
    DeleteEngine(const DeleteEngine &) = delete;
    DeleteEngine &operator=(const DeleteEngine &) = delete;

    // How many threads empty a folder match at once; 1 (the default) works on
    // the caller's thread alone.
    void setWorkers(unsigned workers);

    // Asked of every entry the engine is about to take, a match or anything
    // below one, from several workers at once: what it keeps stays, and the
    // folders that hold it with it, with no failure told.
    class Filter
    {
    public:
        // Removed: the filter removed the entry itself, where its judgement
        // and the removal have to be one step.
        enum class Judged { Take, Keep, Removed, Gone };
        // seen: the entry as the engine looked at it; null where it did not
        // (a plain file by its listing's type). reading: nothing may change.
        virtual Judged judge(int dirFd, const char *name, const struct statx *seen,
                             bool reading) = 0;

    protected:
        ~Filter() = default;
    };
    // Null, the default, takes everything the rules allow.
    void setFilter(Filter *filter) { m_filter = filter; }

    // Removes the entry `name` of dirFd and everything below it. relPath is
    // its path from the drive's root, for the trash's record and the errors.
    FileError removeMatch(int dirFd, const char *name, bool byWildcard, std::string_view relPath);

    // One of the entries removeEach removes, with the filter that judges it
    // and what lies below it (null: the engine's own).
    struct Match
    {
        std::string name;
        std::string relPath;
        Filter *filter = nullptr;
    };
    // Removes each match of dirFd as removeMatch would, side by side: each
    // whole on a worker of its own while there are workers for them, split
    // further only as workers come free. The results, in the matches' order.
    std::vector<FileError> removeEach(int dirFd, const std::vector<Match> &matches,
                                      bool byWildcard);

    // Which entries of a folder a wildcard asks for.
    using NameFilter = std::function<bool(const char *name)>;

    // Removes every entry of the folder folderFd whose name passes `matches`,
    // each one as removeMatch would; the folder itself stays. Its entries are
    // read in batches and shared out like those of any folder below, and it
    // is read again while a reading removes something, for entries moved in
    // while the run goes on. relPath is the folder's path from the drive's root.
    FileError removeMatching(int folderFd, const NameFilter &matches, std::string_view relPath);

    // How many entries removeMatch would delete of what is there now: the
    // match and what lies below it, by the same rules and through the same
    // filter (what it keeps is neither counted nor entered); nothing is
    // changed. whole: where given, cleared when part of it could not be read
    // (a look or an open refused, a listing broken off, a folder swapped).
    std::uint64_t countMatch(int dirFd, const char *name, bool byWildcard,
                             bool *whole = nullptr) const;

    // How many entries this engine has removed so far, on every worker.
    std::uint64_t removed() const { return m_removed.load(std::memory_order_relaxed); }

private:
    struct Seen;
    struct Decision;
    struct Context;
    struct Node;
    struct Tree;
    // What became of a folder: Stays when it is still there, refused, failed,
    // cancelled or left by rule.
    enum class Outcome { Removed, Gone, Stays };
    // What became of one entry of a folder being emptied.
    // Refilled: a folder emptied as listed is not empty after all.
    enum class Cleared { Removed, Gone, Stays, Enter, Refilled, Cancelled };

    static Seen seenFrom(const struct statx &st);
    static FileError described(int error, FileStep step, std::string entry);
    // An unlink or rmdir of entry `name` of dirFd that failed with `error`.
    static FileError removalFailed(int error, int dirFd, const char *name, std::string entry);
    Decision decide(const Seen &entry, const Context &where) const;
    // What became of a match at its own level: its result, or the folder
    // to walk, where it is one to empty and nothing has been done yet.
    struct Taken
    {
        Taken() = default;
        Taken(FileError error) : result(std::move(error)) {}
        Taken(const DirIdentity &enter) : folder(enter) {}

        FileError result;
        std::optional<DirIdentity> folder;
    };
    Taken takeMatch(int dirFd, const char *name, bool byWildcard, std::string_view relPath,
                    Filter *filter);
    template<typename PathOf>
    Cleared clearEntry(int dirFd, const char *name, unsigned char type, const Context &where,
                       Seen &seen, PathOf pathOf, FileError &failure);
    template<typename PathOf>
    Cleared removeEmptied(int dirFd, const char *name, PathOf pathOf, FileError &failure);
    FileError removeTree(int dirFd, const char *name, const DirIdentity &id, bool byWildcard,
                         const NameFilter *matches, std::string_view relPath);
    // The node of a tree's match, whose walk begins where empty() is called on it.
    static std::shared_ptr<Node> matchNode(Tree &tree, int dirFd, const char *name,
                                           const DirIdentity &id, std::string_view relPath);
    // One match of a batch, on the worker that drew it.
    void removeDrawn(int dirFd, const Match &match, Tree &tree);
    FileError waitFor(Tree &tree);
    void makePool();
    void empty(const std::shared_ptr<Node> &node);
    // Folders of a node that no idle worker took when they were met.
    struct Held;
    void walkNode(const std::shared_ptr<Node> &node, walk::TreeWalk &walk, Held &later);
    // more: whether another worker may be started on them.
    void shareFiles(const std::shared_ptr<Node> &node,
                    std::shared_ptr<std::vector<std::string>> files, bool more);
    void removeFiles(Node &node, const std::vector<std::string> &files);
    // False where the folder is neither handed out nor held: the walk goes in.
    bool handOut(const std::shared_ptr<Node> &node, const char *name, const DirIdentity &id,
                 std::string relPath, Held &later);
    void offer(std::shared_ptr<Node> child);
    // A folder some busy worker holds, the nearest its match first; null when none is held.
    std::shared_ptr<Node> takeHeld();
    // What a worker does once its job is done: empties held folders while there are any.
    void helpOut();
    // A job for the pool: the walk of `node`, or `job`, and then helpOut.
    std::function<void()> helping(std::shared_ptr<Node> node);
    std::function<void()> helping(std::function<void()> job);
    void finish(std::shared_ptr<Node> node);
    void readAgain(std::shared_ptr<Node> node);
    // One entry removed; pathOf() gives its path from the drive's root.
    template<typename PathOf> bool report(std::string_view name, const PathOf &pathOf);
    FileError failed(FileError error) const;

    DirIdentity m_root;
    bool m_filesOnly;
    Trash *m_trash;
    RunProgress *m_run;
    std::string m_where;
    std::atomic<bool> m_cancelled = false;
    std::atomic<std::uint64_t> m_removed = 0;
    std::atomic<std::size_t> m_buffered = 0; // names read ahead by every walk, for their budget
    walk::StreamBudget m_streams;            // folders every walk may hold open beyond its own few
    unsigned m_workers = 1;
    std::mutex m_heldMutex;     // guards every Held and the list of them
    std::vector<Held *> m_held; // those that hold folders, for a worker that comes free
    Filter *m_filter = nullptr;
    std::unique_ptr<WorkerPool> m_pool; // last: its workers stop before the rest goes
};

} // namespace platform
