// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/drives/drive_table.h"

#include <QFileSystemWatcher>

#include <functional>
#include <string>

namespace platform {

// Tells of drive folders (and their .type and .label files) that come or go
// in a sandbox folder.
class SandboxFolderWatch : public DriveWatch
{
public:
    SandboxFolderWatch(const std::string &dir, std::function<void()> changed);

private:
    QFileSystemWatcher m_watcher;
};

} // namespace platform
