// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/file_error.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// How a run paces itself against the person watching it. The service holds
// one; a test installs its own to show the window at once and to hold a run
// at the step of its choosing.
class RunPacing
{
public:
    virtual ~RunPacing() = default;

    // How long a run goes before its progress window appears: short runs
    // show nothing.
    virtual std::chrono::milliseconds progressDelay() const
    {
        return std::chrono::milliseconds(500);
    }

    // Called on the worker after each item done (`done` items so far, the
    // last named `name`), before Cancel is looked at.
    virtual void stepped(std::uint64_t done, std::string_view name)
    {
        (void)done;
        (void)name;
    }

    // Whether stepped() may hold its worker or change the tree. A run paced so
    // works on one worker, so that what is done at each step is exactly what
    // has been counted.
    virtual bool watchesEachItem() const { return false; }
};

// What one file operation has done so far, shared by the worker that runs it
// and the window that shows it: a few counters behind a mutex, so that a slow
// file never slows the window and the window never slows the run; the item
// to show, taken once per look of the window rather than once per item; the
// Cancel request; and the first failures, for the error box's details.
class RunProgress
{
public:
    static constexpr std::size_t kFailuresKept = 5;

    explicit RunProgress(RunPacing &pacing) : m_pacing(pacing) {}

    // The item a window shows, as the worker knows it.
    struct Item
    {
        std::string where; // the drive, as the run names it ("B:"); empty where not known
        std::string path;  // from the drive's root, '/' between folders; a bare name where
                           // the engine knows no folder
    };

    // Worker: one item is done, `name` on drive `where`. False once Cancel has
    // been asked for. pathOf() gives its path, and is called only for the first
    // item after a window asked (snapshot()): a deep path costs its length.
    template<typename PathOf>
    bool advance(std::string_view name, std::string_view where, const PathOf &pathOf)
    {
        if (!m_itemWanted.load(std::memory_order_relaxed) ||
            !m_itemWanted.exchange(false, std::memory_order_relaxed))
            return step(name, nullptr);
        Item item{std::string(where), pathOf()};
        return step(name, &item);
    }
    bool advance(std::string_view name)
    {
        return advance(name, {}, [&] { return std::string(name); });
    }
    // Worker: something stays; the first few are kept.
    void failed(const FileError &error);
    // Worker: Cancel stopped the run with `left` of the entries it was asked
    // for still there.
    void stoppedLeaving(std::uint64_t left);

    // Any thread.
    void cancel() { m_cancel.store(true, std::memory_order_relaxed); }
    bool cancelRequested() const { return m_cancel.load(std::memory_order_relaxed); }

    struct Snapshot
    {
        std::uint64_t done = 0;
        Item item; // one done since the snapshot before; the last one so taken, if none was
    };
    // Window: what the run has done; asks for the next item done.
    Snapshot snapshot() const;
    std::vector<FileError> failures() const;
    std::uint64_t failureCount() const;
    // What Cancel left, where the run counted it.
    std::optional<std::uint64_t> leftByCancel() const;
    RunPacing &pacing() const { return m_pacing; }

private:
    bool step(std::string_view name, Item *item);

    RunPacing &m_pacing;
    std::atomic<bool> m_cancel{false};
    mutable std::atomic<bool> m_itemWanted{true};
    mutable std::mutex m_mutex;
    std::uint64_t m_done = 0;
    Item m_item;
    std::vector<FileError> m_failures;
    std::uint64_t m_failureCount = 0;
    std::optional<std::uint64_t> m_leftByCancel;
};

// A run's progress as an engine that knows its items by name alone tells it:
// each item is shown by that name, on drive `where`. Empty, it tells no one.
class DriveProgress
{
public:
    DriveProgress() = default;
    DriveProgress(RunProgress &run, std::string where) : m_run(&run), m_where(std::move(where)) {}

    explicit operator bool() const { return m_run != nullptr; }
    // One item done; false once Cancel has been asked for.
    bool operator()(std::string_view name) const
    {
        return m_run->advance(name, m_where, [&] { return std::string(name); });
    }

private:
    RunProgress *m_run = nullptr;
    std::string m_where;
};

} // namespace platform
