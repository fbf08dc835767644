// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The tools a user would pick instead, as the benchmarks run them.

#include "bench_measure.h"
#include "bench_volume.h"

#include <string>
#include <vector>

namespace bench {

// xargs hands each rm `batch` names: one, unless the top holds so many
// entries that an rm process per entry would measure process start-up.
inline std::vector<std::string> deletePeers(long batch = 1)
{
    return {"rm -rf", "find -delete", "xargs -n " + std::to_string(batch) + " -P rm -rf"};
}

// The command line of a delete peer for the tree in `dir`; `cores` rm
// processes at once for xargs, `batch` names each. rm and find take the
// folder too, xargs only what is in it.
inline std::vector<std::string> deletePeer(const std::string &peer, const std::string &dir,
                                           unsigned cores, long batch = 1)
{
    if (peer == "rm -rf")
        return {"rm", "-rf", "--", dir};
    if (peer == "find -delete")
        return {"find", dir, "-delete"};
    return {"sh", "-c",
            "find \"$1\" -mindepth 1 -maxdepth 1 -print0 | xargs -0 -r -n " +
                std::to_string(batch) + " -P " + std::to_string(cores) + " rm -rf --",
            "sh", dir};
}

// Our copy or move ("copy", "move") of what is in `from` into `to`, as the
// drives A and B of the sandbox.
inline Measured oursBetween(const std::string &operation, const std::string &sandbox,
                            const std::string &from, const std::string &to)
{
    const Bound a(from, sandbox + "/A");
    const Bound b(to, sandbox + "/B");
    if (!a.ok() || !b.ok())
        return {};
    return measure({sibling("run_file_operation"), operation, sandbox});
}

// Whether a delete left nothing of a tree: the folder gone, or empty.
inline bool nothingLeft(const Census &census)
{
    return census.folders == -1 || census.entries() == 0;
}

} // namespace bench
