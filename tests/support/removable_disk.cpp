// SPDX-License-Identifier: GPL-3.0-or-later
#include "removable_disk.h"

#include "tests/support/tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace testing {

namespace {

QByteArray numberLine(const QString &node)
{
    // Zeroed so that a node that stat cannot read gives "0:0" instead of stray numbers.
    struct stat st = {};
    ::stat(QFile::encodeName(node).constData(), &st);
    return QByteArray::number(major(st.st_rdev)) + ':' + QByteArray::number(minor(st.st_rdev)) +
           '\n';
}

} // namespace

platform::HostDriveTable::Sources removableDisk(const QString &dir, const QString &node)
{
    const QString name = QFileInfo(node).fileName();
    const QString disk = dir + "/sysfs/block/" + name;
    writeFile(disk + "/dev", numberLine(node));
    writeFile(disk + "/removable", "1\n");
    // Sysfs counts sizes in 512-byte sectors: 16384 of them make 8 MB, and the 14336 of each
    // partition 7 MB.
    writeFile(disk + "/size", "16384\n");
    writeFile(disk + "/diskseq", "7\n");
    // The partitions come from the machine's real sysfs, so the kernel must know them before this
    // call; one added later is left out.
    const QStringList parts = QDir("/sys/block/" + name).entryList({name + "p*"}, QDir::Dirs);
    for (const QString &part : parts) {
        writeFile(disk + '/' + part + "/dev", numberLine("/dev/" + part));
        // For loop0p2 on loop0, mid(6) skips the name and the "p" and leaves "2".
        writeFile(disk + '/' + part + "/partition", part.mid(name.size() + 1).toUtf8() + '\n');
        writeFile(disk + '/' + part + "/size", "14336\n");
    }
    platform::HostDriveTable::Sources sources;
    sources.sysfs = (dir + "/sysfs").toStdString();
    return sources;
}

} // namespace testing
