// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace platform {
class Service;
}

namespace testing {

// The Clean's file operation on one drive through a service: everything at
// its root, without a question or a progress window. Returns its result.
int cleanDrive(platform::Service &service, char letter);

} // namespace testing
