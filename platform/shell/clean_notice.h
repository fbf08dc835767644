// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/drives/drive_table.h"
#include "platform/runs/drive_eject.h"
#include "platform/runs/run_request.h"
#include "platform/shell/desktop_notifications.h"

#include <QObject>

#include <map>
#include <string>

namespace platform {

// The desktop's word that a Clean succeeded: one notice naming each drive
// with what went, and an Eject for each drive the table can take away; what
// became of that Eject is a second notice.
class CleanNotice : public QObject
{
public:
    CleanNotice(DriveTable &drives, QDBusConnection bus, QObject *parent = nullptr);

    // A Clean of these drives ("E:", with what the run took off each) succeeded.
    void cleaned(const std::map<std::string, DriveFigures> &drives);

private:
    void eject(char letter);

    DriveTable &m_drives;
    DesktopNotifications m_desktop;
    DriveEjects m_ejects; // last: its threads end before what they tell
};

} // namespace platform
