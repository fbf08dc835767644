// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

// Owner, group and permission bits of an entry.
struct EntryOwnership
{
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0; // permission and set-id bits

    static EntryOwnership of(const struct statx &st)
    {
        return {st.stx_uid, st.stx_gid, static_cast<mode_t>(st.stx_mode & 07777)};
    }
};

// What the system gives a file made in one target folder before anything is
// set on it: the owner and group (the creds, a set-group-id folder, a mount's
// rules) and which of the permission bits asked for it keeps (the umask, or
// the folder's default access list, takes the rest, bit by bit). Learnt from
// the files made there, not worked out, so that whatever decides it is
// covered; any file that does not fit the pattern stops all telling.
// Safe for several threads at once.
class MadeDefaults
{
public:
    // What a file made here with permission bits `asked` has, where the
    // files seen so far tell it: none asked for a bit they have not.
    std::optional<EntryOwnership> made(mode_t asked) const;
    // The owner and group anything made here gets, where a file has shown it.
    std::optional<EntryOwnership> owner() const;
    // Whether a look at a new file could still teach something.
    bool learning() const;
    // `st` is a file just made here with permission bits `asked`.
    void learn(mode_t asked, const struct statx &st);

private:
    mutable std::mutex m_mutex;
    bool m_seen = false;
    bool m_unsure = false;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    mode_t m_asked = 0; // every bit some file here was made with
    mode_t m_kept = 0;  // those of them the system left
};

} // namespace platform
