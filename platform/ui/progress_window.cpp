// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/progress_window.h"

#include "platform/base/run_progress.h"

#include <QLocale>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QStyle>

namespace platform {
namespace {

// Often enough to look alive, rarely enough to cost the run nothing.
constexpr int kRefreshEveryMs = 50;

} // namespace

ProgressWindow::ProgressWindow(QWidget *owner, ProgressTexts texts, RunProgress &run)
    : m_owner(owner), m_texts(std::move(texts)), m_run(run)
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
    m_dialog->setWindowTitle(m_texts.title);
    m_dialog->setWindowModality(Qt::ApplicationModal);
    m_dialog->setRange(0, 0); // the total is not known: counting first would read the tree twice
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->setMinimumDuration(0);
    m_dialog->setMinimumWidth(360);
    // The bar has no text of its own: assistive tools name it by the run.
    if (auto *bar = m_dialog->findChild<QProgressBar *>())
        bar->setAccessibleName(m_texts.title);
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
    QString text = m_texts.done.arg(QLocale().toString(qulonglong(now.done)));
    if (!m_texts.item.isEmpty())
        text += QLatin1Char('\n') + itemLine(now.item);
    m_dialog->setLabelText(text);
}

// "SUB\DEEP\X.BIN on B:", shortened in the middle to the window's width:
// the label would otherwise widen the window to the length of the path.
QString ProgressWindow::itemLine(const RunProgress::Item &item) const
{
    if (item.path.empty())
        return {};
    const QString path =
        QString::fromLocal8Bit(item.path).replace(QLatin1Char('/'), QLatin1Char('\\'));
    const QString line =
        item.where.empty() ? path : m_texts.item.arg(path, QString::fromLocal8Bit(item.where));
    const QStyle *style = m_dialog->style();
    const int margins = style->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, m_dialog.get()) +
                        style->pixelMetric(QStyle::PM_LayoutRightMargin, nullptr, m_dialog.get());
    const int width =
        (m_dialog->isVisible() ? m_dialog->width() : m_dialog->minimumWidth()) - margins;
    return m_dialog->fontMetrics().elidedText(line, Qt::ElideMiddle, width);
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
