// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/labels/volume_label.h"
#include "tests/support/ext4_image.h"
#include "tests/support/private_bus.h"
#include "tests/support/udisks_stand_in.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <memory>

using namespace platform;

Q_DECLARE_METATYPE(UdisksStandIn::Reply)

namespace {

// The sbin folders matter because an ordinary user's PATH often lacks them, while mkfs and label
// tools are usually installed there. Given a list, findExecutable() searches that list and not
// PATH.
const QStringList SystemDirs{"/usr/sbin", "/sbin", "/usr/bin", "/bin"};

// A default-made value is how run() reports a program that did not start, did not end in time or
// crashed.
struct Output
{
    // An exit status on Linux lies between 0 and 255, so -1 cannot be mistaken for one, and a
    // check for 0 fails when nothing ran.
    int exitCode = -1;
    QByteArray out;
};

// Runs a program from SystemDirs to its end. If it is not installed, findExecutable() gives an
// empty string, the process does not start and waitForFinished() returns false, so the caller gets
// the default Output.
Output run(const QString &name, const QStringList &args)
{
    QProcess process;
    process.start(QStandardPaths::findExecutable(name, SystemDirs), args);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), process.readAllStandardOutput()};
}

// A small filesystem of the type in an image file, labelled as given.
QString makeImage(const QTemporaryDir &dir, const QString &fsType, const QString &label)
{
    // The name holds the type alone, so two images of one type need two folders.
    const QString image = dir.filePath(fsType + QStringLiteral(".img"));
    // Without a label the option is left out altogether, which makes an unlabelled filesystem
    // instead of handing the tool an empty argument.
    const QStringList labelArgs = label.isEmpty() ? QStringList() : QStringList{"-L", label};
    Output made;
    if (fsType == QLatin1String("vfat")) {
        // A 1.44 MB floppy, FAT12.
        const QStringList nameArgs = label.isEmpty() ? QStringList() : QStringList{"-n", label};
        // With -C mkfs.fat creates the file itself, so none may exist yet. The size is in blocks
        // of 1024 bytes: 1440 * 1024 = 1474560.
        made = run("mkfs.fat", QStringList{"-C"} + nameArgs + QStringList{image, "1440"});
    } else if (fsType == QLatin1String("ext2")) {
        made = run("mkfs.ext2", QStringList{"-q"} + labelArgs + QStringList{image, "1024"});
    } else {
        // These tools format a file that already has its size, so one of 8 << 20 = 8388608 bytes
        // is made first.
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(8 << 20))
            return {};
        file.close();
        if (fsType == QLatin1String("exfat"))
            made = run("mkfs.exfat", labelArgs + QStringList{image});
        else if (fsType == QLatin1String("ntfs"))
            made = run("mkntfs", QStringList{"-q", "-F", "-f"} + labelArgs + QStringList{image});
    }
    // An empty path means failure, also for a type none of the branches knows, as `made` then
    // still holds -1. Callers check it before they use the image.
    return made.exitCode == 0 ? image : QString();
}

// Read by a program other than the one that wrote it.
QString blkidLabel(const QString &image)
{
    // -p probes the image itself and bypasses blkid's cache, so a label changed a moment ago is
    // seen. An image without a label prints nothing and gives an empty string.
    return QString::fromUtf8(run("blkid", {"-p", "-o", "value", "-s", "LABEL", image}).out)
        .trimmed();
}

// mtools' view of a FAT image: " Volume label is X" or " Volume has no label".
QString mtoolsLabel(const QString &image)
{
    const QString out = QString::fromUtf8(run("mlabel", {"-s", "-i", image, "::"}).out);
    static const QString prefix = QStringLiteral(" Volume label is ");
    if (out.startsWith(prefix))
        return out.mid(prefix.size()).trimmed();
    // The question mark stands for output of neither form, so that it cannot pass for a cleared
    // label when compared with an empty string.
    return out.contains(QLatin1String("Volume has no label")) ? QString() : QStringLiteral("?");
}

QString fatlabelLabel(const QString &image)
{
    // With the image alone after the double dash, fatlabel prints the label instead of changing
    // it.
    return QString::fromUtf8(run("fatlabel", {"--", image}).out).trimmed();
}

// A folder of stand-in label tools that note each run in a log and then do
// what their body says.
class FakeTools
{
public:
    // Writes an executable script of that name. Without a body the script ends after its log line,
    // with exit code 0 and no output: a tool that works and reads back an empty label.
    bool add(const QString &name, const QString &body = {})
    {
        QFile script(m_dir.filePath(name));
        if (!script.open(QIODevice::WriteOnly))
            return false;
        // Each run adds one line: the name, a colon, and a bar after each argument. e2label called
        // with DEV and an empty label logs e2label:DEV||, so an empty argument can be told from
        // one left out. The three values go in with a single arg() call, which leaves a %1 inside
        // a body alone.
        script.write(QStringLiteral("#!/bin/sh\n"
                                    "{ printf '%s:' %1; printf '%s|' \"$@\"; echo; } >> '%2'\n"
                                    "%3\n")
                         .arg(name, log(), body)
                         .toUtf8());
        return script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // With all four in place, a run of the wrong tool shows in the log too.
    bool addAll()
    {
        return add("fatlabel") && add("exfatlabel") && add("e2label") && add("ntfslabel");
    }
    QString dir() const { return m_dir.path(); }
    QString log() const { return m_dir.filePath(QStringLiteral("runs.log")); }
    // The logged runs in the order they happened. A log that does not exist yet means that no tool
    // ran, so it gives an empty list.
    QStringList runs() const
    {
        QFile file(log());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    // Scripts and log go away with the object, so it has to outlive both the call and the reading
    // of runs().
    QTemporaryDir m_dir;
};

// The socket does not exist, so connecting fails and a udisks2 that runs on this machine is out of
// reach.
QDBusConnection noBus()
{
    return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus_socket"),
                                         QStringLiteral("nowhere"));
}

// Without a folder the route keeps the tool folders it starts with, for the tests on real images.
// With one, that folder replaces the whole list, so an installed tool cannot step in for a script.
VolumeLabelRoute toolOnly(const QString &toolDir = {})
{
    VolumeLabelRoute route;
    route.bus = noBus();
    if (!toolDir.isEmpty())
        route.tool.dirs = {toolDir};
    return route;
}

} // namespace

class TestVolumeLabel : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase();

    void changesTheLabelWithTheTool_data();
    void changesTheLabelWithTheTool();
    void productEntryFallsBackToTheTool();
    void runsTheToolWithItsArguments_data();
    void runsTheToolWithItsArguments();
    void trustsOnlyTheLabelReadBack_data();
    void trustsOnlyTheLabelReadBack();
    void stopsAToolThatHangs();
    void failsWithoutTheTool();
    void refusesWithoutRunningAnything_data();
    void refusesWithoutRunningAnything();
    void asksUdisksBeforeTheTool_data();
    void asksUdisksBeforeTheTool();
    void udisksLabelIsFlushedToTheDevice();
};

void TestVolumeLabel::cleanupTestCase()
{
    // QtDBus keeps a named connection until it is disconnected by name; this is the one noBus()
    // makes.
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}

void TestVolumeLabel::changesTheLabelWithTheTool_data()
{
    QTest::addColumn<QString>("fsType");
    QTest::addColumn<QString>("made");
    QTest::addColumn<QString>("label");

    QTest::newRow("FAT12 cleared") << "vfat"
                                   << "HOMEWORK"
                                   << "";
    QTest::newRow("FAT12 set") << "vfat"
                               << "HOMEWORK"
                               << "NEWLABEL";
    QTest::newRow("FAT12 set where there was none") << "vfat"
                                                    << ""
                                                    << "FRESH";
    // The label looks like an option, so it has to reach fatlabel after a double dash.
    QTest::newRow("FAT12 set to an option-like label") << "vfat"
                                                       << "HOMEWORK"
                                                       << "-DASH";
    QTest::newRow("ext2 cleared") << "ext2"
                                  << "HOMEWORK"
                                  << "";
    QTest::newRow("ext2 set to an option-like label") << "ext2"
                                                      << "HOMEWORK"
                                                      << "-dash";
    QTest::newRow("exFAT cleared") << "exfat"
                                   << "HOMEWORK"
                                   << "";
    QTest::newRow("exFAT set") << "exfat"
                               << "HOMEWORK"
                               << "new label";
    QTest::newRow("NTFS cleared") << "ntfs"
                                  << "HOMEWORK"
                                  << "";
    QTest::newRow("NTFS set") << "ntfs"
                              << "HOMEWORK"
                              << "NEWLABEL";
}

void TestVolumeLabel::changesTheLabelWithTheTool()
{
    QFETCH(QString, fsType);
    QFETCH(QString, made);
    QFETCH(QString, label);

    QTemporaryDir dir;
    const QString image = makeImage(dir, fsType, made);
    QVERIFY(!image.isEmpty());
    // Checks the start as well: a row that clears the label would otherwise pass on an image that
    // never had one.
    QCOMPARE(blkidLabel(image), made);

    QVERIFY(
        setVolumeLabel(image.toStdString(), fsType.toStdString(), label.toStdString(), toolOnly()));
    QCOMPARE(blkidLabel(image), label);
    // FAT can hold its label in two places, the boot sector and an entry of the root folder, and
    // programs differ in which they read. Asking two more of them shows a change that reached one
    // place alone.
    if (fsType == QLatin1String("vfat")) {
        QCOMPARE(fatlabelLabel(image), label);
        QCOMPARE(mtoolsLabel(image), label);
    }
}

void TestVolumeLabel::productEntryFallsBackToTheTool()
{
    // Whether or not this machine has a system bus with udisks2 on it, an
    // image file is no device udisks2 knows, so the tool clears it.
    QTemporaryDir dir;
    const QString image = makeImage(dir, "vfat", "HOMEWORK");
    QVERIFY(!image.isEmpty());
    // No route is given here, unlike in the other tests, so the call runs with its defaults.
    QVERIFY(setVolumeLabel(image.toStdString(), "vfat", ""));
    QCOMPARE(mtoolsLabel(image), QString());
    QCOMPARE(fatlabelLabel(image), QString());
}

void TestVolumeLabel::runsTheToolWithItsArguments_data()
{
    QTest::addColumn<QString>("fsType");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("runs"); // DEV stands for the device
    QTest::addColumn<bool>("result");

    // The fakes read back no label, so only clearing succeeds.
    QTest::newRow("FAT cleared") << "vfat"
                                 << ""
                                 << QStringList{"fatlabel:--reset|--|DEV|", "fatlabel:--|DEV|"}
                                 << true;
    // The fake's read prints nothing, and an empty label is not HOMEWORK, so the call must fail
    // although both runs exit with 0.
    QTest::newRow("FAT set") << "msdos"
                             << "HOMEWORK"
                             << QStringList{"fatlabel:--|DEV|HOMEWORK|", "fatlabel:--|DEV|"}
                             << false;
    QTest::newRow("FAT set to an option-like label")
        << "fat32"
        << "--reset" << QStringList{"fatlabel:--|DEV|--reset|", "fatlabel:--|DEV|"} << false;
    // The two bars after DEV are the empty label, passed as an argument of its own. Without it
    // e2label would read the label, not clear it.
    QTest::newRow("ext4 cleared") << "ext4"
                                  << "" << QStringList{"e2label:DEV||", "e2label:DEV|"} << true;
    QTest::newRow("ext3 set to an option-like label")
        << "ext3"
        << "-dash" << QStringList{"e2label:DEV|-dash|", "e2label:DEV|"} << false;
    QTest::newRow("exFAT cleared")
        << "exfat"
        << "" << QStringList{"exfatlabel:DEV||", "exfatlabel:DEV|"} << true;
    // The empty list says that no tool may run at all: the label has to be refused beforehand.
    QTest::newRow("exFAT option-like label: not passed") << "exfat"
                                                         << "-i" << QStringList() << false;
    QTest::newRow("NTFS cleared") << "ntfs"
                                  << "" << QStringList{"ntfslabel:DEV||", "ntfslabel:DEV|"} << true;
    QTest::newRow("ntfs3 cleared")
        << "ntfs3"
        << "" << QStringList{"ntfslabel:DEV||", "ntfslabel:DEV|"} << true;
    QTest::newRow("NTFS option-like label: not passed") << "ntfs"
                                                        << "--force" << QStringList() << false;
}

void TestVolumeLabel::runsTheToolWithItsArguments()
{
    QFETCH(QString, fsType);
    QFETCH(QString, label);
    QFETCH(QStringList, runs);
    QFETCH(bool, result);

    FakeTools tools;
    QVERIFY(tools.addAll());
    // The scripts merely log this path, so no such device has to exist.
    const QString device = QStringLiteral("/dev/sdq1");
    QCOMPARE(setVolumeLabel(device.toStdString(), fsType.toStdString(), label.toStdString(),
                            toolOnly(tools.dir())),
             result);
    runs.replaceInStrings(QStringLiteral("DEV"), device);
    QCOMPARE(tools.runs(), runs);
}

void TestVolumeLabel::trustsOnlyTheLabelReadBack_data()
{
    QTest::addColumn<QString>("fsType");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("writeExit");
    QTest::addColumn<QString>("readOut");
    QTest::addColumn<int>("readExit");
    QTest::addColumn<bool>("result");

    QTest::newRow("write failed") << "vfat"
                                  << "" << 1 << "" << 0 << false;
    QTest::newRow("read failed") << "vfat"
                                 << "" << 0 << "" << 1 << false;
    // Both runs exit with 0, yet HOMEWORK is still read after a clear: exit codes alone do not
    // make a success.
    QTest::newRow("label still there") << "vfat"
                                       << "" << 0 << "HOMEWORK" << 0 << false;
    QTest::newRow("FAT: NO NAME is no label") << "vfat"
                                              << "" << 0 << "NO NAME" << 0 << true;
    QTest::newRow("FAT: padded NO NAME") << "vfat"
                                         << "" << 0 << "NO NAME    " << 0 << true;
    // A FAT label fills 11 characters, padded with blanks: NEW and eight of them. The padding must
    // not count as a difference, whereas on ext2 below a single blank does.
    QTest::newRow("FAT: padded label") << "vfat"
                                       << "NEW" << 0 << "NEW        " << 0 << true;
    QTest::newRow("FAT: another label") << "vfat"
                                        << "NEW" << 0 << "OLD" << 0 << false;
    QTest::newRow("ext: blanks count") << "ext2"
                                       << "NEW" << 0 << "NEW " << 0 << false;
    QTest::newRow("ext: NO NAME is a label") << "ext2"
                                             << "" << 0 << "NO NAME" << 0 << false;
    // The version line comes before the label and is no part of it. The next row, which has no
    // label line, must count as having no label.
    QTest::newRow("exFAT: label line")
        << "exfat"
        << "" << 0 << "exfatprogs version : 1.2.0\nlabel: HOMEWORK" << 0 << false;
    QTest::newRow("exFAT: no label line") << "exfat"
                                          << "" << 0 << "exfatprogs version : 1.2.0" << 0 << true;
    QTest::newRow("exFAT: set") << "exfat"
                                << "NEW" << 0 << "exfatprogs version : 1.2.0\nlabel: NEW" << 0
                                << true;
}

void TestVolumeLabel::trustsOnlyTheLabelReadBack()
{
    QFETCH(QString, fsType);
    QFETCH(QString, label);
    QFETCH(int, writeExit);
    QFETCH(QString, readOut);
    QFETCH(int, readExit);
    QFETCH(bool, result);

    const std::optional<LabelTool::Family> family = LabelTool::familyFor(fsType.toStdString());
    QVERIFY(family);
    // The table has no NTFS row, so e2label is what remains for the last case.
    const QString name = *family == LabelTool::Family::Fat     ? QStringLiteral("fatlabel")
                         : *family == LabelTool::Family::Exfat ? QStringLiteral("exfatlabel")
                                                               : QStringLiteral("e2label");
    // fatlabel reads with "-- DEV", the others with the device alone.
    const int readArgs = *family == LabelTool::Family::Fat ? 2 : 1;
    FakeTools tools;
    // The script tells a read from a write by the number of arguments. For FAT a read has 2 and a
    // write 3, be it "-- DEV NEW" or "--reset -- DEV"; for the others it is 1 and 2. add() logs
    // before this body runs, so both kinds are counted.
    QVERIFY(tools.add(name, QStringLiteral("if [ $# -eq %1 ]; then printf '%s\\n' '%2'; exit %3; "
                                           "fi\nexit %4")
                                .arg(readArgs)
                                .arg(readOut)
                                .arg(readExit)
                                .arg(writeExit)));
    QCOMPARE(setVolumeLabel("/dev/sdq1", fsType.toStdString(), label.toStdString(),
                            toolOnly(tools.dir())),
             result);
    // After a failed write there is nothing to read back, so one run is expected. Otherwise the
    // second run is the read, whether it fails or not.
    QCOMPARE(tools.runs().size(), writeExit == 0 ? 2 : 1);
}

void TestVolumeLabel::stopsAToolThatHangs()
{
    FakeTools tools;
    const QString pidFile = tools.dir() + QStringLiteral("/pid");
    // exec puts sleep in the shell's place under the same process id, so the number written is
    // that of the process that hangs.
    QVERIFY(tools.add("fatlabel", QStringLiteral("echo $$ > '%1'\nexec sleep 600").arg(pidFile)));
    VolumeLabelRoute route = toolOnly(tools.dir());
    route.tool.timeout = std::chrono::seconds(2);
    QElapsedTimer waited;
    waited.start();
    QVERIFY(!setVolumeLabel("/dev/sdq1", "vfat", "", route));
    // A timeout never fires early, so this holds on any machine: the call
    // waited for the tool, where one that was never started fails at once.
    QVERIFY2(waited.elapsed() >= 1000, qPrintable(QString::number(waited.elapsed())));
    // A loaded machine may stop the tool before its shell got as far as
    // noting itself; when it did, that process is gone, reaped too.
    QVERIFY(tools.runs().size() <= 1);
    QFile pid(pidFile);
    if (pid.open(QIODevice::ReadOnly)) {
        bool isNumber = false;
        const pid_t tool = pid.readAll().trimmed().toInt(&isNumber);
        // toInt() gives 0 for text that is no number, and kill() with 0 would ask about the test's
        // own process group.
        QVERIFY(isNumber);
        // Signal 0 sends nothing and just asks whether the process exists. A killed process that
        // was not reaped would still be found, so ESRCH proves both.
        QVERIFY2(::kill(tool, 0) != 0 && errno == ESRCH, "the hanging tool was left behind");
    }
}

void TestVolumeLabel::failsWithoutTheTool()
{
    // The folder exists but holds no tool, so the search finds nothing even where fatlabel is
    // installed.
    QTemporaryDir empty;
    QTemporaryDir dir;
    const QString image = makeImage(dir, "vfat", "HOMEWORK");
    QVERIFY(!image.isEmpty());
    QVERIFY(!setVolumeLabel(image.toStdString(), "vfat", "", toolOnly(empty.path())));
    QCOMPARE(mtoolsLabel(image), QStringLiteral("HOMEWORK"));
}

void TestVolumeLabel::refusesWithoutRunningAnything_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("fsType");

    QTest::newRow("relative device") << "sdb1"
                                     << "vfat";
    QTest::newRow("relative to the folder") << "./sdb1"
                                            << "vfat";
    QTest::newRow("option-like device") << "-r"
                                        << "vfat";
    QTest::newRow("long option-like device") << "--reset"
                                             << "vfat";
    QTest::newRow("no device") << ""
                               << "vfat";
    // The text begins with an absolute path, so the line break alone must get it refused.
    QTest::newRow("line break in device") << "/dev/sdb1\n/dev/sda1"
                                          << "vfat";
    QTest::newRow("unknown type") << "/dev/sdb1"
                                  << "btrfs";
    // fuseblk says that a FUSE program has mounted the device, not which filesystem is on it, so
    // it names no tool.
    QTest::newRow("type of a FUSE mount") << "/dev/sdb1"
                                          << "fuseblk";
    QTest::newRow("no type") << "/dev/sdb1"
                             << "";
    QTest::newRow("CD") << "/dev/sr0"
                        << "iso9660";
}

void TestVolumeLabel::refusesWithoutRunningAnything()
{
    QFETCH(QString, device);
    QFETCH(QString, fsType);

    PrivateBus bus;
    QVERIFY(!bus.address().isEmpty());
    UdisksStandIn standIn;
    standIn.blocks = {
        {"/org/freedesktop/UDisks2/block_devices/x", device.toUtf8(), device.toUtf8(), {}, true}};
    QVERIFY(standIn.serveOn(bus.connect("service")));
    FakeTools tools;
    QVERIFY(tools.addAll());

    VolumeLabelRoute route;
    route.bus = bus.connect("client");
    route.tool.dirs = {tools.dir()};
    QVERIFY(!whileServing(
        [&] { return setVolumeLabel(device.toStdString(), fsType.toStdString(), "", route); }));
    QVERIFY(standIn.calls().isEmpty());
    QCOMPARE(tools.runs(), QStringList());
}

void TestVolumeLabel::asksUdisksBeforeTheTool_data()
{
    QTest::addColumn<bool>("known"); // to udisks2
    // Qt Test keeps the value in a QVariant-like column, which needs the metatype declared at the
    // top.
    QTest::addColumn<UdisksStandIn::Reply>("reply");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("after"); // label on the image afterwards

    using Reply = UdisksStandIn::Reply;
    // The stand-in writes nothing: a label still there shows the tool did not run.
    QTest::newRow("udisks2 changes it") << true << Reply::Success << "" << true << "HOMEWORK";
    QTest::newRow("udisks2 refuses: the tool")
        << true << Reply::Error << "org.freedesktop.UDisks2.Error.Failed" << true << "";
    QTest::newRow("unknown to udisks2: the tool") << false << Reply::Success << "" << true << "";
    // Whoever dismisses the prompt has said no, so the tool must not go on in udisks2's place.
    QTest::newRow("prompt dismissed: nothing")
        << true << Reply::Error << "org.freedesktop.UDisks2.Error.NotAuthorizedDismissed" << false
        << "HOMEWORK";
    // Without an answer the change may still be under way, so the tool must not write beside it.
    QTest::newRow("no answer: nothing") << true << Reply::None << "" << false << "HOMEWORK";
}

void TestVolumeLabel::asksUdisksBeforeTheTool()
{
    QFETCH(bool, known);
    QFETCH(UdisksStandIn::Reply, reply);
    QFETCH(QString, error);
    QFETCH(bool, result);
    QFETCH(QString, after);

    QTemporaryDir dir;
    const QString image = makeImage(dir, "vfat", "HOMEWORK");
    QVERIFY(!image.isEmpty());

    PrivateBus bus;
    QVERIFY(!bus.address().isEmpty());
    UdisksStandIn standIn;
    const QString object = QStringLiteral("/org/freedesktop/UDisks2/block_devices/sdq1");
    standIn.blocks = {{object, known ? image.toUtf8() : "/dev/sdq1", {}, {}, true}};
    standIn.setLabelReply = reply;
    standIn.errorName = error;
    QVERIFY(standIn.serveOn(bus.connect("service")));

    VolumeLabelRoute route;
    route.bus = bus.connect("client");
    route.udisksTimeouts = standIn.clientTimeouts();
    QCOMPARE(whileServing([&] { return setVolumeLabel(image.toStdString(), "vfat", "", route); }),
             result);
    QCOMPARE(mtoolsLabel(image), after);

    // A call that is never answered may still be on its way when the client gives up.
    QTRY_COMPARE_WITH_TIMEOUT(standIn.calls().size(), known ? 1 : 0, 30000);
    const QList<SetLabelCall> calls = standIn.calls();
    if (known) {
        // A failed size check above ends the test, so calls[0] exists here.
        QCOMPARE(calls[0].path, object);
        QCOMPARE(calls[0].label, QString(""));
    }
}

// udisks2 says done once its label tool is, and a tool need not flush: what
// it wrote to the unmounted device is still in the device's cache. The test
// writes a block there for it, held open as udisks2's tool may leave it (a
// last close would flush it); a loop device shows what reached its image.
void TestVolumeLabel::udisksLabelIsFlushedToTheDevice()
{
    // Destruction runs backwards through these objects: block, loop device, image, then the folder
    // they rest on.
    QTemporaryDir dir;
    const testing::Ext4Image image(dir.filePath("stick.img").toStdString());
    const testing::LoopDevice loop(image);
    if (!loop.ok())
        QSKIP("this machine refuses a loop device");
    const testing::UnflushedBlock block(image, loop);
    QVERIFY2(block.ok(), "could not leave a block in the loop device's cache");

    PrivateBus bus;
    QVERIFY(!bus.address().isEmpty());
    UdisksStandIn standIn;
    const QByteArray node = loop.node().toUtf8();
    standIn.blocks = {{"/org/freedesktop/UDisks2/block_devices/loop", node, node, {}, true}};
    QVERIFY(standIn.serveOn(bus.connect("service")));
    VolumeLabelRoute route;
    route.bus = bus.connect("client");
    route.udisksTimeouts = standIn.clientTimeouts();
    QVERIFY(whileServing([&] { return setVolumeLabel(node.toStdString(), "ext4", "", route); }));
    QCOMPARE(standIn.calls().size(), 1);
    QVERIFY2(block.onImage(), "what udisks2 wrote was left in the device's cache");
}

// D-Bus and processes need a core application but no display.
QTEST_GUILESS_MAIN(TestVolumeLabel)
#include "tst_volume_label.moc"
