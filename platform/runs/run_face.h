// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class RunProgress;

// What a run shows the person watching it and asks them. Called on the UI
// thread, where windows may be shown; the run's worker waits for each answer.
class RunFace
{
public:
    virtual ~RunFace() = default;

    // The run has started: its progress window, if it shows one, follows `run`.
    virtual void showProgress(RunProgress &run) = 0;
    // Whether that window is up, taking input.
    virtual bool progressUp() const = 0;

    // Whether `count` matches may go.
    virtual bool confirmDelete(std::uint64_t count) = 0;

    enum class Replace { Yes, YesToAll, No, Cancel };
    virtual Replace askReplace(std::string_view name) = 0;

    // Whether the missing folder `folder` ("X:\a\b") may be made.
    virtual bool askCreateFolder(const std::string &folder) = 0;
};

} // namespace platform
