// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct LabelToolOptions
{
    // Where the programs are looked for; the system's own folders, not the
    // caller's PATH, so that another program of the same name is never run.
    QStringList dirs{"/usr/sbin", "/sbin", "/usr/bin", "/bin"};
    std::chrono::milliseconds timeout{30000};
};

// A filesystem's own label program (fatlabel, exfatlabel, e2label,
// ntfslabel), run directly with an argument vector, never through a shell.
class LabelTool
{
public:
    enum class Family { Fat, Exfat, Ext, Ntfs };

    // The tool family for a filesystem type as the mount table or udev names it.
    static std::optional<Family> familyFor(std::string_view fsType);

    explicit LabelTool(Family family, LabelToolOptions options = {});

    // Writes the label (empty clears it); true when the tool exits with 0.
    bool write(const std::string &device, const std::string &label) const;
    // The label as the tool reads it back, with "no label" as an empty string.
    std::optional<std::string> read(const std::string &device) const;
    // Whether a label read back is the one that was asked for.
    bool matches(const std::string &readBack, const std::string &asked) const;

private:
    Family m_family;
    LabelToolOptions m_options;
};

} // namespace platform
