// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/runs/worker_run.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <memory>

namespace platform {

// Keeps the UI thread alive around a blocking job: runOnWorker handles events until the thread
// reports its end, and onUiThread lets the job send a question back through those same events and
// block for the answer.
void runOnWorker(const std::function<void()> &work, const std::function<bool()> &inputWindowUp)
{
    QEventLoop loop;
    bool finished = false;
    std::unique_ptr<QThread> worker(QThread::create(work));
    // With `loop` as context the lambda runs on the UI thread, so `finished` needs no lock and its
    // delivery wakes the wait below.
    QObject::connect(worker.get(), &QThread::finished, &loop, [&finished] { finished = true; });
    worker->start();
    while (!finished) {
        const auto input =
            inputWindowUp() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents;
        loop.processEvents(input | QEventLoop::WaitForMoreEvents);
    }
    worker->wait();
}

void onUiThread(const std::function<void()> &question)
{
    QCoreApplication *app = QCoreApplication::instance();
    // A blocking queued call to one's own thread would deadlock, so here the question runs
    // directly.
    if (QThread::currentThread() == app->thread()) {
        question();
        return;
    }
    QMetaObject::invokeMethod(app, question, Qt::BlockingQueuedConnection);
}

} // namespace platform
