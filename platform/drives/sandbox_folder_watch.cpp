// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/drives/sandbox_folder_watch.h"

#include <QFile>

namespace platform {

// Passes Qt's change signal for one directory on to the callback, until the watcher member dies
// and the connection with it.
SandboxFolderWatch::SandboxFolderWatch(const std::string &dir, std::function<void()> changed)
{
    // Not recursive: changes deeper inside the subfolders raise no signal.
    m_watcher.addPath(QFile::decodeName(QByteArray::fromStdString(dir)));
    QObject::connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_watcher,
                     [changed = std::move(changed)] { changed(); });
}

} // namespace platform
