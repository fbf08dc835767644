// SPDX-License-Identifier: GPL-3.0-or-later
#include "privilege.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testing {

// The new namespace starts as a copy whose mounts may still be shared with the old one; making
// them all private keeps later mounts from spreading back.
bool enterPrivateMountNamespace()
{
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool becomeNobodyKeepingRoot()
{
    if (::geteuid() != 0)
        return false;
    // The user goes last: dropping the groups needs root as the effective user, which the final
    // call gives up. The saved 0 is what lets seteuid(0) work later.
    return ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, 0) == 0 &&
           ::setresuid(kNobody, kNobody, 0) == 0;
}

void becomeRootForTheExit()
{
    // Effective root has to come back first, as the two calls below need it to set every id.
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

int privilegedTestMain(int argc, char **argv, const std::function<int(int, char **)> &run)
{
    if (::geteuid() == 0 && !(enterPrivateMountNamespace() && becomeNobodyKeepingRoot()))
        qWarning("could not set up a private mount namespace as nobody");
    // Made after the switch to nobody, so that the folder belongs to the user the test runs as.
    QTemporaryDir runtime;
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const int result = run(argc, argv);
    becomeRootForTheExit();
    return result;
}

} // namespace testing
