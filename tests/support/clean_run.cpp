// SPDX-License-Identifier: GPL-3.0-or-later
#include "clean_run.h"

namespace testing {

// Turns drive letters into the names of one delete operation, so "CD" gives C:\*.* and D:\*.*, and
// a single result stands for all the drives.
int cleanDrives(platform::Service &service, const QByteArray &letters, platform::WORD flags)
{
    QByteArrayList names;
    for (const char letter : letters)
        names << letter + QByteArray(":\\*.*");
    return runOperation(service, {.from = names, .flags = flags}).result;
}

int cleanDrive(platform::Service &service, char letter, platform::WORD flags)
{
    return cleanDrives(service, QByteArray(1, letter), flags);
}

} // namespace testing
