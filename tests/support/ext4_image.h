// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// ext4 images for tests of what reaches the device: each is read from the
// image file as it is now, never through a mount, whose cache is ext4's own.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <filesystem>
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

    bool ok() const { return m_ok; }
    const std::filesystem::path &file() const { return m_file; }

    // Every entry below the root, sorted: "path" for a file, "path/" for a
    // folder; "(debugfs failed)" where the image cannot be read.
    QStringList tree() const;
    // A file's content; no value where the image holds no such file.
    std::optional<QByteArray> content(const QString &path) const;
    // The volume name in the image's superblock, empty for none.
    QString label() const;

private:
    bool list(const QString &folder, const QString &prefix, QStringList &entries) const;

    std::filesystem::path m_file;
    bool m_ok = false;
};

// An image file on a loop device of its own, detached when this goes.
class LoopDevice
{
public:
    explicit LoopDevice(const Ext4Image &image);
    ~LoopDevice();
    LoopDevice(const LoopDevice &) = delete;
    LoopDevice &operator=(const LoopDevice &) = delete;

    bool ok() const { return !m_node.isEmpty(); }
    const QString &node() const { return m_node; } // "/dev/loop3"

private:
    QString m_node;
};

// An image mounted at `at` through a loop device, its journal committed only
// when told (commit=600), so that only a sync puts a change on the image in a
// test's time; lazily unmounted when this goes.
class Ext4Mount
{
public:
    Ext4Mount(const Ext4Image &image, const std::filesystem::path &at);
    ~Ext4Mount();
    Ext4Mount(const Ext4Mount &) = delete;
    Ext4Mount &operator=(const Ext4Mount &) = delete;

    bool ok() const { return m_ok; }
    const QString &device() const { return m_loop.node(); }

private:
    LoopDevice m_loop;
    std::filesystem::path m_at;
    bool m_ok = false;
};

} // namespace testing
