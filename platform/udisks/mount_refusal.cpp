// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/udisks/mount_refusal.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <initializer_list>

namespace platform {
namespace {

// Turns the answer to a mount call into one translated sentence for the user, or into an empty
// string when there is no refusal to tell of. mountRefusal checks the answer's outcome and its
// D-Bus error name against small groups of names, and the first match decides the wording, so the
// order of the checks is part of the result. An error that fits no group falls through to the
// reason udisks2 gave, stripped of its D-Bus wrapping, and to a general sentence when nothing
// readable is left.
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

// The names in the list are compared whole, while the Spawn family is matched by its prefix: D-Bus
// has several such errors for a service it tried to start and could not.
bool notRunning(const QString &errorName)
{
    return named(errorName, {"org.freedesktop.DBus.Error.ServiceUnknown",
                             "org.freedesktop.DBus.Error.NameHasNoOwner",
                             "org.freedesktop.DBus.Error.NoServer",
                             "org.freedesktop.DBus.Error.Disconnected"}) ||
           errorName.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn."));
}

// UdisksClient turns NoReply on the mount call itself into NoAnswer, but a lookup that ran out of
// time arrives as NotOffered and the other names as Refused. Going by name catches those too.
bool late(const QString &errorName)
{
    return named(errorName,
                 {"org.freedesktop.DBus.Error.NoReply", "org.freedesktop.DBus.Error.Timeout",
                  "org.freedesktop.DBus.Error.TimedOut", "org.freedesktop.UDisks2.Error.Timedout"});
}

// A dismissed password prompt is not in this list: the client reports it as Cancelled, which has a
// sentence of its own.
bool notAllowed(const QString &errorName)
{
    return named(errorName, {"org.freedesktop.UDisks2.Error.NotAuthorized",
                             "org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain",
                             "org.freedesktop.DBus.Error.AccessDenied"});
}

// udisks2 words a refused mount "Error mounting DEVICE at POINT: REASON",
// REASON being what mount(8) or the kernel said; an error passed on from
// another D-Bus service keeps GDBus's "GDBus.Error:NAME: " in front. The
// reason alone, or nothing when what is left still speaks of D-Bus.
QString plainReason(QString message)
{
    static const QRegularExpression wrapping(QStringLiteral(R"(GDBus\.Error:[\w.-]+:\s*)"));
    static const QRegularExpression mounting(QStringLiteral(R"(^Error mounting \S+ at .*?: )"));
    // The wrapping has to go first, because the second pattern matches only at the start of the
    // text. "GDBus.Error:a.b: Error mounting /dev/sdb1 at /media/disk: no medium" becomes "Error
    // mounting ...", then "no medium".
    message.remove(wrapping);
    message.remove(mounting);
    message = message.trimmed();
    if (message.contains(QLatin1String("org.freedesktop.")) ||
        message.contains(QLatin1String("/org/freedesktop/")))
        return {};
    return message;
}

} // namespace

QString mountRefusal(const UdisksClient::Answer &answer, bool present)
{
    using Outcome = UdisksClient::Outcome;
    const QString &name = answer.errorName;
    if (answer.outcome == Outcome::Done ||
        name == QLatin1String("org.freedesktop.UDisks2.Error.AlreadyMounted"))
        return {};
    // Comes after the test for success, so a drive that was mounted is not reported as gone even
    // when present is false, and before the other tests, since a drive pulled out mid-call can
    // fail with many different errors.
    if (!present || gone(name))
        return QCoreApplication::translate(
            "Drives", "the drive went away before it could be mounted: insert it and try again");
    // Has to stay ahead of the NotOffered test: the client gives that outcome both for a failed
    // lookup and for a device without a filesystem, and the error name alone tells the two apart.
    if (notRunning(name))
        return QCoreApplication::translate(
            "Drives", "the drive is not mounted, and udisks2, which mounts drives for the "
                      "desktop, is not running: mount it and try again");
    if (answer.outcome == Outcome::NoAnswer || late(name))
        return QCoreApplication::translate(
            "Drives", "the drive is not mounted, and udisks2 did not answer in time: try again");
    if (answer.outcome == Outcome::Cancelled)
        return QCoreApplication::translate(
            "Drives", "the drive is not mounted, and mounting it was not allowed because the "
                      "password prompt was closed: try again and enter the password");
    if (notAllowed(name))
        return QCoreApplication::translate(
            "Drives", "the drive is not mounted, and this user is not allowed to mount it: "
                      "mount it in the file manager, or ask the computer's administrator for "
                      "the right to mount drives");
    // An answer with no error name ends here: the lookup went through but found no filesystem on
    // the device.
    if (answer.outcome == Outcome::NotOffered)
        return QCoreApplication::translate(
            "Drives", "the drive is not mounted, and there is no filesystem on it that can be "
                      "mounted: insert a medium or format it, then try again");
    if (name == QLatin1String("org.freedesktop.UDisks2.Error.DeviceBusy"))
        return QCoreApplication::translate(
            "Drives", "the drive is not mounted, and it cannot be mounted while it is in use: "
                      "close the programs that use it and try again");
    const QString reason = plainReason(answer.reason);
    if (reason.isEmpty())
        return QCoreApplication::translate(
            "Drives", "the drive is not mounted, and mounting it failed: mount it in the file "
                      "manager and try again");
    // The reason goes in after the translation, so the text looked up stays the same for every
    // reason.
    return QCoreApplication::translate("Drives",
                                       "the drive is not mounted, and mounting it failed: %1")
        .arg(reason);
}

} // namespace platform
