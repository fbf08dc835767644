// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Image files attached through udisks2 as the sticks of a test, and what a
// test asks of them.

#include "platform/base/unique_fd.h"
#include "platform/drives/host_drive_table.h"
#include "platform/drives/linux/mountinfo.h"
#include "tests/support/drive_letter.h"
#include "tests/support/removable_disk.h"
#include "tests/support/tree.h"
#include "tests/support/udisks_daemons.h"

#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <linux/fs.h>
#include <optional>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <vector>

namespace sticks {

inline bool run(const QString &tool, const QStringList &args)
{
    const QString program =
        QStandardPaths::findExecutable(tool, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
    if (program.isEmpty())
        return false;
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// An image file of 8 MB with a filesystem, the files of `content` on it
// where the tool can put them there.
inline bool makeImage(const QString &path, const QString &fsType, const QString &label,
                      const QString &content = {})
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || !f.resize(8 * 1024 * 1024))
        return false;
    f.close();
    if (fsType == "ext4") {
        QStringList args{"-q", "-F", "-t", "ext4", "-L", label};
        if (!content.isEmpty())
            args << "-d" << content;
        return run("mke2fs", args << path);
    }
    return run("mkfs.fat", {"-n", label, path});
}

inline dev_t deviceNumber(const QString &node)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(node).constData(), &st) == 0 ? st.st_rdev : 0;
}

// The mounts of a block device in this process's mount table.
inline QStringList mountsOf(dev_t device)
{
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = f.readAll();
    QStringList found;
    for (const platform::MountEntry &m : platform::parseMountInfo(text.toStdString()))
        if (m.device == device)
            found << QString::fromStdString(m.mountPoint);
    return found;
}

// The numbers of the mounts of a block device in this process's mount table.
inline QList<int> mountIdsOf(dev_t device)
{
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<int> ids;
    for (const platform::MountEntry &m : platform::parseMountInfo(f.readAll().toStdString()))
        if (m.device == device)
            ids << m.mountId;
    return ids;
}

using testing::letterOf;

// The images of one test, in a folder of their own; detached when it ends.
class StickImages
{
public:
    explicit StickImages(UdisksDaemons &daemons) : m_daemons(daemons) {}
    ~StickImages()
    {
        for (const auto &loop : m_loops) {
            UdisksDaemons::filesystem(loop.object, "Unmount");
            m_daemons.detach(loop);
        }
    }
    StickImages(const StickImages &) = delete;
    StickImages &operator=(const StickImages &) = delete;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Attaches a fresh image with a filesystem and waits until udisks2 offers it.
    std::optional<UdisksDaemons::Loop> attach(const QString &fsType, const QString &label,
                                              const QString &content = {})
    {
        const QString image = m_dir.filePath(label + ".img");
        if (!makeImage(image, fsType, label, content)) {
            qWarning("cannot make a %s image", qPrintable(fsType));
            return std::nullopt;
        }
        const auto loop = attachImage(image);
        if (!loop)
            return std::nullopt;
        // udev probes the new device; udisks2 then offers its filesystem.
        if (!UdisksDaemons::waitFor([&] { return UdisksDaemons::hasFilesystem(loop->object); }))
            qWarning("udisks2 found no filesystem on %s", qPrintable(loop->device));
        return loop;
    }

    // A loop device keeps a read-only flag that another program set on it
    // across its detach, and our image would come up read-only on it. The
    // flag is cleared; a device where that fails is named.
    static bool writable(const QString &device)
    {
        const platform::UniqueFd fd(
            ::open(QFile::encodeName(device).constData(), O_RDONLY | O_CLOEXEC));
        int readOnly = 1;
        if (!fd || ::ioctl(fd.get(), BLKROGET, &readOnly) != 0) {
            qWarning("cannot read the read-only flag of the loop device %s: %s", qPrintable(device),
                     std::strerror(errno));
            return false;
        }
        if (!readOnly)
            return true;
        const int no = 0;
        if (::ioctl(fd.get(), BLKROSET, &no) == 0 && ::ioctl(fd.get(), BLKROGET, &readOnly) == 0 &&
            !readOnly) {
            qInfo("the loop device %s was left read-only by another program; cleared",
                  qPrintable(device));
            return true;
        }
        qWarning("the loop device %s is read-only and stays so (blockdev --setrw %s)",
                 qPrintable(device), qPrintable(device));
        return false;
    }

    // Attaches a fresh image of `count` partitions, each with an ext4
    // filesystem labelled LABEL1, LABEL2..., and waits until udisks2 offers
    // every one. A kernel that does not read the partition table of a loop
    // device is told the partitions.
    std::optional<UdisksDaemons::Loop> attachPartitioned(const QString &label, int count)
    {
        const QString image = m_dir.filePath(label + ".img");
        QFile f(image);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(count * 8 * 1024 * 1024))
            return std::nullopt;
        f.close();
        QProcess sfdisk;
        sfdisk.start(QStringLiteral("sfdisk"), {QStringLiteral("-q"), image});
        sfdisk.write(QByteArray("label: dos\n") + QByteArray(",7M,L\n").repeated(count));
        sfdisk.closeWriteChannel();
        if (!sfdisk.waitForFinished(30000) || sfdisk.exitCode() != 0) {
            qWarning("sfdisk: %s", sfdisk.readAllStandardError().constData());
            return std::nullopt;
        }
        const auto loop = attachImage(image);
        if (!loop)
            return std::nullopt;
        if (!QFileInfo::exists(loop->device + "p1"))
            run("partx", {"-a", loop->device});
        for (int i = 1; i <= count; ++i) {
            const QString part = loop->device + 'p' + QString::number(i);
            if (!run("mke2fs", {"-q", "-F", "-t", "ext4", "-L", label + QString::number(i), part}))
                return std::nullopt;
            // udev probes the new filesystem; udisks2 then offers it.
            run("udevadm", {"trigger", "--action=change", part});
            if (!UdisksDaemons::waitFor([&] {
                    return UdisksDaemons::hasFilesystem(loop->object + 'p' + QString::number(i));
                })) {
                qWarning("udisks2 found no filesystem on %s", qPrintable(part));
                return std::nullopt;
            }
        }
        return loop;
    }

    bool detach(const UdisksDaemons::Loop &loop)
    {
        std::erase_if(m_loops, [&](const auto &l) { return l.object == loop.object; });
        return m_daemons.detach(loop);
    }

    // The loop device as a removable disk, beside the machine's real mount
    // table, device nodes and udev.
    platform::HostDriveTable::Sources removable(const UdisksDaemons::Loop &loop) const
    {
        return testing::removableDisk(m_dir.path(), loop.device);
    }

private:
    std::optional<UdisksDaemons::Loop> attachImage(const QString &image)
    {
        QString error;
        const auto loop = m_daemons.attach(image, error);
        if (!loop) {
            qWarning("LoopSetup: %s", qPrintable(error));
            return std::nullopt;
        }
        m_loops.push_back(*loop);
        if (!writable(loop->device))
            return std::nullopt;
        return loop;
    }

    UdisksDaemons &m_daemons;
    QTemporaryDir m_dir;
    std::vector<UdisksDaemons::Loop> m_loops;
};

} // namespace sticks
