#pragma once

#include "platform/fileops/delete_engine.h"
#include "platform/base/unique_fd.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace platform {

class CopiedSet;

// Copies whole entries from one drive to a folder of the same or another
// drive, through descriptors only. Source side: links are copied as links and
// never followed, other filesystems are not entered, a folder swapped while
// the run goes on is refused. Target side: nothing is written through a link,
// a file is written under no name (or a hidden one) and named only once
// complete, an existing file is replaced only when the caller's question says
// so. Files keep their contents, permissions and times, and their owner where
// the system allows. Results are 0 or a shell error code; the first failure is
// kept and the rest goes on.
class CopyEngine
{
public:
    enum class Answer { Replace, Skip, Cancel };
    // Asked before an existing file or link named `name` is replaced.
    using AskReplace = std::function<Answer(std::string_view name)>;
    // Told of each item copied; returns false to stop the run.
    using Progress = std::function<bool(std::string_view name)>;

    // Where a source entry goes when it is to become `name` in a folder.
    struct Placement
    {
        enum Kind { New, Replace, Merge, Same, Skip, Cancel, Fail };
        Kind kind = New;
        std::string name;
        int code = 0; // of a Fail
    };

    CopyEngine(const DirIdentity &sourceRoot, const DirIdentity &targetRoot, bool renameOnCollision,
               AskReplace askReplace, Progress progress);

    // Entries copied or skipped from now on are added to `copied` (for a move's delete half).
    void recordInto(CopiedSet *copied) { m_copied = copied; }

    // Looks at entry `name` of dirFd without following a link: 0 or errno.
    static int look(int dirFd, const char *name, struct statx &st);

    // 0 when an entry may be copied or moved away; the refusal otherwise. The
    // one place that says what of a source tree is taken.
    int mayTake(const struct statx &st) const;

    // What to do with source entry `src` that is to become `name` in dstDir,
    // asking before a replace.
    Placement place(const struct statx &src, int dstDir, const std::string &name);

    // Copies entry `name` of srcDir (as `src` saw it) whole to its placement in dstDir.
    int copy(int srcDir, const char *name, const struct statx &src, int dstDir,
             const Placement &where);

    // Whether the folder dirFd is `folder` or lies somewhere below it.
    static bool isWithin(int dirFd, const struct statx &folder);

    bool cancelled() const { return m_cancelled; }

private:
    int copyEntry(int srcDir, const char *name, unsigned char type, int dstDir, int depth);
    int copyFile(int srcDir, const char *name, const struct statx *seen, int dstDir,
                 const Placement &where);
    int copyLink(int srcDir, const char *name, const struct statx &src, int dstDir,
                 const Placement &where);
    int copyFolder(int srcDir, const char *name, const struct statx &src, int dstDir,
                   const Placement &where, int depth);
    int copyData(int in, int out, std::uint64_t size);
    UniqueFd openTargetFolder(int dstDir, const std::string &name, int &code) const;
    std::string collisionName(int dstDir, const std::string &name) const;
    Placement resolveTaken(const struct statx &src, int dstDir, const std::string &name);
    int done(const struct statx &st, std::string_view name);
    int skipped(const struct statx &st);
    // What a file or link comes to when its placement leaves nothing to
    // write; no value when it is to be written (New or Replace).
    std::optional<int> endOf(const Placement &p, const struct statx &st);

    DirIdentity m_source;
    DirIdentity m_target;
    bool m_renameOnCollision;
    AskReplace m_askReplace;
    Progress m_progress;
    CopiedSet *m_copied = nullptr;
    int m_maxDepth;
    bool m_cancelled = false;
    bool m_copyRange = true; // copy_file_range works between these two drives
    bool m_sendfile = true;
    std::vector<char> m_buffer;
};

// Every entry of an open folder with its d_type, read at once, so that what a
// run makes in the folder is not read back as though it had been there.
struct FolderEntry
{
    std::string name;
    unsigned char type;
};
bool readFolder(int dirFd, std::vector<FolderEntry> &entries);

} // namespace platform
