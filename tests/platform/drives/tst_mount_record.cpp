// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/base/text_file.h"
#include "platform/drives/mount_record.h"
#include "platform/drives/mount_record_folder.h"

#include "tests/support/privilege.h"
#include "tests/support/tree.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace platform;

// QTest keeps column values through Qt's meta types, and this makes the record usable as a column
// in the _data slots below. The macro has to stand outside any namespace, so the type is named in
// full.
Q_DECLARE_METATYPE(platform::MountRecord)
Q_DECLARE_METATYPE(platform::UnmountAnswer)

namespace {

MountRecord stick()
{
    // The fields are filled by position: device, device number, mount point, mount id, unique
    // number, boot id. The same values come back in asMade(), in the fixture tables and in the
    // text that garbledTextIsNoRecord_data() replaces, so a change here has to be made there too.
    return {"/dev/sdb1", makedev(8, 17), "/media/ann/STICK", 41, 9001, "boot-1"};
}

// The machine as the record of stick() was made on it.
MountsNow asMade()
{
    MountsNow now;
    // A mountinfo line starts with the mount's own id, its parent's id and the device as
    // major:minor. Mount 41 therefore sits on the root mount 28 and belongs to device 8:17, as
    // stick() says.
    now.table = parseMountInfo("28 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
                               "41 28 8:17 / /media/ann/STICK rw,nosuid - ext4 /dev/sdb1 rw\n");
    now.bootId = "boot-1";
    now.node = makedev(8, 17);
    now.uniqueId = 9001;
    return now;
}

QStringList namesIn(const QString &folder)
{
    // QDir leaves out dot files unless Hidden is given, and System adds entries such as broken
    // links and FIFOs. Without these flags a forgotten unfinished file would go unseen, and the
    // checks that a folder is empty would prove little.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot |
                                  QDir::System);
}

} // namespace

// What the program remembers of a mount it made for a run, and how a later
// start tells whether that mount is still there, on fixture mount tables.
class TestMountRecord : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs the private slots in the order declared here. A slot ending in _data fills the
    // rows for the slot of the same name, which is then run once for each row.
    void textRoundTrip_data();
    void textRoundTrip();
    void garbledTextIsNoRecord_data();
    void garbledTextIsNoRecord();
    void stillMounted_data();
    void stillMounted();
    void recordOfMount_data();
    void recordOfMount();
    void folderIsTheUsersAlone();
    void heldRecordIsNotLeftBehind();
    void unfinishedFilesGo();
    void leftMounts_data();
    void leftMounts();
};

void TestMountRecord::textRoundTrip_data()
{
    QTest::addColumn<MountRecord>("record");
    QTest::newRow("plain") << stick();
    MountRecord odd = stick();
    // The text form is made of lines, so a line end within the mount point must not end its line,
    // and a tab or a backslash has to come back as the same single character.
    odd.mountPoint = "/media/ann/MY STICK\tA\\B\nC";
    odd.device = "/dev/disk/by-label/MY STICK";
    QTest::newRow("blanks, tabs, backslashes and line ends") << odd;
    MountRecord old = stick();
    // Zero stands for "no unique number" and must survive the trip as a valid value, not make the
    // record unreadable.
    old.uniqueId = 0;
    QTest::newRow("a kernel without unique numbers") << old;
}

void TestMountRecord::textRoundTrip()
{
    QFETCH(MountRecord, record);
    const std::string text = recordText(record);
    // The expected value is wrapped in an optional, so text that can't be parsed shows up as a
    // failed comparison and no empty optional is ever dereferenced.
    QCOMPARE(parseMountRecord(text), std::optional<MountRecord>(record));
}

void TestMountRecord::garbledTextIsNoRecord_data()
{
    QTest::addColumn<QByteArray>("text");
    // Most rows spoil one spot of a text that would otherwise parse. If the wording of the text
    // form changes, a replace() that finds nothing leaves the record whole; it then parses, and
    // the row fails instead of passing for no reason.
    const QByteArray whole = QByteArray::fromStdString(recordText(stick()));
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("another first line") << QByteArray(whole).replace("record 1", "record 2");
    QTest::newRow("cut short") << whole.left(whole.indexOf("mount "));
    // A line with an unknown key spoils the whole record, even when everything before it is
    // complete.
    QTest::newRow("unknown line") << whole + "colour blue\n";
    QTest::newRow("not a number") << QByteArray(whole).replace("mount 41", "mount 4x1");
    QTest::newRow("device number without a colon")
        << QByteArray(whole).replace("number 8:17", "number 817");
    // The boot line is still there but its value is empty. Such a record could not be tied to any
    // boot, so it has to be refused while parsing.
    QTest::newRow("no boot") << QByteArray(whole).replace("boot boot-1", "boot ");
}

void TestMountRecord::garbledTextIsNoRecord()
{
    QFETCH(QByteArray, text);
    // Parsing gives all or nothing: one bad line means no record, never one with some fields left
    // at their defaults.
    QCOMPARE(parseMountRecord(text.toStdString()), std::nullopt);
}

void TestMountRecord::stillMounted_data()
{
    QTest::addColumn<MountRecord>("record");
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QString>("boot");
    QTest::addColumn<uint>("nodeMinor"); // of major 8; 0: no block device
    QTest::addColumn<quint64>("uniqueNow");
    QTest::addColumn<bool>("still");

    const QByteArray root = "28 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n";
    const QByteArray made = root + "41 28 8:17 / /media/ann/STICK rw,nosuid - ext4 /dev/sdb1 rw\n";
    QTest::newRow("as made") << stick() << made << "boot-1" << 17u << quint64(9001) << true;
    // Since made is root plus one line, made.mid(root.size()) is the STICK line alone. It lands
    // between a neighbour on 8:18 and a mount inside it whose parent is 41, so the match must not
    // depend on position or be confused by the longer path.
    QTest::newRow("with more mounts around it")
        << stick()
        << root + "40 28 8:18 / /media/ann/OTHER rw - vfat /dev/sdb2 rw\n" + made.mid(root.size()) +
               "42 41 0:50 / /media/ann/STICK/sub rw - tmpfs none rw\n"
        << "boot-1" << 17u << quint64(9001) << true;
    QTest::newRow("another boot") << stick() << made << "boot-2" << 17u << quint64(9001) << false;
    // An unknown boot id counts as a different boot: when in doubt the mount is not taken for
    // ours.
    QTest::newRow("no boot id") << stick() << made << "" << 17u << quint64(9001) << false;
    QTest::newRow("unmounted") << stick() << root << "boot-1" << 17u << quint64(9001) << false;
    QTest::newRow("mounted again, under a new number")
        << stick() << root + "57 28 8:17 / /media/ann/STICK rw,nosuid - ext4 /dev/sdb1 rw\n"
        << "boot-1" << 17u << quint64(9017) << false;
    // The table is exactly as it was; only the unique number went from 9001 to 9017. The kernel
    // may give a freed mount id to a new mount, so an equal id, path and device don't prove it is
    // the same mount.
    QTest::newRow("mounted again, the old number given again")
        << stick() << made << "boot-1" << 17u << quint64(9017) << false;
    QTest::newRow("its number now another device's")
        << stick() << root + "41 28 8:33 / /media/ann/STICK rw - ext4 /dev/sdc1 rw\n"
        << "boot-1" << 17u << quint64(9001) << false;
    // STICK1 begins with STICK, so this row would catch a comparison of mount points by prefix.
    QTest::newRow("its number now elsewhere")
        << stick() << root + "41 28 8:17 / /media/ann/STICK1 rw - ext4 /dev/sdb1 rw\n"
        << "boot-1" << 17u << quint64(9001) << false;
    // Here the table still agrees with the record, but the node now has number 8:33 instead of
    // 8:17. Unmounting by the device's name would reach another device.
    QTest::newRow("node now another device")
        << stick() << made << "boot-1" << 33u << quint64(9001) << false;
    QTest::newRow("node gone") << stick() << made << "boot-1" << 0u << quint64(9001) << false;
    // A recorded unique number has to be confirmed. Reading none now is a mismatch, unlike the
    // last row, where both sides are 0 and the other checks decide.
    QTest::newRow("no unique number now, one recorded")
        << stick() << made << "boot-1" << 17u << quint64(0) << false;
    MountRecord old = stick();
    old.uniqueId = 0;
    QTest::newRow("a kernel without unique numbers")
        << old << made << "boot-1" << 17u << quint64(0) << true;
}

void TestMountRecord::stillMounted()
{
    QFETCH(MountRecord, record);
    QFETCH(QByteArray, table);
    QFETCH(QString, boot);
    QFETCH(uint, nodeMinor);
    QFETCH(quint64, uniqueNow);
    QFETCH(bool, still);

    MountsNow now;
    now.table = parseMountInfo(table.toStdString());
    now.bootId = boot.toStdString();
    // A minor of 0 has to give plain 0, the mark for a missing node; makedev(8, 0) would be the
    // number of a real device.
    now.node = nodeMinor ? makedev(8, nodeMinor) : 0;
    now.uniqueId = uniqueNow;
    // The test slot has the same name and hides the function within this class, hence the
    // qualified call. The same goes for recordOfMount below.
    QCOMPARE(platform::stillMounted(record, now), still);
}

void TestMountRecord::recordOfMount_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QString>("point");
    QTest::addColumn<int>("mountId"); // 0: no record

    const QByteArray root = "28 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
    QTest::newRow("found") << root + "41 28 8:17 / /media/ann/STICK rw - ext4 /dev/sdb1 rw\n"
                           << "/media/ann/STICK" << 41;
    // The doubled backslash puts \040 into the table, the octal form in which the kernel writes a
    // blank. The row finds mount 44 only if the parsed point is compared in its unescaped form.
    QTest::newRow("escaped point") << root + "44 28 8:17 / /media/ann/MY\\040STICK rw - ext4 "
                                             "/dev/sdb1 rw\n"
                                   << "/media/ann/MY STICK" << 44;
    // Mount 45 has 41 as its parent and the same point, so it lies on top and hides 41. The record
    // must name the one on top, as that is the one an unmount of this path reaches.
    QTest::newRow("the latest of two at one point")
        << root + "41 28 8:17 / /media/ann/STICK rw - ext4 /dev/sdb1 rw\n" +
               "45 41 8:17 / /media/ann/STICK rw - ext4 /dev/sdb1 rw\n"
        << "/media/ann/STICK" << 45;
    QTest::newRow("mounted elsewhere")
        << root + "41 28 8:17 / /media/ann/STICK rw - ext4 /dev/sdb1 rw\n"
        << "/run/media/ann/STICK" << 0;
    // The point is right, but 8:18 is mounted there and not the 8:17 asked for, so a matching path
    // alone gives no record.
    QTest::newRow("another device there")
        << root + "41 28 8:18 / /media/ann/STICK rw - ext4 /dev/sdb2 rw\n"
        << "/media/ann/STICK" << 0;
    QTest::newRow("not in the table") << root << "/media/ann/STICK" << 0;
}

void TestMountRecord::recordOfMount()
{
    QFETCH(QByteArray, table);
    QFETCH(QString, point);
    QFETCH(int, mountId);

    // Boot id, node and unique number come from asMade() and fit the device asked for, so only the
    // table of the row decides the first result.
    MountsNow now = asMade();
    now.table = parseMountInfo(table.toStdString());
    const auto record =
        platform::recordOfMount("/dev/sdb1", makedev(8, 17), point.toStdString(), now);
    QCOMPARE(record ? record->mountId : 0, mountId);
    if (record) {
        QCOMPARE(record->mountPoint, point.toStdString());
        QCOMPARE(record->uniqueId, now.uniqueId);
        QCOMPARE(record->bootId, now.bootId);
        // A fresh record must pass the check a later start makes, against the same state it was
        // made from; otherwise each mount would look stale at once.
        QVERIFY(platform::stillMounted(*record, now));
    }
    // Made for another device than the node is now, it is no record at all.
    now.node = makedev(8, 33);
    // In the rows that found a mount, only the node differs from the call above: 8:33 against the
    // 8:17 passed in. The table still matches, so it is the node that rules the record out.
    QVERIFY(!platform::recordOfMount("/dev/sdb1", makedev(8, 17), point.toStdString(), now));
}

void TestMountRecord::folderIsTheUsersAlone()
{
    QTemporaryDir dir;
    // The folder doesn't exist yet. Making it is part of what is tested, and stat() below proves
    // that it was made.
    const QString made = dir.filePath("brelvox");
    QVERIFY(MountRecordFolder(made.toStdString()).usable());
    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(made).constData(), &st), 0);
    // The mask 07777 also takes in the set-id and sticky bits, so the mode must be exactly 0700
    // and not merely contain it.
    QCOMPARE(st.st_mode & 07777, mode_t(0700));

    // Open to others, or someone else's: its records could name their mounts.
    const QString open = dir.filePath("open");
    QVERIFY(QDir().mkdir(open));
    // The mode is set apart from mkdir() because the umask could already have narrowed it. Under
    // umask 077 the folder would be 0700 and rightly usable, and the check below would fail.
    QCOMPARE(::chmod(QFile::encodeName(open).constData(), 0755), 0);
    QVERIFY(!MountRecordFolder(open.toStdString()).usable());
    // Giving a folder to another user takes root, so this part runs only then. Its mode is 0700,
    // which leaves the owner as the only reason to refuse it.
    if (::geteuid() == 0) {
        const QString theirs = dir.filePath("theirs");
        QVERIFY(QDir().mkdir(theirs));
        QCOMPARE(::chmod(QFile::encodeName(theirs).constData(), 0700), 0);
        QCOMPARE(::chown(QFile::encodeName(theirs).constData(), testing::kNobody, 0), 0);
        QVERIFY(!MountRecordFolder(theirs.toStdString()).usable());
    }
    QVERIFY(!MountRecordFolder(std::string()).usable());
    // Only the last folder of a path may be made; missing parents leave the folder unusable.
    QVERIFY(!MountRecordFolder(dir.filePath("no/such/place").toStdString()).usable());
}

void TestMountRecord::heldRecordIsNotLeftBehind()
{
    QTemporaryDir dir;
    const MountRecordFolder folder(dir.path().toStdString());
    // The returned object is the claim on the record. While it lives leftBehind() passes the file
    // over; destroying it gives up the claim but leaves the file, which is how this test plays the
    // death of a process.
    auto held = folder.keep(stick());
    QVERIFY(held);
    QCOMPARE(namesIn(dir.path()), QStringList{"mount-41"});
    QCOMPARE(readTextFile(dir.filePath("mount-41").toStdString()), recordText(stick()));
    // The process that made it lives: nobody else takes it.
    QVERIFY(folder.leftBehind().empty());

    // It died: the file stays, for the next start.
    held.reset();
    auto left = folder.leftBehind();
    QCOMPARE(left.size(), std::size_t(1));
    QCOMPARE(left[0].record, std::optional<MountRecord>(stick()));
    // Taken by one start, it is not offered to another beside it.
    QVERIFY(folder.leftBehind().empty());
    // Only drop() removes the file. The claim in left had to stay alive until here, or the second
    // leftBehind() above would have been offered the record again.
    left[0].file->drop();
    QCOMPARE(namesIn(dir.path()), QStringList());
}

void TestMountRecord::unfinishedFilesGo()
{
    QTemporaryDir dir;
    // The name is that of a record with a leading dot and a number added, and the text stops
    // inside its second line. leftBehind() has to clear such a file away without offering it as a
    // record.
    testing::writeFile(dir.filePath(".mount-41.999999"), "brelvox mount record 1\nboot");
    testing::writeFile(dir.filePath("notes"), "kept");
    const MountRecordFolder folder(dir.path().toStdString());
    QVERIFY(folder.leftBehind().empty());
    // The sweep goes by name: a file that doesn't look like the folder's own is left alone.
    QCOMPARE(namesIn(dir.path()), QStringList{"notes"});
}

void TestMountRecord::leftMounts_data()
{
    QTest::addColumn<QString>("change"); // what happened to the mount since
    QTest::addColumn<UnmountAnswer>("answer");
    QTest::addColumn<int>("calls");
    QTest::addColumn<QString>("counted"); // unmounted, inUse, waiting or stale
    QTest::addColumn<bool>("recordStays");

    using A = UnmountAnswer;
    QTest::newRow("still there: unmounted") << "" << A::Done << 1 << "unmounted" << false;
    // A refusal still ends the matter: the record goes although the mount stays. Only an answer of
    // NotAsked, in the next row, keeps the record so that a later start can try again.
    QTest::newRow("still there, in use") << "" << A::Refused << 1 << "inUse" << false;
    QTest::newRow("still there, no udisks2") << "" << A::NotAsked << 1 << "waiting" << true;
    // With 0 calls expected, the answer column has no effect in the stale rows. What counts is
    // that no unmount is asked for on behalf of a mount that isn't ours any more.
    QTest::newRow("unmounted since") << "unmounted" << A::Done << 0 << "stale" << false;
    QTest::newRow("mounted again since") << "remounted" << A::Done << 0 << "stale" << false;
    QTest::newRow("an earlier boot's") << "rebooted" << A::Done << 0 << "stale" << false;
    QTest::newRow("not a record") << "garbled" << A::Done << 0 << "stale" << false;
    // The empty name matches none of the four counters, so all of them must stay 0 for a record
    // that is still held.
    QTest::newRow("its process lives") << "held" << A::Done << 0 << "" << true;
}

void TestMountRecord::leftMounts()
{
    QFETCH(QString, change);
    QFETCH(UnmountAnswer, answer);
    QFETCH(int, calls);
    QFETCH(QString, counted);
    QFETCH(bool, recordStays);

    // The record names a real block device node, as a mount's does.
    struct stat st = {};
    if (::stat("/dev/loop0", &st) != 0 || !S_ISBLK(st.st_mode))
        QSKIP("needs the block device node /dev/loop0");
    QTemporaryDir dir;
    const QString point = dir.filePath("media/STICK");
    QVERIFY(QDir().mkpath(point));
    // Nothing is really mounted; record and table are only made to agree. The table always says
    // mount 60, so a record of 61 plays "remounted". The boot id is read from the running system
    // because unmountLeftBehind() isn't handed one, and the unchanged rows must match it.
    MountRecord record{"/dev/loop0",
                       st.st_rdev,
                       point.toStdString(),
                       change == "remounted" ? 61 : 60,
                       0,
                       change == "rebooted" ? "an-earlier-boot"
                                            : readFirstLine("/proc/sys/kernel/random/boot_id")};
    const QString mountinfo = dir.filePath("mountinfo");
    QByteArray table = "28 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
    if (change != "unmounted")
        table += "60 28 " + QByteArray::number(major(st.st_rdev)) + ':' +
                 QByteArray::number(minor(st.st_rdev)) + " / " + QFile::encodeName(point) +
                 " rw - ext4 /dev/loop0 rw\n";
    testing::writeFile(mountinfo, table);

    const QString records = dir.filePath("records");
    const MountRecordFolder folder(records.toStdString());
    auto held = folder.keep(record);
    QVERIFY(held);
    if (change == "garbled")
        testing::writeFile(records + "/mount-" + QString::number(record.mountId), "garbled");
    // In every row but "held" the claim is given up here, so the record is open to the start
    // played below.
    if (change != "held")
        held.reset();

    QList<MountRecord> asked;
    // The callback takes the place of the real unmount: it notes which record it was asked about
    // and gives the row's answer.
    const LeftMounts left =
        unmountLeftBehind(folder, mountinfo.toStdString(), [&](const MountRecord &r) {
            asked << r;
            return answer;
        });
    QCOMPARE(asked.size(), calls);
    if (calls)
        QCOMPARE(asked[0], record);
    const std::map<QString, int> counts{{"unmounted", left.unmounted},
                                        {"inUse", left.inUse},
                                        {"waiting", left.waiting},
                                        {"stale", left.stale}};
    // Exactly the named counter must be 1 and the others 0, so a record counted twice or under two
    // headings fails, and the message names the counter.
    for (const auto &[name, count] : counts)
        QVERIFY2(count == (name == counted ? 1 : 0), qPrintable(name));
    QCOMPARE(namesIn(records).size(), recordStays ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestMountRecord)
#include "tst_mount_record.moc"
