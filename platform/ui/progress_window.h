// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/base/run_progress.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>

class QProgressDialog;

namespace platform {

// The words of one run's progress window, in the user's language.
struct ProgressTexts
{
    QString title;
    QString done; // "%1 items deleted": %1 the count
    QString item; // "%1 on %2": %1 the item's path in the shell's form, %2 its drive;
                  // empty where the window shows no item
};

// The shell's progress window for one run on a worker thread. It appears once
// the run has gone on for the pacing's delay, is modal over the owner and
// every other window, reads the run's counters on its own timer, and passes
// Cancel on to the run, saying that it is stopping until the run has ended.
class ProgressWindow : public QObject
{
    Q_OBJECT

public:
    ProgressWindow(QWidget *owner, ProgressTexts texts, RunProgress &run);
    ~ProgressWindow() override;

    bool isVisible() const;

private:
    void appear();
    void refresh();
    void cancel();
    QString itemLine(const RunProgress::Item &item) const;

    QPointer<QWidget> m_owner;
    ProgressTexts m_texts;
    RunProgress &m_run;
    QTimer m_appear;
    QTimer m_refresh;
    std::unique_ptr<QProgressDialog> m_dialog;
};

} // namespace platform
