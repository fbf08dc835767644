#include "app/startup.h"
#include "platform/drives/host_drive_table.h"

#include <QApplication>

// The program takes no arguments of its own; any that are given change nothing.
int main(int argc, char **argv)
{
    QApplication qt(argc, argv);
    return runBrelvox(std::make_unique<platform::HostDriveTable>());
}
