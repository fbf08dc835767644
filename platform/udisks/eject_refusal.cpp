// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/udisks/eject_refusal.h"

#include "platform/udisks/udisks_refusal.h"

#include <QCoreApplication>

namespace platform {

// Words a failed eject for the user, mostly as what happened and what to do next. udisksRefusal
// sorts the answer into a kind, with present helping it decide, and the switch gives each kind its
// sentence. An answer without a refusal yields an empty string, so a caller can tell from the text
// whether there is something to show. Only the kind Failed uses the reason that came with the
// answer.
QString ejectRefusal(const UdisksClient::Answer &answer, bool present)
{
    switch (udisksRefusal(answer, present)) {
    case UdisksRefusal::None:
        return {};
    case UdisksRefusal::Gone:
        return QCoreApplication::translate(
            "Drives", "the drive went away before it could be ejected: it was pulled out or "
                      "ejected already");
    case UdisksRefusal::NotRunning:
        return QCoreApplication::translate(
            "Drives", "udisks2, which ejects drives for the desktop, is not running: eject the "
                      "drive in the file manager");
    case UdisksRefusal::Late:
        return QCoreApplication::translate(
            "Drives", "udisks2 did not answer in time: eject the drive in the file manager");
    case UdisksRefusal::Dismissed:
        return QCoreApplication::translate(
            "Drives", "ejecting it was not allowed because the password prompt was closed: "
                      "eject it in the file manager and enter the password");
    case UdisksRefusal::NotAllowed:
        return QCoreApplication::translate(
            "Drives", "this user is not allowed to eject it: ask the computer's administrator "
                      "for the right to eject drives");
    case UdisksRefusal::NotOffered:
        return QCoreApplication::translate(
            "Drives", "udisks2 does not know this drive: eject it in the file manager");
    case UdisksRefusal::Busy:
        return QCoreApplication::translate(
            "Drives", "it is in use and stays mounted: close the files and programs that use "
                      "it, then eject it in the file manager");
    // No fixed sentence fits this kind, so it leaves the switch for the answer's own reason.
    case UdisksRefusal::Failed:
        break;
    }
    // plainReason may leave nothing to show. The general sentence then takes over, as the other
    // one would end in a bare colon.
    const QString reason = plainReason(answer.reason);
    if (reason.isEmpty())
        return QCoreApplication::translate("Drives",
                                           "ejecting it failed: eject it in the file manager");
    return QCoreApplication::translate("Drives", "ejecting it failed: %1").arg(reason);
}

} // namespace platform
