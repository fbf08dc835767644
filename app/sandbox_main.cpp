// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/command_line.h"
#include "app/startup.h"
#include "platform/drives/sandbox_drive_table.h"

#include <QApplication>

// The program on the drives of a sandbox folder, for trying it safely.
int main(int argc, char **argv)
{
    if (const auto exitCode = answerCommandLine(Program::Sandbox, argc, argv))
        return *exitCode;
    const std::string dir = argv[1];
    QApplication qt(argc, argv);
    return runBrelvox(std::make_unique<platform::SandboxDriveTable>(dir));
}
