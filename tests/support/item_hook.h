// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/run_progress.h"

#include <functional>
#include <string_view>

namespace testing {

// A run's progress for a test that drives an engine itself: `item` is called
// on the worker with each item done, and the run is cancelled once it says
// false.
class ItemHook : public platform::RunPacing
{
public:
    using Item = std::function<bool(std::string_view name)>;
    explicit ItemHook(Item item) : m_item(std::move(item)) {}

    // What the engine is given: its items shown on no drive.
    platform::DriveProgress progress() { return {m_run, {}}; }

    void stepped(std::uint64_t, std::string_view name) override
    {
        if (!m_item(name))
            m_run.cancel();
    }

private:
    Item m_item;
    platform::RunProgress m_run{*this};
};

} // namespace testing
