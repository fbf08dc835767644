// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the command line is answered with before any window is made, so that
// --help and --version need no display.
struct CommandLineAnswer
{
    int exitCode = 0;
    QString out; // for standard output
    QString err; // for standard error
};

enum class Program { Host, Sandbox };

// arguments: as the program got them, its own name first. No answer means
// the program runs; for the sandbox, its folder is then arguments[1].
std::optional<CommandLineAnswer> answerCommandLine(Program program, const QStringList &arguments);

// The same for main(): prints the answer in the user's language and returns
// the exit code, or returns nothing when the program is to run.
std::optional<int> answerCommandLine(Program program, int argc, char **argv);
