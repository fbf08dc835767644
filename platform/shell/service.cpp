// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/shell/service.h"

#include <QtGlobal>

namespace platform {
namespace {

// Holds the process-wide service and the handle tables in one function-local static, built on
// first use; replacing the service leaves existing handles valid.
struct Installed
{
    std::unique_ptr<Service> service;
    Handles handles;
};

Installed &installed()
{
    static Installed the;
    return the;
}

} // namespace

QWidget *Handles::window(HWND h) const
{
    const auto *w = windows.find(h);
    return w ? w->data() : nullptr;
}

Service &service()
{
    auto &s = installed().service;
    if (!s)
        qFatal("brelvox: no platform service is installed");
    return *s;
}

std::unique_ptr<Service> installService(std::unique_ptr<Service> next)
{
    // The caller now owns the old service; after a null next, service() ends the program.
    return std::exchange(installed().service, std::move(next));
}

Handles &handles()
{
    return installed().handles;
}

} // namespace platform
