// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fileops/copy_engine.h"
#include "platform/fileops/filesystem_magic.h"

#include "platform/base/folder_listing.h"
#include "platform/fileops/copied_set.h"
#include "platform/fileops/copy_path.h"
#include "platform/fileops/copy_workers.h"
#include "platform/fileops/folded_name.h"
#include "platform/fileops/made_defaults.h"
#include "platform/fileops/pending_file.h"
#include "platform/fileops/stream_budget.h"
#include "platform/fileops/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace platform {
namespace {

// First copies of multi-name files held open at once; past that, a further
// name is copied as a file of its own.
constexpr std::size_t kMaxFirstCopies = 64;
// Folders deeper than this are not handed out: below it, each thread goes
// on alone, and the descriptors it holds stay few.
constexpr int kHandOutDepth = 16;
// A file at least this large is copied in pieces of this size side by side.
constexpr std::uint64_t kLargeFile = 64ull << 20;
constexpr std::uint64_t kPiece = 8ull << 20;

bool sameInode(const struct statx &a, const struct statx &b)
{
    return a.stx_ino == b.stx_ino && a.stx_dev_major == b.stx_dev_major &&
           a.stx_dev_minor == b.stx_dev_minor;
}

void times(const struct statx &st, struct timespec out[2])
{
    out[0] = {st.stx_atime.tv_sec, st.stx_atime.tv_nsec};
    out[1] = {st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec};
}

// Set-id bits go over only with the owner: a copy never becomes set-id to someone else.
mode_t modeFor(const struct statx &st, bool ownerKept)
{
    const mode_t mode = st.stx_mode & 07777;
    return ownerKept ? mode : mode & ~(S_ISUID | S_ISGID);
}

// A target that cannot hold a mode or an owner (FAT, through FUSE or not)
// says so with one of these; the copy is whole all the same.
bool cannotRepresent(int error)
{
    return error == EPERM || error == ENOSYS || error == EOPNOTSUPP;
}

// What new file `out` has of owner and mode before anything is set on it:
// what the folder's files so far tell, or else one look, which they learn
// from. None where there is nothing to learn into (the top, whose target
// folders may differ).
std::optional<EntryOwnership> asMade(const PendingFile &out, MadeDefaults *defaults)
{
    if (!defaults)
        return std::nullopt;
    if (auto known = defaults->made(out.madeWith()))
        return known;
    struct statx st = {};
    if (!defaults->learning() || lookOpen(out.fd(), st) != 0)
        return std::nullopt;
    defaults->learn(out.madeWith(), st);
    return EntryOwnership::of(st);
}

// A target that has no hard links.
bool noLinksThere(int error)
{
    return error == EPERM || error == EMLINK || error == ENOSYS || error == EOPNOTSUPP ||
           error == EXDEV;
}

FileError failedAt(FileStep step, int error = errno)
{
    return FileError::system(error, step);
}

FileError cancelledRun()
{
    return FileError::rule(FileFault::Cancelled);
}

bool outOfDescriptors(int error)
{
    return error == EMFILE || error == ENFILE;
}

// A folder on the way that could not be opened again, or at all.
FileError unopened(int error)
{
    return error == ENOENT     ? FileError::rule(FileFault::NotFound)
           : error == kSwapped ? FileError::rule(FileFault::Swapped)
                               : failedAt(FileStep::Open, error);
}

// A folder on the way back down to where a copy is that could not be opened
// again: no longer the one left there, on one side or the other.
FileError unreached(int error)
{
    return error == ENOENT || error == kSwapped ? FileError::rule(FileFault::Swapped)
                                                : failedAt(FileStep::Open, error);
}

} // namespace

struct CopyEngine::Side
{
    std::atomic<bool> cancelled{false};
    std::mutex mutex; // over progress, the records, what was made and the target folders
    std::unique_ptr<WorkerPool> pool;
    unsigned workers = 1;
    std::optional<bool> filesystemsAllow;
    // Whether the target takes a change of owner to the owner an entry has
    // already: -1 until one was tried.
    std::atomic<int> sameOwnerTaken{-1};
    // Shared by the walks of every thread.
    walk::StreamBudget streams;
};

struct CopyEngine::Folder
{
    Folder(Folder *up, Handoff *away, ContentCopier *contents,
           std::unordered_set<std::string> *made)
        : up(up), away(away), contents(contents), made(made)
    {
    }

    Folder *up;              // the folder holding this one's entry; null: the caller's
    Handoff *away;           // set where this runs on another thread than up's
    ContentCopier *contents; // the current thread's; null: the caller's
    // The names made in this target folder, folded; null at the top.
    std::unordered_set<std::string> *made;
    MadeDefaults *defaults = nullptr;             // of this target folder; null at the top
    std::vector<std::shared_ptr<Handoff>> pieces; // in the folder's order
    std::size_t joined = 0;
    bool joining = false;
    bool mayHandOut = true; // false: it never has pieces
};

struct CopyEngine::Level
{
    // `up`: the folder holding this one's entry.
    Level(Folder *up, ContentCopier *contents) : here(upTo(up), nullptr, contents, &madeInside)
    {
        here.defaults = &defaults;
    }
    Level(const Level &) = delete;
    Level &operator=(const Level &) = delete;

    // A question from deep in a chain goes up past the folders that never
    // handed anything out, in one step instead of one for each.
    static Folder *upTo(Folder *up) { return up && !up->away && !up->mayHandOut ? up->up : up; }

    std::string name;      // of the source entry
    struct statx st = {};  // the source folder as opened
    EntryOwnership made{}; // what the target folder had when it was opened
    bool fresh = false;    // made by this run
    std::vector<FolderEntry> entries;
    std::vector<std::optional<FileError>> results;
    std::size_t next = 0; // of entries
    // What the entries make, they make in this folder.
    std::unordered_set<std::string> madeInside;
    MadeDefaults defaults;
    Folder here;
};

bool readFolder(int dirFd, std::vector<FolderEntry> &entries)
{
    FolderListing listing = FolderListing::open(dirFd, ".");
    while (const auto e = listing.next())
        entries.push_back({e->name, e->type});
    return listing.error() == 0;
}

CopyEngine::CopyEngine(const DirIdentity &sourceRoot, const DirIdentity &targetRoot,
                       bool renameOnCollision, AskReplace askReplace, DriveProgress progress)
    : m_source(sourceRoot), m_target(targetRoot), m_renameOnCollision(renameOnCollision),
      m_askReplace(std::move(askReplace)), m_progress(std::move(progress)),
      m_side(std::make_unique<Side>()),
      m_top(std::make_unique<Folder>(nullptr, nullptr, nullptr, nullptr))
{
}

CopyEngine::~CopyEngine()
{
    if (m_top)
        endBeside();
}
CopyEngine::CopyEngine(CopyEngine &&) noexcept = default;
CopyEngine &CopyEngine::operator=(CopyEngine &&) noexcept = default;

bool CopyEngine::cancelled() const
{
    return m_side->cancelled.load(std::memory_order_relaxed);
}

void CopyEngine::cancel()
{
    m_side->cancelled.store(true, std::memory_order_relaxed);
}

void CopyEngine::useWorkers(unsigned workers)
{
    m_side->workers = std::max(1u, workers);
    m_side->pool.reset();
    if (m_side->workers > 1)
        // As many threads as workers: a thread that waits for a folder it
        // handed out leaves its core to them. Files of one folder still go
        // on `workers` threads at most.
        m_side->pool = std::make_unique<WorkerPool>(m_side->workers, 4 * m_side->workers);
}

unsigned CopyEngine::workers() const
{
    return m_side->workers;
}

WorkerPool *CopyEngine::poolBetween(int srcDir, int dstDir)
{
    if (!m_side->pool)
        return nullptr;
    if (!m_side->filesystemsAllow)
        m_side->filesystemsAllow = copyWorkersFor(srcDir, dstDir) > 1;
    return *m_side->filesystemsAllow ? m_side->pool.get() : nullptr;
}

ContentCopier &CopyEngine::contentsOf(Folder *in)
{
    return in->contents ? *in->contents : m_contents;
}

bool CopyEngine::awayFromCaller(const Folder *in)
{
    for (; in; in = in->up)
        if (in->away)
            return true;
    return false;
}

void CopyEngine::drain(Folder *folder)
{
    // Joined in order; while one is being joined, what it hands up comes
    // here again and finds every piece before it ended.
    while (!folder->joining && folder->joined < folder->pieces.size()) {
        folder->joining = true;
        folder->pieces[folder->joined]->join(
            [this, folder](const std::function<void()> &fn) { toCaller(folder, fn); });
        folder->joining = false;
        ++folder->joined;
    }
}

void CopyEngine::toCaller(Folder *in, const std::function<void()> &fn)
{
    // Up to the first folder away from the caller's thread, after what each
    // on the way handed out before.
    for (; in; in = in->up) {
        drain(in);
        if (in->away) {
            in->away->call(fn);
            return;
        }
    }
    fn();
}

// The one place that says what of a source tree is taken.
FileError CopyEngine::mayTake(const struct statx &st) const
{
    // A symbolic link is copied as a link: what it points at is not part of the drive.
    if (S_ISLNK(st.stx_mode))
        return {};
    // Devices, pipes and sockets are no drive contents that a copy could make again.
    if (!S_ISDIR(st.stx_mode) && !S_ISREG(st.stx_mode))
        return FileError::rule(FileFault::NotCopyable);
    // Another filesystem mounted inside the drive is neither entered nor taken,
    // nor is a bind mount, which shows part of a filesystem a second time.
    if (outsideDrive(st, m_source))
        return FileError::rule(FileFault::OtherMount);
    return {};
}

CopyEngine::Placement CopyEngine::place(const struct statx &src, int dstDir,
                                        const std::string &name)
{
    return placeIn(src, dstDir, name, m_top.get());
}

CopyEngine::Placement CopyEngine::placeIn(const struct statx &src, int dstDir,
                                          const std::string &name, Folder *in)
{
    struct statx there = {};
    if (const int error = look(dstDir, name.c_str(), there))
        return error == ENOENT ? Placement{Placement::New, name}
                               : Placement{Placement::Fail, name, failedAt(FileStep::Look, error)};
    if (sameInode(src, there))
        return {Placement::Same, name};
    if (m_renameOnCollision)
        return {Placement::New, collisionName(dstDir, name)};
    // What this run has just made there under this name, or one the target
    // may fold it onto ("A.TXT" onto "a.txt" on FAT, where even the inode
    // number differs by spelling): replacing it would lose one of the two.
    if (madeBefore(dstDir, name, in))
        return {Placement::Fail, name, FileError::rule(FileFault::NameTaken)};
    const bool folderIn = S_ISDIR(src.stx_mode);
    const bool folderThere = S_ISDIR(there.stx_mode);
    // A folder never replaces a file, nor a file a folder.
    if (folderIn != folderThere)
        return {Placement::Fail, name, FileError::rule(FileFault::KindClash)};
    if (folderThere) {
        // A folder goes into one of the same name; never into another filesystem.
        if (outsideDrive(there, m_target))
            return {Placement::Fail, name, FileError::rule(FileFault::OtherMount)};
        return {Placement::Merge, name};
    }
    // A link there is replaced as a link: renamed over, never written through.
    Answer answer = Answer::Replace;
    if (m_askReplace)
        toCaller(in, [&] { answer = m_askReplace(name); });
    switch (answer) {
    case Answer::Replace:
        return {Placement::Replace, name};
    case Answer::Skip:
        return {Placement::Skip, name};
    case Answer::Cancel:
        break;
    }
    return {Placement::Cancel, name};
}

CopyEngine::Placement CopyEngine::resolveTaken(const struct statx &src, int dstDir,
                                               const std::string &name, Folder *in)
{
    Placement p = placeIn(src, dstDir, name, in);
    // Copied onto itself, a copy takes the next free "Copy of" name.
    if (p.kind == Placement::Same)
        p = {Placement::New, collisionName(dstDir, name)};
    return p;
}

std::string CopyEngine::collisionName(int dstDir, const std::string &name) const
{
    for (int n = 1; n < 100000; ++n) {
        const std::string candidate =
            (n == 1 ? std::string("Copy of ") : "Copy (" + std::to_string(n) + ") of ") + name;
        struct statx st = {};
        if (look(dstDir, candidate.c_str(), st) == ENOENT)
            return candidate;
    }
    return name;
}

// A replace declined leaves the source entry where it is, by the run's choice.
FileError CopyEngine::skipped(const struct statx &st)
{
    const std::lock_guard lock(m_side->mutex);
    if (m_copied)
        m_copied->addSkipped(st);
    return {};
}

FileError CopyEngine::done(const struct statx &st, std::string_view name, bool unchanged)
{
    const std::lock_guard lock(m_side->mutex);
    if (m_copied && unchanged)
        m_copied->add(st);
    if (m_progress && !m_progress(name))
        cancel();
    return cancelled() ? cancelledRun() : FileError{};
}

std::string CopyEngine::madeKey(int dirFd, const std::string &name, const Folder *in) const
{
    if (in && in->made)
        return foldedName(name);
    // At the top, several target folders share the record.
    struct statx folder = {};
    lookOpen(dirFd, folder);
    const EntryIdentity id = EntryIdentity::of(folder);
    return std::to_string(id.device) + ':' + std::to_string(id.inode) + '/' + foldedName(name);
}

void CopyEngine::made(int dirFd, const std::string &name, const Folder *in)
{
    std::string key = madeKey(dirFd, name, in);
    const std::lock_guard lock(m_side->mutex);
    (in && in->made ? *in->made : m_made->atTop).insert(std::move(key));
}

bool CopyEngine::madeBefore(int dirFd, const std::string &name, const Folder *in)
{
    const std::string key = madeKey(dirFd, name, in);
    const std::lock_guard lock(m_side->mutex);
    return (in && in->made ? *in->made : m_made->atTop).count(key) != 0;
}

void CopyEngine::noteMade(int dstDir, const std::string &name)
{
    made(dstDir, name, nullptr);
}

bool CopyEngine::flushEach(int dstDir)
{
    // A FUSE filesystem hears of a file's fsync, not of a syncfs of the mount.
    if (!m_flushEach) {
        struct statfs fs = {};
        m_flushEach = ::fstatfs(dstDir, &fs) == 0 && fs.f_type == magic::kFuse;
    }
    return *m_flushEach;
}

FileError CopyEngine::makeDurable(int dstDir)
{
    // Files and folders were flushed as they were written where that is the
    // way; else one syncfs costs less than an fsync of each (bench_move).
    const int failed = flushEach(dstDir) ? ::fsync(dstDir) : ::syncfs(dstDir);
    return failed == 0 ? FileError{} : failedAt(FileStep::Write);
}

FileError CopyEngine::copy(int srcDir, const char *name, const struct statx &src, int dstDir,
                           const Placement &where)
{
    return copyIn(srcDir, name, src, dstDir, where, m_top.get());
}

void CopyEngine::copyBeside(int srcDir, const char *name, const struct statx &src, int dstDir,
                            const Placement &where, FileError &result)
{
    std::shared_ptr<Handoff> piece;
    if (!cancelled() && poolBetween(srcDir, dstDir)) {
        flushEach(dstDir);
        piece = Handoff::offer(*m_side->pool, [=, this, &result](Handoff *away) {
            ContentCopier own;
            Folder link{m_top.get(), away, away ? &own : nullptr, nullptr};
            result = copyIn(srcDir, name, src, dstDir, where, &link);
        });
    }
    if (piece)
        m_top->pieces.push_back(std::move(piece));
    else
        result = copy(srcDir, name, src, dstDir, where);
}

void CopyEngine::endBeside()
{
    drain(m_top.get());
    m_top->pieces.clear();
    m_top->joined = 0;
}

FileError CopyEngine::copyIn(int srcDir, const char *name, const struct statx &src, int dstDir,
                             const Placement &where, Folder *in)
{
    if (cancelled())
        return cancelledRun();
    if (FileError refused = mayTake(src))
        return refused;
    // Learnt once, before any other thread reads it.
    poolBetween(srcDir, dstDir);
    Placement p = where;
    if (p.kind == Placement::Same)
        p = {Placement::New, collisionName(dstDir, where.name)};
    if (S_ISDIR(src.stx_mode)) {
        // A folder copied into itself would never end.
        if (isWithin(dstDir, src))
            return FileError::rule(FileFault::IntoItself);
        // Learnt once, before any other thread reads it.
        flushEach(dstDir);
        {
            const std::lock_guard lock(m_side->mutex);
            // Kept while other entries are on their way, whose folders may be met too.
            if (in == m_top.get() && m_top->joined == m_top->pieces.size())
                m_targetFolders.clear();
        }
        return copyFolder(srcDir, name, src, dstDir, p, 0, in);
    }
    if (S_ISLNK(src.stx_mode))
        return copyLink(srcDir, name, src, dstDir, p, in);
    flushEach(dstDir);
    return copyFile(srcDir, name, &src, dstDir, p, contentsOf(in), in);
}

FileError CopyEngine::copyEntry(int srcDir, const char *name, unsigned char type, int dstDir,
                                int depth, Folder *in, struct statx *folder)
{
    if (cancelled())
        return cancelledRun();
    const Placement p{Placement::New, name};
    // The folder's own type spares a look at every plain file: it is opened anyway.
    if (type == DT_REG)
        return copyFile(srcDir, name, nullptr, dstDir, p, contentsOf(in), in);
    struct statx st = {};
    if (const int error = look(srcDir, name, st))
        return error == ENOENT ? FileError{} : failedAt(FileStep::Look, error); // gone since listed
    if (FileError refused = mayTake(st))
        return refused;
    if (S_ISDIR(st.stx_mode) && folder) {
        *folder = st;
        return {};
    }
    if (S_ISDIR(st.stx_mode))
        return copyFolder(srcDir, name, st, dstDir, p, depth, in);
    if (S_ISLNK(st.stx_mode))
        return copyLink(srcDir, name, st, dstDir, p, in);
    return copyFile(srcDir, name, &st, dstDir, p, contentsOf(in), in);
}

FileError CopyEngine::copyFile(int srcDir, const char *name, const struct statx *seen, int dstDir,
                               const Placement &where, ContentCopier &contents, Folder *folder,
                               bool *leftOver)
{
    UniqueFd in(::openat(srcDir, name, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!in)
        return errno == ENOENT && !seen ? FileError{} : failedAt(FileStep::Open);
    struct statx st = {};
    if (lookOpen(in.get(), st, m_copied) != 0 || !S_ISREG(st.stx_mode) ||
        (seen && !sameInode(*seen, st)))
        return FileError::rule(FileFault::Swapped); // since it was looked at
    if (FileError refused = mayTake(st))
        return refused;
    // Its other names may be anywhere in the tree: the first copy has to be known by them.
    if (leftOver && st.stx_nlink > 1) {
        *leftOver = true;
        return {};
    }
    // Their record is kept on the caller's thread: it copies this one there.
    if (st.stx_nlink > 1 && awayFromCaller(folder)) {
        in.reset();
        Folder there{nullptr, nullptr, &m_contents, folder->made};
        there.defaults = folder->defaults;
        FileError routed;
        toCaller(folder,
                 [&] { routed = copyFile(srcDir, name, seen, dstDir, where, m_contents, &there); });
        return routed;
    }
    // For a move, the stamp that tells later whether the source still is what was copied.
    const bool steady = !m_copied || steadyStamp(in.get(), st);
    if (m_opened) {
        const std::lock_guard lock(m_side->mutex);
        m_opened(name);
    }
    if (st.stx_nlink > 1)
        if (auto linked = linkToCopy(st, dstDir, where, folder))
            return *linked ? std::move(*linked) : done(st, name, steady);

    int error = 0;
    // Made with its final permission bits where the target allows, so that
    // most files need no change of mode; writable to its owner meanwhile,
    // for its attributes.
    PendingFile out(dstDir, (st.stx_mode & 0777) | S_IWUSR, error);
    if (!out.valid())
        return failedAt(FileStep::Make, error);
    const std::optional<int> beside = copyDataBeside(in.get(), out.fd(), st);
    if (const int copyError = beside ? *beside : contents.copyData(in.get(), out.fd(), st))
        return failedAt(FileStep::Write, copyError);
    if (FileError failed =
            setMetadata(in.get(), out.fd(), st, asMade(out, folder ? folder->defaults : nullptr)))
        return failed;
    if (m_copied && flushEach(dstDir) && ::fsync(out.fd()) != 0)
        return failedAt(FileStep::Write);

    Placement p = where;
    for (;;) {
        if (const auto outcome = endOf(p, st))
            return *outcome;
        // Cancelled while it was written, the file is left unnamed: it goes.
        if (cancelled())
            return cancelledRun();
        const int commitError = out.commit(p.name, p.kind == Placement::Replace);
        if (commitError == 0)
            break;
        // Whatever took the name, what to do about it may be a question.
        if (leftOver && commitError == EEXIST) {
            *leftOver = true;
            return {};
        }
        if (commitError != EEXIST || p.kind == Placement::Replace)
            return commitError == ENOENT ? FileError::rule(FileFault::PathNotFound)
                                         : failedAt(FileStep::Rename, commitError);
        p = resolveTaken(st, dstDir, p.name, folder);
    }
    made(dstDir, p.name, folder);
    if (st.stx_nlink > 1 && m_firstCopies.size() < kMaxFirstCopies)
        m_firstCopies.emplace(
            EntryIdentity::of(st),
            FirstCopy{UniqueFd(::fcntl(out.fd(), F_DUPFD_CLOEXEC, 0)), st.stx_nlink - 1});
    // Changed while it was read, the copy may hold part old, part new: the
    // stamp taken before the reading no longer matches, and for a move the source stays.
    return done(st, name, steady);
}

// Another name of a file this run has copied becomes another name of its
// copy. No value when there is no copy to link to, or the target has no
// links: then it is copied as a file of its own.
std::optional<FileError> CopyEngine::linkToCopy(const struct statx &st, int dstDir,
                                                const Placement &where, Folder *in)
{
    const auto first = m_firstCopies.find(EntryIdentity::of(st));
    if (first == m_firstCopies.end() || !first->second.fd)
        return std::nullopt;
    const int fd = first->second.fd.get();
    Placement p = where;
    for (;;) {
        if (const auto outcome = endOf(p, st))
            return outcome;
        // A new name is linked at once; a replaced one under a hidden name first.
        const std::string linkName = p.kind == Placement::New ? p.name : makeDotName();
        const int error = linkDescriptor(fd, dstDir, linkName);
        if (error != 0 && noLinksThere(error)) {
            m_firstCopies.erase(first);
            return std::nullopt;
        }
        if (error == EEXIST) {
            if (p.kind == Placement::New)
                p = resolveTaken(st, dstDir, p.name, in);
            continue;
        }
        if (error != 0)
            return failedAt(FileStep::Make, error);
        if (p.kind == Placement::Replace &&
            ::renameat(dstDir, linkName.c_str(), dstDir, p.name.c_str()) != 0) {
            const int renameError = errno;
            ::unlinkat(dstDir, linkName.c_str(), 0);
            return failedAt(FileStep::Rename, renameError);
        }
        break;
    }
    made(dstDir, p.name, in);
    if (--first->second.namesLeft == 0)
        m_firstCopies.erase(first);
    return FileError{};
}

// The owner goes over where the system allows it (only root may give a file
// away); done before the mode, since a change of owner clears set-id bits.
// An entry that has the owner already is given it only until the target has
// told whether it takes that (FAT does not): the answer, the same for every
// entry, decides the set-id bits and the file capability.
bool CopyEngine::keepOwner(int fd, const struct statx &st, std::optional<EntryOwnership> &now)
{
    std::atomic<int> &taken = m_side->sameOwnerTaken;
    const bool already = now && now->uid == st.stx_uid && now->gid == st.stx_gid;
    if (already && taken.load(std::memory_order_relaxed) >= 0)
        return taken.load(std::memory_order_relaxed) == 1;
    const bool kept = ::fchown(fd, st.stx_uid, st.stx_gid) == 0;
    if (already && (kept || cannotRepresent(errno)))
        taken.store(kept ? 1 : 0, std::memory_order_relaxed);
    // What a change of owner leaves of set-id bits is the filesystem's to say.
    if (now && (now->mode & (S_ISUID | S_ISGID)))
        now.reset();
    return kept;
}

// Owner, extended attributes, mode and times of a copy, in that order: a
// change of owner clears set-id bits, and an access list sets mode bits
// (those the source has, which its mode shows). `now`: what the copy has of
// owner and mode where that is known; what it has already is not set again.
FileError CopyEngine::setMetadata(int from, int to, const struct statx &st,
                                  std::optional<EntryOwnership> now)
{
    const bool owner = keepOwner(to, st, now);
    ContentCopier::copyAttributes(from, to, owner);
    const mode_t mode = modeFor(st, owner);
    if ((!now || now->mode != mode) && ::fchmod(to, mode) != 0 && !cannotRepresent(errno))
        return failedAt(FileStep::Write);
    struct timespec stamps[2];
    times(st, stamps);
    return ::futimens(to, stamps) == 0 ? FileError{} : failedAt(FileStep::Write);
}

std::optional<FileError> CopyEngine::settled(const Placement &p, const struct statx &st)
{
    switch (p.kind) {
    case Placement::Skip:
        return skipped(st);
    case Placement::Cancel:
        cancel();
        return cancelledRun();
    case Placement::Fail:
        return p.error;
    case Placement::Merge:
    case Placement::Same:
    case Placement::New:
    case Placement::Replace:
        break;
    }
    return std::nullopt;
}

std::optional<FileError> CopyEngine::endOf(const Placement &p, const struct statx &st)
{
    if (auto outcome = settled(p, st))
        return outcome;
    // A file or link neither merges into what is there nor lands on itself.
    if (p.kind == Placement::Merge || p.kind == Placement::Same)
        return FileError::rule(FileFault::KindClash);
    return std::nullopt;
}

FileError CopyEngine::copyLink(int srcDir, const char *name, const struct statx &src, int dstDir,
                               const Placement &where, Folder *in)
{
    std::string text(std::max<std::uint64_t>(src.stx_size + 1, 64), '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(srcDir, name, text.data(), text.size());
        if (n < 0)
            return failedAt(FileStep::Read);
        if (static_cast<std::size_t>(n) < text.size()) {
            text.resize(static_cast<std::size_t>(n));
            break;
        }
        text.resize(text.size() * 2);
    }

    Placement p = where;
    for (;;) {
        if (const auto outcome = endOf(p, src))
            return *outcome;
        if (p.kind == Placement::New) {
            if (::symlinkat(text.c_str(), dstDir, p.name.c_str()) == 0)
                break;
            if (errno != EEXIST)
                return failedAt(FileStep::Make);
            p = resolveTaken(src, dstDir, p.name, in);
            continue;
        }
        // Replacing: made under a hidden name, then renamed over in one step.
        std::string dot = makeDotName();
        if (::symlinkat(text.c_str(), dstDir, dot.c_str()) != 0)
            return failedAt(FileStep::Make);
        if (::renameat(dstDir, dot.c_str(), dstDir, p.name.c_str()) != 0) {
            const int error = errno;
            ::unlinkat(dstDir, dot.c_str(), 0);
            return failedAt(FileStep::Rename, error);
        }
        break;
    }
    made(dstDir, p.name, in);
    // Owner and times of a link are best effort: not every filesystem keeps
    // them. A link gets the owner a file made in its folder gets.
    const auto owner = in && in->defaults ? in->defaults->owner() : std::nullopt;
    const bool ownerThere = owner && owner->uid == src.stx_uid && owner->gid == src.stx_gid;
    if (!ownerThere &&
        ::fchownat(dstDir, p.name.c_str(), src.stx_uid, src.stx_gid, AT_SYMLINK_NOFOLLOW) != 0) {
    }
    struct timespec stamps[2];
    times(src, stamps);
    ::utimensat(dstDir, p.name.c_str(), stamps, AT_SYMLINK_NOFOLLOW);
    return done(src, name);
}

UniqueFd CopyEngine::openTargetFolder(int dstDir, const std::string &name, FileError &error) const
{
    UniqueFd fd(::openat(dstDir, name.c_str(), kOpenFolder));
    struct statx st = {};
    if (!fd || lookOpen(fd.get(), st) != 0) {
        error = failedAt(FileStep::Make);
        return {};
    }
    // Whatever now stands there, it is written into only if it is a folder of the drive.
    if (outsideDrive(st, m_target)) {
        error = FileError::rule(FileFault::OtherMount);
        return {};
    }
    return fd;
}

FileError CopyEngine::copyFolder(int srcDir, const char *name, const struct statx &src, int dstDir,
                                 const Placement &where, int depth, Folder *in)
{
    // Level by level without recursion, on a few descriptors: any depth goes.
    CopyPath path(srcDir, dstDir, m_side->streams);
    Levels levels;
    if (auto entered = enter(path, levels, name, src, where, depth, in))
        return std::move(*entered);
    for (;;) {
        Level &top = *levels.back();
        const int level = depth + static_cast<int>(levels.size()) - 1;
        const int reachError = path.reach();
        if (!reachError && top.next < top.entries.size() && !cancelled()) {
            const std::size_t i = top.next++;
            if (!top.results[i])
                copyNext(path, levels, i, level);
            continue;
        }
        // What it handed out ends before it is left.
        drain(&top.here);
        FileError result = !reachError   ? finish(path, top)
                           : cancelled() ? cancelledRun()
                                         : unreached(reachError);
        path.pop();
        levels.pop_back();
        if (levels.empty())
            return result;
        Level &up = *levels.back();
        up.results[up.next - 1] = std::move(result);
    }
}

// Entry i of the deepest folder, at `level` below the first: handed out, copied or entered.
void CopyEngine::copyNext(CopyPath &path, Levels &levels, std::size_t i, int level)
{
    Level &top = *levels.back();
    const FolderEntry &entry = top.entries[i];
    const int source = path.sourceFd(), target = path.targetFd();
    // A folder is handed out whole; its entry's name is made in this folder.
    if (top.here.mayHandOut && entry.type == DT_DIR) {
        Level *at = &top;
        auto piece =
            Handoff::offer(*m_side->pool, [this, at, i, source, target, level](Handoff *away) {
                ContentCopier own;
                Folder link{&at->here, away, away ? &own : at->here.contents, at->here.made};
                link.defaults = at->here.defaults;
                const FolderEntry &e = at->entries[i];
                at->results[i] =
                    copyEntry(source, e.name.c_str(), e.type, target, level + 1, &link);
            });
        if (piece) {
            path.pin();
            top.here.pieces.push_back(std::move(piece));
            return;
        }
    }
    struct statx folder = {};
    FileError result =
        copyEntry(source, entry.name.c_str(), entry.type, target, level + 1, &top.here, &folder);
    if (S_ISDIR(folder.stx_mode)) {
        if (auto entered = enter(path, levels, entry.name.c_str(), folder,
                                 {Placement::New, entry.name}, level + 1, &top.here))
            top.results[i] = std::move(*entered);
        return;
    }
    top.results[i] = std::move(result);
}

// Opens source folder `name` of the deepest pair (as `src` saw it) and its
// target by `where`, and goes into them; no value once in, else the
// entry's result.
std::optional<FileError> CopyEngine::enter(CopyPath &path, Levels &levels, const char *name,
                                           const struct statx &src, const Placement &where,
                                           int depth, Folder *in)
{
    const int srcDir = path.sourceFd(), dstDir = path.targetFd();
    struct statx st = {};
    int openError = 0;
    UniqueFd from;
    // Out of descriptors, what the walk holds only to spare reopening goes first.
    while (!(from = openIdentified(srcDir, name, identityFrom(src), openError, &st)) &&
           outOfDescriptors(openError) && path.shed()) {
    }
    // Whatever stands there now but the folder looked at (a link, another
    // folder, a filesystem mounted over it) is a swap.
    if (!from)
        return unopened(openError);
    if (mayTake(st))
        return FileError::rule(FileFault::Swapped);
    // A folder this run made, met in the source: the target lies inside the
    // source (through a bind mount, say), and the copy would never end.
    {
        const std::lock_guard lock(m_side->mutex);
        if (m_targetFolders.count(EntryIdentity::of(st)))
            return FileError::rule(FileFault::IntoItself);
    }
    auto level = std::make_unique<Level>(in, in->contents);
    if (!readFolder(from.get(), level->entries))
        return failedAt(FileStep::Read, EIO);

    Placement p = where;
    bool fresh = false;
    UniqueFd to;
    FileError error;
    const auto openTarget = [&] {
        do
            to = openTargetFolder(dstDir, p.name, error);
        while (!to && error.fault == FileFault::System && outOfDescriptors(error.error) &&
               path.shed());
    };
    while (!to) {
        if (auto outcome = settled(p, st))
            return outcome;
        switch (p.kind) {
        case Placement::Skip:
        case Placement::Cancel:
        case Placement::Fail:
            break; // settled above
        case Placement::Same:
        case Placement::Replace:
            return FileError::rule(FileFault::KindClash);
        case Placement::Merge:
            openTarget();
            if (!to)
                return error;
            continue;
        case Placement::New:
            break;
        }
        // Private until complete; its own mode comes last, once it is filled.
        if (::mkdirat(dstDir, p.name.c_str(), 0700) != 0) {
            if (errno != EEXIST)
                return failedAt(FileStep::Make);
            p = resolveTaken(st, dstDir, p.name, in);
            continue;
        }
        fresh = true;
        openTarget();
        if (!to)
            return error;
    }

    struct statx target = {};
    if (lookOpen(to.get(), target) != 0)
        return failedAt(FileStep::Look, EIO);
    {
        const std::lock_guard lock(m_side->mutex);
        m_targetFolders.insert(EntryIdentity::of(target));
    }
    if (fresh)
        made(dstDir, p.name, in);

    level->name = name;
    level->st = st;
    level->made = EntryOwnership::of(target);
    level->fresh = fresh;
    const bool beside = besideIn(from.get(), to.get());
    level->here.mayHandOut = beside && depth < kHandOutDepth;
    if (beside)
        level->results = copyFilesBeside(from.get(), to.get(), level->entries, fresh, &level->here);
    level->results.resize(level->entries.size());
    path.push(name, identityFrom(st), std::move(from), p.name, identityFrom(target), std::move(to));
    levels.push_back(std::move(level));
    return std::nullopt;
}

// What the deepest folder comes to once its entries are done (those handed
// out too) or the run is cancelled; its own metadata comes last.
FileError CopyEngine::finish(CopyPath &path, Level &level)
{
    FileError result;
    for (std::optional<FileError> &entryError : level.results) {
        if (!entryError)
            continue; // not begun once the run was cancelled
        if (entryError->fault == FileFault::Cancelled)
            return std::move(*entryError);
        if (!result)
            result = std::move(*entryError);
    }
    if (cancelled())
        return cancelledRun();
    const int from = path.sourceFd(), to = path.targetFd();
    if (level.fresh) {
        FileError failed = setMetadata(from, to, level.st, level.made);
        if (!result)
            result = std::move(failed);
    }
    if (m_copied && flushEach(to) && ::fsync(to) != 0 && !result)
        result = failedAt(FileStep::Write);
    if (result)
        return result;
    return done(level.st, level.name);
}

bool CopyEngine::besideIn(int srcDir, int dstDir)
{
    if (!poolBetween(srcDir, dstDir))
        return false;
    // A folder blind to case may fold two names onto one: which of them
    // arrives has to be the first in the source's order.
    int flags = 0;
    if (::ioctl(dstDir, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL))
        return false;
    return true;
}

std::vector<std::optional<FileError>>
CopyEngine::copyFilesBeside(int srcDir, int dstDir, const std::vector<FolderEntry> &entries,
                            bool fresh, Folder *in)
{
    std::vector<std::size_t> files;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].type == DT_REG)
            files.push_back(i);
    std::vector<std::optional<FileError>> results(entries.size());
    if (files.size() < 2)
        return results;
    std::atomic<std::size_t> next{0};
    m_side->pool->runBeside(m_side->workers - 1, [&] {
        // Each thread learns for itself which way the bytes go between the two drives.
        ContentCopier contents;
        // Cancel is read before each file; what is not begun goes one by one, and stops there.
        for (std::size_t at; !cancelled() && (at = next++) < files.size();) {
            const FolderEntry &entry = entries[files[at]];
            // In a folder that was there, a name taken may be a question:
            // that file goes one by one, unread.
            struct statx there = {};
            if (!fresh && look(dstDir, entry.name.c_str(), there) != ENOENT)
                continue;
            const Placement p{Placement::New, entry.name};
            bool leftOver = false;
            FileError error =
                copyFile(srcDir, entry.name.c_str(), nullptr, dstDir, p, contents, in, &leftOver);
            if (!leftOver)
                results[files[at]] = std::move(error);
        }
    });
    return results;
}

std::optional<int> CopyEngine::copyDataBeside(int in, int out, const struct statx &st)
{
    if (!m_side->pool || !m_side->filesystemsAllow.value_or(false) || st.stx_size < kLargeFile)
        return std::nullopt;
    const std::uint64_t pieces = (st.stx_size + kPiece - 1) / kPiece;
    std::atomic<std::uint64_t> next{0};
    std::atomic<int> failure{0};
    std::mutex mutex;
    std::uint64_t written = 0; // where the data in `out` ends
    m_side->pool->runBeside(m_side->workers - 1, [&] {
        ContentCopier contents(ContentCopier::Positional);
        for (std::uint64_t at; failure.load() == 0 && (at = next++) < pieces;) {
            // The last piece goes on to the end of the file, wherever that is by then.
            const std::uint64_t from = at * kPiece;
            const std::uint64_t to = at + 1 == pieces ? UINT64_MAX : from + kPiece;
            std::uint64_t reached = 0;
            if (const int error = contents.copyPiece(in, out, from, to, reached)) {
                int none = 0;
                failure.compare_exchange_strong(none, error);
                return;
            }
            const std::lock_guard lock(mutex);
            written = std::max(written, reached);
        }
    });
    if (failure.load())
        return failure.load();
    return ContentCopier::endAt(in, out, written);
}

bool CopyEngine::isWithin(int dirFd, const struct statx &folder)
{
    // Up through "..": only identities are read on the way, nothing is opened for use.
    UniqueFd at(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int level = 0; at && level < 4096; ++level) {
        struct statx here = {};
        if (lookOpen(at.get(), here) != 0)
            return false;
        if (sameInode(here, folder))
            return true;
        UniqueFd parent(::openat(at.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct statx up = {};
        if (!parent || lookOpen(parent.get(), up) != 0 || sameInode(up, here))
            return false;
        at = std::move(parent);
    }
    return false;
}

} // namespace platform
