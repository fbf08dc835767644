// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/file_error.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class RunAction { Delete, Copy, Move, Rename };

// One run of a file operation, as its caller asks for it. Names are drive
// paths, "X:\folder\...\name", the last part of a source a wildcard pattern.
struct RunRequest
{
    RunAction action = RunAction::Delete;
    std::vector<std::string> sources;
    std::vector<std::string> targets; // one folder for all, or one per source
    bool pairedTargets = false;       // targets pair with the sources, where as many
    bool toTrash = false;             // deletes (and a move's sources) go to the trash
    bool filesOnly = false;           // folders a wildcard matches are left
    bool confirm = true;              // a delete and each replace ask first
    bool confirmNewFolders = true;    // a target folder that is missing is made after asking
    bool renameOnCollision = false;   // a copy onto a name taken gets a name of its own
};

// What a delete took off one drive, counted and measured on the worker.
struct DriveFigures
{
    std::uint64_t deleted = 0; // entries the run removed there
    // What the filesystem's free count gained over the run; none where the
    // filesystem did not tell.
    std::optional<std::uint64_t> bytesFreed;
};

// What a run did, besides its progress.
struct RunOutcome
{
    FileError result;                // the first failure; Cancelled for a run stopped or declined
    bool anyAborted = false;         // something asked for was not done because a person said so
    std::vector<FileError> failures; // the first entries that stay, with why
    std::uint64_t failureCount = 0;  // and how many in all
    bool cancelled = false;          // by Cancel in the progress window
    std::optional<std::uint64_t> leftByCancel; // of a cancelled delete
    // By drive ("E:"): why the run found it without a mount.
    std::map<std::string, std::string> mountRefusals;
    // By drive ("E:"): what a delete took off each drive it reached.
    std::map<std::string, DriveFigures> deleted;
};

} // namespace platform
