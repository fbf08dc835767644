// SPDX-License-Identifier: GPL-3.0-or-later
// One file operation as the program makes it, in a process of its own, so
// that the benchmarks time it as they time the tools it is compared with:
//
//   run_file_operation delete|copy|move SANDBOX [--window]
//
// delete: "A:\*.*"; copy and move: "A:\*.*" to "B:\"; on the drives of a
// sandbox drive table, without confirmation, silent unless --window. Prints
// "operation SECONDS", the run alone without the process's start and end, and
// exits 0 only when the run says it did everything.

#include "platform/drives/sandbox_drive_table.h"
#include "platform/shell/file_operation.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: run_file_operation delete|copy|move SANDBOX [--window]\n");
        return 2;
    }
    const std::string kind = argv[1];
    const platform::UINT func = kind == "delete" ? platform::FO_DELETE
                                : kind == "copy" ? platform::FO_COPY
                                : kind == "move" ? platform::FO_MOVE
                                                 : 0;
    if (!func)
        return 2;
    const bool window = argc > 3 && std::strcmp(argv[3], "--window") == 0;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::SandboxDriveTable drives(argv[2]);
    const char from[] = "A:\\*.*\0";
    const char to[] = "B:\\\0";
    const auto flags = platform::FOF_NOCONFIRMATION | (window ? 0 : platform::FOF_SILENT);
    platform::SHFILEOPSTRUCTA op{0,
                                 func,
                                 from,
                                 func == platform::FO_DELETE ? "\0" : to,
                                 static_cast<platform::WORD>(flags),
                                 platform::FALSE,
                                 nullptr,
                                 ""};
    const auto start = std::chrono::steady_clock::now();
    const int result = platform::runFileOperation(op, drives);
    std::printf("operation %.6f\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (result != 0)
        std::fprintf(stderr, "run_file_operation: the run failed with %d\n", result);
    return result == 0 ? 0 : 1;
}
