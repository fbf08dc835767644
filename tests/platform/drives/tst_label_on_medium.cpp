// SPDX-License-Identifier: GPL-3.0-or-later
// A label change that a drive table reports done is on the medium: read from
// the ext4 image itself, whose journal commits only when told, before
// anything is unmounted.

#include "platform/drives/host_drive_table.h"
#include "platform/drives/sandbox_drive_table.h"

#include "tests/support/drive_letter.h"
#include "tests/support/ext4_image.h"
#include "tests/support/privilege.h"
#include "tests/support/removable_disk.h"
#include "tests/support/scratch_drives.h"
#include "tests/support/tree.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/mount.h>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// A machine whose one disk is the loop device, shown as a removable disk, with
// the real mount table and device nodes; no udev, so the volume is read from
// its superblock as it is now.
HostDriveTable::Sources machineWith(const QString &dir, const QString &node)
{
    HostDriveTable::Sources sources = testing::removableDisk(dir, node);
    sources.udev = [](dev_t) { return std::optional<UdevProperties>(); };
    sources.mountRecords = (dir + "/records").toStdString();
    return sources;
}

} // namespace

class TestLabelOnMedium : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void hostLabelIsOnTheMedium_data();
    void hostLabelIsOnTheMedium();
    void hostLabelRefusedWhereTheRootIsNotTheDevices();
    void hostLabelFailsWhereTheSyncFails();
    void sandboxLabelFileIsOnTheDisk_data();
    void sandboxLabelFileIsOnTheDisk();

private:
    bool m_canMount = false;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestLabelOnMedium::initTestCase()
{
    // The label tool's route: udisks2, in a mount namespace of its own, would
    // not see the mounts made here.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");
    m_canMount = testing::enterPrivateMountNamespace();
}

void TestLabelOnMedium::init()
{
    if (!m_canMount)
        QSKIP("this machine does not let the test mount filesystems");
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestLabelOnMedium::cleanup()
{
    m_dir.reset();
}

void TestLabelOnMedium::hostLabelIsOnTheMedium_data()
{
    QTest::addColumn<bool>("mounted");
    QTest::addColumn<QString>("label");
    QTest::newRow("mounted, cleared") << true << "";
    QTest::newRow("mounted, set") << true << "NEWNAME";
    QTest::newRow("not mounted, cleared") << false << "";
    QTest::newRow("not mounted, set") << false << "NEWNAME";
}

void TestLabelOnMedium::hostLabelIsOnTheMedium()
{
    QFETCH(bool, mounted);
    QFETCH(QString, label);
    const testing::Ext4Image image(m_dir->filePath("stick.img").toStdString(), {}, "HOMEWORK");
    const fs::path at = m_dir->filePath("mnt").toStdString();
    fs::create_directory(at);
    std::unique_ptr<testing::Ext4Mount> mount;
    std::unique_ptr<testing::LoopDevice> loop;
    QString node;
    if (mounted) {
        mount = std::make_unique<testing::Ext4Mount>(image, at);
        QVERIFY2(mount->ok(), "could not make and mount an ext4 image on a loop device");
        node = mount->device();
    } else {
        loop = std::make_unique<testing::LoopDevice>(image);
        QVERIFY2(loop->ok(), "could not make an ext4 image and attach it to a loop device");
        node = loop->node();
    }
    HostDriveTable table(machineWith(m_dir->path(), node));
    const auto letter = testing::letterOf(table, node);
    QVERIFY(letter);
    QCOMPARE(table.drive(*letter)->root.empty(), !mounted);
    QCOMPARE(image.label(), QStringLiteral("HOMEWORK"));

    QVERIFY(table.setLabel(*letter, label.toStdString()));
    // Pulled now, the stick would keep the new label.
    QCOMPARE(image.label(), label);
}

// Another filesystem mounted over the drive's root after the drive was listed,
// while the drive's filesystem is mounted elsewhere too: the label tool would
// find it there, but what is synced is the root, so nothing is written.
void TestLabelOnMedium::hostLabelRefusedWhereTheRootIsNotTheDevices()
{
    const testing::Ext4Image image(m_dir->filePath("stick.img").toStdString(), {}, "HOMEWORK");
    const fs::path at = m_dir->filePath("mnt").toStdString();
    const fs::path elsewhere = m_dir->filePath("elsewhere").toStdString();
    fs::create_directory(at);
    fs::create_directory(elsewhere);
    auto mount = std::make_unique<testing::Ext4Mount>(image, at);
    QVERIFY2(mount->ok(), "could not make and mount an ext4 image on a loop device");
    auto bound = std::make_unique<testing::ScopedMount>(at, elsewhere);
    QVERIFY(bound->ok());
    const QString node = mount->device();
    HostDriveTable table(machineWith(m_dir->path(), node));
    const auto letter = testing::letterOf(table, node);
    QVERIFY(letter);
    QCOMPARE(table.drive(*letter)->root, at.string());
    auto over = std::make_unique<testing::ScopedMount>(fs::path(), at, "1m");
    QVERIFY(over->ok());

    QVERIFY(!table.setLabel(*letter, ""));
    over.reset();
    bound.reset();
    mount.reset(); // whatever the kernel held goes to the image now
    QCOMPARE(image.label(), QStringLiteral("HOMEWORK"));
}

// The image lies on a tmpfs that is full: the kernel takes the new label into
// the journal in memory, and the commit is the first write that fails.
void TestLabelOnMedium::hostLabelFailsWhereTheSyncFails()
{
    const fs::path backing = m_dir->filePath("backing").toStdString();
    fs::create_directory(backing);
    const testing::ScopedMount tmpfs({}, backing, "16m");
    QVERIFY(tmpfs.ok());
    const testing::Ext4Image image(backing / "stick.img", {}, "HOMEWORK",
                                   testing::Ext4Image::lateWrites());
    const fs::path at = m_dir->filePath("mnt").toStdString();
    fs::create_directory(at);
    const testing::Ext4Mount mount(image, at);
    QVERIFY2(mount.ok(), "could not make and mount an ext4 image on a loop device");
    QVERIFY(testing::fillUp(backing));
    HostDriveTable table(machineWith(m_dir->path(), mount.device()));
    const auto letter = testing::letterOf(table, mount.device());
    QVERIFY(letter);

    QVERIFY(!table.setLabel(*letter, ""));
    QCOMPARE(image.label(), QStringLiteral("HOMEWORK"));
}

void TestLabelOnMedium::sandboxLabelFileIsOnTheDisk_data()
{
    QTest::addColumn<QString>("made"); // the label file's first line; empty: no file
    QTest::addColumn<QString>("label");
    QTest::newRow("set") << "HOMEWORK"
                         << "NEWNAME";
    QTest::newRow("set where there was none") << ""
                                              << "NEWNAME";
    QTest::newRow("cleared") << "HOMEWORK"
                             << "";
}

// The sandbox folder itself lies on the image: its label file beside drive A.
void TestLabelOnMedium::sandboxLabelFileIsOnTheDisk()
{
    QFETCH(QString, made);
    QFETCH(QString, label);
    const fs::path content = m_dir->filePath("content").toStdString();
    fs::create_directories(content / "A");
    if (!made.isEmpty())
        testing::writeFile(QString::fromStdString(content / "A.label"), made.toUtf8() + '\n');
    const testing::Ext4Image image(m_dir->filePath("sandbox.img").toStdString(), content);
    const fs::path sandbox = m_dir->filePath("sandbox").toStdString();
    fs::create_directory(sandbox);
    const testing::Ext4Mount mount(image, sandbox);
    QVERIFY2(mount.ok(), "could not make and mount an ext4 image on a loop device");
    SandboxDriveTable table(sandbox.string());
    QCOMPARE(QString::fromStdString(table.drive('A')->label), made);

    QVERIFY(table.setLabel('A', label.toStdString()));
    // Its fsyncs commit the journal: what the folder holds when mounted again.
    const testing::Ext4Image next = image.replayedAt(m_dir->filePath("next.img").toStdString());
    QVERIFY2(next.ok(), "could not replay the journal of a copy of the image");
    const std::optional<QByteArray> onDisk = next.content("/A.label");
    QCOMPARE(onDisk.has_value(), !label.isEmpty());
    if (onDisk)
        QCOMPARE(*onDisk, label.toUtf8() + '\n');
    QVERIFY(!next.tree().contains("A.label.new"));
}

QTEST_MAIN(TestLabelOnMedium)
#include "tst_label_on_medium.moc"
