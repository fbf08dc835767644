// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/udisks/mount_refusal.h"

#include <QTest>

using namespace platform;
using Outcome = UdisksClient::Outcome;

// Lets the enum be a column type of a QTest data table, to be stored by addColumn and taken out by
// QFETCH.
Q_DECLARE_METATYPE(UdisksClient::Outcome)

// udisks2's answers to a Mount, as the client hands them on, and the words a
// person reads in the error box's details.
class TestMountRefusal : public QObject
{
    Q_OBJECT

private slots:
    void words_data();
    void words();
};

// Each row is one answer as the client reports it: the outcome, the D-Bus error name, the message,
// and whether the device node is still there. The last column is the full sentence expected for
// it, empty where there is nothing to complain of.
void TestMountRefusal::words_data()
{
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("errorName");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("words");

    // The sentences that several rows share are kept here, so that different errors with the same
    // remedy are held to exactly the same words.
    const QString gone = "the drive went away before it could be mounted: insert it and try again";
    const QString notRunning = "the drive is not mounted, and udisks2, which mounts drives for "
                               "the desktop, is not running: mount it and try again";
    const QString late = "the drive is not mounted, and udisks2 did not answer in time: try again";
    const QString notAllowed =
        "the drive is not mounted, and this user is not allowed to mount it: mount it in the "
        "file manager, or ask the computer's administrator for the right to mount drives";
    // Ends in a colon and a space because the reason, or advice in its place, is added to it.
    const QString failed = "the drive is not mounted, and mounting it failed: ";

    QTest::newRow("mounted") << Outcome::Done << QString() << QString() << true << QString();
    // An empty answer means no refusal. The next row gets one too, although udisks2 did refuse: a
    // drive that is already mounted is what was wanted.
    QTest::newRow("mounted meanwhile by someone else")
        << Outcome::Refused << "org.freedesktop.UDisks2.Error.AlreadyMounted"
        << "Device /dev/sdb1 is already mounted at `/media/ann/STICK'.\n"
        << true << QString();

    // A pulled drive can lose its filesystem interface, its whole object or its node. The first
    // three rows are recognised by the error name, although the node is still reported as present.
    QTest::newRow("pulled: filesystem gone from its object")
        << Outcome::Refused << "org.freedesktop.DBus.Error.UnknownMethod"
        << "No such interface \"org.freedesktop.UDisks2.Filesystem\" on object at path "
           "/org/freedesktop/UDisks2/block_devices/loop3"
        << true << gone;
    QTest::newRow("pulled: object gone")
        << Outcome::Refused << "org.freedesktop.DBus.Error.UnknownObject"
        << "No such object path '/org/freedesktop/UDisks2/block_devices/sdb1'" << true << gone;
    QTest::newRow("pulled: interface gone")
        << Outcome::Refused << "org.freedesktop.DBus.Error.UnknownInterface"
        << "No such interface 'org.freedesktop.UDisks2.Filesystem'" << true << gone;
    // Only the missing node tells here: the error name is the general Failed, and with the node
    // present the message would have been shown as the reason.
    QTest::newRow("pulled: node gone, whatever udisks2 said")
        << Outcome::Refused << "org.freedesktop.UDisks2.Error.Failed"
        << "Error mounting /dev/sdb1 at /media/ann/STICK: Can't open blockdev" << false << gone;

    QTest::newRow("polkit says no")
        << Outcome::Refused << "org.freedesktop.UDisks2.Error.NotAuthorized"
        << "Not authorized to perform operation" << true << notAllowed;
    QTest::newRow("polkit would ask an administrator")
        << Outcome::Refused << "org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain"
        << "Authentication is required" << true << notAllowed;
    // The outcome is NotOffered, as it is when udisks2 is not running, so the error name has to
    // decide between the two sentences.
    QTest::newRow("the bus's policy says no")
        << Outcome::NotOffered << "org.freedesktop.DBus.Error.AccessDenied"
        << "Rejected send message" << true << notAllowed;
    // Kept apart from the refusals above because the person can put it right by trying again with
    // the password.
    QTest::newRow("password prompt closed")
        << Outcome::Cancelled << "org.freedesktop.UDisks2.Error.NotAuthorizedDismissed"
        << "The authentication dialog was dismissed" << true
        << "the drive is not mounted, and mounting it was not allowed because the password "
           "prompt was closed: try again and enter the password";

    // The text up to the mount point is cut off, as it names device paths, and the kernel's reason
    // is kept word for word.
    QTest::newRow("kernel: no such filesystem")
        << Outcome::Refused << "org.freedesktop.UDisks2.Error.Failed"
        << "Error mounting /dev/loop0 at /media/root/REFUSED: Filesystem type vfat not "
           "configured in kernel."
        << true << failed + "Filesystem type vfat not configured in kernel.";
    // The cut comes at the first colon after the mount point, not at the last one, so "mount(2)
    // system call failed: " stays in the reason. The newline at the end is dropped.
    QTest::newRow("kernel: a reason with a colon of its own")
        << Outcome::Refused << "org.freedesktop.UDisks2.Error.Failed"
        << "Error mounting /dev/sdb1 at /media/ann/STICK: mount(2) system call failed: "
           "Structure needs cleaning.\n"
        << true << failed + "mount(2) system call failed: Structure needs cleaning.";
    // The GDBus prefix with the error name goes first, and then the usual opening of the message
    // is cut as in the rows above.
    QTest::newRow("passed on through GDBus")
        << Outcome::Refused << "org.freedesktop.UDisks2.Error.Failed"
        << "GDBus.Error:org.freedesktop.UDisks2.Error.Failed: Error mounting /dev/sdb1 at "
           "/media/ann/STICK: can't read superblock on /dev/sdb1."
        << true << failed + "can't read superblock on /dev/sdb1.";
    // The message holds nothing but an object path, which must not be shown, so advice takes the
    // place of the reason.
    QTest::newRow("a reason that speaks only of D-Bus")
        << Outcome::Refused << "org.freedesktop.UDisks2.Error.Failed"
        << "Error getting object for /org/freedesktop/UDisks2/block_devices/sdb1" << true
        << failed + "mount it in the file manager and try again";
    // Without the usual opening there is nothing to cut, and the message is used whole.
    QTest::newRow("not supported")
        << Outcome::Refused << "org.freedesktop.UDisks2.Error.NotSupported"
        << "Mounting a filesystem of type swap is not supported" << true
        << failed + "Mounting a filesystem of type swap is not supported";
    // The error name decides here and gives its own remedy; the text of the message is not used.
    QTest::newRow("busy")
        << Outcome::Refused << "org.freedesktop.UDisks2.Error.DeviceBusy"
        << "Error mounting: target is busy" << true
        << "the drive is not mounted, and it cannot be mounted while it is in use: close the "
           "programs that use it and try again";

    QTest::newRow("no answer") << Outcome::NoAnswer << "org.freedesktop.DBus.Error.NoReply"
                               << "Did not receive a reply." << true << late;
    // The lookup that comes before a mount can also go unanswered. The outcome is then NotOffered,
    // but NoReply still leads to the sentence about time and not to the one about a missing
    // service.
    QTest::newRow("no answer to the lookup")
        << Outcome::NotOffered << "org.freedesktop.DBus.Error.NoReply"
        << "Did not receive a reply." << true << late;
    // This one is an error reply that udisks2 sent, so the outcome is Refused, yet for a person it
    // is the same as no answer.
    QTest::newRow("udisks2's own time limit")
        << Outcome::Refused << "org.freedesktop.UDisks2.Error.Timedout"
        << "Timed out waiting for object" << true << late;

    // Three ways of not reaching the service, with no owner for the name, a failed start or no bus
    // at all, share one sentence because the remedy is the same.
    QTest::newRow("udisks2 not running")
        << Outcome::NotOffered << "org.freedesktop.DBus.Error.ServiceUnknown"
        << "The name org.freedesktop.UDisks2 was not provided by any .service files" << true
        << notRunning;
    QTest::newRow("udisks2 cannot be started")
        << Outcome::NotOffered << "org.freedesktop.DBus.Error.Spawn.ChildExited"
        << "Process org.freedesktop.UDisks2 exited with status 1" << true << notRunning;
    QTest::newRow("no system bus")
        << Outcome::NotOffered << "org.freedesktop.DBus.Error.Disconnected"
        << "Not connected to D-Bus server" << true << notRunning;
    // NotOffered with an empty error name means that the lookup itself worked and found no
    // filesystem on the device. That is how this case differs from the rows above.
    QTest::newRow("no filesystem on it")
        << Outcome::NotOffered << QString() << QString() << true
        << "the drive is not mounted, and there is no filesystem on it that can be mounted: "
           "insert a medium or format it, then try again";
}

void TestMountRefusal::words()
{
    QFETCH(Outcome, outcome);
    QFETCH(QString, errorName);
    QFETCH(QString, message);
    QFETCH(bool, present);
    QFETCH(QString, words);

    // Puts together by hand the result that the client's mount would return, with the row's
    // message as the reason and the third member left empty.
    const QString said = mountRefusal({outcome, message, {}, errorName}, present);
    // Compared whole, so each change to the wording has to be made in the table above as well.
    QCOMPARE(said, words);
    // Nothing of D-Bus's own reaches a person.
    for (const char *dbus : {"org.freedesktop", "/org/", "GDBus", "interface"})
        QVERIFY2(!said.contains(QLatin1String(dbus)), qPrintable(said));
}

QTEST_GUILESS_MAIN(TestMountRefusal)
#include "tst_mount_refusal.moc"
