// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/drives/drive_table.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <list>
#include <string>
#include <thread>

namespace platform {

// Ejects drives through a drive table on threads of their own: udisks2 may
// take its time, a device may stall and polkit may ask for a password, while
// the thread that asked goes on.
class DriveEjects
{
public:
    // ejected, or why not for a person.
    using Done = std::function<void(bool ejected, const std::string &refusal)>;

    explicit DriveEjects(DriveTable &drives);
    // Waits for the ejects under way.
    ~DriveEjects();
    DriveEjects(const DriveEjects &) = delete;
    DriveEjects &operator=(const DriveEjects &) = delete;

    // Ejects the letter's drive; `done` runs on the thread of `receiver`,
    // which outlives this object.
    void eject(char letter, QObject *receiver, Done done);

private:
    struct Job
    {
        std::atomic<bool> finished = false;
        std::thread thread;
    };
    void joinFinished();

    DriveTable &m_drives;
    std::list<Job> m_jobs;
};

} // namespace platform
