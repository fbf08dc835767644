// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QUrl>
#include <QWidget>

class QTextBrowser;

namespace platform {

// The help viewer's window: one help file's topics in a text browser, with
// Back and Home. It deletes itself when closed.
class HelpWindow : public QWidget
{
    Q_OBJECT

public:
    // The window's object name, by which the viewer finds the open one.
    static constexpr const char *Name = "brelvoxHelp";

    explicit HelpWindow(QWidget *owner);

    // Shows the contents page and makes it the page Home returns to.
    void showContents(const QUrl &contents);

private:
    void goHome();

    QTextBrowser *m_browser;
    QUrl m_contents;
};

} // namespace platform
