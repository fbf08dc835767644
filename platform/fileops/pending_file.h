// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/unique_fd.h"

#include <string>
#include <sys/types.h>

namespace platform {

// A new file being written in a folder, which gets its name only once it is
// complete: an unnamed O_TMPFILE where the filesystem has them, else a hidden
// dot-name. Destroyed uncommitted, it leaves nothing behind.
class PendingFile
{
public:
    // Made with permission bits `mode` where no one else can open it before
    // it is named (unnamed), else with its owner's alone; errno in `error`
    // when no file could be made.
    PendingFile(int dirFd, mode_t mode, int &error);
    ~PendingFile();
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    bool valid() const { return m_fd.valid(); }
    int fd() const { return m_fd.get(); }
    // The permission bits it was made with, before the umask.
    mode_t madeWith() const { return m_mode; }

    // Gives the file `name` in the folder; an entry already there is replaced
    // only when `replace` says so. 0 or errno (EEXIST when the name is taken).
    int commit(const std::string &name, bool replace);

private:
    int linkUnnamed(const std::string &name);

    int m_dirFd;
    UniqueFd m_fd;
    std::string m_dotName; // empty for an unnamed file
    mode_t m_mode;
    bool m_committed = false;
};

// Gives open file fd the name `name` in dirFd as another link, never
// replacing what is there: 0 or errno.
int linkDescriptor(int fd, int dirFd, const std::string &name);

// A random hidden name for something made exclusively (O_EXCL, link, symlink)
// and renamed into its place at once; a taken name is simply tried again.
std::string makeDotName();

} // namespace platform
