// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/run_progress.h"

#include <QTimer>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class QProgressDialog;

namespace testing {

// Paces a run for a test: calls `hook` on the worker after each item, with
// the number of items done so far and the last one's name.
class StepHook : public platform::RunPacing
{
public:
    using Hook = std::function<void(std::uint64_t done, std::string_view name)>;
    explicit StepHook(Hook hook) : m_hook(std::move(hook)) {}

    void stepped(std::uint64_t done, std::string_view name) override { m_hook(done, name); }
    bool watchesEachItem() const override { return true; }

private:
    Hook m_hook;
};

// Paces a run so that a test can act while it is under way, on any machine:
// the progress window appears at once (or after the delay set), and the
// worker is held after item `at` (0: never) until the test lets it go, or a
// minute has passed.
class StepHold : public platform::RunPacing
{
public:
    ~StepHold() override { release(); }

    // Holds the next run after item `at`.
    void holdAt(std::uint64_t at);
    // Whether the worker is held now.
    bool held() const;
    void release();
    // The progress window of the runs started from now on appears only after `delay`.
    void showWindowAfter(std::chrono::milliseconds delay);

    std::chrono::milliseconds progressDelay() const override;
    void stepped(std::uint64_t done, std::string_view name) override;
    bool watchesEachItem() const override { return true; }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::uint64_t m_at = 0;
    bool m_held = false;
    std::chrono::milliseconds m_windowDelay{0};
};

// Holds a call of a stand-in (a label write, a mount) on whichever thread
// makes it, until the test lets it go, or a minute has passed: a stalled
// device, a daemon that takes its time or a person at a password prompt.
class CallHold
{
public:
    ~CallHold() { release(); }

    // Called by the stand-in: waits until released.
    void hold();
    // Whether a call is held now.
    bool held() const;
    void release();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_held = false;
    bool m_letGo = false;
};

// While it lives: once the run is held and its progress window is up, shows
// the window to `look` (if set), presses Cancel and lets the run go on.
class CancelWhenHeld
{
public:
    explicit CancelWhenHeld(StepHold &hold, std::function<void(QProgressDialog *)> look = {});

    bool pressed() const { return m_pressed; }

private:
    StepHold &m_hold;
    std::function<void(QProgressDialog *)> m_look;
    QTimer m_poll;
    bool m_pressed = false;
};

// The progress window on screen now, if one is.
QProgressDialog *shownProgressDialog();

} // namespace testing
