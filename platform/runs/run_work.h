// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/file_error.h"

namespace platform {

// What a run does inside the frame that runFiles keeps around it: the drives
// it needs mounted before, what it touched synced and the mounts undone after.
class RunWork
{
public:
    virtual ~RunWork() = default;

    // On the UI thread, before the worker starts.
    virtual void begin() {}
    // On the worker, with the drives mounted: the work, each drive noted as
    // touched before anything is written there; its first failure.
    virtual FileError run() = 0;
    // On the worker, once what it touched is on the device: its last look at
    // the drives, after which it holds none of them open, so that the mounts
    // can be undone.
    virtual void finish() {}
};

} // namespace platform
