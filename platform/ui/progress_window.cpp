// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/progress_window.h"

#include "platform/fileops/run_progress.h"

#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>

namespace platform {
namespace {

// Often enough to look alive, rarely enough to cost the run nothing.
constexpr int kRefreshEveryMs = 50;

} // namespace

ProgressWindow::ProgressWindow(QWidget *owner, QString title, QString doneText, bool showNames,
                               RunProgress &run)
    : m_owner(owner), m_title(std::move(title)), m_doneText(std::move(doneText)),
      m_showNames(showNames), m_run(run)
{
    m_appear.setSingleShot(true);
    connect(&m_appear, &QTimer::timeout, this, &ProgressWindow::appear);
    connect(&m_refresh, &QTimer::timeout, this, &ProgressWindow::refresh);
    m_appear.start(run.pacing().progressDelay());
}

ProgressWindow::~ProgressWindow() = default;

bool ProgressWindow::isVisible() const
{
    return m_dialog && m_dialog->isVisible();
}

void ProgressWindow::appear()
{
    m_dialog = std::make_unique<QProgressDialog>(m_owner.data());
    m_dialog->setWindowTitle(m_title);
    m_dialog->setWindowModality(Qt::ApplicationModal);
    m_dialog->setRange(0, 0); // the total is not known: counting first would read the tree twice
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->setMinimumDuration(0);
    m_dialog->setMinimumWidth(360);
    // The bar has no text of its own: assistive tools name it by the run.
    if (auto *bar = m_dialog->findChild<QProgressBar *>())
        bar->setAccessibleName(m_title);
    // Cancel only asks: the window stays until the run has stopped. The
    // dialog's own link to its cancel() is made by name, so it goes by name.
    disconnect(m_dialog.get(), SIGNAL(canceled()), m_dialog.get(), SLOT(cancel()));
    connect(m_dialog.get(), &QProgressDialog::canceled, this, &ProgressWindow::cancel);
    refresh();
    m_dialog->show();
    m_refresh.start(kRefreshEveryMs);
}

void ProgressWindow::refresh()
{
    if (m_run.cancelRequested())
        return;
    const RunProgress::Snapshot now = m_run.snapshot();
    QString text = m_doneText.arg(now.done);
    if (m_showNames)
        text += QLatin1Char('\n') + QString::fromLocal8Bit(now.current);
    m_dialog->setLabelText(text);
}

void ProgressWindow::cancel()
{
    m_run.cancel();
    // The worker sees the request between two items; one stuck in a system
    // call on a stalled device sees it when the call returns.
    m_dialog->setLabelText(tr("Stopping..."));
    if (auto *button = m_dialog->findChild<QPushButton *>())
        button->setEnabled(false);
}

} // namespace platform
