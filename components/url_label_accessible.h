// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace KVURLLabel {

// Makes assistive tools see every TKVURLLabel as a link named by its caption,
// which they can press (open) and whose popup they can show. Once per process.
void installAccessibleLink();

} // namespace KVURLLabel
