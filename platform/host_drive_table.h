#pragma once

#include "platform/drive_table.h"

#include <memory>
#include <string>

namespace platform {

// The machine's own volumes, from sysfs and the mount table.
class HostDriveTable : public DriveTable
{
public:
    struct Sources
    {
        std::string sysfs = "/sys";
        std::string mountinfo = "/proc/self/mountinfo";
        std::string dev = "/dev";
    };

    explicit HostDriveTable(Sources sources = {});
    ~HostDriveTable() override;

    std::optional<Drive> drive(char letter) const override;
    bool setLabel(char letter, const std::string &label) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
