// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/udisks/eject_refusal.h"

#include <QTest>

using namespace platform;
using Outcome = UdisksClient::Outcome;

// Checks how ejectRefusal turns the outcome of an eject into the words of a notice. Each row gives
// an outcome, a D-Bus error name, udisks2's message and whether the drive is still present,
// together with the exact text expected. words() runs once per row, builds the client's reply from
// these values, compares the text and then looks for D-Bus terms that slipped through. The
// metatype declaration lets the nested Outcome type be a column's value.
Q_DECLARE_METATYPE(UdisksClient::Outcome)

// udisks2's answers to the calls of an eject (Unmount, PowerOff, Eject), as
// the client hands them on, and the words a person reads in the notice that
// follows.
class TestEjectRefusal : public QObject
{
    Q_OBJECT

private slots:
    void words_data();
    void words();
};

void TestEjectRefusal::words_data()
{
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("errorName");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("words");

    // Starts the expected text wherever no more specific case applies and a reason or general
    // advice follows.
    const QString failed = "ejecting it failed: ";

    // Success gives an empty string, so there are no words to show.
    QTest::newRow("ejected") << Outcome::Done << QString() << QString() << true << QString();
    QTest::newRow("in use")
        << Outcome::Refused << "org.freedesktop.UDisks2.Error.DeviceBusy"
        << "Error unmounting /dev/sdb1: target is busy" << true
        << "it is in use and stays mounted: close the files and programs that use it, then "
           "eject it in the file manager";
    // The error name is enough here: the drive counts as gone although `present` is true.
    QTest::newRow("pulled meanwhile")
        << Outcome::Refused << "org.freedesktop.DBus.Error.UnknownObject"
        << "No such object path '/org/freedesktop/UDisks2/drives/Stick'" << true
        << "the drive went away before it could be ejected: it was pulled out or ejected "
           "already";
    // The reverse case: the error name is the general Failed, and `present` being false decides.
    // The message's own reason is not shown.
    QTest::newRow("node gone, whatever udisks2 said")
        << Outcome::Refused << "org.freedesktop.UDisks2.Error.Failed"
        << "Error powering off drive: no such device" << false
        << "the drive went away before it could be ejected: it was pulled out or ejected "
           "already";
    QTest::newRow("polkit says no")
        << Outcome::Refused << "org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain"
        << "Authentication is required" << true
        << "this user is not allowed to eject it: ask the computer's administrator for the "
           "right to eject drives";
    QTest::newRow("password prompt closed")
        << Outcome::Cancelled << "org.freedesktop.UDisks2.Error.NotAuthorizedDismissed"
        << "The authentication dialog was dismissed" << true
        << "ejecting it was not allowed because the password prompt was closed: eject it in "
           "the file manager and enter the password";
    // NotOffered covers two cases, told apart by the error name: ServiceUnknown here means udisks2
    // is not running, while the empty name in "unknown to udisks2" means it does not know the
    // drive.
    QTest::newRow("udisks2 not running")
        << Outcome::NotOffered << "org.freedesktop.DBus.Error.ServiceUnknown"
        << "The name org.freedesktop.UDisks2 was not provided by any .service files" << true
        << "udisks2, which ejects drives for the desktop, is not running: eject the drive in "
           "the file manager";
    QTest::newRow("no answer") << Outcome::NoAnswer << "org.freedesktop.DBus.Error.NoReply"
                               << "Did not receive a reply." << true
                               << "udisks2 did not answer in time: eject the drive in the file "
                                  "manager";
    QTest::newRow("unknown to udisks2")
        << Outcome::NotOffered << QString() << QString() << true
        << "udisks2 does not know this drive: eject it in the file manager";
    // Only the leading "Error unmounting /dev/sdb1: " is cut. The later colons belong to the
    // reason and stay, so cutting at the last colon would leave just "not mounted."
    QTest::newRow("unmount: the kernel's reason")
        << Outcome::Refused << "org.freedesktop.UDisks2.Error.Failed"
        << "Error unmounting /dev/sdb1: umount: /media/ann/STICK: not mounted." << true
        << failed + "umount: /media/ann/STICK: not mounted.";
    QTest::newRow("eject: the drive's reason")
        << Outcome::Refused << "org.freedesktop.UDisks2.Error.Failed"
        << "Error ejecting /dev/sr0: the tray is locked" << true << failed + "the tray is locked";
    // This lead-in names no device node, so the cut cannot rely on finding a /dev path.
    QTest::newRow("power-off: the drive's reason")
        << Outcome::Refused << "org.freedesktop.UDisks2.Error.Failed"
        << "Error powering off drive: the hub refused" << true << failed + "the hub refused";
    // No readable reason is left in this message, only an object path, so general advice takes its
    // place after the prefix.
    QTest::newRow("a reason that speaks only of D-Bus")
        << Outcome::Refused << "org.freedesktop.UDisks2.Error.Failed"
        << "Error getting object for /org/freedesktop/UDisks2/block_devices/sdb1" << true
        << failed + "eject it in the file manager";
}

void TestEjectRefusal::words()
{
    QFETCH(Outcome, outcome);
    QFETCH(QString, errorName);
    QFETCH(QString, message);
    QFETCH(bool, present);
    QFETCH(QString, words);

    // The third field of the reply stays empty, as no row needs it; `present` is passed beside the
    // reply, not in it.
    const QString said = ejectRefusal({outcome, message, {}, errorName}, present);
    QCOMPARE(said, words);
    // Nothing of D-Bus's own reaches a person.
    for (const char *dbus : {"org.freedesktop", "/org/", "GDBus", "interface"})
        QVERIFY2(!said.contains(QLatin1String(dbus)), qPrintable(said));
}

QTEST_GUILESS_MAIN(TestEjectRefusal)
#include "tst_eject_refusal.moc"
