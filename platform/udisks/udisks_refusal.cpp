// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/udisks/udisks_refusal.h"

#include <QRegularExpression>

#include <initializer_list>

namespace platform {
namespace {

// Sorts a failed udisks2 call by its D-Bus error name and outcome, and trims its message for
// display. The helpers match names and udisksRefusal asks them in a fixed order, where the first
// match wins. plainReason works on the message alone.
bool named(const QString &errorName, std::initializer_list<const char *> names)
{
    for (const char *name : names)
        if (errorName == QLatin1String(name))
            return true;
    return false;
}

// The object or its filesystem went while the call was on its way.
bool gone(const QString &errorName)
{
    return named(errorName, {"org.freedesktop.DBus.Error.UnknownObject",
                             "org.freedesktop.DBus.Error.UnknownInterface",
                             "org.freedesktop.DBus.Error.UnknownMethod"});
}

// Spawn errors are a family, such as Spawn.ChildExited, hence the prefix. Disconnected is also
// what UdisksClient reports for a bus that is not connected.
bool notRunning(const QString &errorName)
{
    return named(errorName, {"org.freedesktop.DBus.Error.ServiceUnknown",
                             "org.freedesktop.DBus.Error.NameHasNoOwner",
                             "org.freedesktop.DBus.Error.NoServer",
                             "org.freedesktop.DBus.Error.Disconnected"}) ||
           errorName.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn."));
}

bool late(const QString &errorName)
{
    return named(errorName,
                 {"org.freedesktop.DBus.Error.NoReply", "org.freedesktop.DBus.Error.Timeout",
                  "org.freedesktop.DBus.Error.TimedOut", "org.freedesktop.UDisks2.Error.Timedout"});
}

// NotAuthorizedDismissed is not listed, since UdisksClient::call already turns it into Cancelled.
bool notAllowed(const QString &errorName)
{
    return named(errorName, {"org.freedesktop.UDisks2.Error.NotAuthorized",
                             "org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain",
                             "org.freedesktop.DBus.Error.AccessDenied"});
}

} // namespace

UdisksRefusal udisksRefusal(const UdisksClient::Answer &answer, bool present)
{
    using Outcome = UdisksClient::Outcome;
    const QString &name = answer.errorName;
    // Comes before the look at present: a drive that was powered off may have lost its node, and
    // that is no refusal.
    if (answer.outcome == Outcome::Done)
        return UdisksRefusal::None;
    if (!present || gone(name))
        return UdisksRefusal::Gone;
    // The name tests come before the one for NotOffered because a failed lookup has that outcome
    // too. A lookup that ends in ServiceUnknown is thus NotRunning, and one that ends in NoReply
    // is Late.
    if (notRunning(name))
        return UdisksRefusal::NotRunning;
    if (answer.outcome == Outcome::NoAnswer || late(name))
        return UdisksRefusal::Late;
    if (answer.outcome == Outcome::Cancelled)
        return UdisksRefusal::Dismissed;
    if (notAllowed(name))
        return UdisksRefusal::NotAllowed;
    // With the names above ruled out, this mostly means that udisks2 answered but had no matching
    // object.
    if (answer.outcome == Outcome::NotOffered)
        return UdisksRefusal::NotOffered;
    if (name == QLatin1String("org.freedesktop.UDisks2.Error.DeviceBusy"))
        return UdisksRefusal::Busy;
    return UdisksRefusal::Failed;
}

// udisks2 words a refusal "Error mounting DEVICE at POINT: REASON" (or
// unmounting, ejecting, powering off), REASON being what mount(8), the kernel
// or the device said; an error passed on from another D-Bus service keeps
// GDBus's "GDBus.Error:NAME: " in front.
QString plainReason(QString message)
{
    static const QRegularExpression wrapping(QStringLiteral(R"(GDBus\.Error:[\w.-]+:\s*)"));
    // Stops at the first ": " after the mount point, so colons within the reason survive: "Error
    // mounting /dev/sdb1 at /media/usb: mount: bad superblock" leaves "mount: bad superblock".
    static const QRegularExpression mounting(QStringLiteral(R"(^Error mounting \S+ at .*?: )"));
    static const QRegularExpression acting(
        QStringLiteral(R"(^Error (unmounting|ejecting|powering off)[^:]*: )"));
    // The GDBus prefix has to go first, as the other two patterns match only at the start of the
    // message.
    message.remove(wrapping);
    message.remove(mounting);
    message.remove(acting);
    message = message.trimmed();
    // Tested after the trimming, so an error name in the removed prefix does not cost the user the
    // reason behind it.
    if (message.contains(QLatin1String("org.freedesktop.")) ||
        message.contains(QLatin1String("/org/freedesktop/")))
        return {};
    return message;
}

} // namespace platform
