// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace platform {

// How many threads copy the files of one folder at once from the drive of
// sourceFd to the drive of targetFd. One where either filesystem takes one
// lock per volume for each write (FAT, exFAT, NTFS, anything through FUSE);
// elsewhere one for each usable core, up to where the gain ends.
unsigned copyWorkersFor(int sourceFd, int targetFd);

// The same for filesystems with these statfs magics, on `cores` usable cores.
unsigned copyWorkersOn(unsigned long sourceMagic, unsigned long targetMagic, unsigned cores);

} // namespace platform
