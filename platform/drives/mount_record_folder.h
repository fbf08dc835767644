// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/unique_fd.h"
#include "platform/drives/mount_record.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The records of the mounts this program made for runs, one small file each
// in a folder of the user's own: each is written whole before its mount is
// used and locked while the process that made it lives, so that a later
// start finds what a killed one left mounted, and never takes what a
// running one still uses.
class MountRecordFolder
{
public:
    // $XDG_RUNTIME_DIR/brelvox; empty without a runtime folder.
    static std::string forUser();

    // Made (0700) where missing; unusable unless it is a folder of this
    // user's that nobody else may enter.
    explicit MountRecordFolder(const std::string &path);
    bool usable() const { return m_dir.valid(); }

    // One record's file, locked while this lives. Without drop() the file
    // stays, for a later start to find.
    class Held
    {
    public:
        Held(UniqueFd dir, std::string name, UniqueFd file);
        void drop();

    private:
        UniqueFd m_dir;
        std::string m_name;
        UniqueFd m_file;
    };

    // The record, written and locked; none when the folder cannot take it.
    std::unique_ptr<Held> keep(const MountRecord &record) const;

    struct Left
    {
        std::optional<MountRecord> record; // none for a file that is no record
        std::unique_ptr<Held> file;
    };
    // The records no live process holds, each locked now for the caller.
    std::vector<Left> leftBehind() const;

private:
    UniqueFd m_dir;
};

// What became of the mounts earlier runs left behind.
struct LeftMounts
{
    int unmounted = 0; // still there as recorded, and unmounted now
    int inUse = 0;     // still there, and udisks2 would not unmount it: someone uses it
    int waiting = 0;   // still there, and udisks2 could not be asked: the record stays
    int stale = 0;     // records that match no mount any more, dropped
};

enum class UnmountAnswer { Done, Refused, NotAsked };

// Unmounts (through `unmount`, never forced) each mount still there exactly
// as a left record says; the rest of the table is never touched.
LeftMounts unmountLeftBehind(const MountRecordFolder &folder, const std::string &mountinfo,
                             const std::function<UnmountAnswer(const MountRecord &)> &unmount);

} // namespace platform
