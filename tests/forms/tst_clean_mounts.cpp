// SPDX-License-Identifier: GPL-3.0-or-later
#include "forms/uUtama.h"
#include "platform/drives/host_drive_table.h"
#include "platform/shell/real_service.h"
#include "tests/support/stick_images.h"
#include "vcl/application.h"

#include "../support/modal_watcher.h"
#include "../support/test_text.h"

#include <QtTest>

using namespace sticks;
using testing::MessageBoxWatcher;

// The real window on a stick that is not mounted, with the real udisks2: the
// Clean mounts it, empties it and leaves it unmounted, or says why it could not.
class tst_CleanMounts : public QObject
{
    Q_OBJECT

    std::unique_ptr<UdisksDaemons> daemons;
    // Made anew for each test from the daemons, which are shared by all of them, and released
    // before them.
    std::unique_ptr<StickImages> images;
    std::unique_ptr<vcl::TApplication> app;

    // The drive table is built from the one loop device given here, so the image has to be
    // attached first. The service is installed before the form, which reads its drives through it.
    void start(const UdisksDaemons::Loop &loop)
    {
        platform::installService(std::make_unique<platform::RealService>(
            std::make_unique<platform::HostDriveTable>(images->removable(loop))));
        app = std::make_unique<vcl::TApplication>();
        app->CreateForm(MainForm);
        MainForm->Show();
    }

    QList<MessageBoxWatcher::Seen> clickClean()
    {
        MessageBoxWatcher watcher;
        return watcher.run([] { QTest::mouseClick(MainForm->btnClean, Qt::LeftButton); });
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A reason in whyNot() means udisks2 cannot be used here. Skipping in initTestCase() skips
        // every test of the class.
        daemons = std::make_unique<UdisksDaemons>();
        if (!daemons->whyNot().isEmpty())
            QSKIP(qPrintable(daemons->whyNot()));
    }
    void cleanupTestCase() { daemons.reset(); }
    void init() { images = std::make_unique<StickImages>(*daemons); }
    // The window goes first, then the service with its drive table, and last the images those were
    // working on.
    void cleanup()
    {
        app.reset();
        MainForm = nullptr;
        platform::installService(nullptr);
        images.reset();
    }

    void cleanMountsEmptiesAndUnmounts()
    {
        const QString content = images->path("content");
        // This folder becomes the content of the ext4 image attached below, so it has to be filled
        // before that.
        testing::writeFile(content + "/DIARY.TXT", "Dear diary");
        testing::writeFile(content + "/GAMES/SAVE/SLOT1.SAV", "level 3");
        const auto loop = images->attach("ext4", "HOMEWORK", content);
        QVERIFY(loop);
        // Kept so that mounts can be looked up by device number after the clean, wherever udisks2
        // chose to put them.
        const dev_t device = deviceNumber(loop->device);
        start(*loop);
        // The label comes from udev; the volume itself was never opened for it.
        QCOMPARE(qs((*MainForm->cbDrive->Items())[0]), QStringLiteral("HOMEWORK (D:)"));
        // Asks for the label to be removed too, which the last checks of this test rely on.
        MainForm->cbxCleanVol->SetState(vcl::cbChecked);

        const auto boxes = clickClean();
        QVERIFY2(boxes.isEmpty(), boxes.isEmpty() ? "" : qPrintable(boxes[0].details));
        QVERIFY(mountsOf(device).isEmpty());
        // Emptied and relabelled while it was mounted for the run.
        const QDBusMessage mounted = UdisksDaemons::filesystem(loop->object, "Mount");
        // The reply's first argument is the path udisks2 mounted the volume on. Hidden entries are
        // listed as well, so nothing at all may remain there.
        QCOMPARE(mounted.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(QDir(mounted.arguments().value(0).toString())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        // udisks2 learns of the new label some time after it was written, so the property is
        // polled rather than read once.
        QVERIFY(UdisksDaemons::waitFor([&] {
            return UdisksDaemons::property(loop->object, "Block", "IdLabel").toString().isEmpty();
        }));
        // The window followed: still one drive, now without a label.
        QTRY_COMPARE_WITH_TIMEOUT(qs((*MainForm->cbDrive->Items())[0]),
                                  QStringLiteral("Removable Disk (D:)"), 30000);
    }

    // Depends on a kernel that cannot mount FAT. Where it can, the clean succeeds without a box
    // and there is nothing to check, hence the skip below.
    void refusedMountReasonInTheDetails()
    {
        const auto loop = images->attach("vfat", "CAMERA");
        QVERIFY(loop);
        start(*loop);
        QCOMPARE(qs((*MainForm->cbDrive->Items())[0]), QStringLiteral("CAMERA (D:)"));

        const auto boxes = clickClean();
        if (boxes.isEmpty())
            QSKIP("this kernel mounts FAT: no refused mount to see");
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("Error while cleaning floppy drive !!"));
        // The kernel's reason, without udisks2's wrapping of it.
        QVERIFY2(
            boxes[0].details.startsWith("D: the drive is not mounted, and mounting it failed: "),
            qPrintable(boxes[0].details));
        // The user should see the reason itself, not the D-Bus error name or the sentence udisks2
        // puts in front of it.
        QVERIFY2(!boxes[0].details.contains("Error mounting") &&
                     !boxes[0].details.contains("org.freedesktop"),
                 qPrintable(boxes[0].details));
        // A mount that was refused must not leave anything mounted behind.
        QVERIFY(mountsOf(deviceNumber(loop->device)).isEmpty());
    }
};

QTEST_MAIN(tst_CleanMounts)
#include "tst_clean_mounts.moc"
