// SPDX-License-Identifier: GPL-3.0-or-later
#include "privilege.h"

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace testing {

bool enterPrivateMountNamespace()
{
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool becomeNobodyKeepingRoot()
{
    if (::geteuid() != 0)
        return false;
    return ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, 0) == 0 &&
           ::setresuid(kNobody, kNobody, 0) == 0;
}

void becomeRootForTheExit()
{
    if (::seteuid(0) == 0) {
        [[maybe_unused]] const int g = ::setresgid(0, 0, 0);
        [[maybe_unused]] const int u = ::setresuid(0, 0, 0);
    }
}

AsRoot::AsRoot() : m_ok(::seteuid(0) == 0) {}

AsRoot::~AsRoot()
{
    if (m_ok && ::seteuid(kNobody) != 0)
        ::_exit(3); // a test that stayed root would prove nothing about permissions
}

} // namespace testing
