// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/base/text_file.h"
#include "platform/drives/mount_record.h"
#include "platform/drives/mount_record_folder.h"

#include "tests/support/descriptor_limit.h"
#include "tests/support/privilege.h"
#include "tests/support/syscall_stop.h"
#include "tests/support/tree.h"

#include <QDir>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace platform;

// Checks mount records from their text form up to the clean-up of mounts left by a dead process.
// The small tests work on made-up values: stick() is the record, asMade() the matching state of
// the machine, and each data row bends one or the other. The folder tests write real files in a
// temporary folder and rely on who holds a record: while the object from keep() lives the file is
// passed over, and once it is gone a later walk offers it. The clean-up tests join both through
// FixtureMount and unmountLeftBehind(), with callbacks standing in for the drive list and for the
// unmounting. main() doubles as a helper program, so that one test can watch another process keep
// a record.
Q_DECLARE_METATYPE(platform::MountRecord)
Q_DECLARE_METATYPE(platform::UnmountAnswer)

namespace {

MountRecord stick()
{
    // The state is left to its default, which is mounted: the rows below find "state mounted" in
    // this record's text. The device number is written as "number 8:17", the mount number as
    // "mount 41" and the unique number as "unique 9001", and those rows edit exactly these words.
    return {"/dev/sdb1", makedev(8, 17), "/media/ann/STICK", 41, 9001, "boot-1"};
}

// The machine as the record of stick() was made on it.
MountsNow asMade()
{
    MountsNow now;
    // Mount 41 agrees with stick() in number, device 8:17 and mount point. The root row is there
    // so that the table has another mount to be told apart from it.
    now.table = parseMountInfo("28 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
                               "41 28 8:17 / /media/ann/STICK rw,nosuid - ext4 /dev/sdb1 rw\n");
    now.bootId = "boot-1";
    now.node = makedev(8, 17);
    now.uniqueId = 9001;
    return now;
}

QStringList namesIn(const QString &folder)
{
    // Hidden is needed because unfinished records start with a dot; without it a leftover would go
    // unseen and the tests that expect an empty folder would pass wrongly.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot |
                                  QDir::System);
}

// The records a later start is offered now, each as it was read.
QList<std::optional<MountRecord>> offered(const MountRecordFolder &folder)
{
    QList<std::optional<MountRecord>> records;
    // The callback drops nothing, so a whole record is only looked at here. The walk itself can
    // still delete: unfinishedFilesGo() calls this to have an unfinished file swept away.
    folder.forEachLeft([&](MountRecordFolder::Left &left) { records << left.record; });
    return records;
}

// A mount of the real block device node /dev/loop0, as a record names one, in
// a mount table of the test's, at a folder of its own.
class FixtureMount
{
public:
    // The device number stays 0 when the node is missing, is no block device, or the mount point's
    // folder cannot be made. Tests must check it and skip, since the rows and records built from
    // it would name no device.
    FixtureMount()
    {
        struct stat st = {};
        if (::stat("/dev/loop0", &st) == 0 && S_ISBLK(st.st_mode) && QDir().mkpath(point))
            device = st.st_rdev;
    }

    // The table, with the mount (numbered 60) or without it.
    void writeTable(bool mounted) const
    {
        // For a node numbered 7:0 the added row reads "60 28 7:0 / <point> rw - ext4 /dev/loop0
        // rw". The point goes in as it is, without the octal escapes a real table uses for blanks,
        // so the temporary folder's path must hold none.
        QByteArray table = "28 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
        if (mounted)
            table += "60 28 " + QByteArray::number(major(device)) + ':' +
                     QByteArray::number(minor(device)) + " / " + QFile::encodeName(point) +
                     " rw - ext4 /dev/loop0 rw\n";
        testing::writeFile(mountinfo, table);
    }

    // The record of the mount as the run that made it in this boot left it.
    MountRecord record(const MountLook &look) const
    {
        // The number 60 must stay the one writeTable() writes. The unique number is asked for
        // through the same look that the clean-up gets later, so both see the same value, and the
        // boot ID is the real one of this machine, which makes the record one of the current boot.
        return {"/dev/loop0",
                device,
                point.toStdString(),
                60,
                mountsNow(look, "/dev/loop0", point.toStdString()).uniqueId,
                readFirstLine("/proc/sys/kernel/random/boot_id"),
                MountState::Mounted};
    }

    // Declared first because the paths below are initialised from it, and the constructor's body
    // then uses them. Nothing is really mounted: the mount exists only as a row in the mountinfo
    // file, so removing the folder needs no unmounting.
    QTemporaryDir dir;
    const QString point = dir.filePath("media/STICK");
    const QString mountinfo = dir.filePath("mountinfo");
    const QString records = dir.filePath("records");
    dev_t device = 0; // 0: no such node here
};

// main() looks for this word as its first argument, and startBesideAKeepTakesNothing() passes it
// to the process it starts.
const char *const KeepRecord = "--keep-record";

// As a running program keeps the record of a mount it is about to ask for, in
// a process of its own: 0 where stick()'s record is kept in `folder`, and
// stays there once the process is gone.
int keepRecord(const char *folder)
{
    std::string whyNot;
    // The object keep() returns is a temporary that ends with this condition. That gives up the
    // hold on the record but leaves its file, so the caller finds a record free to be taken even
    // before this process has exited.
    if (!MountRecordFolder(folder).keep(stick(), whyNot)) {
        std::fprintf(stderr, "not kept: %s\n", whyNot.c_str());
        return 1;
    }
    return 0;
}

} // namespace

// What the program remembers of a mount it made for a run, and how a later
// start tells whether that mount is still there, on fixture mount tables.
class TestMountRecord : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls a slot ending in _data first to fill the table, then the slot of the same name
    // once for each row.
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
    void completedInPlaceOfThePending();
    void unfinishedFilesGo();
    void startBesideAKeepTakesNothing();
    void leftMounts_data();
    void leftMounts();
    void everyRecordUnderALowDescriptorLimit();
};

void TestMountRecord::textRoundTrip_data()
{
    QTest::addColumn<MountRecord>("record");
    QTest::newRow("plain") << stick();
    MountRecord odd = stick();
    // Blank, tab, backslash and line end are the characters that could split a value or a line of
    // the text, or be mistaken for an escape. All of them have to come back unchanged.
    odd.mountPoint = "/media/ann/MY STICK\tA\\B\nC";
    odd.device = "/dev/disk/by-label/MY STICK";
    QTest::newRow("blanks, tabs, backslashes and line ends") << odd;
    MountRecord old = stick();
    // A zero has to be written out and not left off, because a mounted record with no unique line
    // is refused in garbledTextIsNoRecord_data().
    old.uniqueId = 0;
    QTest::newRow("a kernel without unique numbers") << old;
    QTest::newRow("pending") << pendingRecord("/dev/sdb1", makedev(8, 17), "boot-1");
    MountRecord sighted = stick();
    sighted.state = MountState::Sighted;
    QTest::newRow("sighted") << sighted;
}

void TestMountRecord::textRoundTrip()
{
    QFETCH(MountRecord, record);
    const std::string text = recordText(record);
    // Writing and reading are checked against each other, not against a fixed text, so the format
    // may change as long as both sides change together.
    QCOMPARE(parseMountRecord(text), std::optional<MountRecord>(record));
}

// The rows damage the text of a good record. A replacement that no longer matched anything would
// leave the text whole, it would parse, and the row would fail, so a changed format cannot quietly
// empty these rows. The last row is "pending" with its first three letters overwritten by those of
// "mounted": both words have seven letters, so a rewrite cut short there gives "mouding".
void TestMountRecord::garbledTextIsNoRecord_data()
{
    QTest::addColumn<QByteArray>("text");
    const QByteArray whole = QByteArray::fromStdString(recordText(stick()));
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("the first kind, without a state")
        << QByteArray(whole).replace("record 2", "record 1").replace("state mounted\n", "");
    QTest::newRow("cut short") << whole.left(whole.indexOf("mount "));
    QTest::newRow("unknown line") << whole + "colour blue\n";
    // The value starts with a digit on purpose: a reader that stopped at the first other character
    // would accept it as 4.
    QTest::newRow("not a number") << QByteArray(whole).replace("mount 41", "mount 4x1");
    QTest::newRow("device number without a colon")
        << QByteArray(whole).replace("number 8:17", "number 817");
    // The line is still there but its value is empty, which must count as much as a missing line.
    QTest::newRow("no boot") << QByteArray(whole).replace("boot boot-1", "boot ");
    QTest::newRow("no state") << QByteArray(whole).replace("state mounted\n", "");
    QTest::newRow("an unknown state") << QByteArray(whole).replace("state mounted", "state gone");
    QTest::newRow("mounted, without its unique number")
        << QByteArray(whole).replace("unique 9001\n", "");
    // A pending record is made before there is a mount to name, so one that carries a mount's
    // number and point contradicts itself and is refused.
    QTest::newRow("pending, naming a mount")
        << QByteArray(whole).replace("state mounted", "state pending");
    QTest::newRow("sighted, without its unique number")
        << QByteArray(whole).replace("state mounted", "state sighted").replace("unique 9001\n", "");
    // What a rewrite from pending cut short in the state's word leaves.
    QTest::newRow("a state's word half rewritten")
        << QByteArray(whole).replace("state mounted", "state mouding");
}

void TestMountRecord::garbledTextIsNoRecord()
{
    QFETCH(QByteArray, text);
    QCOMPARE(parseMountRecord(text.toStdString()), std::nullopt);
}

// The true rows show what may differ without harm; the others change a fact that must match. Where
// a row is about the table, the boot ID, node and unique number mostly stay right, so that the
// table alone has to give the answer.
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
    // Cutting off the root row lets another mount be put between it and mount 41. The mount must
    // be found by its number wherever it stands, and a mount beneath its point, here 42, must not
    // hide it.
    QTest::newRow("with more mounts around it")
        << stick()
        << root + "40 28 8:18 / /media/ann/OTHER rw - vfat /dev/sdb2 rw\n" + made.mid(root.size()) +
               "42 41 0:50 / /media/ann/STICK/sub rw - tmpfs none rw\n"
        << "boot-1" << 17u << quint64(9001) << true;
    QTest::newRow("another boot") << stick() << made << "boot-2" << 17u << quint64(9001) << false;
    // An empty boot ID means it could not be told which boot this is, and that counts as a
    // different one.
    QTest::newRow("no boot id") << stick() << made << "" << 17u << quint64(9001) << false;
    QTest::newRow("unmounted") << stick() << root << "boot-1" << 17u << quint64(9001) << false;
    QTest::newRow("mounted again, under a new number")
        << stick() << root + "57 28 8:17 / /media/ann/STICK rw,nosuid - ext4 /dev/sdb1 rw\n"
        << "boot-1" << 17u << quint64(9017) << false;
    // The table matches in full, number 41 included. Only the unique number, 9017 against the
    // recorded 9001, shows that this is a later mount.
    QTest::newRow("mounted again, the old number given again")
        << stick() << made << "boot-1" << 17u << quint64(9017) << false;
    QTest::newRow("its number now another device's")
        << stick() << root + "41 28 8:33 / /media/ann/STICK rw - ext4 /dev/sdc1 rw\n"
        << "boot-1" << 17u << quint64(9001) << false;
    // The point differs by one character at its end, so a comparison of the beginning alone would
    // take STICK1 for STICK.
    QTest::newRow("its number now elsewhere")
        << stick() << root + "41 28 8:17 / /media/ann/STICK1 rw - ext4 /dev/sdb1 rw\n"
        << "boot-1" << 17u << quint64(9001) << false;
    // The table still shows 8:17 but the node now leads to 8:33. Unmounting by the device's name
    // would then reach another device.
    QTest::newRow("node now another device")
        << stick() << made << "boot-1" << 33u << quint64(9001) << false;
    QTest::newRow("node gone") << stick() << made << "boot-1" << 0u << quint64(9001) << false;
    QTest::newRow("no unique number now, one recorded")
        << stick() << made << "boot-1" << 17u << quint64(0) << false;
    // Nothing then tells the recorded mount from one made since at its point
    // under the number given again.
    MountRecord old = stick();
    old.uniqueId = 0;
    QTest::newRow("a kernel without unique numbers")
        << old << made << "boot-1" << 17u << quint64(0) << false;
    MountRecord pending = pendingRecord("/dev/sdb1", makedev(8, 17), "boot-1");
    QTest::newRow("pending") << pending << made << "boot-1" << 17u << quint64(0) << false;
    // Filled in by hand until every number agrees with the table, so that the state is the only
    // thing left to refuse it.
    pending.mountPoint = stick().mountPoint;
    pending.mountId = stick().mountId;
    pending.uniqueId = stick().uniqueId;
    QTest::newRow("pending, with the numbers of the mount")
        << pending << made << "boot-1" << 17u << quint64(9001) << false;
    // Seen appear before udisks2 answered: it may be someone else's.
    MountRecord sighted = stick();
    sighted.state = MountState::Sighted;
    QTest::newRow("sighted") << sighted << made << "boot-1" << 17u << quint64(9001) << false;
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
    now.node = nodeMinor ? makedev(8, nodeMinor) : 0;
    now.uniqueId = uniqueNow;
    // The namespace is spelled out because inside this class the bare name would find the test
    // slot, which takes no arguments.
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
    // The file holds \040, the mount table's octal form of a blank. The point is asked for with a
    // real blank, so the table's reader has to decode it before the two are compared.
    QTest::newRow("escaped point") << root + "44 28 8:17 / /media/ann/MY\\040STICK rw - ext4 "
                                             "/dev/sdb1 rw\n"
                                   << "/media/ann/MY STICK" << 44;
    // Mount 45 has 41 as its parent, so it lies on top of it and is the one reached through that
    // path. Taking the first match would record the covered mount.
    QTest::newRow("the latest of two at one point")
        << root + "41 28 8:17 / /media/ann/STICK rw - ext4 /dev/sdb1 rw\n" +
               "45 41 8:17 / /media/ann/STICK rw - ext4 /dev/sdb1 rw\n"
        << "/media/ann/STICK" << 45;
    QTest::newRow("mounted elsewhere")
        << root + "41 28 8:17 / /media/ann/STICK rw - ext4 /dev/sdb1 rw\n"
        << "/run/media/ann/STICK" << 0;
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

    // Only the table is replaced. The node stays 8:17, the unique number 9001 and the boot
    // "boot-1", so a row's outcome hangs on its table and point.
    MountsNow now = asMade();
    now.table = parseMountInfo(table.toStdString());
    const auto record =
        platform::recordOfMount("/dev/sdb1", makedev(8, 17), point.toStdString(), now);
    QCOMPARE(record ? record->mountId : 0, mountId);
    if (record) {
        QCOMPARE(record->mountPoint, point.toStdString());
        QCOMPARE(record->uniqueId, now.uniqueId);
        QCOMPARE(record->bootId, now.bootId);
        // A record just made must be recognised against the facts it was made from. As pending and
        // sighted records are turned down there, this also proves that it comes out in the mounted
        // state.
        QVERIFY(platform::stillMounted(*record, now));
    }
    // Made for another device than the node is now, it is no record at all.
    now.node = makedev(8, 33);
    QVERIFY(!platform::recordOfMount("/dev/sdb1", makedev(8, 17), point.toStdString(), now));
}

void TestMountRecord::folderIsTheUsersAlone()
{
    QTemporaryDir dir;
    const QString made = dir.filePath("brelvox");
    // The folder does not exist yet, so using it has to create it, and the mode checked next is
    // the one it was created with.
    QVERIFY(MountRecordFolder(made.toStdString()).usable());
    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(made).constData(), &st), 0);
    // The mask drops the file type but keeps the set-ID and sticky bits, so exactly 0700 is
    // demanded.
    QCOMPARE(st.st_mode & 07777, mode_t(0700));

    // Open to others, or someone else's: its records could name their mounts.
    const QString open = dir.filePath("open");
    QVERIFY(QDir().mkdir(open));
    // The mode is set apart from the creation because the umask could otherwise narrow it and make
    // this row mean nothing.
    QCOMPARE(::chmod(QFile::encodeName(open).constData(), 0755), 0);
    QVERIFY(!MountRecordFolder(open.toStdString()).usable());
    // Giving a folder to another user takes root. Its mode is 0700, as it should be, so the owner
    // alone is the reason to refuse it.
    if (::geteuid() == 0) {
        const QString theirs = dir.filePath("theirs");
        QVERIFY(QDir().mkdir(theirs));
        QCOMPARE(::chmod(QFile::encodeName(theirs).constData(), 0700), 0);
        QCOMPARE(::chown(QFile::encodeName(theirs).constData(), testing::kNobody, 0), 0);
        QVERIFY(!MountRecordFolder(theirs.toStdString()).usable());
    }
    QVERIFY(!MountRecordFolder(std::string()).usable());
    // Only the last folder of a path is created; with its parents missing it is not usable.
    QVERIFY(!MountRecordFolder(dir.filePath("no/such/place").toStdString()).usable());
}

void TestMountRecord::heldRecordIsNotLeftBehind()
{
    QTemporaryDir dir;
    const MountRecordFolder folder(dir.path().toStdString());
    std::string whyNot;
    auto held = folder.keep(stick(), whyNot);
    QVERIFY(held);
    const QStringList names = namesIn(dir.path());
    QCOMPARE(names.size(), 1);
    // Finished records start with "mount-", unfinished ones with ".mount-", and the walk tells
    // them apart by that.
    QVERIFY2(names[0].startsWith("mount-"), qPrintable(names[0]));
    QCOMPARE(readTextFile(dir.filePath(names[0]).toStdString()), recordText(stick()));
    // The process that made it lives: nobody else takes it.
    QVERIFY(offered(folder).isEmpty());

    // It died: the file stays, for the next start.
    held.reset();
    // Counted because a callback that was never called would let the checks inside it pass unseen.
    // A failed check there also leaves only the callback, not the test.
    int seen = 0;
    folder.forEachLeft([&](MountRecordFolder::Left &left) {
        ++seen;
        QCOMPARE(left.record, std::optional<MountRecord>(stick()));
        // Taken by one start, it is not offered to another beside it.
        QVERIFY(offered(folder).isEmpty());
        // Dropping removes the file. Letting the callback end without it would leave the record
        // for yet another start.
        left.file.drop();
    });
    QCOMPARE(seen, 1);
    QCOMPARE(namesIn(dir.path()), QStringList());

    // Each record has a name of its own, however alike they are.
    auto one = folder.keep(stick(), whyNot);
    auto two = folder.keep(stick(), whyNot);
    QVERIFY(one && two);
    QCOMPARE(namesIn(dir.path()).size(), 2);
}

void TestMountRecord::completedInPlaceOfThePending()
{
    QTemporaryDir dir;
    const MountRecordFolder folder(dir.path().toStdString());
    std::string whyNot;
    const MountRecord pending = pendingRecord("/dev/sdb1", makedev(8, 17), "boot-1");
    auto held = folder.keep(pending, whyNot);
    QVERIFY(held);
    const QStringList names = namesIn(dir.path());
    // value(0) gives an empty name when the list is empty, so a missing file shows as a failed
    // comparison and not as a read past the end.
    QCOMPARE(readTextFile(dir.filePath(names.value(0)).toStdString()), recordText(pending));

    QVERIFY(held->update(stick()));
    // The same name, the new text, still locked by its maker.
    QCOMPARE(namesIn(dir.path()), names);
    QCOMPARE(readTextFile(dir.filePath(names[0]).toStdString()), recordText(stick()));
    QVERIFY(offered(folder).isEmpty());
    // Giving up the hold has to come before the next walk, which would otherwise pass over the
    // record as the one before it did.
    held.reset();
    QCOMPARE(offered(folder), QList{std::optional<MountRecord>(stick())});
}

void TestMountRecord::unfinishedFilesGo()
{
    QTemporaryDir dir;
    // Cut off in the middle of a line and held by nobody, as a process that died while writing
    // would leave it.
    testing::writeFile(dir.filePath(".mount-0123456789abcdef"), "brelvox mount record 2\nboot");
    testing::writeFile(dir.filePath("notes"), "kept");
    const MountRecordFolder folder(dir.path().toStdString());
    // The list must be empty, not hold an entry without a record: an unfinished file is removed
    // without being offered. The notes file has neither prefix and must survive the same walk.
    QVERIFY(offered(folder).isEmpty());
    QCOMPARE(namesIn(dir.path()), QStringList{"notes"});
}

void TestMountRecord::startBesideAKeepTakesNothing()
{
    // A start sweeps the folder while a running program keeps a record: held
    // at the lock, the keeping has made nothing a sweep may take, and once
    // let go it keeps its record whole.
    QTemporaryDir dir;
    const MountRecordFolder folder(dir.path().toStdString());
    // The arguments make the started process run keepRecord() through main(), and it is stopped
    // when it reaches flock. Where such a stop cannot be set up, the test is skipped.
    testing::SyscallStop keeping({KeepRecord, dir.path().toStdString()}, SYS_flock);
    if (!keeping.whyNot().empty())
        QSKIP(keeping.whyNot().c_str());
    QVERIFY(offered(folder).isEmpty());
    // Lets the process run on to its end; 0 is what keepRecord() returns once the record is kept.
    QCOMPARE(keeping.finish(), 0);
    // The files are counted before the next walk, since a walk may remove unfinished ones and hide
    // that something was left over.
    QCOMPARE(namesIn(dir.path()).size(), 1);
    QCOMPARE(offered(folder), QList{std::optional<MountRecord>(stick())});
}

// The words in the first column are the ones leftMounts() looks for. Rows that expect no call
// still carry an answer, which is then not used. The record is kept in two cases only: nobody
// could be asked to unmount, or the process that made it still lives. In the others it goes, even
// where the mount stays, so a later start does not take it up again.
void TestMountRecord::leftMounts_data()
{
    QTest::addColumn<QStringList>("changes"); // what happened since the record was made
    QTest::addColumn<UnmountAnswer>("answer");
    QTest::addColumn<int>("calls");
    QTest::addColumn<QString>("counted"); // a field of LeftMounts, or none
    QTest::addColumn<bool>("recordStays");
    QTest::addColumn<QString>("logged"); // why it stays mounted, where it is left

    using A = UnmountAnswer;
    using L = QStringList;
    QTest::newRow("still there: unmounted")
        << L{} << A::Done << 1 << "unmounted" << false << QString();
    // The request was made and turned down, so the record has served its purpose and goes,
    // although the mount is still there.
    QTest::newRow("still there, in use") << L{} << A::Refused << 1 << "inUse" << false << QString();
    QTest::newRow("still there, no udisks2")
        << L{} << A::NotAsked << 1 << "waiting" << true << QString();
    QTest::newRow("unmounted since")
        << L{"unmounted"} << A::Done << 0 << "stale" << false << QString();
    QTest::newRow("mounted again since")
        << L{"remounted"} << A::Done << 0 << "stale" << false << QString();
    QTest::newRow("an earlier boot's")
        << L{"rebooted"} << A::Done << 0 << "stale" << false << QString();
    // Text that is no record names nothing to unmount, so the file is cleared away and counted as
    // stale.
    QTest::newRow("not a record") << L{"garbled"} << A::Done << 0 << "stale" << false << QString();
    // No counter is named, so all six must stay at zero: a record in use is not the clean-up's
    // business.
    QTest::newRow("its process lives") << L{"held"} << A::Done << 0 << "" << true << QString();
    // As the table says; a record naming the root filesystem is one.
    QTest::newRow("not a removable drive listed now")
        << L{"unlisted"} << A::Done << 0 << "notListed" << false
        << "not a removable drive listed now";
    // Its process died before it saw the mount: the one there now may be
    // the user's, made since.
    QTest::newRow("never completed, the device mounted")
        << L{"pending"} << A::Done << 0 << "unproven" << false
        << "died after it asked for the mount and before it saw it";
    QTest::newRow("never completed, the device not mounted")
        << L{"pending", "unmounted"} << A::Done << 0 << "stale" << false << QString();
    // Its process died before udisks2 answered: the mount it saw may be one
    // someone else made at the same moment.
    QTest::newRow("sighted, still there")
        << L{"sighted"} << A::Done << 0 << "unproven" << false
        << "died after a mount appeared and before udisks2 said it was the one it made";
    QTest::newRow("sighted, unmounted since")
        << L{"sighted", "unmounted"} << A::Done << 0 << "stale" << false << QString();
    QTest::newRow("a kernel without unique numbers")
        << L{"old kernel"} << A::Done << 0 << "unproven" << false
        << "the kernel gives no unique mount IDs";
    QTest::newRow("a kernel without unique numbers, unmounted since")
        << L{"old kernel", "unmounted"} << A::Done << 0 << "stale" << false << QString();
}

void TestMountRecord::leftMounts()
{
    QFETCH(QStringList, changes);
    QFETCH(UnmountAnswer, answer);
    QFETCH(int, calls);
    QFETCH(QString, counted);
    QFETCH(bool, recordStays);
    QFETCH(QString, logged);

    FixtureMount fixture;
    if (!fixture.device)
        QSKIP("needs the block device node /dev/loop0");
    // The table has to be on disk before the record is made and the clean-up runs, as both are
    // given its path.
    fixture.writeTable(!changes.contains("unmounted"));
    // A false second field plays a kernel without unique mount numbers, so this case can be tested
    // on a kernel that has them.
    const MountLook look{fixture.mountinfo.toStdString(), !changes.contains("old kernel")};
    MountRecord record = fixture.record(look);
    QCOMPARE(record.uniqueId == 0, changes.contains("old kernel"));
    if (changes.contains("remounted"))
        record.mountId = 61;
    if (changes.contains("rebooted"))
        record.bootId = "an-earlier-boot";
    // Replaces the whole record, keeping only device, number and boot. It stands after the changes
    // to single fields because it would wipe out the mount's number.
    if (changes.contains("pending"))
        record = pendingRecord(record.device, record.deviceNumber, record.bootId);
    if (changes.contains("sighted"))
        record.state = MountState::Sighted;

    const QString &records = fixture.records;
    const MountRecordFolder folder(records.toStdString());
    std::string whyNot;
    auto held = folder.keep(record, whyNot);
    QVERIFY(held);
    // Done after keep(), so the file has a proper record's name and only its content is bad.
    if (changes.contains("garbled"))
        testing::writeFile(records + '/' + namesIn(records).value(0), "garbled");
    if (!changes.contains("held"))
        held.reset();

    QList<MountRecord> looked, asked;
    const auto listed = [&](const MountRecord &r) {
        looked << r;
        return !changes.contains("unlisted");
    };
    const auto unmount = [&](const MountRecord &r) {
        asked << r;
        return answer;
    };
    // Qt Test fails the test if an announced message does not come, so this demands the warning
    // with its reason and does not merely silence it.
    if (!logged.isEmpty())
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^/dev/loop0 stays mounted.*" + logged));
    const LeftMounts left = unmountLeftBehind(folder, {look, listed, unmount});
    // The table is asked first, of every record that still names its mount.
    QCOMPARE(looked.size(), calls || changes.contains("unlisted") ? 1 : 0);
    if (!looked.isEmpty())
        QCOMPARE(looked[0], record);
    QCOMPARE(asked.size(), calls);
    if (calls)
        QCOMPARE(asked[0], record);
    const std::map<QString, int> counts{{"unmounted", left.unmounted}, {"inUse", left.inUse},
                                        {"waiting", left.waiting},     {"unproven", left.unproven},
                                        {"notListed", left.notListed}, {"stale", left.stale}};
    // Goes through all six counters: the named one must be 1 and the others 0, so a record counted
    // twice under different headings is caught.
    for (const auto &[name, count] : counts)
        QVERIFY2(count == (name == counted ? 1 : 0), qPrintable(name));
    QCOMPARE(namesIn(records).size(), recordStays ? 1 : 0);
}

void TestMountRecord::everyRecordUnderALowDescriptorLimit()
{
    FixtureMount fixture;
    if (!fixture.device)
        QSKIP("needs the block device node /dev/loop0");
    fixture.writeTable(true);
    const MountLook look{fixture.mountinfo.toStdString(), true};
    const MountRecord there = fixture.record(look);
    MountRecord gone = there;
    gone.bootId = "an-earlier-boot";

    // Half of them still mounted, half of an earlier boot.
    constexpr int records = 20000;
    const QString &folderPath = fixture.records;
    const MountRecordFolder folder(folderPath.toStdString());
    std::string whyNot;
    for (int n = 0; n < records; ++n) {
        // The result is a temporary, so each record is let go before the next is kept and no
        // descriptors pile up. Even n gives an earlier boot's record and odd n the current
        // mount's, 10000 of each.
        if (!folder.keep(n % 2 ? there : gone, whyNot))
            QFAIL(whyNot.c_str());
    }

    // A line for each of ten thousand unmounts would only bury the test's own.
    QLoggingCategory::setFilterRules("brelvox.platform.drives.info=false");
    // A guard, because a failed check returns early and the filter would otherwise stay on for the
    // rest of the run.
    const auto restore = qScopeGuard([] { QLoggingCategory::setFilterRules({}); });
    // Far fewer descriptors than records.
    const testing::DescriptorLimit limit(64);
    QVERIFY(limit.ok());
    int calls = 0;
    // The fixture's table does not change when the callback answers Done, so the mount appears to
    // be there for each of the 10000 records that name it, and each leads to a call. With at most
    // 64 descriptors the walk must close a record's file before it has gone far.
    const LeftMounts left =
        unmountLeftBehind(folder, {look, [](const MountRecord &) { return true; },
                                   [&](const MountRecord &) {
                                       ++calls;
                                       return UnmountAnswer::Done;
                                   }});
    QCOMPARE(calls, records / 2);
    QCOMPARE(left.unmounted, records / 2);
    QCOMPARE(left.stale, records / 2);
    // Both kinds are gone, the unmounted and the stale, so the next start would find nothing to
    // do.
    QCOMPARE(namesIn(folderPath), QStringList());
}

int main(int argc, char **argv)
{
    // Looked at before anything of Qt Test starts, which would reject the word as an unknown
    // option. The three arguments are the program's name, the switch and the folder.
    if (argc == 3 && std::strcmp(argv[1], KeepRecord) == 0)
        return keepRecord(argv[2]);
    QCoreApplication app(argc, argv);
    TestMountRecord test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mount_record.moc"
