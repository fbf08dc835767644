// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/drives/host_drive_table.h"

#include "platform/base/logging.h"
#include "platform/drives/host_drive_watch.h"
#include "platform/drives/host_volumes.h"
#include "platform/drives/new_mount_watch.h"
#include "platform/labels/volume_label.h"
#include "platform/udisks/eject_refusal.h"
#include "platform/udisks/mount_refusal.h"
#include "platform/udisks/udisks_client.h"

#include <QDBusConnection>
#include <QFile>

#include <array>
#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>

namespace platform {
namespace {

// What a desktop user may take out: Eject is offered for these alone.
bool removable(const Drive &drive)
{
    return !drive.device.empty() &&
           (drive.kind == DriveKind::Removable || drive.kind == DriveKind::Floppy);
}

} // namespace

struct HostDriveTable::Private
{
    using Clock = std::chrono::steady_clock;

    explicit Private(const std::string &recordFolder) : records(recordFolder) {}

    Sources sources;
    // The volume each letter was given to, for the life of the table: a letter
    // is never given twice.
    std::array<std::optional<VolumeIdentity>, 26> given;
    // The letters' drives as the last scan found them; none for a letter whose
    // volume is gone.
    std::array<std::optional<Drive>, 26> drives;
    std::optional<Clock::time_point> scannedAt;
    // The kernel flags this open mount table once a mount or unmount changes it.
    UniqueFd mountWatch;
    // A file operation's worker and the window may both ask at once.
    std::mutex lock;
    MountRecordFolder records;
    // The log says once that mounts go unrecorded.
    std::atomic<bool> saidUnrecorded = false;
    // The undoing of what earlier runs left mounted, while it goes on.
    std::shared_future<LeftMounts> leftMounts;

    MountLook look() const { return {sources.mountinfo, sources.uniqueMountIds}; }

    bool stale();
    void scan();
    std::optional<std::size_t> freeLetter(LetterClaim claim) const;
    void place(std::size_t letter, const HostVolume &v);
    // The letter's device node, looked at afresh, when it still is the block
    // device the letter was given to.
    std::optional<Drive> onItsDevice(std::size_t letter);
    // The same, of a removable drive only: what may be mounted for a run, and
    // unmounted after.
    std::optional<Drive> removableOnItsDevice(std::size_t letter);
    // Whether the recorded device is such a drive now, at the recorded node.
    bool listsRemovable(const MountRecord &record);
    // The record of a mount about to be asked for, held; none, and the log
    // says so once, where it cannot be kept.
    std::unique_ptr<MountRecordFolder::Held> recordPending(const MountRecord &pending);
    void forget();
};

namespace {

// Unmounts, through udisks2, what was mounted for a run, and forgets the
// record of it once the mount is gone. A mount that stays (in use) keeps its
// record, for the next start.
class UdisksMount : public DriveMount
{
public:
    UdisksMount(std::string device, MountRecord record,
                std::unique_ptr<MountRecordFolder::Held> held, MountLook look,
                std::function<void()> done)
        : m_device(std::move(device)), m_record(std::move(record)), m_held(std::move(held)),
          m_look(std::move(look)), m_done(std::move(done))
    {
    }
    ~UdisksMount() override
    {
        const auto answer = UdisksClient(QDBusConnection::systemBus()).unmount(m_device);
        if (answer.outcome != UdisksClient::Outcome::Done)
            qCWarning(lcDrives, "%s stays mounted: %s", m_device.c_str(),
                      qPrintable(answer.reason));
        if (m_held &&
            !stillMounted(m_record, mountsNow(m_look, m_record.device, m_record.mountPoint)))
            m_held->drop();
        m_done();
    }

private:
    std::string m_device;
    MountRecord m_record;
    std::unique_ptr<MountRecordFolder::Held> m_held;
    MountLook m_look;
    std::function<void()> m_done;
};

std::string local(const QString &text)
{
    return text.toLocal8Bit().toStdString();
}

UnmountAnswer unmountThroughUdisks(const MountRecord &record)
{
    const auto answer = UdisksClient(QDBusConnection::systemBus()).unmount(record.device);
    switch (answer.outcome) {
    case UdisksClient::Outcome::Done:
        return UnmountAnswer::Done;
    case UdisksClient::Outcome::Refused:
    case UdisksClient::Outcome::Cancelled:
        return UnmountAnswer::Refused;
    case UdisksClient::Outcome::NotOffered:
    case UdisksClient::Outcome::NoAnswer:
        break;
    }
    return UnmountAnswer::NotAsked;
}

} // namespace

bool HostDriveTable::Private::stale()
{
    if (!scannedAt || Clock::now() - *scannedAt >= sources.rescanAfter)
        return true;
    pollfd p{mountWatch.get(), POLLPRI, 0};
    return mountWatch && ::poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR));
}

void HostDriveTable::Private::scan()
{
    const std::vector<HostVolume> volumes = readHostVolumes(sources);
    drives.fill(std::nullopt);
    std::vector<const HostVolume *> newcomers;
    for (const HostVolume &v : volumes) {
        std::size_t i = 0;
        while (i < given.size() && (drives[i] || !given[i] || !given[i]->sameAs(v.id)))
            ++i;
        if (i == given.size()) {
            newcomers.push_back(&v);
            continue;
        }
        if (given[i]->uuid.empty())
            given[i]->uuid = v.id.uuid;
        place(i, v);
    }
    for (const HostVolume *v : newcomers) {
        // Past Z a volume gets no letter.
        if (const auto i = freeLetter(v->claim)) {
            given[*i] = v->id;
            place(*i, *v);
        }
    }
    scannedAt = Clock::now();
}

// A: and B: are kept for floppy drives and C: for the system, as people expect
// them; every other volume takes the first letter from D: that was never given.
std::optional<std::size_t> HostDriveTable::Private::freeLetter(LetterClaim claim) const
{
    constexpr std::size_t a = 0, c = 2, d = 3;
    const auto firstFree = [&](std::size_t from, std::size_t to) -> std::optional<std::size_t> {
        for (std::size_t i = from; i < to; ++i) {
            if (!given[i])
                return i;
        }
        return std::nullopt;
    };
    std::optional<std::size_t> reserved;
    if (claim == LetterClaim::Floppy)
        reserved = firstFree(a, c);
    else if (claim == LetterClaim::System)
        reserved = firstFree(c, d);
    return reserved ? reserved : firstFree(d, given.size());
}

void HostDriveTable::Private::place(std::size_t letter, const HostVolume &v)
{
    Drive drive = describeDrive(v.kind, v.label, static_cast<char>('A' + letter));
    drive.root = v.root;
    drive.device = v.node.empty() ? std::string() : sources.dev + '/' + v.node;
    drive.fsType = v.fsType;
    drive.rootDevice = v.rootDevice;
    drives[letter] = std::move(drive);
}

HostDriveTable::HostDriveTable() : HostDriveTable(Sources{}) {}

HostDriveTable::HostDriveTable(Sources sources)
    : d(std::make_unique<Private>(sources.mountRecords.empty() ? MountRecordFolder::forUser()
                                                               : sources.mountRecords))
{
    d->sources = std::move(sources);
    d->mountWatch.reset(::open(d->sources.mountinfo.c_str(), O_RDONLY | O_CLOEXEC));
}

HostDriveTable::~HostDriveTable()
{
    if (d->leftMounts.valid())
        d->leftMounts.wait();
}

std::optional<Drive> HostDriveTable::drive(char letter) const
{
    const auto i = driveIndex(letter);
    if (!i)
        return std::nullopt;
    const std::lock_guard guard(d->lock);
    if (d->stale())
        d->scan();
    return d->drives[*i];
}

std::optional<Drive> HostDriveTable::Private::onItsDevice(std::size_t letter)
{
    std::optional<Drive> drive;
    dev_t givenTo = 0;
    {
        // Decided on what is there now.
        const std::lock_guard guard(lock);
        scan();
        drive = drives[letter];
        if (given[letter])
            givenTo = given[letter]->device;
    }
    if (!drive || drive->device.empty())
        return std::nullopt;
    struct stat st = {};
    if (::stat(drive->device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != givenTo)
        return std::nullopt;
    return drive;
}

std::optional<Drive> HostDriveTable::Private::removableOnItsDevice(std::size_t letter)
{
    std::optional<Drive> drive = onItsDevice(letter);
    if (!drive || (drive->kind != DriveKind::Removable && drive->kind != DriveKind::Floppy))
        return std::nullopt;
    return drive;
}

bool HostDriveTable::Private::listsRemovable(const MountRecord &record)
{
    std::optional<std::size_t> letter;
    {
        const std::lock_guard guard(lock);
        if (stale())
            scan();
        for (std::size_t i = 0; i < given.size() && !letter; ++i) {
            if (drives[i] && given[i] && given[i]->device == record.deviceNumber)
                letter = i;
        }
    }
    const std::optional<Drive> drive = letter ? removableOnItsDevice(*letter) : std::nullopt;
    return drive && drive->device == record.device;
}

std::unique_ptr<MountRecordFolder::Held>
HostDriveTable::Private::recordPending(const MountRecord &pending)
{
    std::string whyNot = "the boot or the device number is not known";
    std::unique_ptr<MountRecordFolder::Held> held =
        pending.bootId.empty() || pending.deviceNumber == 0 ? nullptr
                                                            : records.keep(pending, whyNot);
    // Still mounted: the run's own unmount at its end does not need the
    // record, and a stick left mounted after a crash is no worse off than
    // one the user mounted.
    if (!held && !saidUnrecorded.exchange(true))
        qCWarning(lcDrives,
                  "mounts made for runs are not recorded (%s): one left mounted when the "
                  "program is killed stays mounted until it is unmounted by hand",
                  whyNot.c_str());
    return held;
}

void HostDriveTable::Private::forget()
{
    const std::lock_guard guard(lock);
    scannedAt.reset();
}

void HostDriveTable::invalidate()
{
    d->forget();
}

bool HostDriveTable::setLabel(char letter, const std::string &label)
{
    const auto i = driveIndex(letter);
    // A label is written to a device node.
    const std::optional<Drive> drive = i ? d->onItsDevice(*i) : std::nullopt;
    if (!drive)
        return false;
    // A mounted filesystem has the change committed through its root, held
    // from before the change; one that is no longer the device's own at that
    // path is not written to.
    const UniqueFd mounted = openRootOf(*drive);
    if (!drive->root.empty() && !mounted)
        return false;
    const bool done = setVolumeLabel(drive->device, drive->fsType, label, mounted.get());
    d->forget(); // the next look sees the new label
    return done;
}

std::unique_ptr<DriveWatch> HostDriveTable::watch(std::function<void()> changed)
{
    return std::make_unique<HostDriveWatch>(d->sources.mountinfo,
                                            [this, changed = std::move(changed)] {
                                                invalidate();
                                                changed();
                                            });
}

std::unique_ptr<DriveMount> HostDriveTable::mountForUse(char letter, std::string &refusal)
{
    refusal.clear();
    const auto i = driveIndex(letter);
    if (!i)
        return nullptr;
    if (d->leftMounts.valid())
        d->leftMounts.wait();
    // A drive that has its mount needs none: the table's look, which follows
    // the mount table, says so without a fresh scan before every run.
    if (const auto known = this->drive(letter); !known || !known->root.empty())
        return nullptr;
    const std::optional<Drive> drive = d->removableOnItsDevice(*i);
    if (!drive || !drive->root.empty())
        return nullptr;
    const MountLook look = d->look();
    const MountsNow before = mountsNow(look, drive->device, {});
    const dev_t node = before.node;
    // Recorded before it is asked for, for the next start should this process
    // die, and given the numbers of the device's first new mount by a watch
    // beside the call the moment it appears. Another client may mount the
    // stick at that moment, and udisks2 then refuses ours: only its answer
    // makes the mount this run's.
    const MountRecord pending = pendingRecord(drive->device, node, before.bootId);
    std::unique_ptr<MountRecordFolder::Held> held = d->recordPending(pending);
    std::optional<MountRecord> sighted;
    UdisksClient::Answer answer;
    {
        std::optional<NewMountWatch> watch;
        if (held)
            watch.emplace(look.mountinfo, node, [&](const MountEntry &m) {
                // The node was checked before the call; only the mount is new.
                const MountRecord record =
                    sightedRecord(pending, m, uniqueMountId(look, m.mountPoint));
                if (held->update(record))
                    sighted = record;
                return sighted.has_value();
            });
        answer = UdisksClient(QDBusConnection::systemBus()).mount(drive->device);
    }
    if (answer.outcome != UdisksClient::Outcome::Done) {
        // Nothing that appeared meanwhile is provably this run's: refused, it
        // is someone else's; unanswered, udisks2 may still make the mount, and
        // nothing of this run undoes it.
        if (held)
            held->drop();
        if (answer.outcome == UdisksClient::Outcome::NoAnswer)
            qCWarning(lcDrives,
                      "%s may stay mounted: udisks2 did not answer the mount in time and may "
                      "still make it; unmount it by hand if it appears",
                      drive->device.c_str());
        // A stick pulled meanwhile makes udisks2 speak of its objects: that
        // it is gone is what counts.
        refusal = local(mountRefusal(answer, d->onItsDevice(*i).has_value()));
        d->forget();
        return nullptr;
    }
    d->forget();
    // The mount udisks2 made is the one at the point it names.
    const std::string point = QFile::encodeName(answer.mountPoint).toStdString();
    const bool sawOurs = sighted && sighted->mountPoint == point;
    std::optional<MountRecord> record =
        sawOurs ? sighted
                : recordOfMount(drive->device, node, point, mountsNow(look, drive->device, point));
    if (record)
        record->state = MountState::Mounted;
    // Where the watch saw another mount, its numbers go before ours are
    // written: a rewrite from theirs to ours cut short could read as their
    // mount, called ours. A record not rewritten stays unproven, and the next
    // start leaves its mount.
    if (held && record && (sawOurs || !sighted || held->update(pending)))
        held->update(*record);
    if (!record)
        qCWarning(lcDrives, "the mount of %s at %s is not in this process's mount table",
                  drive->device.c_str(), point.c_str());
    return std::make_unique<UdisksMount>(drive->device, record.value_or(pending), std::move(held),
                                         look, [p = d.get()] { p->forget(); });
}

bool HostDriveTable::offersEject(char letter) const
{
    const auto known = drive(letter);
    return known && removable(*known);
}

bool HostDriveTable::eject(char letter, std::string &refusal)
{
    refusal.clear();
    const auto i = driveIndex(letter);
    if (!i)
        return DriveTable::eject(letter, refusal);
    if (d->leftMounts.valid())
        d->leftMounts.wait();
    const std::optional<Drive> drive = d->onItsDevice(*i);
    if (!drive) {
        refusal = local(ejectRefusal({}, false));
        return false;
    }
    if (!removable(*drive))
        return DriveTable::eject(letter, refusal);
    const auto answer = UdisksClient(QDBusConnection::systemBus())
                            .ejectDrive(drive->device, d->sources.removeDrive);
    d->forget();
    if (answer.outcome == UdisksClient::Outcome::Done)
        return true;
    refusal = local(ejectRefusal(answer, d->onItsDevice(*i).has_value()));
    return false;
}

std::shared_future<LeftMounts> HostDriveTable::unmountLeftBehind()
{
    if (!d->leftMounts.valid())
        d->leftMounts =
            std::async(std::launch::async, [p = d.get()] {
                const LeftMounts left = platform::unmountLeftBehind(
                    p->records,
                    {p->look(), [p](const MountRecord &r) { return p->listsRemovable(r); },
                     unmountThroughUdisks});
                p->forget();
                return left;
            }).share();
    return d->leftMounts;
}

} // namespace platform
