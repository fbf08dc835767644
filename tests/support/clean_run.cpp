// SPDX-License-Identifier: GPL-3.0-or-later
#include "clean_run.h"

#include "platform/shell/service.h"
#include "scratch_drives.h"

namespace testing {

int deleteNames(platform::Service &service, const QByteArrayList &names, platform::WORD flags)
{
    const QByteArray from = nameList(names);
    platform::SHFILEOPSTRUCTA op{};
    op.wFunc = platform::FO_DELETE;
    op.pFrom = from.constData();
    op.pTo = "\0";
    op.fFlags = flags;
    return service.SHFileOperationA(&op);
}

int cleanDrives(platform::Service &service, const QByteArray &letters, platform::WORD flags)
{
    QByteArrayList names;
    for (const char letter : letters)
        names << letter + QByteArray(":\\*.*");
    return deleteNames(service, names, flags);
}

int cleanDrive(platform::Service &service, char letter)
{
    return cleanDrives(service, QByteArray(1, letter));
}

} // namespace testing
