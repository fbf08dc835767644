// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/shell/help_viewer.h"

#include "build_settings.h"
#include "platform/base/logging.h"
#include "platform/shell/service.h"
#include "platform/ui/help_window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>

#include <optional>

namespace platform {
namespace {

struct HelpPath
{
    std::optional<char> letter; // the drive the path names, if any
    QStringList components;     // below the drive, never ".."
};

// A Windows path split into its drive and its components, or nothing when a
// component is "..": the viewer goes where the path says and nowhere else.
std::optional<HelpPath> parseHelpPath(const QString &path)
{
    HelpPath parsed;
    QString rest = path;
    if (rest.size() >= 2 && rest.at(1) == QLatin1Char(':') && rest.at(0).isLetter() &&
        rest.at(0).unicode() < 0x80) {
        parsed.letter = rest.at(0).toUpper().toLatin1();
        rest.remove(0, 2);
    }
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    parsed.components = rest.split(separators, Qt::SkipEmptyParts);
    if (parsed.components.contains(QStringLiteral("..")))
        return std::nullopt;
    return parsed;
}

QStringList installedHelpDirs()
{
    QStringList dirs = {QString::fromUtf8(settings::InstalledHelpDir),
                        QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                        QStringLiteral("/../share/brelvox/help"))};
    // A build that is run where it was built reads the help from its sources.
    if (settings::SourceHelpDir[0] != '\0')
        dirs << QString::fromUtf8(settings::SourceHelpDir);
    return dirs;
}

// The help's folders for the user's languages, best first: "de_DE", "de"
// below the help's own folder, which holds the English pages and comes last.
QStringList languageFolders()
{
    QStringList folders;
    for (QString language : QLocale().uiLanguages()) {
        language.replace(QLatin1Char('-'), QLatin1Char('_'));
        const QString base = language.section(QLatin1Char('_'), 0, 0);
        if (base == u"en" || base == u"C")
            break;
        for (const QString &folder : {language, base})
            if (!folders.contains(folder))
                folders << folder;
    }
    folders << QString();
    return folders;
}

QString findInstalled(const QString &name)
{
    const QStringList languages = languageFolders();
    for (const QString &top : installedHelpDirs()) {
        for (const QString &language : languages) {
            const QDir dir(language.isEmpty() ? top : top + QLatin1Char('/') + language);
            const QStringList files = dir.entryList(QDir::Files | QDir::Readable);
            for (const QString &file : files) {
                if (file.compare(name, Qt::CaseInsensitive) == 0) {
                    qCDebug(lcHelp) << "help file" << dir.absoluteFilePath(file);
                    return dir.absoluteFilePath(file);
                }
            }
        }
    }
    qCDebug(lcHelp) << "no help file" << name << "in" << installedHelpDirs() << "for" << languages;
    return {};
}

// A help file on one of the drives the table gives, then the installed copy.
QString locateHelpFile(const HelpPath &path, const DriveTable &drives)
{
    if (path.components.isEmpty())
        return {};
    if (path.letter) {
        if (const auto drive = drives.drive(*path.letter); drive && !drive->root.empty()) {
            const QFileInfo mapped(QFile::decodeName(drive->root.c_str()) + QLatin1Char('/') +
                                   path.components.join(QLatin1Char('/')));
            if (mapped.isFile() && mapped.isReadable())
                return mapped.absoluteFilePath();
        }
    }
    return findInstalled(path.components.last());
}

void reportMissing(QWidget *owner, const QString &helpFile, bool rejected)
{
    const char *why = rejected
                          ? QT_TRANSLATE_NOOP("platform::HelpViewer",
                                              "Its path goes up a folder with \"..\", which the "
                                              "help viewer does not follow; reinstall the program "
                                              "to restore its help.")
                          : QT_TRANSLATE_NOOP("platform::HelpViewer",
                                              "It was not found among the installed help files; "
                                              "reinstall the program to restore it.");
    auto *box = new QMessageBox(
        QMessageBox::Warning, QApplication::translate("platform::HelpViewer", "Brelvox Help"),
        QApplication::translate("platform::HelpViewer", "Cannot open the help file %1.")
            .arg(helpFile),
        QMessageBox::Ok, owner);
    box->setInformativeText(QApplication::translate("platform::HelpViewer", why));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Window-modal and non-blocking: the caller goes on without waiting for it.
    box->open();
}

HelpWindow *openHelpWindow()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        if (auto *help = qobject_cast<HelpWindow *>(w);
            help && help->objectName() == QLatin1String(HelpWindow::Name))
            return help;
    }
    return nullptr;
}

BOOL showContents(QWidget *owner, const char *helpFile, const DriveTable &drives)
{
    const QString name = QString::fromLocal8Bit(helpFile ? helpFile : "");
    const auto path = parseHelpPath(name);
    const QString file = path ? locateHelpFile(*path, drives) : QString();
    if (file.isEmpty()) {
        reportMissing(owner, name, !path);
        return FALSE;
    }
    HelpWindow *window = openHelpWindow();
    if (!window)
        window = new HelpWindow(owner);
    window->showContents(QUrl::fromLocalFile(file));
    return TRUE;
}

} // namespace

BOOL showHelp(HWND owner, const char *helpFile, UINT command, ULONG_PTR data,
              const DriveTable &drives)
{
    Q_UNUSED(data); // neither command takes any
    switch (command) {
    case HELP_CONTENTS:
        return showContents(handles().window(owner), helpFile, drives);
    case HELP_QUIT:
        if (HelpWindow *window = openHelpWindow())
            window->close();
        return TRUE;
    default:
        // Topics by context number or keyword: this help has no index to look them up in.
        return FALSE;
    }
}

} // namespace platform
