// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/drives/drive_kind.h"
#include "platform/drives/drive_table.h"

#include <array>
#include <mutex>
#include <string>

namespace platform {

// The words an "A.type" file may hold, in any case, and the kinds they name.
// The parser, its warning, the usage text and the tests all read this one list.
struct SandboxKindWord
{
    const char *word;
    DriveKind kind;
};
inline constexpr std::array<SandboxKindWord, 6> SandboxKindWords = {{
    {"floppy", DriveKind::Floppy},
    {"removable", DriveKind::Removable},
    {"fixed", DriveKind::Fixed},
    {"cdrom", DriveKind::CdRom},
    {"remote", DriveKind::Remote},
    {"ramdisk", DriveKind::RamDisk},
}};

// The words of SandboxKindWords, joined by ", ".
std::string sandboxKindList();

// Drive letters mapped to the folders A, B, ... of one sandbox folder. Beside
// each, "A.type" holds its kind (one of SandboxKindWords) and "A.label" its
// volume label, each on its first line; side files that are not regular
// files are ignored. A word that names no kind is warned about once per
// letter and word. A letter is given to the first folder found at its name
// and stays with it, as the host table's stays with its device: a folder
// that takes its place (moved there, or removed and made again) is no drive
// of this table, and the letter is gone until its own folder comes back.
class SandboxDriveTable : public DriveTable
{
public:
    explicit SandboxDriveTable(std::string dir);

    std::optional<Drive> drive(char letter) const override;
    bool setLabel(char letter, const std::string &label) override;
    std::unique_ptr<DriveWatch> watch(std::function<void()> changed) override;

private:
    struct Letter
    {
        bool present = false;
        DriveKind kind = DriveKind::Unknown;
        dev_t device = 0;
        ino_t inode = 0;
        std::int64_t born = 0;
        std::string unknownWord; // the .type word last warned about
    };

    std::string path(char letter, const char *suffix) const;
    // Gives the letter to its folder, when there is one.
    void claim(int index) const;

    std::string m_dir;
    // A letter's folder may appear later; once given, the letter stays with it.
    mutable std::array<Letter, 26> m_letters{};
    mutable std::mutex m_lock; // over m_letters
};

} // namespace platform
