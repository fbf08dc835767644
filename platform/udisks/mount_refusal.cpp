// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/udisks/mount_refusal.h"

#include "platform/udisks/udisks_refusal.h"

#include <QCoreApplication>

namespace platform {

// Words the answer to a mount call for the user, or returns an empty string when the drive is
// mounted after all. AlreadyMounted is settled first, then udisksRefusal sorts the rest into
// kinds, each with a fixed translated sentence. Only Failed leaves the switch, to quote udisks2's
// own reason as plainReason trims it.
QString mountRefusal(const UdisksClient::Answer &answer, bool present)
{
    // Has to come before the switch: udisksRefusal does not know this name and would class it as
    // Failed, or as Gone when present is false.
    if (answer.errorName == QLatin1String("org.freedesktop.UDisks2.Error.AlreadyMounted"))
        return {};
    // There is no default label, so a compiler that checks enum switches can point out a kind
    // added to UdisksRefusal but not worded here.
    switch (udisksRefusal(answer, present)) {
    case UdisksRefusal::None:
        return {};
    case UdisksRefusal::Gone:
        return QCoreApplication::translate(
            "Drives", "the drive went away before it could be mounted: insert it and try again");
    case UdisksRefusal::NotRunning:
        return QCoreApplication::translate(
            "Drives", "the drive is not mounted, and udisks2, which mounts drives for the "
                      "desktop, is not running: mount it and try again");
    case UdisksRefusal::Late:
        return QCoreApplication::translate(
            "Drives", "the drive is not mounted, and udisks2 did not answer in time: try again");
    case UdisksRefusal::Dismissed:
        return QCoreApplication::translate(
            "Drives", "the drive is not mounted, and mounting it was not allowed because the "
                      "password prompt was closed: try again and enter the password");
    case UdisksRefusal::NotAllowed:
        return QCoreApplication::translate(
            "Drives", "the drive is not mounted, and this user is not allowed to mount it: "
                      "mount it in the file manager, or ask the computer's administrator for "
                      "the right to mount drives");
    case UdisksRefusal::NotOffered:
        return QCoreApplication::translate(
            "Drives", "the drive is not mounted, and there is no filesystem on it that can be "
                      "mounted: insert a medium or format it, then try again");
    case UdisksRefusal::Busy:
        return QCoreApplication::translate(
            "Drives", "the drive is not mounted, and it cannot be mounted while it is in use: "
                      "close the programs that use it and try again");
    case UdisksRefusal::Failed:
        break;
    }
    const QString reason = plainReason(answer.reason);
    // Empty both when udisks2 gave no message and when plainReason dropped one that still spoke of
    // D-Bus objects.
    if (reason.isEmpty())
        return QCoreApplication::translate(
            "Drives", "the drive is not mounted, and mounting it failed: mount it in the file "
                      "manager and try again");
    // The reason goes in after the translation, so the text looked up stays constant.
    return QCoreApplication::translate("Drives",
                                       "the drive is not mounted, and mounting it failed: %1")
        .arg(reason);
}

} // namespace platform
