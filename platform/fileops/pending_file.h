// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/unique_fd.h"

#include <string>

namespace platform {

// A new file being written in a folder, which gets its name only once it is
// complete: an unnamed O_TMPFILE where the filesystem has them, else a hidden
// dot-name. Destroyed uncommitted, it leaves nothing behind.
class PendingFile
{
public:
    // errno in `error` when no file could be made.
    PendingFile(int dirFd, int &error);
    ~PendingFile();
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    bool valid() const { return m_fd.valid(); }
    int fd() const { return m_fd.get(); }

    // Gives the file `name` in the folder; an entry already there is replaced
    // only when `replace` says so. 0 or errno (EEXIST when the name is taken).
    int commit(const std::string &name, bool replace);

private:
    int linkUnnamed(const std::string &name);

    int m_dirFd;
    UniqueFd m_fd;
    std::string m_dotName; // empty for an unnamed file
    bool m_committed = false;
};

// Gives open file fd the name `name` in dirFd as another link, never
// replacing what is there: 0 or errno.
int linkDescriptor(int fd, int dirFd, const std::string &name);

// A random hidden name for something made exclusively (O_EXCL, link, symlink)
// and renamed into its place at once; a taken name is simply tried again.
std::string makeDotName();

} // namespace platform
