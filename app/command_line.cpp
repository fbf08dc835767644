// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/command_line.h"

#include "app/translations.h"
#include "build_settings.h"
#include "platform/drives/sandbox_drive_table.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace {

// Decides from the arguments, and for the sandbox also from the folder they name, whether the
// program runs or only prints a text and exits. The overload for main() converts argv and asks the
// list overload for a verdict; no answer sends control back to main() to start the window.
// Otherwise it makes a short-lived core application, installs the translations and asks again, to
// print the answer in the user's language.
QString hostUsage()
{
    return QCoreApplication::translate(
        "CommandLine",
        "Usage: brelvox [--help | --version]\n"
        "Empties removable drives: lists them, and its Clean button deletes everything\n"
        "on the chosen drive without asking.\n"
        "\n"
        "  --help     show this help and exit\n"
        "  --version  show the version and exit\n"
        "\n"
        "Any other argument is ignored.\n");
}

QString sandboxUsage()
{
    const QString text = QCoreApplication::translate(
        "CommandLine",
        "Usage: brelvox-sandbox DIR\n"
        "Runs Brelvox on the drives of the folder DIR instead of the machine's.\n"
        "\n"
        "DIR holds one folder per drive letter (DIR/A, DIR/B, ...). Beside each, DIR/A.type\n"
        "names its kind, one of: %1;\n"
        "DIR/A.label holds its volume label. Only floppy and removable drives are listed.\n"
        "To make a sandbox by hand:\n"
        "\n"
        "  mkdir -p DIR/A && echo floppy > DIR/A.type\n"
        "\n"
        "Clean deletes everything in the chosen drive's folder without asking.\n"
        "\n"
        "  --help     show this help and exit\n"
        "  --version  show the version and exit\n");
    // The kinds go in after translation, so a translated text has to keep %1 or the list is lost.
    return text.arg(QString::fromStdString(platform::sandboxKindList()));
}

} // namespace

std::optional<CommandLineAnswer> answerCommandLine(Program program, const QStringList &arguments)
{
    const QString name =
        program == Program::Host ? QStringLiteral("brelvox") : QStringLiteral("brelvox-sandbox");
    const QString usage = program == Program::Host ? hostUsage() : sandboxUsage();
    const QStringList options = arguments.mid(1);
    // --help is looked for first, so it wins over --version in either order; both count at any
    // position, even after a sandbox folder.
    if (options.contains(QLatin1String("--help")))
        return CommandLineAnswer{0, usage, {}};
    if (options.contains(QLatin1String("--version")))
        return CommandLineAnswer{
            0, name + QLatin1Char(' ') + QLatin1String(settings::Version) + QLatin1Char('\n'), {}};
    if (program == Program::Host)
        return std::nullopt;

    // The sandbox's main() reads argv[1] once there is no answer, so an empty list has to end
    // here.
    if (options.isEmpty())
        return CommandLineAnswer{2, {}, usage};
    const QFileInfo dir(options.first());
    QString problem;
    if (!dir.exists())
        problem =
            QCoreApplication::translate("CommandLine", "%1: no such folder").arg(options.first());
    else if (!dir.isDir())
        problem =
            QCoreApplication::translate("CommandLine", "%1: not a folder").arg(options.first());
    else
        return std::nullopt;
    // For a missing folder x the error reads "brelvox-sandbox: x: no such folder", then a blank
    // line and the usage.
    return CommandLineAnswer{
        2, {}, name + QLatin1String(": ") + problem + QLatin1String("\n\n") + usage};
}

std::optional<int> answerCommandLine(Program program, int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (!answerCommandLine(program, arguments))
        return std::nullopt;
    // Only now, and only for the text: a window needs the full application.
    QCoreApplication core(argc, argv);
    installTranslations(QLocale());
    // The first answer was built before any translator was installed, so its texts are
    // untranslated; only this one is printed.
    const auto answer = answerCommandLine(program, arguments);
    std::fputs(answer->out.toLocal8Bit().constData(), stdout);
    std::fputs(answer->err.toLocal8Bit().constData(), stderr);
    return answer->exitCode;
}
