// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/help_window.h"
#include "platform/ui/help_window_accessible.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace platform {
namespace {

// Before the widget exists, so that its accessible object is a help window's.
QWidget *withAccessibleHelpWindow(QWidget *owner)
{
    installAccessibleHelpWindow();
    return owner;
}

} // namespace

HelpWindow::HelpWindow(QWidget *owner)
    : QWidget(withAccessibleHelpWindow(owner), Qt::Window), m_browser(new QTextBrowser(this))
{
    setObjectName(QLatin1String(Name));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Brelvox Help"));

    auto *back = new QPushButton(tr("&Back"), this);
    back->setObjectName(QStringLiteral("back"));
    back->setEnabled(false);
    auto *home = new QPushButton(tr("&Home"), this);
    home->setObjectName(QStringLiteral("home"));

    connect(back, &QPushButton::clicked, m_browser, &QTextBrowser::backward);
    connect(m_browser, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
    connect(home, &QPushButton::clicked, this, &HelpWindow::goHome);
    // Assistive tools name the text by the topic it shows.
    connect(m_browser, &QTextBrowser::sourceChanged, this,
            [this] { m_browser->setAccessibleName(m_browser->documentTitle()); });

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(back);
    buttons->addWidget(home);
    buttons->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_browser);

    // As help windows do: Escape closes it, and so does Ctrl+W with whatever
    // else the desktop binds to Close. One shortcut per key: two would be ambiguous.
    QList<QKeySequence> closeKeys = {QKeySequence(Qt::Key_Escape),
                                     QKeySequence(Qt::CTRL | Qt::Key_W)};
    for (const QKeySequence &keys : QKeySequence::keyBindings(QKeySequence::Close))
        if (!closeKeys.contains(keys))
            closeKeys << keys;
    for (const QKeySequence &keys : std::as_const(closeKeys))
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &QWidget::close);

    resize(560, 460);
}

void HelpWindow::showContents(const QUrl &contents)
{
    m_contents = contents;
    goHome();
    show();
    raise();
    activateWindow();
}

void HelpWindow::goHome()
{
    // The contents page need not end in .html, so its type is said outright.
    m_browser->setSource(m_contents, QTextDocument::HtmlResource);
}

} // namespace platform
