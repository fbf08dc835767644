// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace platform {

// Makes assistive tools see the help window as a window, and the links of the
// page it shows as links among its children that they can press (Qt's text
// browser keeps them inside its text, out of their reach). Once per process,
// before the first help window is made.
void installAccessibleHelpWindow();

} // namespace platform
