// SPDX-License-Identifier: GPL-3.0-or-later
#include "run_hold.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>

namespace testing {

void StepHold::holdAt(std::uint64_t at)
{
    const std::lock_guard lock(m_mutex);
    m_at = at;
}

bool StepHold::held() const
{
    const std::lock_guard lock(m_mutex);
    return m_held;
}

void StepHold::release()
{
    {
        const std::lock_guard lock(m_mutex);
        // Zero is what the wait in stepped() looks for; it also calls off a hold that the run has
        // not reached yet.
        m_at = 0;
    }
    m_released.notify_all();
}

void StepHold::showWindowAfter(std::chrono::milliseconds delay)
{
    const std::lock_guard lock(m_mutex);
    m_windowDelay = delay;
}

std::chrono::milliseconds StepHold::progressDelay() const
{
    const std::lock_guard lock(m_mutex);
    return m_windowDelay;
}

void StepHold::stepped(std::uint64_t done, std::string_view)
{
    std::unique_lock lock(m_mutex);
    // Only an exact match holds, so a number the run has already passed lets it go on to its end.
    if (done != m_at)
        return;
    m_held = true;
    // A test that never lets go fails on its own assertions instead of hanging.
    if (!m_released.wait_for(lock, std::chrono::minutes(1), [this] { return m_at == 0; }))
        qWarning("a held run was never let go");
    m_held = false;
}

void CallHold::hold()
{
    std::unique_lock lock(m_mutex);
    m_held = true;
    if (!m_released.wait_for(lock, std::chrono::minutes(1), [this] { return m_letGo; }))
        qWarning("a held call was never let go");
    m_held = false;
    // Used up here, so that the next call waits for a release of its own.
    m_letGo = false;
}

bool CallHold::held() const
{
    const std::lock_guard lock(m_mutex);
    return m_held;
}

void CallHold::release()
{
    {
        const std::lock_guard lock(m_mutex);
        // With no call held this stays false: an early release does not let a later call through.
        m_letGo = m_held;
    }
    m_released.notify_all();
}

CancelWhenHeld::CancelWhenHeld(StepHold &hold, std::function<void(QProgressDialog *)> look)
    : m_hold(hold), m_look(std::move(look))
{
    QObject::connect(&m_poll, &QTimer::timeout, [this] {
        QProgressDialog *dialog = shownProgressDialog();
        // The timer keeps firing after the press, so m_pressed is what limits it to one.
        if (m_pressed || !dialog || !m_hold.held())
            return;
        if (m_look)
            m_look(dialog);
        if (auto *cancel = dialog->findChild<QPushButton *>())
            cancel->click();
        m_pressed = true;
        // Let go only after the click, so that the cancel is already in place when the worker
        // moves on.
        m_hold.release();
    });
    m_poll.start(1);
}

QProgressDialog *shownProgressDialog()
{
    auto *dialog = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

} // namespace testing
