// SPDX-License-Identifier: GPL-3.0-or-later
#include "tree.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace testing {

// Turns a folder tree into sorted text lines that can be compared before and after an operation,
// and writes files for such trees. File contents enter the listing as SHA-256 hashes, so a changed
// byte shows even when size and name stay the same.
QStringList treeListing(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString rel = QDir(root).relativeFilePath(path);
        // Asked first, because isDir() follows a link and would report a link to a folder as a
        // folder.
        if (info.isSymLink()) {
            out << rel + " -> " + info.symLinkTarget();
        } else if (info.isDir()) {
            out << rel + "/";
        } else {
            QFile f(path);
            const QByteArray hash =
                f.open(QIODevice::ReadOnly)
                    ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex()
                    : QByteArray("unreadable");
            out << rel + " = " + QString::fromLatin1(hash);
        }
    }
    // The directory iterator promises no order.
    out.sort();
    return out;
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
}

} // namespace testing
