// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a command and prints its wall time, its own peak memory, its exit
// status and the CPU time of it and every process it waited for:
// "measured SECONDS PEAK_KIB STATUS CPU_SECONDS". A small process of its own
// forks the command, so the peak is the command's, not its launcher's: a
// child's high-water mark starts from the memory of the process it was
// forked from.

#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: measure_child COMMAND [ARG...]\n");
        return 2;
    }
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(argv[1], argv + 1);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid)
        return 1;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto cpu = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    std::printf("measured %.6f %ld %d %.6f\n", seconds, usage.ru_maxrss,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                cpu(usage.ru_utime) + cpu(usage.ru_stime));
    return 0;
}
