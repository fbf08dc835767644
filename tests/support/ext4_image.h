// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// ext4 images for tests of what reaches the device: each is read from the
// image file as it is now, never through a mount, whose cache is ext4's own.

#include "platform/base/unique_fd.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <memory>
#include <optional>

namespace testing {

// A program's standard output, or no value when it does not exit with 0.
std::optional<QByteArray> programOutput(const QString &program, const QStringList &args);

class Ext4Image
{
public:
    // An image of 8 MB made afresh at `file`: the files of `content` on it
    // (none: empty), labelled as given; `extended`: mke2fs's -E options.
    explicit Ext4Image(std::filesystem::path file, const std::filesystem::path &content = {},
                       const QString &label = {}, const QStringList &extended = {});
    // mke2fs's -E options for an image whose journal was never written and
    // whose blocks were never punched out: its first commit writes where
    // nothing was before.
    static QStringList lateWrites();
    // An image that is there already, made by someone else.
    static Ext4Image existing(std::filesystem::path file);

    bool ok() const { return m_ok; }
    const std::filesystem::path &file() const { return m_file; }

    // What the image's next mount finds: a copy of it at `file`, its journal
    // replayed. An fsync commits to the journal only; a sync of the whole
    // filesystem also writes each block in its place, which the image shows.
    Ext4Image replayedAt(std::filesystem::path file) const;

    // Every entry below the root, sorted: "path" for a file, "path/" for a
    // folder; "(debugfs failed)" where the image cannot be read.
    QStringList tree() const;
    // A file's content; no value where the image holds no such file.
    std::optional<QByteArray> content(const QString &path) const;
    // The volume name in the image's superblock, empty for none.
    QString label() const;

private:
    Ext4Image() = default;
    bool list(const QString &folder, const QString &prefix, QStringList &entries) const;

    std::filesystem::path m_file;
    bool m_ok = false;
};

// An image file on a free loop device of its own while this lives.
class LoopDevice
{
public:
    explicit LoopDevice(const Ext4Image &image);

    bool ok() const { return !m_node.isEmpty(); }
    const QString &node() const { return m_node; } // "/dev/loop3"

private:
    QString m_node;
    platform::UniqueFd m_device;
};

// A block written to an image's loop device and left in the device's cache:
// the device is held open, as the program that wrote it would hold it (the
// last close of a device flushes it). Only a flush puts it on the image, of
// this device or of every one (another program's sync(2)).
class UnflushedBlock
{
public:
    UnflushedBlock(const Ext4Image &image, const LoopDevice &loop);
    bool ok() const { return m_ok; }
    // Read from the image file itself.
    bool onImage() const;

private:
    std::filesystem::path m_image;
    platform::UniqueFd m_device;
    bool m_ok = false;
};

// An ext4 filesystem mounted at `at`, its journal committed only when told
// (commit=600), so that only a sync puts a change on the image in a test's
// time; lazily unmounted when this goes.
class Ext4Mount
{
public:
    // The image through a loop device of its own.
    Ext4Mount(const Ext4Image &image, const std::filesystem::path &at);
    // A block device that someone else attached.
    Ext4Mount(const QString &device, const std::filesystem::path &at);
    ~Ext4Mount();
    Ext4Mount(const Ext4Mount &) = delete;
    Ext4Mount &operator=(const Ext4Mount &) = delete;

    bool ok() const { return m_ok; }
    const QString &device() const { return m_device; }

private:
    void mount();

    std::unique_ptr<LoopDevice> m_loop;
    QString m_device;
    std::filesystem::path m_at;
    bool m_ok = false;
};

// Writes to a file in `dir` until its filesystem has no room left. An image
// there made with Ext4Image::lateWrites() fails the first block a sync writes.
bool fillUp(const std::filesystem::path &dir);

} // namespace testing
