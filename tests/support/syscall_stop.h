// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace testing {

// This test program again, in a child process with `arguments`, traced from
// its start and held at the entry of its first call of system call `number`,
// so that a test can look at what the child made up to that call, never
// racing it. The child goes on with finish(); it is killed with this.
class SyscallStop
{
public:
    SyscallStop(const std::vector<std::string> &arguments, long number);
    ~SyscallStop();
    SyscallStop(const SyscallStop &) = delete;
    SyscallStop &operator=(const SyscallStop &) = delete;

    // Why the child is not held there: the machine refuses to trace, or it
    // ended first. Empty while it is held.
    const std::string &whyNot() const { return m_whyNot; }
    // Lets the child run to its end, untraced: its exit code, or -1 where it
    // did not exit.
    int finish();

private:
    pid_t m_child = -1;
    bool m_traced = false;
    std::string m_whyNot;
};

} // namespace testing
