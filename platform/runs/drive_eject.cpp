// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/runs/drive_eject.h"

namespace platform {

// Runs each eject on its own thread and queues the answer to the receiver's event loop; finished
// threads are joined at the next eject, the rest on destruction.
DriveEjects::DriveEjects(DriveTable &drives) : m_drives(drives) {}

DriveEjects::~DriveEjects()
{
    for (Job &job : m_jobs)
        job.thread.join();
}

void DriveEjects::joinFinished()
{
    m_jobs.remove_if([](Job &job) {
        if (!job.finished)
            return false;
        job.thread.join();
        return true;
    });
}

void DriveEjects::eject(char letter, QObject *receiver, Done done)
{
    joinFinished();
    // List elements never move, so the thread's reference to its job outlasts later additions and
    // removals.
    Job &job = m_jobs.emplace_back();
    job.thread = std::thread([this, letter, receiver, done = std::move(done), &job] {
        std::string refusal;
        const bool ejected = m_drives.eject(letter, refusal);
        QMetaObject::invokeMethod(
            receiver, [done, ejected, refusal] { done(ejected, refusal); }, Qt::QueuedConnection);
        // Set last, so joinFinished never blocks on a running eject.
        job.finished = true;
    });
}

} // namespace platform
