// SPDX-License-Identifier: GPL-3.0-or-later
#include "scratch_drives.h"

#include <sys/mount.h>

namespace fs = std::filesystem;

namespace testing {

// Lays out the folders A and B under a temporary directory with a drive table over their root,
// makes mounts that go with their object, and packs names into a NUL-separated list.
ScratchDrives::ScratchDrives() : m_root(m_dir.path().toStdString())
{
    fs::create_directories(a());
    fs::create_directories(b());
    m_drives = std::make_unique<platform::SandboxDriveTable>(m_root.string());
}

ScratchDrives::~ScratchDrives()
{
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(m_root, ec); it != fs::end(it);
         it.increment(ec)) {
        // Rights are added before the iterator steps into the folder, so one left at mode 0 can
        // still be walked. Links are passed over, as the change would land on their target.
        if (it->is_directory() && !it->is_symlink())
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
}

ScopedMount::ScopedMount(const fs::path &source, const fs::path &target, const char *tmpfsSize)
    : m_target(target)
{
    const std::string options = std::string("size=") + (tmpfsSize ? tmpfsSize : "");
    m_ok = tmpfsSize ? ::mount("brelvox-test", target.c_str(), "tmpfs", 0, options.c_str()) == 0
                     : ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

ScopedMount::~ScopedMount()
{
    if (m_ok)
        ::umount2(m_target.c_str(), MNT_DETACH);
}

QByteArray nameList(const QByteArrayList &names)
{
    QByteArray list;
    for (const auto &n : names)
        list += n + '\0';
    // The names "a" and "b" give a, NUL, b, NUL, NUL.
    return list + '\0';
}

} // namespace testing
