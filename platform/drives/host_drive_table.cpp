// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/drives/host_drive_table.h"

#include "platform/drives/host_drive_watch.h"
#include "platform/drives/host_volumes.h"
#include "platform/labels/volume_label.h"
#include "platform/udisks/mount_refusal.h"
#include "platform/udisks/udisks_client.h"

#include <QDBusConnection>

#include <array>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>

namespace platform {
namespace {

std::optional<std::size_t> indexOf(char letter)
{
    if (letter >= 'a' && letter <= 'z')
        return letter - 'a';
    if (letter >= 'A' && letter <= 'Z')
        return letter - 'A';
    return std::nullopt;
}

} // namespace

struct HostDriveTable::Private
{
    using Clock = std::chrono::steady_clock;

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

    bool stale();
    void scan();
    std::optional<std::size_t> freeLetter(LetterClaim claim) const;
    void place(std::size_t letter, const HostVolume &v);
    // The letter's device node, looked at afresh, when it still is the block
    // device the letter was given to.
    std::optional<Drive> onItsDevice(std::size_t letter);
    void forget();
};

namespace {

std::string local(const QString &text)
{
    return text.toLocal8Bit().toStdString();
}

// Unmounts, through udisks2, what was mounted for a run.
class UdisksMount : public DriveMount
{
public:
    UdisksMount(std::string device, std::function<void()> done)
        : m_device(std::move(device)), m_done(std::move(done))
    {
    }
    ~UdisksMount() override
    {
        const auto answer = UdisksClient(QDBusConnection::systemBus()).unmount(m_device);
        if (answer.outcome != UdisksClient::Outcome::Done)
            qWarning("%s stays mounted: %s", m_device.c_str(), qPrintable(answer.reason));
        m_done();
    }

private:
    std::string m_device;
    std::function<void()> m_done;
};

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

HostDriveTable::HostDriveTable(Sources sources) : d(std::make_unique<Private>())
{
    d->sources = std::move(sources);
    d->mountWatch.reset(::open(d->sources.mountinfo.c_str(), O_RDONLY | O_CLOEXEC));
}

HostDriveTable::~HostDriveTable() = default;

std::optional<Drive> HostDriveTable::drive(char letter) const
{
    const auto i = indexOf(letter);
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
    const auto i = indexOf(letter);
    // A label is written to a device node.
    const std::optional<Drive> drive = i ? d->onItsDevice(*i) : std::nullopt;
    if (!drive)
        return false;
    const bool done = setVolumeLabel(drive->device, drive->fsType, label);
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
    const auto i = indexOf(letter);
    if (!i)
        return nullptr;
    // A drive that has its mount needs none: the table's look, which follows
    // the mount table, says so without a fresh scan before every run.
    if (const auto known = this->drive(letter); !known || !known->root.empty())
        return nullptr;
    const std::optional<Drive> drive = d->onItsDevice(*i);
    if (!drive || !drive->root.empty() ||
        (drive->kind != DriveKind::Removable && drive->kind != DriveKind::Floppy))
        return nullptr;
    const auto answer = UdisksClient(QDBusConnection::systemBus()).mount(drive->device);
    if (answer.outcome != UdisksClient::Outcome::Done) {
        // A stick pulled meanwhile makes udisks2 speak of its objects: that
        // it is gone is what counts.
        refusal = local(mountRefusal(answer, d->onItsDevice(*i).has_value()));
        d->forget();
        return nullptr;
    }
    d->forget();
    return std::make_unique<UdisksMount>(drive->device, [p = d.get()] { p->forget(); });
}

} // namespace platform
