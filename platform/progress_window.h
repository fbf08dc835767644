#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <string_view>

class QProgressDialog;

namespace platform {

// The shell's progress window for one blocking run on the UI thread. It
// appears only once the run has taken half a second, is modal over the
// owner and every other window, and keeps repainting while the caller works.
class ProgressWindow
{
public:
    // doneText: "%1 items deleted"-style text, %1 the count. showNames: whether the
    // current item's name is shown under it.
    ProgressWindow(QWidget *owner, QString title, QString doneText, bool showNames);
    ~ProgressWindow();

    // Counts one item done; false once the user has pressed Cancel.
    bool advance(std::string_view name);

    bool isVisible() const;

private:
    void appear();
    void refresh(std::string_view name);

    QPointer<QWidget> m_owner;
    QString m_title;
    QString m_doneText;
    bool m_showNames;
    std::unique_ptr<QProgressDialog> m_dialog;
    QElapsedTimer m_clock;
    qint64 m_nextUpdate;
    quint64 m_done = 0;
    bool m_cancelled = false;
};

} // namespace platform
