// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// udev as a fixture folder has it: one file per block device, named
// "b<major>:<minor>", holding what `udevadm info --query=property` prints.

#include "platform/drives/linux/udev_device.h"
#include "platform/drives/linux/udev_escapes.h"

#include <fstream>
#include <map>
#include <string>
#include <sys/sysmacros.h>

// The lookup holds its own copy of dir and reads the file again on each call, so a test may change
// a device between calls. Device 8:1 is read from "b8:1". A missing file gives nullopt, an empty
// one gives properties with empty fields.
inline platform::UdevLookup fixtureUdev(const std::string &dir)
{
    return [dir](dev_t device) -> std::optional<platform::UdevProperties> {
        std::ifstream in(dir + "/b" + std::to_string(major(device)) + ':' +
                         std::to_string(minor(device)));
        if (!in)
            return std::nullopt;
        std::map<std::string, std::string> values;
        for (std::string line; std::getline(in, line);) {
            // Split at the first '=', so a value may hold more of them. Lines without one are
            // skipped, and the last of a repeated key wins.
            if (const auto eq = line.find('='); eq != std::string::npos)
                values[line.substr(0, eq)] = line.substr(eq + 1);
        }
        platform::UdevProperties p;
        p.fsUsage = values["ID_FS_USAGE"];
        p.fsType = values["ID_FS_TYPE"];
        p.fsUuid = values["ID_FS_UUID"];
        // The encoded label is preferred and decoded; the plain one serves only when that is
        // missing or empty.
        p.fsLabel = values["ID_FS_LABEL_ENC"].empty()
                        ? values["ID_FS_LABEL"]
                        : platform::decodeUdevEscapes(values["ID_FS_LABEL_ENC"]);
        return p;
    };
}
