#include "app/startup.h"
#include "platform/drives/sandbox_drive_table.h"

#include <QApplication>

#include <cstdio>
#include <sys/stat.h>

// The program on the drives of a sandbox folder, for trying it safely.
int main(int argc, char **argv)
{
    struct stat st = {};
    if (argc < 2 || ::stat(argv[1], &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "usage: brelvox-sandbox DIR\n"
                             "DIR holds one folder per drive letter (A, B, ...); "
                             "scripts/make-sandbox.sh DIR makes one.\n");
        return 2;
    }
    const std::string dir = argv[1];
    QApplication qt(argc, argv);
    return runBrelvox(std::make_unique<platform::SandboxDriveTable>(dir));
}
