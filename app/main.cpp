// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/command_line.h"
#include "app/startup.h"
#include "platform/drives/host_drive_table.h"

#include <QApplication>

// Apart from --help and --version the program takes no arguments of its own;
// any others that are given change nothing.
int main(int argc, char **argv)
{
    if (const auto exitCode = answerCommandLine(Program::Host, argc, argv))
        return *exitCode;
    QApplication qt(argc, argv);
    auto drives = std::make_unique<platform::HostDriveTable>();
    // What a run mounted before the program was killed goes now, beside the start.
    drives->unmountLeftBehind();
    return runBrelvox(std::move(drives));
}
