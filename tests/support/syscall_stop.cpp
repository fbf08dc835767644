// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/syscall_stop.h"

#include <cerrno>
#include <csignal>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing {
namespace {

// Runs the program again as a traced child and moves it from one system call stop to the next
// until it enters the wanted call. The constructor leaves the child held there or sets a reason.
// After that, finish() lets it run on and collects its exit code, or the destructor kills and
// reaps it. A reaped child sets m_child to -1, so it is not waited for twice, and each wait starts
// again when a signal interrupts it.
pid_t waitFor(pid_t child, int &status)
{
    pid_t got;
    while ((got = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    return got;
}

} // namespace

SyscallStop::SyscallStop(const std::vector<std::string> &arguments, long number)
{
    // Made before the fork: the child calls nothing that allocates.
    std::vector<char *> argv{const_cast<char *>("/proc/self/exe")};
    for (const std::string &a : arguments)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    m_child = ::fork();
    if (m_child == 0) {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(126);
        ::raise(SIGSTOP);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (m_child < 0 || waitFor(m_child, status) != m_child || !WIFSTOPPED(status)) {
        m_whyNot = "this machine does not let a test trace its own child";
        m_child = -1;
        return;
    }
    m_traced = true;
    ::ptrace(PTRACE_SETOPTIONS, m_child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int signal = 0;
    for (;;) {
        if (::ptrace(PTRACE_SYSCALL, m_child, nullptr, signal) != 0 ||
            waitFor(m_child, status) != m_child) {
            m_whyNot = "the child could not be traced on";
            return;
        }
        if (!WIFSTOPPED(status)) {
            m_whyNot = "the child ended before the call";
            m_child = -1;
            return;
        }
        signal = 0;
        // With PTRACE_O_TRACESYSGOOD a system call stop reports SIGTRAP with bit 0x80 set, 0x85
        // instead of 5, which tells it from a plain trap. A call stops at its entry and again at
        // its exit; only the entry counts, while the call has not yet run.
        if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info = {};
            if (::ptrace(PTRACE_GET_SYSCALL_INFO, m_child, sizeof info, &info) > 0 &&
                info.op == PTRACE_SYSCALL_INFO_ENTRY && long(info.entry.nr) == number)
                return;
        } else if (WSTOPSIG(status) != SIGTRAP && WSTOPSIG(status) != SIGSTOP) {
            // The exec's own trap and the first stop are the tracer's; the
            // rest are the child's.
            signal = WSTOPSIG(status);
        }
    }
}

SyscallStop::~SyscallStop()
{
    if (m_child <= 0)
        return;
    ::kill(m_child, SIGKILL);
    int status = 0;
    waitFor(m_child, status);
}

int SyscallStop::finish()
{
    if (m_child <= 0)
        return -1;
    // Detaching also resumes the child, which then makes the held call. Without it the child would
    // stay stopped and the wait below would not return.
    if (m_traced)
        ::ptrace(PTRACE_DETACH, m_child, nullptr, 0);
    m_traced = false;
    int status = 0;
    const bool ended = waitFor(m_child, status) == m_child;
    m_child = -1;
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace testing
