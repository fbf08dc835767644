// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/labels/label_tool.h"
#include "platform/base/logging.h"

#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <utility>

namespace platform {

namespace {

// The defaults stand for a run that never ended properly, so an early return of an empty ToolRun
// already fails the callers' test of exited and exitCode.
struct ToolRun
{
    bool exited = false; // ran to the end within the time allowed
    int exitCode = -1;
    QByteArray out;
};

// Blocks the calling thread until the tool ends or the timeout is up. Output comes back even from
// a failed run, so callers test exited and exitCode before they use out.
ToolRun runTool(const QString &name, const QStringList &args, const LabelToolOptions &options)
{
    // Looks in options.dirs alone; when that list is empty, Qt searches PATH instead.
    const QString program = QStandardPaths::findExecutable(name, options.dirs);
    if (program.isEmpty()) {
        qCWarning(lcLabels, "Cannot change the volume label: %s is not installed.",
                  qPrintable(name));
        return {};
    }
    QProcess process;
    process.setProgram(program);
    // No shell is involved: each list element reaches the tool as one argument, so blanks or
    // quotes in a label need no escaping.
    process.setArguments(args);
    // A tool that asks for confirmation reads end of file instead of waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForFinished(int(options.timeout.count()))) {
        // The second wait collects the killed child, so that process is not destroyed while it
        // still runs.
        process.kill();
        process.waitForFinished();
        qCWarning(lcLabels, "%s did not finish in time.", qPrintable(name));
        return {};
    }
    ToolRun run;
    // After a crash the exit code means nothing, hence the separate flag.
    run.exited = process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    if (!run.exited || run.exitCode != 0)
        qCWarning(lcLabels, "%s failed: %s", qPrintable(name),
                  process.readAllStandardError().trimmed().constData());
    return run;
}

QString local(const std::string &s)
{
    return QString::fromLocal8Bit(s.data(), qsizetype(s.size()));
}

std::string withoutTrailing(std::string s, std::string_view chars)
{
    // For "AB  " the last other character is at 1, so erasing starts at 2. When nothing else is
    // found, npos + 1 wraps to 0 and the whole string goes.
    s.erase(s.find_last_not_of(chars) + 1);
    return s;
}

// FAT pads labels with blanks, and "NO NAME" is how a volume without one is written.
std::string normalisedFatLabel(const std::string &label)
{
    // Blanks go first, so that a padded "NO NAME    " is recognised too.
    const std::string trimmed = withoutTrailing(label, " ");
    return trimmed == "NO NAME" ? std::string() : trimmed;
}

} // namespace

// Compares the whole name, case included; a filesystem not listed gives nullopt.
std::optional<LabelTool::Family> LabelTool::familyFor(std::string_view fsType)
{
    // Keep the size equal to the number of rows: a spare element would have an empty name and
    // match an empty fsType.
    static constexpr std::array<std::pair<std::string_view, Family>, 12> known{{
        {"vfat", Family::Fat},
        {"msdos", Family::Fat},
        {"fat", Family::Fat},
        {"fat12", Family::Fat},
        {"fat16", Family::Fat},
        {"fat32", Family::Fat},
        {"exfat", Family::Exfat},
        {"ext2", Family::Ext},
        {"ext3", Family::Ext},
        {"ext4", Family::Ext},
        {"ntfs", Family::Ntfs},
        {"ntfs3", Family::Ntfs},
    }};
    const auto it = std::find_if(known.begin(), known.end(),
                                 [fsType](const auto &entry) { return entry.first == fsType; });
    if (it == known.end())
        return std::nullopt;
    return it->second;
}

LabelTool::LabelTool(Family family, LabelToolOptions options)
    : m_family(family), m_options(std::move(options))
{
}

// True means that the tool exited with 0. Whether the label was stored as asked is for read() and
// matches() to tell.
bool LabelTool::write(const std::string &device, const std::string &label) const
{
    const QString dev = local(device);
    const QString text = local(label);
    // exfatlabel and ntfslabel take no "--", so a label that looks like an
    // option would be read as one.
    const bool optionLike = label.starts_with('-');
    QString name;
    QStringList args;
    switch (m_family) {
    case Family::Fat:
        name = QStringLiteral("fatlabel");
        // fatlabel refuses an empty label; --reset is how it removes one.
        args = label.empty() ? QStringList{"--reset", "--", dev} : QStringList{"--", dev, text};
        break;
    case Family::Exfat:
        if (optionLike)
            return false;
        name = QStringLiteral("exfatlabel");
        args = {dev, text};
        break;
    case Family::Ext:
        // e2label parses no options: its two arguments are always device and label.
        name = QStringLiteral("e2label");
        args = {dev, text};
        break;
    case Family::Ntfs:
        if (optionLike)
            return false;
        name = QStringLiteral("ntfslabel");
        args = {dev, text};
        break;
    }
    const ToolRun run = runTool(name, args, m_options);
    return run.exited && run.exitCode == 0;
}

// Keeps two cases apart: nullopt when the tool could not be run or failed, an empty string when
// the volume has no label.
std::optional<std::string> LabelTool::read(const std::string &device) const
{
    const QString dev = local(device);
    ToolRun run;
    switch (m_family) {
    case Family::Fat:
        run = runTool(QStringLiteral("fatlabel"), {"--", dev}, m_options);
        break;
    case Family::Exfat:
        run = runTool(QStringLiteral("exfatlabel"), {dev}, m_options);
        break;
    case Family::Ext:
        run = runTool(QStringLiteral("e2label"), {dev}, m_options);
        break;
    case Family::Ntfs:
        run = runTool(QStringLiteral("ntfslabel"), {dev}, m_options);
        break;
    }
    if (!run.exited || run.exitCode != 0)
        return std::nullopt;

    if (m_family == Family::Exfat) {
        // exfatlabel prints its version first and a "label: " line only when
        // there is a label.
        static const QByteArray prefix("label: ");
        for (const QByteArray &line : run.out.split('\n')) {
            if (line.startsWith(prefix))
                return line.mid(prefix.size()).toStdString();
        }
        return std::string();
    }
    std::string label = run.out.toStdString();
    // Just the one newline that ends the output is dropped, so blanks in the label survive: "DATA
    // \n" gives "DATA " for ext and NTFS, while FAT trims it to "DATA".
    if (label.ends_with('\n'))
        label.pop_back();
    return m_family == Family::Fat ? normalisedFatLabel(label) : label;
}

// Expects readBack as read() returns it, already normalised for FAT, so only asked needs the same
// treatment here. On FAT, "USB " asked matches "USB" read, and "NO NAME" asked matches an empty
// label; other families compare exactly.
bool LabelTool::matches(const std::string &readBack, const std::string &asked) const
{
    return readBack == (m_family == Family::Fat ? normalisedFatLabel(asked) : asked);
}

} // namespace platform
