// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/fileops/delete_engine.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string_view>
#include <sys/stat.h>

namespace platform {

class CopiedSet;
class CopyEngine;

// The delete half of a move, as the delete walk's filter: of the source
// entries it comes to, it takes only those the copy finished and that have
// not changed since; whatever came or changed stays, and so does what the
// copy skipped, with the folders that hold it.
class CopiedFilter final : public DeleteEngine::Filter
{
public:
    // What of a source entry stays; for a folder, the weightiest of what stays inside it.
    enum class Remains { Nothing, Skipped, Changed };
    // Told of each source entry before it is judged; from several threads, one at a time.
    using Judging = std::function<void(std::string_view name)>;

    // What the filters of one move's entries share, as they are judged side
    // by side: the hook, and the locks that take some judgements one at a time.
    struct Shared
    {
        explicit Shared(Judging hook = {}) : judging(std::move(hook)) {}

        Judging judging;
        std::mutex judgingMutex;
        // Taken while a file with several names, or one that looks changed,
        // is judged and goes: its names may lie in several entries.
        std::mutex namesMutex;
    };

    // copier: the engine that made the copies, whose rules say what of a source is taken.
    CopiedFilter(CopiedSet &copied, const CopyEngine &copier, Shared &shared);

    Judged judge(int dirFd, const char *name, const struct statx *seen, bool reading) override;

    // The weightiest of what stayed since the last call, which starts afresh.
    Remains takeRemains() { return static_cast<Remains>(m_remains.exchange(0)); }

private:
    Judged keep(Remains why);
    Judged judgeFolder(const struct statx &st);
    Judged judgeFile(int dirFd, const char *name, bool reading, bool alone);
    Judged removeName(int dirFd, const char *name, const struct statx &st);

    CopiedSet &m_copied;
    const CopyEngine &m_copier;
    Shared &m_shared;
    std::atomic<int> m_remains{0};
};

} // namespace platform
