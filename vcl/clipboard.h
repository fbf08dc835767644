// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace vcl {

// The desktop's clipboard as the VCL shows it: plain text in and out.
class TClipboard
{
public:
    void Clear();
    // Replaces whatever the clipboard held with this text alone.
    void SetAsText(const std::string &text);
    std::string AsText() const;
};

TClipboard *Clipboard();

} // namespace vcl
