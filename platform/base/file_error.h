// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Why an entry of a file operation was not done, in the engines' own terms.
enum class FileFault : std::uint8_t {
    None,
    BadName,      // a name the run cannot take: no drive, or climbing out of it
    DriveGone,    // the drive's root is not there, or is not the one its letter was given
    NotFound,     // a name given outright names nothing
    PathNotFound, // the drive or a folder on the way is missing, or is not a folder
    System,       // a system call failed; its errno says why
    Link,         // a symbolic link on the way, which is never followed
    OtherMount,   // another filesystem is mounted here, which is never entered
    DriveRoot,    // the drive's root itself, which is kept
    Swapped,      // a folder was swapped for something else while the run went on
    Cancelled,    // the user stopped the run
    // Copies and moves:
    NotCopyable, // a device, pipe or socket, which is not copied
    IntoItself,  // a folder copied or moved into itself
    KindClash,   // a file would replace a folder, or a folder a file
    NameTaken,   // the name is one this run made, or one the target cannot tell from it
    Changed,     // a moved entry changed after its copy, so its source stays
    // Marks (chattr) that keep an entry from everyone, root too, until cleared:
    Immutable,          // the entry is marked immutable (+i)
    AppendOnly,         // the entry is marked append-only (+a)
    InImmutableFolder,  // the folder that holds it is marked immutable
    InAppendOnlyFolder, // the folder that holds it is marked append-only
};

// The step at which it failed. Removing steps keep what stays; making steps
// put something new on a drive.
enum class FileStep : std::uint8_t {
    Look,
    Open,
    Read,
    Remove,
    Trash,
    Flush,
    // making
    Make,   // a file, folder or link is created
    Write,  // data or metadata is written
    Rename, // an entry gets its new name
};

struct FileError
{
    FileFault fault = FileFault::None;
    FileStep step = FileStep::Look;
    int error = 0;     // errno of a System fault
    std::string entry; // path from the drive's root; empty where no entry is known
    std::string where; // the drive it is on, as the run names it ("A:")

    explicit operator bool() const { return fault != FileFault::None; }

    static FileError system(int error, FileStep step, std::string entry = {})
    {
        return {FileFault::System, step, error, std::move(entry), {}};
    }
    static FileError rule(FileFault fault, std::string entry = {})
    {
        return {fault, FileStep::Look, 0, std::move(entry), {}};
    }
};

} // namespace platform
