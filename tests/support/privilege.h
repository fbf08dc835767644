// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <sys/types.h>

namespace testing {

// Permission cases need a desktop user and mount cases need root. A test
// process that needs both runs as nobody and keeps root only as its saved
// user, to take it back for the moment a fixture mounts something.

constexpr uid_t kNobody = 65534;

// Gives the process its own mount namespace, so that what a test mounts goes
// with it. Needs root; false where the machine does not allow it.
bool enterPrivateMountNamespace();

// Runs as nobody from here on, with root kept as the saved user. False when
// the process was not root.
bool becomeNobodyKeepingRoot();

// Root again, as every user of the process, for good: the leak checker that
// runs at exit can only look into a process whose users all match its own.
void becomeRootForTheExit();

// The main of a test program that needs both: as root, a private mount
// namespace as nobody; a runtime folder of its own; then `run` (which makes
// the application and runs the test); then root again for the exit.
int privilegedTestMain(int argc, char **argv, const std::function<int(int, char **)> &run);

// Root again for the life of the object, nobody after it.
class AsRoot
{
public:
    AsRoot();
    ~AsRoot();
    AsRoot(const AsRoot &) = delete;
    AsRoot &operator=(const AsRoot &) = delete;
    bool ok() const { return m_ok; }

private:
    bool m_ok;
};

} // namespace testing
