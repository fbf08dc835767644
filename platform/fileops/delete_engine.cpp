// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fileops/delete_engine.h"

#include "platform/base/run_progress.h"
#include "platform/fileops/entry_marks.h"
#include "platform/fileops/trash.h"
#include "platform/fileops/tree_walk.h"
#include "platform/fileops/worker_pool.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unordered_set>

namespace platform {

using walk::TreeWalk;

namespace {

enum class Kind { File, Directory, Link };

enum class Verdict { Remove, Enter, MoveToTrash, Leave, Refuse };

// What a listing says may be a folder, and so is looked at.
bool isFolderType(unsigned char type)
{
    return type == DT_DIR || type == DT_UNKNOWN;
}

Kind kindOfMode(unsigned mode)
{
    if (S_ISDIR(mode))
        return Kind::Directory;
    if (S_ISLNK(mode))
        return Kind::Link;
    return Kind::File;
}

} // namespace

struct DeleteEngine::Seen
{
    Kind kind = Kind::File;
    DirIdentity id{}; // only for what was looked at, folders always
};

DeleteEngine::Seen DeleteEngine::seenFrom(const struct statx &st)
{
    return {kindOfMode(st.stx_mode), identityFrom(st)};
}

struct DeleteEngine::Decision
{
    Verdict verdict;
    FileFault fault = FileFault::None; // of a Refuse
};

struct DeleteEngine::Context
{
    bool topLevel = false;    // a match itself, not something inside one
    bool byWildcard = false;  // matched by a wildcard rather than named
    Filter *filter = nullptr; // the match's, asked before the rules
};

// The one place that says what happens to an entry.
DeleteEngine::Decision DeleteEngine::decide(const Seen &e, const Context &where) const
{
    const Verdict removal = where.topLevel && m_trash ? Verdict::MoveToTrash : Verdict::Remove;

    // A symbolic link is removed as a link: what it points at is not part of the drive.
    if (e.kind == Kind::Link)
        return {removal};
    // Anything but a folder has nothing below it. The kernel refuses to unlink
    // a mount point (EBUSY), so a file needs no look at its device.
    if (e.kind != Kind::Directory)
        return {removal};
    // Neither the drive's root nor another filesystem mounted inside it is
    // entered or removed.
    if (const FileFault refused = folderRefusal(e.id, m_root); refused != FileFault::None)
        return {Verdict::Refuse, refused};
    // The trash that the matches go to is not one of them, nor is the
    // drive's shared .Trash it sits in (moving that into itself would fail).
    if (m_trash && m_trash->isOwnFolder(e.id.device, e.id.inode))
        return {Verdict::Leave};
    // FOF_FILESONLY leaves the folders a wildcard matched, and what is in them.
    if (where.topLevel && where.byWildcard && m_filesOnly)
        return {Verdict::Leave};
    // A folder moved to the trash goes whole, without being entered.
    if (removal == Verdict::MoveToTrash)
        return {removal};
    return {Verdict::Enter};
}

DeleteEngine::DeleteEngine(const DirIdentity &root, bool filesOnly, Trash *trash, RunProgress *run,
                           std::string where)
    : m_root(root), m_filesOnly(filesOnly), m_trash(trash), m_run(run), m_where(std::move(where))
{
}

DeleteEngine::~DeleteEngine() = default;

void DeleteEngine::setWorkers(unsigned workers)
{
    m_workers = std::max(1u, workers);
}

template<typename PathOf> bool DeleteEngine::report(std::string_view name, const PathOf &pathOf)
{
    m_removed.fetch_add(1, std::memory_order_relaxed);
    if (m_run && !m_run->advance(name, m_where, pathOf))
        m_cancelled = true;
    return !m_cancelled;
}

FileError DeleteEngine::failed(FileError error) const
{
    error.where = m_where;
    if (m_run)
        m_run->failed(error);
    return error;
}

FileError DeleteEngine::removeMatch(int dirFd, const char *name, bool byWildcard,
                                    std::string_view relPath)
{
    Taken taken = takeMatch(dirFd, name, byWildcard, relPath, m_filter);
    if (!taken.folder)
        return std::move(taken.result);
    return removeTree(dirFd, name, *taken.folder, byWildcard, nullptr, relPath);
}

DeleteEngine::Taken DeleteEngine::takeMatch(int dirFd, const char *name, bool byWildcard,
                                            std::string_view relPath, Filter *filter)
{
    if (m_cancelled)
        return FileError::rule(FileFault::Cancelled);
    const std::string entry(relPath);
    // A match that went while the run was under way is gone as a wildcard
    // asks; a name given outright that is gone was not found.
    const auto gone = [&] {
        return byWildcard ? FileError{} : failed(FileError::rule(FileFault::NotFound, entry));
    };
    const auto removed = [&] {
        return report(name, [&] { return entry; }) ? FileError{}
                                                   : FileError::rule(FileFault::Cancelled);
    };
    const auto staying = [&](FileError error) { return failed(std::move(error)); };
    struct statx st = {};
    if (const int error = look(dirFd, name, st))
        return error == ENOENT ? gone() : staying(FileError::system(error, FileStep::Look, entry));
    if (filter) {
        switch (filter->judge(dirFd, name, &st, false)) {
        case Filter::Judged::Take:
            break;
        case Filter::Judged::Keep:
            return {};
        case Filter::Judged::Removed:
            return removed();
        case Filter::Judged::Gone:
            return gone();
        }
    }
    const Seen seen = seenFrom(st);
    const Decision d = decide(seen, {true, byWildcard});
    switch (d.verdict) {
    case Verdict::Leave:
        return {};
    case Verdict::Refuse:
        return staying(FileError::rule(d.fault, entry));
    case Verdict::MoveToTrash:
        if (FileError error = m_trash->moveIn(dirFd, name, relPath)) {
            error.entry = entry;
            return staying(std::move(error));
        }
        return removed();
    case Verdict::Remove:
        if (::unlinkat(dirFd, name, 0) != 0)
            return errno == ENOENT ? gone() : staying(removalFailed(errno, dirFd, name, entry));
        return removed();
    case Verdict::Enter:
        return seen.id;
    }
    return staying(FileError::rule(FileFault::Swapped, entry));
}

std::uint64_t DeleteEngine::countMatch(int dirFd, const char *name, bool byWildcard,
                                       bool *whole) const
{
    const auto unread = [whole] {
        if (whole)
            *whole = false;
    };
    // What a filter keeps is not looked into: it stays whole.
    const auto keeps = [this](int folder, const char *entry, const struct statx *seen) {
        return m_filter && m_filter->judge(folder, entry, seen, true) != Filter::Judged::Take;
    };
    struct statx st = {};
    if (look(dirFd, name, st) != 0) {
        unread();
        return 0;
    }
    if (keeps(dirFd, name, &st))
        return 0;
    const Seen top = seenFrom(st);
    const Verdict verdict = decide(top, {true, byWildcard}).verdict;
    if (verdict == Verdict::Leave)
        return 0;
    std::atomic<std::size_t> buffered = 0;
    TreeWalk walk(dirFd, buffered, TreeWalk::Mode::Reading);
    if (verdict != Verdict::Enter)
        return 1;
    if (walk.enter(name, top.id) != 0) {
        unread();
        return 1;
    }
    std::uint64_t count = 1;
    for (;;) {
        const TreeWalk::Step step = walk.next();
        if (step.event == TreeWalk::Event::Done)
            return count;
        if (step.event == TreeWalk::Event::Broken) {
            unread();
            return count;
        }
        if (step.event == TreeWalk::Event::Finished && step.readError != 0)
            unread();
        if (step.event != TreeWalk::Event::Entry)
            continue;
        // What went meanwhile is no part left unread.
        const int lookError = isFolderType(step.type) ? look(step.dirFd, step.name, st) : -1;
        const bool looked = lookError == 0;
        if (lookError > 0 && lookError != ENOENT)
            unread();
        if (keeps(step.dirFd, step.name, looked ? &st : nullptr))
            continue;
        ++count;
        if (looked) {
            const Seen seen = seenFrom(st);
            if (decide(seen, {}).verdict != Verdict::Enter)
                continue;
            if (const int error = walk.enter(step.name, seen.id); error != 0 && error != ENOENT)
                unread();
        }
    }
}

FileError DeleteEngine::described(int error, FileStep step, std::string entry)
{
    return error == kSwapped ? FileError::rule(FileFault::Swapped, std::move(entry))
                             : FileError::system(error, step, std::move(entry));
}

FileError DeleteEngine::removalFailed(int error, int dirFd, const char *name, std::string entry)
{
    // "Not permitted" would send a person to chmod, which does not help a
    // marked entry. A mark gives EPERM only: EACCES is the folder's own
    // permissions, which the kernel looks at first.
    if (error == EPERM)
        if (const FileFault mark = markRefusing(dirFd, name); mark != FileFault::None)
            return {mark, FileStep::Remove, error, std::move(entry), {}};
    return described(error, FileStep::Remove, std::move(entry));
}

template<typename PathOf>
DeleteEngine::Cleared DeleteEngine::clearEntry(int dirFd, const char *name, unsigned char type,
                                               const Context &where, Seen &seen, PathOf pathOf,
                                               FileError &failure)
{
    // The directory's own type saves a look at every plain file.
    struct statx st;
    const bool looked = isFolderType(type);
    if (looked) {
        if (const int error = look(dirFd, name, st)) {
            if (error == ENOENT)
                return Cleared::Gone;
            failure = failed(described(error, FileStep::Look, pathOf()));
            return Cleared::Stays;
        }
        seen = seenFrom(st);
    } else {
        seen.kind = type == DT_LNK ? Kind::Link : Kind::File;
    }
    if (where.filter) {
        switch (where.filter->judge(dirFd, name, looked ? &st : nullptr, false)) {
        case Filter::Judged::Take:
            break;
        case Filter::Judged::Keep:
            return Cleared::Stays;
        case Filter::Judged::Removed:
            return report(name, pathOf) ? Cleared::Removed : Cleared::Cancelled;
        case Filter::Judged::Gone:
            return Cleared::Gone;
        }
    }

    const Decision d = decide(seen, where);
    switch (d.verdict) {
    case Verdict::Remove:
        if (::unlinkat(dirFd, name, 0) == 0)
            return report(name, pathOf) ? Cleared::Removed : Cleared::Cancelled;
        if (errno == ENOENT)
            return Cleared::Gone;
        failure = failed(removalFailed(errno, dirFd, name, pathOf()));
        return Cleared::Stays;
    case Verdict::Enter:
        return Cleared::Enter;
    case Verdict::Refuse:
        failure = failed(FileError::rule(d.fault, pathOf()));
        return Cleared::Stays;
    case Verdict::MoveToTrash:
        if (FileError error = m_trash->moveIn(dirFd, name, pathOf())) {
            error.entry = pathOf();
            failure = failed(std::move(error));
            return Cleared::Stays;
        }
        return report(name, pathOf) ? Cleared::Removed : Cleared::Cancelled;
    case Verdict::Leave:
        return Cleared::Stays;
    }
    return Cleared::Stays;
}

template<typename PathOf>
DeleteEngine::Cleared DeleteEngine::removeEmptied(int dirFd, const char *name, PathOf pathOf,
                                                  FileError &failure)
{
    if (::unlinkat(dirFd, name, AT_REMOVEDIR) == 0)
        return report(name, pathOf) ? Cleared::Removed : Cleared::Cancelled;
    if (errno == ENOENT)
        return Cleared::Gone;
    // Something came in while it was being emptied, or the listing skipped
    // an entry (some FUSE filesystems do, as entries go): the caller looks again.
    if (errno == ENOTEMPTY || errno == EEXIST)
        return Cleared::Refilled;
    // The emptied folder was swapped for something that is not one.
    const int error = errno;
    failure = failed(error == ENOTDIR ? described(kSwapped, FileStep::Remove, pathOf())
                                      : removalFailed(error, dirFd, name, pathOf()));
    return Cleared::Stays;
}

namespace {

// Runs of one folder's plain files that its lister has gathered and the
// workers beside it have not yet taken, and how many of them are taking.
struct FileRuns
{
    using Run = std::shared_ptr<std::vector<std::string>>;
    std::mutex mutex;
    std::condition_variable taken; // a run was taken, or a taker left
    std::deque<Run> waiting;
    unsigned takers = 0;
};

} // namespace

// One folder of a tree emptied side by side. Whichever worker finishes the
// last thing inside it removes it, through its parent's descriptor, which
// stays open until then.
struct DeleteEngine::Node
{
    std::shared_ptr<Node> parent; // null for the match itself
    int parentFd = -1;
    std::string name;
    std::string relPath;
    DirIdentity id;
    Tree *tree = nullptr;
    UniqueFd fd;
    std::atomic<unsigned> pending = 1; // its own listing, and each child not yet finished
    std::atomic<bool> stayed = false;
    bool opened = false;
    std::atomic<bool> removedAny = false; // something inside went on this reading
    FileRuns runs;                        // its files, for the workers beside its lister
    unsigned depth = 0;
};

struct DeleteEngine::Tree
{
    bool byWildcard = false;
    Filter *filter = nullptr;             // the match's, asked of all it holds
    const NameFilter *matches = nullptr;  // the folder at the top holds the matches
    std::unordered_set<std::string> kept; // matches that stay, for each reading of their folder
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool cancelled = false; // cut short by a Cancel, rather than ended before it
    FileError result;       // the first failure

    void note(FileError &failure)
    {
        if (!failure)
            return;
        const std::lock_guard lock(mutex);
        if (!result)
            result = std::move(failure);
    }

    bool holdsMatches(const Node &node) const { return matches && !node.parent; }

    // The caller may go as soon as it sees this: nothing touches the tree after.
    void end(bool cut)
    {
        const std::lock_guard lock(mutex);
        cancelled = cut;
        done = true;
        finished.notify_all();
    }

    void keep(std::string_view name)
    {
        const std::lock_guard lock(mutex);
        kept.emplace(name);
    }
};

// Folders a worker met while every other was busy, in the order met. It
// empties them itself once its own listing is closed; a worker that comes
// free first takes the next one of those nearest their match, so a folder
// waits for a busy worker only while no other is free.
struct DeleteEngine::Held
{
    explicit Held(DeleteEngine &engine) : engine(engine) {}
    ~Held()
    {
        if (!listed)
            return;
        const std::lock_guard lock(engine.m_heldMutex);
        std::erase(engine.m_held, this);
    }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;

    // How many it has held, taken or not; read by its owner only, who alone adds.
    std::size_t count() const { return nodes.size(); }
    bool waiting() const { return taken < nodes.size(); }

    void push(std::shared_ptr<Node> node)
    {
        const std::lock_guard lock(engine.m_heldMutex);
        depth = node->depth;
        nodes.push_back(std::move(node));
        if (!listed)
            engine.m_held.push_back(this);
        listed = true;
    }

    // The next one not yet taken, by its owner or another worker.
    std::shared_ptr<Node> take() { return waiting() ? std::move(nodes[taken++]) : nullptr; }
    std::shared_ptr<Node> next()
    {
        const std::lock_guard lock(engine.m_heldMutex);
        return take();
    }

    DeleteEngine &engine;
    std::vector<std::shared_ptr<Node>> nodes;
    std::size_t taken = 0;
    unsigned depth = 0;  // of what it holds: one node's folders
    bool listed = false; // in the engine's list
};

namespace {

// Folders this far below the match may be handed out; deeper ones are
// emptied whole by the worker that meets them, so the folders held open stay few.
constexpr unsigned kParallelDepth = 5;

// Folders a busy worker holds for an idle one to take: beyond this many it
// walks each one it meets that no idle worker takes, so that a folder of a
// million folders costs no more memory than one of a thousand (a node each:
// 200 000 empty folders on two cores peaked at 58 MB held, 27 MB not).
constexpr std::size_t kMostHeld = 1024;

// A folder's files go to the other workers in runs of this many, so a large
// folder is shared out as well as a tree. Each run is a stretch of the
// inode-ordered batch, so each worker still walks the inode table in order.
constexpr std::size_t kFilesAtOnce = 256;

// Workers that unlink a folder's files beside its lister, which only lists
// while they keep up. Each more in the folder mostly spins on its lock:
// bench_delete's flat shape on 15 cores took 0.63 of rm -rf's time with 1.2
// times its CPU this way, where the lister unlinking beside two others took
// 0.62 with 1.65 times (0.69 and 1.13 times beside one other); root took
// 2.5 s of CPU instead of 4.3 s. On 2 cores flat went from 0.75 to 0.61-0.67.
constexpr unsigned kMostInOneFolder = 2;

// Runs gathered ahead of those workers; a lister that is this far ahead
// waits for them rather than become one more on the folder's lock.
constexpr std::size_t kRunsAhead = 4;

} // namespace

void DeleteEngine::makePool()
{
    // The caller only waits: every worker is one of the pool's, so that one
    // that has finished its part is there to be handed more.
    if (m_workers > 1 && !m_pool)
        m_pool = std::make_unique<WorkerPool>(m_workers, 3 * m_workers);
}

std::shared_ptr<DeleteEngine::Node> DeleteEngine::matchNode(Tree &tree, int dirFd, const char *name,
                                                            const DirIdentity &id,
                                                            std::string_view relPath)
{
    auto match = std::make_shared<Node>();
    match->parentFd = dirFd;
    match->name = name;
    match->relPath = relPath;
    match->id = id;
    match->tree = &tree;
    return match;
}

FileError DeleteEngine::waitFor(Tree &tree)
{
    std::unique_lock lock(tree.mutex);
    tree.finished.wait(lock, [&] { return tree.done; });
    if (tree.cancelled)
        return FileError::rule(FileFault::Cancelled);
    return std::move(tree.result);
}

// The one walk of a folder match, or of the folder that holds a wildcard's
// matches: a pool of workers where there is one, and the caller alone (the
// pool with one worker) where the filesystem or the run calls for that.
FileError DeleteEngine::removeTree(int dirFd, const char *name, const DirIdentity &id,
                                   bool byWildcard, const NameFilter *matches,
                                   std::string_view relPath)
{
    makePool();
    Tree tree;
    tree.byWildcard = byWildcard;
    tree.matches = matches;
    tree.filter = m_filter;
    auto match = matchNode(tree, dirFd, name, id, relPath);
    if (!m_pool || !m_pool->trySubmit(helping(match)))
        empty(match);
    match.reset();
    return waitFor(tree);
}

std::vector<FileError> DeleteEngine::removeEach(int dirFd, const std::vector<Match> &matches,
                                                bool byWildcard)
{
    makePool();
    // Taken by the workers one match at a time, so that each walks a match
    // whole and is handed part of another's only once none is left to take.
    struct Batch
    {
        explicit Batch(std::size_t count) : trees(count) {}
        std::atomic<std::size_t> next = 0;
        std::vector<Tree> trees;
    };
    const auto batch = std::make_shared<Batch>(matches.size());
    for (Tree &tree : batch->trees)
        tree.byWildcard = byWildcard;
    // A worker that finds none left touches only the batch, which it keeps,
    // and the engine, whose pool it is one of: the caller may be gone by
    // then. `matches` is read only for a match drawn, which the caller still
    // waits for.
    const auto take = [this, dirFd, &matches, batch, count = matches.size()] {
        for (std::size_t i; (i = batch->next.fetch_add(1)) < count;)
            removeDrawn(dirFd, matches[i], batch->trees[i]);
        helpOut();
    };
    const std::size_t takers = m_pool ? std::min<std::size_t>(m_workers, matches.size()) : 0;
    std::size_t queued = 0;
    while (queued < takers && m_pool->trySubmit(take))
        ++queued;
    if (queued == 0)
        take();
    std::vector<FileError> results;
    results.reserve(matches.size());
    for (Tree &tree : batch->trees)
        results.push_back(waitFor(tree));
    return results;
}

// Its walk, where it has one, ends the tree; else the tree ends at once.
void DeleteEngine::removeDrawn(int dirFd, const Match &match, Tree &tree)
{
    tree.filter = match.filter ? match.filter : m_filter;
    Taken taken = takeMatch(dirFd, match.name.c_str(), tree.byWildcard, match.relPath, tree.filter);
    if (taken.folder)
        return empty(matchNode(tree, dirFd, match.name.c_str(), *taken.folder, match.relPath));
    tree.result = std::move(taken.result);
    tree.end(false);
}

FileError DeleteEngine::removeMatching(int folderFd, const NameFilter &matches,
                                       std::string_view relPath)
{
    if (m_cancelled)
        return FileError::rule(FileFault::Cancelled);
    const auto id = identityOf(folderFd);
    if (!id)
        return failed(FileError::system(errno, FileStep::Open, std::string(relPath)));
    return removeTree(folderFd, ".", *id, true, &matches, relPath);
}

// Walks one node's folder and everything below it, on one worker, except the
// folders near the match that it hands to workers that are idle, or that one
// come free takes from those it holds. Whoever finishes the last thing inside
// the node removes it (finish).
void DeleteEngine::empty(const std::shared_ptr<Node> &node)
{
    Tree &tree = *node->tree;
    Held later(*this);
    {
        int error = 0;
        node->fd = openIdentified(node->parentFd, node->name.c_str(), node->id, error);
        // The node's own descriptor outlives the walk, for the children handed out.
        TreeWalk walk(node->fd.get(), m_buffered, m_streams);
        if (node->fd)
            error = walk.enter(".", node->id);
        if (error != 0) {
            node->fd.reset();
            FileError failure;
            if (error != ENOENT) {
                failure = failed(described(error, FileStep::Open, node->relPath));
                node->stayed = true;
            } else if (!node->parent && !tree.byWildcard) {
                failure = failed(FileError::rule(FileFault::NotFound, node->relPath));
            }
            tree.note(failure);
            finish(node);
            return;
        }
        node->opened = true;
        // A reading again of the matches' folder does not try again what stays.
        if (tree.holdsMatches(*node))
            for (const std::string &name : tree.kept)
                walk.keep(name);
        walkNode(node, walk, later);
    }
    // The node's own listing is closed by now, so a child emptied here holds
    // no more open than one handed out would.
    while (std::shared_ptr<Node> child = later.next())
        offer(std::move(child));
    if (node->pending.fetch_sub(1) == 1)
        finish(node);
}

void DeleteEngine::walkNode(const std::shared_ptr<Node> &at, TreeWalk &walk, Held &later)
{
    Node &node = *at;
    Tree &tree = *node.tree;
    const bool holdsMatches = tree.holdsMatches(node);
    const auto entry = [&](std::string_view inside) {
        std::string path = walk.pathTo(inside);
        return node.relPath.empty() ? path : std::string(node.relPath).append("/").append(path);
    };
    const auto keep = [&](std::string_view name) {
        walk.keep(name);
        if (holdsMatches && walk.depth() == 1)
            tree.keep(name);
    };
    const auto staying = [&](FileError &failure, std::string_view name) {
        tree.note(failure);
        keep(name);
    };
    // The files of the node's own folder, gathered for a worker: without a
    // trash each of them is simply unlinked.
    const bool sharesFiles = m_pool && !m_trash;
    auto files = std::make_shared<std::vector<std::string>>();
    for (;;) {
        const TreeWalk::Step step = walk.next();
        FileError failure;
        switch (step.event) {
        case TreeWalk::Event::Done:
            return;
        case TreeWalk::Event::Broken:
            // A folder on the path back up is no longer the one left there.
            failure = failed(FileError::rule(FileFault::Swapped, node.relPath));
            tree.note(failure);
            node.stayed = true;
            return;
        case TreeWalk::Event::Finished: {
            if (step.readError != 0) {
                // What its listing did not give stays unseen.
                failure = failed(described(step.readError, FileStep::Read,
                                           walk.atBase() ? node.relPath : entry(step.name)));
                tree.note(failure);
            }
            // The node's own folder is removed by finish, once its children are done.
            if (walk.atBase()) {
                // The last few go to the workers taking the others, if any;
                // those of a small folder are left to its lister.
                if (!files->empty())
                    shareFiles(at, std::move(files), false);
                if (step.incomplete)
                    node.stayed = true;
                if (step.removedAny)
                    node.removedAny = true;
                return;
            }
            if (step.incomplete) {
                keep(step.name);
                continue;
            }
            // The path is spelled out only for a failure: it is as long as the walk is deep.
            const auto finishedPath = [&] { return entry(step.name); };
            switch (removeEmptied(step.dirFd, step.name, finishedPath, failure)) {
            case Cleared::Cancelled:
                node.stayed = true;
                return;
            case Cleared::Removed:
                walk.removed();
                break;
            case Cleared::Refilled:
                // Emptied as listed, yet not empty: read it again while that
                // removes something; a reading that removes nothing ends it.
                if (step.removedAny) {
                    const int error = walk.enter(step.name, step.id);
                    if (error == 0 || error == ENOENT)
                        continue;
                    failure = failed(described(error, FileStep::Open, finishedPath()));
                } else {
                    failure = failed(described(ENOTEMPTY, FileStep::Remove, finishedPath()));
                }
                staying(failure, step.name);
                break;
            case Cleared::Stays:
                staying(failure, step.name);
                break;
            case Cleared::Gone:
            case Cleared::Enter:
                break;
            }
            continue;
        }
        case TreeWalk::Event::Entry:
            break;
        }

        // Cancel is looked at before each entry, by every worker.
        if (m_cancelled) {
            node.stayed = true;
            return;
        }
        // In the matches' folder only the matches are asked for, each as a match.
        const bool isMatch = holdsMatches && walk.depth() == 1;
        if (isMatch && !(*tree.matches)(step.name))
            continue;
        if (sharesFiles && walk.depth() == 1 && !isFolderType(step.type)) {
            files->emplace_back(step.name);
            if (files->size() == kFilesAtOnce) {
                shareFiles(at, std::move(files), true);
                files = std::make_shared<std::vector<std::string>>();
            }
            continue;
        }
        Seen seen;
        const auto pathOf = [&] { return entry(step.name); };
        const Context where{isMatch, isMatch, tree.filter};
        switch (clearEntry(step.dirFd, step.name, step.type, where, seen, pathOf, failure)) {
        case Cleared::Removed:
            walk.removed();
            break;
        case Cleared::Gone:
        case Cleared::Refilled: // only folders being removed are refilled
            break;
        case Cleared::Cancelled:
            node.stayed = true;
            return;
        case Cleared::Stays:
            staying(failure, step.name);
            break;
        case Cleared::Enter:
            if (m_pool && walk.depth() == 1 && node.depth + 1 < kParallelDepth &&
                (later.count() < kMostHeld || m_pool->hasIdle()) &&
                handOut(at, step.name, seen.id, pathOf(), later))
                break;
            if (const int error = walk.enter(step.name, seen.id); error != 0 && error != ENOENT) {
                failure = failed(described(error, FileStep::Open, pathOf()));
                staying(failure, step.name);
            }
            break;
        }
    }
}

// A run of the node's own folder's files, which its descriptor holds open:
// queued for the workers beside the lister, another one started where one
// is idle and `more` allows; where none takes them, the lister unlinks the
// run itself.
void DeleteEngine::shareFiles(const std::shared_ptr<Node> &node,
                              std::shared_ptr<std::vector<std::string>> files, bool more)
{
    FileRuns &runs = node->runs;
    {
        std::unique_lock lock(runs.mutex);
        runs.taken.wait(lock, [&] { return runs.waiting.size() < kRunsAhead; });
        const bool another = more && runs.takers < kMostInOneFolder && m_pool->hasIdle();
        if (!another && runs.takers == 0) {
            lock.unlock();
            removeFiles(*node, *files);
            return;
        }
        runs.waiting.push_back(std::move(files));
        if (!another)
            return;
        ++runs.takers;
    }
    node->pending.fetch_add(1);
    const auto take = [this, node] {
        FileRuns &runs = node->runs;
        for (;;) {
            FileRuns::Run run;
            {
                const std::lock_guard lock(runs.mutex);
                if (runs.waiting.empty()) {
                    --runs.takers;
                    runs.taken.notify_all();
                    break;
                }
                run = std::move(runs.waiting.front());
                runs.waiting.pop_front();
                runs.taken.notify_all();
            }
            removeFiles(*node, *run);
        }
        if (node->pending.fetch_sub(1) == 1)
            finish(node);
    };
    if (!m_pool->trySubmitToIdle(helping(take)))
        take();
}

void DeleteEngine::removeFiles(Node &node, const std::vector<std::string> &files)
{
    Tree &tree = *node.tree;
    const bool areMatches = tree.holdsMatches(node);
    const Context where{areMatches, areMatches, tree.filter};
    for (const std::string &name : files) {
        if (m_cancelled) {
            node.stayed = true;
            return;
        }
        Seen seen;
        FileError failure;
        const auto pathOf = [&] {
            return node.relPath.empty() ? name : std::string(node.relPath).append("/").append(name);
        };
        switch (clearEntry(node.fd.get(), name.c_str(), DT_REG, where, seen, pathOf, failure)) {
        case Cleared::Removed:
            node.removedAny = true;
            break;
        case Cleared::Cancelled:
            node.stayed = true;
            return;
        case Cleared::Stays:
            tree.note(failure);
            node.stayed = true;
            if (areMatches)
                tree.keep(name);
            break;
        default:
            break;
        }
    }
}

bool DeleteEngine::handOut(const std::shared_ptr<Node> &node, const char *name,
                           const DirIdentity &id, std::string relPath, Held &later)
{
    auto child = std::make_shared<Node>();
    child->parent = node;
    child->parentFd = node->fd.get();
    child->name = name;
    child->relPath = std::move(relPath);
    child->id = id;
    child->tree = node->tree;
    // A match is as deep as any other: the depth is counted from it.
    child->depth = node->tree->holdsMatches(*node) ? 0 : node->depth + 1;
    node->pending.fetch_add(1);
    // Only a worker with nothing to do is handed a folder: while every worker
    // has work, each goes on into its own subtree whole, and none piles into
    // another's, where they would queue on the same folders' locks.
    if (m_pool->trySubmitToIdle(helping(child)))
        return true;
    if (later.count() < kMostHeld) {
        later.push(std::move(child));
        return true;
    }
    node->pending.fetch_sub(1); // never the last: the node's own listing is still open
    return false;
}

// A folder met while every worker had work: offered again, since one may
// have finished meanwhile, else emptied by this worker now.
void DeleteEngine::offer(std::shared_ptr<Node> child)
{
    if (!m_pool->trySubmitToIdle(helping(child)))
        empty(child);
}

std::shared_ptr<DeleteEngine::Node> DeleteEngine::takeHeld()
{
    const std::lock_guard lock(m_heldMutex);
    Held *nearest = nullptr;
    for (Held *held : m_held)
        if (held->waiting() && (!nearest || held->depth < nearest->depth))
            nearest = held;
    return nearest ? nearest->take() : nullptr;
}

void DeleteEngine::helpOut()
{
    while (std::shared_ptr<Node> node = takeHeld())
        empty(node);
}

std::function<void()> DeleteEngine::helping(std::shared_ptr<Node> node)
{
    return helping([this, node] { empty(node); });
}

std::function<void()> DeleteEngine::helping(std::function<void()> job)
{
    return [this, job = std::move(job)] {
        job();
        helpOut();
    };
}

// Reads a node's folder again, from its start.
void DeleteEngine::readAgain(std::shared_ptr<Node> node)
{
    node->fd.reset();
    node->opened = false;
    node->removedAny = false;
    node->pending = 1;
    empty(node);
}

void DeleteEngine::finish(std::shared_ptr<Node> node)
{
    Tree &tree = *node->tree;
    bool stays = node->stayed || m_cancelled;
    Outcome outcome = stays || node->opened ? Outcome::Stays : Outcome::Gone;
    if (tree.holdsMatches(*node)) {
        // The matches' folder stays. Entries moved in while it was read, or
        // skipped by a listing as others went, are there on another reading.
        if (node->opened && node->removedAny && !m_cancelled)
            return readAgain(std::move(node));
    } else if (node->opened && !stays) {
        FileError failure;
        switch (removeEmptied(
            node->parentFd, node->name.c_str(), [&] { return node->relPath; }, failure)) {
        case Cleared::Removed:
        case Cleared::Cancelled: // it went; the run stops after it
            outcome = Outcome::Removed;
            break;
        case Cleared::Gone:
            outcome = Outcome::Gone;
            break;
        case Cleared::Refilled:
            // Emptied as listed, yet not empty: read it again while that
            // removes something; a reading that removes nothing ends it.
            if (node->removedAny)
                return readAgain(std::move(node));
            failure = failed(described(ENOTEMPTY, FileStep::Remove, node->relPath));
            [[fallthrough]];
        default:
            tree.note(failure);
            stays = true;
            break;
        }
    }
    node->fd.reset();
    std::shared_ptr<Node> parent = std::move(node->parent);
    const std::string name = std::move(node->name);
    node.reset();
    if (!parent)
        return tree.end(m_cancelled);
    if (stays) {
        parent->stayed = true;
        if (tree.holdsMatches(*parent))
            tree.keep(name);
    } else if (outcome == Outcome::Removed)
        parent->removedAny = true;
    if (parent->pending.fetch_sub(1) == 1)
        finish(std::move(parent));
}

} // namespace platform
