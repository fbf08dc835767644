// SPDX-License-Identifier: GPL-3.0-or-later
#include "ext4_image.h"

#include "platform/base/unique_fd.h"

#include <QFile>
#include <QProcess>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <linux/loop.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::UniqueFd;

namespace testing {

// Makes small ext4 images with mke2fs and reads them back with debugfs and dumpe2fs, all run
// through programOutput, which gives no value when a program cannot start, takes over 60 seconds,
// crashes or exits with a code other than 0. An Ext4Image comes first; a LoopDevice attaches its
// file to a loop node, and an UnflushedBlock or an Ext4Mount writes through such a node. Failures
// while setting up are kept for ok(), so a test asks that before it relies on an object.
std::optional<QByteArray> programOutput(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return p.readAllStandardOutput();
}

Ext4Image::Ext4Image(fs::path file, const fs::path &content, const QString &label,
                     const QStringList &extended)
    : m_file(std::move(file))
{
    QStringList args{"-q", "-F", "-t", "ext4"};
    if (!content.empty())
        args << "-d" << QString::fromStdString(content);
    if (!label.isEmpty())
        args << "-L" << label;
    if (!extended.isEmpty())
        args << "-E" << extended.join(',');
    // -F lets mke2fs work on a plain file without asking. The size is fixed, and UnflushedAt
    // counts on it.
    m_ok = programOutput("mke2fs", args << QString::fromStdString(m_file) << "8M").has_value();
}

QStringList Ext4Image::lateWrites()
{
    // Inode tables are written while the image is made, so the kernel has none left to zero after
    // mounting.
    return {"lazy_itable_init=0", "lazy_journal_init=1", "nodiscard"};
}

Ext4Image Ext4Image::existing(fs::path file)
{
    Ext4Image image;
    image.m_file = std::move(file);
    // Only the file's presence is checked; one that holds no ext4 shows when it is read.
    image.m_ok = fs::is_regular_file(image.m_file);
    return image;
}

Ext4Image Ext4Image::replayedAt(fs::path file) const
{
    Ext4Image copy;
    copy.m_file = std::move(file);
    std::error_code error;
    // The replay writes to the copy only, so this image keeps its journal as it was. copy_file
    // refuses a target that exists already, which leaves the copy not ok.
    copy.m_ok =
        m_ok && fs::copy_file(m_file, copy.m_file, error) &&
        programOutput("debugfs", {"-w", "-R", "journal_run", QString::fromStdString(copy.m_file)})
            .has_value();
    return copy;
}

bool Ext4Image::list(const QString &folder, const QString &prefix, QStringList &entries) const
{
    const auto listed =
        programOutput("debugfs", {"-R", "ls -p \"" + folder + '"', QString::fromStdString(m_file)});
    if (!listed)
        return false;
    // "/inode/mode/uid/gid/name/size/" per entry.
    for (const QByteArray &line : listed->split('\n')) {
        // "/12/040755/0/0/docs//" splits into an empty field, then 12, 040755, 0, 0 and docs, so
        // the inode is field 1, the mode field 2 and the name field 5. A mode that starts with 04
        // is a folder's.
        const QList<QByteArray> fields = line.split('/');
        // lost+found's empty slots are listed with inode 0.
        if (fields.size() < 7 || fields[1] == "0" || fields[5] == "." || fields[5] == "..")
            continue;
        const QString name = prefix + QString::fromUtf8(fields[5]);
        if (!fields[2].startsWith("04")) {
            entries << name;
            continue;
        }
        entries << name + '/';
        // folder is the absolute path for debugfs and prefix the relative one for the entries: "/"
        // and "" become "/docs" and "docs/". The root ends with a slash already, so none is added
        // there.
        if (!list(folder + (folder.endsWith('/') ? "" : "/") + QString::fromUtf8(fields[5]),
                  name + '/', entries))
            return false;
    }
    return true;
}

QStringList Ext4Image::tree() const
{
    QStringList entries;
    // One folder that fails drops the whole listing, so a partial tree is never taken for the
    // image's.
    if (!list("/", {}, entries))
        return {"(debugfs failed)"};
    entries.sort();
    return entries;
}

std::optional<QByteArray> Ext4Image::content(const QString &path) const
{
    // debugfs says nothing on its standard output for a name it cannot find.
    const QString image = QString::fromStdString(m_file);
    // Without this stat, a missing file would look like an empty one, as cat prints nothing for
    // either.
    const auto found = programOutput("debugfs", {"-R", "stat \"" + path + '"', image});
    if (!found || found->isEmpty())
        return std::nullopt;
    return programOutput("debugfs", {"-R", "cat \"" + path + '"', image});
}

QString Ext4Image::label() const
{
    const auto header = programOutput("dumpe2fs", {"-h", QString::fromStdString(m_file)});
    if (!header)
        return "(dumpe2fs failed)";
    static const QByteArray field("Filesystem volume name:");
    for (const QByteArray &line : header->split('\n')) {
        if (!line.startsWith(field))
            continue;
        const QString name = QString::fromUtf8(line.mid(field.size()).trimmed());
        return name == "<none>" ? QString() : name;
    }
    return "(no volume name in the superblock)";
}

LoopDevice::LoopDevice(const Ext4Image &image)
{
    if (!image.ok())
        return;
    const UniqueFd control(::open("/dev/loop-control", O_RDWR | O_CLOEXEC));
    const UniqueFd backing(::open(image.file().c_str(), O_RDWR | O_CLOEXEC));
    // Another test may take the free one first, or one it let go may still
    // be on its way out: ask again, giving it a moment.
    for (int tries = 0; control && backing && tries < 200; ++tries) {
        // The first try does not wait; the 199 pauses after it add up to about a second.
        if (tries > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const int n = ::ioctl(control.get(), LOOP_CTL_GET_FREE);
        if (n < 0)
            return;
        const QString node = QStringLiteral("/dev/loop%1").arg(n);
        UniqueFd device(::open(QFile::encodeName(node).constData(), O_RDWR | O_CLOEXEC));
        loop_config config = {};
        config.fd = unsigned(backing.get());
        // Gone by itself once nothing holds it, a mount included: no loop
        // device outlives the test, even one that dies midway.
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (device && ::ioctl(device.get(), LOOP_CONFIGURE, &config) == 0) {
            m_node = node;
            // With autoclear set, closing the last descriptor detaches the device, so this one is
            // kept open. The backing descriptor may close on return, since the kernel holds the
            // file itself.
            m_device = std::move(device);
            return;
        }
    }
}

namespace {

const QByteArray UnflushedContent(4096, 'w');
// The block ends at byte 7,344,128, below the image's 8,388,608.
constexpr off_t UnflushedAt = 7 << 20; // in an image of 8 MB

} // namespace

UnflushedBlock::UnflushedBlock(const Ext4Image &image, const LoopDevice &loop)
    : m_image(image.file()),
      m_device(::open(QFile::encodeName(loop.node()).constData(), O_WRONLY | O_CLOEXEC))
{
    // No fsync may follow here, or the block would reach the image at once. A short write counts
    // as failed.
    m_ok = m_device && ::pwrite(m_device.get(), UnflushedContent.constData(),
                                UnflushedContent.size(), UnflushedAt) == UnflushedContent.size();
}

bool UnflushedBlock::onImage() const
{
    QFile file(QString::fromStdString(m_image));
    // False also when the file cannot be opened or read, not only when the block is missing.
    return file.open(QIODevice::ReadOnly) && file.seek(UnflushedAt) &&
           file.read(UnflushedContent.size()) == UnflushedContent;
}

Ext4Mount::Ext4Mount(const Ext4Image &image, const fs::path &at)
    : m_loop(std::make_unique<LoopDevice>(image)), m_device(m_loop->node()), m_at(at)
{
    if (m_loop->ok())
        mount();
}

Ext4Mount::Ext4Mount(const QString &device, const fs::path &at) : m_device(device), m_at(at)
{
    mount();
}

void Ext4Mount::mount()
{
    m_ok = ::mount(QFile::encodeName(m_device).constData(), m_at.c_str(), "ext4", 0,
                   "commit=600") == 0;
}

Ext4Mount::~Ext4Mount()
{
    // Runs before m_loop is destroyed, so the filesystem is detached before the loop descriptor
    // closes. Without a mount of its own it must not touch what else is mounted there.
    if (m_ok)
        ::umount2(m_at.c_str(), MNT_DETACH);
}

bool fillUp(const fs::path &dir)
{
    const UniqueFd fd(::open((dir / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    if (!fd)
        return false;
    const std::string chunk(64 * 1024, 'f');
    ssize_t n = 0;
    while ((n = ::write(fd.get(), chunk.data(), chunk.size())) > 0) {
    }
    // A write cut short by the lack of room returns a positive count, and the next one fails with
    // ENOSPC. The filler file stays in place, keeping the room taken.
    return n < 0 && errno == ENOSPC;
}

} // namespace testing
