#include "platform/progress_window.h"

#include <QCoreApplication>
#include <QProgressDialog>

namespace platform {
namespace {

// Short runs show nothing; long ones get a window within this time.
constexpr qint64 kAppearAfterMs = 500;
// Events are handled this often: enough to repaint and see Cancel, rare
// enough to cost the run nothing measurable.
constexpr qint64 kUpdateEveryMs = 15;

} // namespace

ProgressWindow::ProgressWindow(QWidget *owner, QString title, QString doneText, bool showNames)
    : m_owner(owner), m_title(std::move(title)), m_doneText(std::move(doneText)),
      m_showNames(showNames), m_nextUpdate(kAppearAfterMs)
{
    m_clock.start();
}

ProgressWindow::~ProgressWindow() = default;

bool ProgressWindow::isVisible() const
{
    return m_dialog && m_dialog->isVisible();
}

bool ProgressWindow::advance(std::string_view name)
{
    ++m_done;
    // Until the window is up, nothing but this clock is looked at: the caller
    // blocks, and input waits for the modal window that is about to come.
    if (m_cancelled || m_clock.elapsed() < m_nextUpdate)
        return !m_cancelled;
    if (!m_dialog)
        appear();
    refresh(name);
    QCoreApplication::processEvents();
    m_cancelled = m_dialog->wasCanceled();
    m_nextUpdate = m_clock.elapsed() + kUpdateEveryMs;
    return !m_cancelled;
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
    m_dialog->show();
}

void ProgressWindow::refresh(std::string_view name)
{
    QString text = m_doneText.arg(m_done);
    if (m_showNames)
        text += QLatin1Char('\n') +
                QString::fromLocal8Bit(name.data(), static_cast<qsizetype>(name.size()));
    m_dialog->setLabelText(text);
}

} // namespace platform
