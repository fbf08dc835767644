// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace platform {

struct UdisksTimeouts
{
    std::chrono::milliseconds lookup{5000};
    // Long enough for the user to answer the password prompt that udisks2 may
    // raise before it changes a label.
    std::chrono::milliseconds change{120000};
};

// The udisks2 service on a D-Bus connection, as far as labels, mounts and
// ejects need it.
class UdisksClient
{
public:
    enum class Outcome {
        Done,       // udisks2 changed the label
        NotOffered, // no service, or it has no filesystem on that device
        Refused,    // udisks2 answered the change with an error
        Cancelled,  // the user turned down the password prompt
        NoAnswer,   // no answer in time: the change may still be under way
    };

    struct Answer
    {
        Outcome outcome = Outcome::NotOffered;
        QString reason;     // udisks2's own words when it refused
        QString mountPoint; // where Mount put the filesystem
        // The D-Bus error that ended the call or the lookup before it, for
        // telling refusals apart; no person reads it.
        QString errorName;
    };

    // The drive that holds a block device, as udisks2 has it.
    struct DriveParts
    {
        QString block; // the device's own block object
        QString drive; // its Drive object; "/" where it has none (a loop device)
        bool canPowerOff = false;
        bool ejectable = false;
        // The Filesystem objects of the drive (the whole disk and each of its
        // partitions, and those of the drives that share its device) that
        // have a mount point.
        QStringList mounted;
    };
    // What takes a drive away once nothing of it is mounted.
    using DriveRemoval = std::function<Answer(const DriveParts &)>;

    explicit UdisksClient(QDBusConnection bus, UdisksTimeouts timeouts = {});

    // The object path of the filesystem udisks2 has on the device, which may be
    // given as its node, its preferred name or any of its links.
    std::optional<QString> filesystemObject(const std::string &device) const;
    Outcome setLabel(const std::string &device, const std::string &label) const;
    // Mounts the filesystem where udisks2 puts it for the calling user.
    Answer mount(const std::string &device) const;
    Answer unmount(const std::string &device) const;

    // Makes the drive that holds `device` safe to remove, as the desktop's
    // file manager does: unmounts every mounted filesystem of it (each
    // partition, each of a drive that shares its device, whoever mounted it;
    // never forced), then hands it to `remove`, by default powerOffOrEject.
    // The first refusal ends it.
    Answer ejectDrive(const std::string &device, const DriveRemoval &remove = {}) const;
    // Powers the drive off where it can be, else ejects its medium where it
    // is ejectable; done with nothing asked where it is neither.
    Answer powerOffOrEject(const DriveParts &drive) const;

private:
    using Interfaces = QMap<QString, QVariantMap>;
    using Objects = QMap<QString, Interfaces>; // by object path
    struct Lookup
    {
        std::optional<QString> object;
        QString errorName;
        QString message;
    };
    // Every object udisks2 has now; none, with the error set, when it did not say.
    std::optional<Objects> managedObjects(Lookup &error) const;
    Lookup lookUp(const std::string &device) const;
    Answer callFilesystem(const std::string &device, const QString &method,
                          const QVariantList &args) const;
    Answer call(const QString &object, const QString &interface, const QString &method,
                const QVariantList &args) const;

    QDBusConnection m_bus;
    UdisksTimeouts m_timeouts;
};

} // namespace platform
