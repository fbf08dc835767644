// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/file_error.h"
#include "platform/base/run_progress.h"
#include "platform/base/unique_fd.h"
#include "platform/fileops/content_copier.h"
#include "platform/fileops/entry_identity.h"
#include "platform/fileops/folder_access.h"
#include "platform/fileops/made_defaults.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace platform {

class CopiedSet;
class CopyPath;
class WorkerPool;

// Every entry of an open folder with its d_type, read at once, so that what a
// run makes in the folder is not read back as though it had been there.
struct FolderEntry
{
    std::string name;
    unsigned char type;
};
bool readFolder(int dirFd, std::vector<FolderEntry> &entries);

// Copies whole entries from one drive to a folder of the same or another
// drive, through descriptors only. Source side: links are copied as links and
// never followed, other filesystems are not entered, a folder swapped while
// the run goes on is refused. Target side: nothing is written through a link,
// a file is written under no name (or a hidden one) and named only once
// complete, an existing file is replaced only when the caller's question says
// so. Files keep their contents (holes included), permissions, times and
// extended attributes, their owner where the system allows, and hard links
// within the tree stay links; what the target cannot represent (a mode on
// FAT) is no failure. The first failure of an entry is its result, and the
// rest goes on.
//
// With more than one worker, the plain files of a folder are copied side by
// side, its folders are handed to the other threads, and a large file is
// copied in pieces at once; whatever could ask a question or share something
// with another entry (a name found taken, a file with several names) goes
// one by one to the caller's thread, after everything before it in the
// folder's order, and the results are judged in the folder's order as before.
class CopyEngine
{
public:
    enum class Answer { Replace, Skip, Cancel };
    // Asked before an existing file or link named `name` is replaced.
    using AskReplace = std::function<Answer(std::string_view name)>;
    // Told of each source file once it is open, before its data is read.
    using Opened = std::function<void(std::string_view name)>;

    // Where a source entry goes when it is to become `name` in a folder.
    struct Placement
    {
        enum Kind { New, Replace, Merge, Same, Skip, Cancel, Fail };
        Kind kind = New;
        std::string name;
        FileError error{}; // of a Fail
    };

    CopyEngine(const DirIdentity &sourceRoot, const DirIdentity &targetRoot, bool renameOnCollision,
               AskReplace askReplace, DriveProgress progress);
    ~CopyEngine();
    CopyEngine(CopyEngine &&) noexcept;
    CopyEngine &operator=(CopyEngine &&) noexcept;

    // Copies on `workers` threads where the filesystems allow it (see
    // copy_workers.h); one, the default, keeps everything on the caller's
    // thread. Progress and Opened are then called from several threads, one
    // at a time. A run paced to watch each item must stay on one.
    void useWorkers(unsigned workers);

    // Entries copied or skipped from now on are added to `copied` (for a move's
    // delete half); a file that changed while it was copied is not.
    void recordInto(CopiedSet *copied) { m_copied = copied; }
    void onOpened(Opened opened) { m_opened = std::move(opened); }

    using Identities = std::unordered_set<EntryIdentity, EntryIdentityHash>;
    // What a run has made in the target, shared by the engines of one run.
    struct Made
    {
        // The names made in the target folders given to copy(), folded, each
        // behind its folder's identity.
        std::unordered_set<std::string> atTop;
    };
    void shareMade(std::shared_ptr<Made> made) { m_made = std::move(made); }

    // An entry this run put into a target folder by other means (a rename):
    // a name the target folds onto it is a conflict, as for what it copied.
    void noteMade(int dstDir, const std::string &name);

    // Brings what the copies recorded so far wrote onto the target's device,
    // so that a source may go.
    FileError makeDurable(int dstDir);

    // No error when an entry may be copied or moved away; the refusal
    // otherwise. The one place that says what of a source tree is taken.
    FileError mayTake(const struct statx &st) const;

    // What to do with source entry `src` that is to become `name` in dstDir,
    // asking before a replace.
    Placement place(const struct statx &src, int dstDir, const std::string &name);

    // What a placement comes to when it leaves nothing to make (Skip, Cancel,
    // Fail): the one place that settles those for copies, moves and renames.
    // No value for New, Replace, Merge and Same, which each carries out its own way.
    std::optional<FileError> settled(const Placement &p, const struct statx &st);

    // Copies entry `name` of srcDir (as `src` saw it) whole to its placement in dstDir.
    FileError copy(int srcDir, const char *name, const struct statx &src, int dstDir,
                   const Placement &where);

    // Copies as copy() does, on a thread of the pool where there is one that
    // the filesystems allow: `result` holds the outcome once endBeside() has
    // returned. Until then, questions (of place() or of a copy) wait for
    // everything handed out before them, and the caller's thread answers
    // those asked meanwhile, in their order, while it waits in endBeside().
    void copyBeside(int srcDir, const char *name, const struct statx &src, int dstDir,
                    const Placement &where, FileError &result);
    void endBeside();

    // Whether the folder dirFd is `folder` or lies somewhere below it.
    static bool isWithin(int dirFd, const struct statx &folder);

    bool cancelled() const;

    // The pool and its number of threads where the filesystems of the two
    // folders let the run share its work out (for a move's delete half); null otherwise.
    WorkerPool *poolBetween(int srcDir, int dstDir);
    unsigned workers() const;

private:
    // What the threads of one engine share.
    struct Side;
    // A target folder being filled: what was made in it, and the pieces of
    // it handed to other threads, which are joined in the folder's order.
    struct Folder;
    // A source folder being copied into its target folder, one of a walk.
    struct Level;
    using Levels = std::vector<std::unique_ptr<Level>>;

    FileError copyIn(int srcDir, const char *name, const struct statx &src, int dstDir,
                     const Placement &where, Folder *in);
    // folder: where given, a folder is not copied but told there, for the
    // caller's walk to enter.
    FileError copyEntry(int srcDir, const char *name, unsigned char type, int dstDir, int depth,
                        Folder *in, struct statx *folder = nullptr);
    // leftOver: on a worker, set instead of copying a file that has to go one by one.
    FileError copyFile(int srcDir, const char *name, const struct statx *seen, int dstDir,
                       const Placement &where, ContentCopier &contents, Folder *in,
                       bool *leftOver = nullptr);
    // The results of the plain files among `entries`, copied side by side;
    // no value for an entry left to go one by one.
    std::vector<std::optional<FileError>> copyFilesBeside(int srcDir, int dstDir,
                                                          const std::vector<FolderEntry> &entries,
                                                          bool fresh, Folder *in);
    // The bytes of a large file, in pieces side by side; no value where it is not large.
    std::optional<int> copyDataBeside(int in, int out, const struct statx &st);
    bool besideIn(int srcDir, int dstDir);
    // Runs `fn` on the caller's thread, after every piece handed out before
    // it: where questions are asked and files with several names are recorded.
    void toCaller(Folder *in, const std::function<void()> &fn);
    void drain(Folder *folder);
    static bool awayFromCaller(const Folder *in);
    ContentCopier &contentsOf(Folder *in);
    void cancel();
    std::optional<FileError> linkToCopy(const struct statx &st, int dstDir, const Placement &where,
                                        Folder *in);
    bool keepOwner(int fd, const struct statx &st, std::optional<EntryOwnership> &now);
    FileError setMetadata(int from, int to, const struct statx &st,
                          std::optional<EntryOwnership> now);
    bool flushEach(int dstDir);
    FileError copyLink(int srcDir, const char *name, const struct statx &src, int dstDir,
                       const Placement &where, Folder *in);
    FileError copyFolder(int srcDir, const char *name, const struct statx &src, int dstDir,
                         const Placement &where, int depth, Folder *in);
    void copyNext(CopyPath &path, Levels &levels, std::size_t i, int level);
    std::optional<FileError> enter(CopyPath &path, Levels &levels, const char *name,
                                   const struct statx &src, const Placement &where, int depth,
                                   Folder *in);
    FileError finish(CopyPath &path, Level &level);
    UniqueFd openTargetFolder(int dstDir, const std::string &name, FileError &error) const;
    std::string collisionName(int dstDir, const std::string &name) const;
    Placement placeIn(const struct statx &src, int dstDir, const std::string &name, Folder *in);
    Placement resolveTaken(const struct statx &src, int dstDir, const std::string &name,
                           Folder *in);
    FileError done(const struct statx &st, std::string_view name, bool unchanged = true);
    void made(int dirFd, const std::string &name, const Folder *in);
    bool madeBefore(int dirFd, const std::string &name, const Folder *in);
    std::string madeKey(int dirFd, const std::string &name, const Folder *in) const;
    FileError skipped(const struct statx &st);
    // What a file or link comes to when its placement leaves nothing to
    // write; no value when it is to be written (New or Replace).
    std::optional<FileError> endOf(const Placement &p, const struct statx &st);

    DirIdentity m_source;
    DirIdentity m_target;
    bool m_renameOnCollision;
    AskReplace m_askReplace;
    DriveProgress m_progress;
    CopiedSet *m_copied = nullptr;
    Opened m_opened;
    std::unique_ptr<Side> m_side;
    // The target folders given to copy(), as one folder of the caller's.
    std::unique_ptr<Folder> m_top;
    std::optional<bool> m_flushEach;
    ContentCopier m_contents;

    std::shared_ptr<Made> m_made = std::make_shared<Made>();
    // Every target folder the copy of one entry made or wrote into: met in
    // its source, the target lies inside the source.
    Identities m_targetFolders;
    // The first copy of a file with several names, open until its other
    // names have come; kept on the caller's thread alone.
    struct FirstCopy
    {
        UniqueFd fd;
        std::uint64_t namesLeft;
    };
    std::unordered_map<EntryIdentity, FirstCopy, EntryIdentityHash> m_firstCopies;
};

} // namespace platform
