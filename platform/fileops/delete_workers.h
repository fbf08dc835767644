// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace platform {

// How many workers delete at once on the filesystem of `fd`. One where the
// kernel's filesystem takes one lock per volume for each unlink (FAT, exFAT,
// NTFS): a second worker there only adds waiting.
// Elsewhere as many as the cores this process may use, one more on one or two
// cores, up to a cap.
unsigned deleteWorkersFor(int fd);

// The same for a filesystem with this statfs magic, on `cores` usable cores.
unsigned deleteWorkersOn(unsigned long magic, unsigned cores);

// The cores this process may run on (taskset and cgroup cpusets count).
unsigned usableCores();

// Whether the filesystem with this statfs magic serialises its unlinks.
bool serialisesUnlinks(unsigned long magic);

} // namespace platform
