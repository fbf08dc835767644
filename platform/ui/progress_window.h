// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>

class QProgressDialog;

namespace platform {

class RunProgress;

// The shell's progress window for one run on a worker thread. It appears once
// the run has gone on for the pacing's delay, is modal over the owner and
// every other window, reads the run's counters on its own timer, and passes
// Cancel on to the run, saying that it is stopping until the run has ended.
class ProgressWindow : public QObject
{
    Q_OBJECT

public:
    // doneText: "%1 items deleted"-style text, %1 the count. showNames: whether the
    // current item's name is shown under it.
    ProgressWindow(QWidget *owner, QString title, QString doneText, bool showNames,
                   RunProgress &run);
    ~ProgressWindow() override;

    bool isVisible() const;

private:
    void appear();
    void refresh();
    void cancel();

    QPointer<QWidget> m_owner;
    QString m_title;
    QString m_doneText;
    bool m_showNames;
    RunProgress &m_run;
    QTimer m_appear;
    QTimer m_refresh;
    std::unique_ptr<QProgressDialog> m_dialog;
};

} // namespace platform
