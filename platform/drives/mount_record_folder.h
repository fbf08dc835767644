// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/unique_fd.h"
#include "platform/drives/mount_record.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// The records of the mounts this program made for runs, one small file each
// in a folder of the user's own: each is written whole, locked, before its
// mount is asked for, and stays locked while the process that made it lives,
// so that a later start finds what a killed one left mounted, and never takes
// what a running one still uses.
class MountRecordFolder
{
public:
    // $XDG_RUNTIME_DIR/brelvox; empty without a runtime folder.
    static std::string forUser();

    // Made (0700) where missing; unusable unless it is a folder of this
    // user's that nobody else may enter.
    explicit MountRecordFolder(const std::string &path);
    bool usable() const { return m_dir.valid(); }
    // Why it is not usable, for the log; empty while it is.
    const std::string &whyNot() const { return m_whyNot; }

    // One record's file, locked while this lives. Without drop() the file
    // stays, for a later start to find.
    class Held
    {
    public:
        Held(UniqueFd dir, std::string name, UniqueFd file);
        // The record in place of the one held, in the same file; false when
        // it could not be written.
        bool update(const MountRecord &record);
        void drop();

    private:
        UniqueFd m_dir;
        std::string m_name;
        UniqueFd m_file;
    };

    // The record, written and locked; none, and why in `whyNot`, when the
    // folder cannot take it.
    std::unique_ptr<Held> keep(const MountRecord &record, std::string &whyNot) const;

    struct Left
    {
        std::optional<MountRecord> record; // none for a file that is no record
        Held &file;
    };
    // Shows `visit` each record no live process holds, one at a time: locked
    // for it, and closed before the next is opened, so that no number of
    // records runs out of descriptors.
    void forEachLeft(const std::function<void(Left &)> &visit) const;

private:
    UniqueFd m_dir;
    std::string m_path;
    std::string m_whyNot;
};

// What became of the mounts earlier runs left behind.
struct LeftMounts
{
    int unmounted = 0; // still there as recorded, and unmounted now
    int inUse = 0;     // still there, and udisks2 would not unmount it: someone uses it
    int waiting = 0;   // still there, and udisks2 could not be asked: the record stays
    // The device is mounted, but nothing proves the mount is the one recorded
    // (the record was never completed, or the kernel gives no unique mount
    // IDs): left mounted, the record dropped.
    int unproven = 0;
    int notListed = 0; // still there, but not a removable drive listed now: left, dropped
    int stale = 0;     // records that match no mount any more, dropped
};

enum class UnmountAnswer { Done, Refused, NotAsked };

struct LeftMountHandling
{
    MountLook look;
    // Whether the record's device is a removable drive listed now, still on
    // the node it was given as.
    std::function<bool(const MountRecord &)> listed;
    // Asks for the unmount, never forced.
    std::function<UnmountAnswer(const MountRecord &)> unmount;
};

// Unmounts each mount provably still there as a left record says, of a
// removable drive listed now; the rest of the table is never touched.
LeftMounts unmountLeftBehind(const MountRecordFolder &folder, const LeftMountHandling &how);

} // namespace platform
