#pragma once

#include "database_backup.h"

#include <QObject>

#include <atomic>

class QThread;

// A backup to a folder on a worker thread of its own, with its own connection;
// progress and the outcome arrive as signals on the owner's thread.
namespace quillon::backup {

class BackupTask : public QObject
{
    Q_OBJECT
public:
    explicit BackupTask(QObject *parent = nullptr);
    // Cancels a running backup and waits for its thread: no file is left half-written.
    ~BackupTask() override;

    bool isRunning() const { return m_thread != nullptr; }
    // False when one is already running.
    bool start(const DbLogin &login, const QString &folder, int keep);
    void cancel();

signals:
    void progressed(const quillon::backup::Progress &progress);
    void finished(const quillon::backup::Outcome &outcome);

private:
    QThread *m_thread = nullptr;
    std::atomic_bool m_cancel{false};
};

} // namespace quillon::backup

Q_DECLARE_METATYPE(quillon::backup::Progress)
Q_DECLARE_METATYPE(quillon::backup::Outcome)
