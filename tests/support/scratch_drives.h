// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/drives/sandbox_drive_table.h"

#include <QByteArrayList>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>

namespace testing {

// A scratch folder holding drives A: and B: of a sandbox drive table, made
// afresh for each test. Call enterPrivateMountNamespace() once first, so the
// mounts a test makes vanish with the process even when it fails midway.
class ScratchDrives
{
public:
    ScratchDrives();
    // Opens up the read-only folders a test left, so that everything goes.
    ~ScratchDrives();

    bool valid() const { return m_dir.isValid(); }
    const std::filesystem::path &root() const { return m_root; }
    std::filesystem::path a() const { return m_root / "A"; }
    std::filesystem::path b() const { return m_root / "B"; }
    platform::SandboxDriveTable &drives() const { return *m_drives; }

private:
    QTemporaryDir m_dir;
    std::filesystem::path m_root;
    std::unique_ptr<platform::SandboxDriveTable> m_drives;
};

// A mount made for one test and undone after it.
class ScopedMount
{
public:
    // source bound at target; or, with a tmpfsSize ("1m"), a tmpfs of that size.
    ScopedMount(const std::filesystem::path &source, const std::filesystem::path &target,
                const char *tmpfsSize = nullptr);
    ~ScopedMount();
    ScopedMount(const ScopedMount &) = delete;
    ScopedMount &operator=(const ScopedMount &) = delete;

    bool ok() const { return m_ok; }

private:
    std::filesystem::path m_target;
    bool m_ok = false;
};

// The shell's double-NUL list of names.
QByteArray nameList(const QByteArrayList &names);

} // namespace testing
