#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

namespace quillon {

// A thread with a database session of its own, made like the program's session, for periodic
// checks: a slow or dead link holds this thread, never the window. A job posted while the last
// one still runs is dropped (the next tick catches up). Jobs hand results back with
// QMetaObject::invokeMethod on a context object, which drops them when that object is gone.
class BackgroundSession : public QObject
{
public:
    explicit BackgroundSession(const QString &connectionName, QObject *parent = nullptr);
    ~BackgroundSession() override;

    // Runs `job` on the thread with its session; false when a job is still running. The session
    // may be closed (the server is away: the job's statement then fails and says so); while the
    // program itself is not connected the job is not run.
    bool post(std::function<void(const QSqlDatabase &)> job);

private:
    QSqlDatabase session();

    QString m_name;
    QThread m_thread;
    QObject *m_worker;
    std::atomic_bool m_busy{false};
    int m_generation = -1; // of the program's session the thread's copy was made from
};

} // namespace quillon
