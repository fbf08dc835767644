// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace platform::udisks {

// Where udisks2 is found on the bus.
inline const QString Service = QStringLiteral("org.freedesktop.UDisks2");
inline const QString Root = QStringLiteral("/org/freedesktop/UDisks2");
inline const QString ObjectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
inline const QString BlockInterface = QStringLiteral("org.freedesktop.UDisks2.Block");
inline const QString FilesystemInterface = QStringLiteral("org.freedesktop.UDisks2.Filesystem");

} // namespace platform::udisks
