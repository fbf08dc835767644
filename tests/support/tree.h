// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace testing {

// Every entry below root, sorted, as "path", "path/" for a folder, "path ->
// target" for a link (never followed) and "path = hash" for a file, so that
// two listings are equal only when nothing below root changed.
QStringList treeListing(const QString &root);

// Writes a file, making the folders on the way.
void writeFile(const QString &path, const QByteArray &content);

} // namespace testing
