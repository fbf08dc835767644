// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/shell/clean_notice.h"

#include "platform/shell/clean_notice_text.h"

#include <algorithm>
#include <memory>

namespace platform {

// Turns a finished Clean into a desktop notice and carries its Eject buttons through to their end.
// A pressed button comes back as a key, which yields a drive letter and starts an eject. The
// outcome is then shown as a second notice through the same m_desktop.
CleanNotice::CleanNotice(DriveTable &drives, QDBusConnection bus, QObject *parent)
    : QObject(parent), m_drives(drives), m_desktop(std::move(bus)), m_ejects(drives)
{
}

void CleanNotice::cleaned(const std::map<std::string, DriveFigures> &drives)
{
    std::vector<char> ejectable;
    for (const auto &[drive, figures] : drives)
        if (!drive.empty() && m_drives.offersEject(drive[0]))
            ejectable.push_back(drive[0]);
    // Only a drive this notice offered, and once: a service may keep the
    // notice after an action.
    auto offered = std::make_shared<std::vector<char>>(ejectable);
    // The callback is copied before each press, so the list is shared: a letter erased in one copy
    // is gone for all.
    m_desktop.show(cleanedNotice(drives, ejectable), [this, offered](const QString &key) {
        const auto letter = ejectedBy(key);
        const auto at =
            letter ? std::find(offered->begin(), offered->end(), *letter) : offered->end();
        if (at == offered->end())
            return;
        offered->erase(at);
        eject(*letter);
    });
}

void CleanNotice::eject(char letter)
{
    m_ejects.eject(letter, this, [this, letter](bool done, const std::string &refusal) {
        m_desktop.show(ejectedNotice(letter, done, refusal));
    });
}

} // namespace platform
