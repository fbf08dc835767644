// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/file_error.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace platform {

// The one place where what the engines report becomes the shell's result
// codes, and the words a person reads about it.

// 0 for no error, else the ERROR_* code that SHFileOperationA returns.
int shellResult(const FileError &error);

// Why an entry stays, in words a user can act on: "permission denied".
QString reasonText(const FileError &error);

// The entry in the shell's spelling and why it stays: "A:\DIARY.TXT: permission denied".
QString failureLine(const FileError &error);

// The details' line for a run the user cancelled; left: how many of the
// entries it was asked to delete are still there, where it counted them.
QString cancelLine(std::optional<std::uint64_t> left);

} // namespace platform
