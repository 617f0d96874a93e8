/*
 * Runs backupToFolder on a worker thread and hands its progress and outcome back to the thread
 * this object lives on. The worker shares only the cancel flag with its owner; the thread pointer
 * is touched on the owner's side alone, through queued calls.
 */
#include "backup_task.h"

#include <QPointer>
#include <QThread>

namespace quillon::backup {

BackupTask::BackupTask(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<Progress>();
    qRegisterMetaType<Outcome>();
}

BackupTask::~BackupTask()
{
    // Queued calls still pending die with this object, so `finished` is not emitted after this.
    if (m_thread) {
        m_cancel = true;
        m_thread->wait();
        delete m_thread;
    }
}

bool BackupTask::start(const DbLogin &login, const QString &folder, int keep)
{
    if (m_thread)
        return false;
    m_cancel = false;
    m_thread = QThread::create([this, login, folder, keep] {
        Observer observer;
        observer.cancel = &m_cancel;
        observer.progress = [this](const Progress &p) {
            QMetaObject::invokeMethod(this, [this, p] { emit progressed(p); }, Qt::QueuedConnection);
        };
        const Outcome outcome = backupToFolder(login, folder, keep, observer);
        QMetaObject::invokeMethod(
            this,
            [this, outcome] {
                if (m_thread) {
                    // The worker may still be returning after posting this call. The pointer is
                    // cleared before the signal, so a handler can call start again.
                    m_thread->wait();
                    delete m_thread;
                    m_thread = nullptr;
                }
                emit finished(outcome);
            },
            Qt::QueuedConnection);
    });
    m_thread->start();
    return true;
}

void BackupTask::cancel() { m_cancel = true; }

} // namespace quillon::backup
