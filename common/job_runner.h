#pragma once

#include "connection_settings.h"

#include <QMutex>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QThread>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

namespace quillon {

// Told to a job that is no longer wanted: a newer job of its kind came, or someone pressed
// Cancel. The job looks at it between statements and stops early; whatever it then returns
// is dropped.
class CancelToken
{
public:
    CancelToken() : m_flag(std::make_shared<std::atomic_bool>(false)) {}
    bool isCancelled() const { return m_flag->load(); }
    void cancel() const { m_flag->store(true); }

private:
    std::shared_ptr<std::atomic_bool> m_flag;
};

// The session a job runs on: open, or not and why.
struct JobSession {
    QSqlDatabase db;
    QString error;
};

// One worker thread owning one database session, opened (on the thread, once, and again after
// it was lost or the settings changed) from a settings snapshot the runner holds by value:
// the window may load other settings meanwhile. Jobs run one at a time in the order posted;
// a job posted while one of the same kind waits replaces it, and one of the same kind that
// runs is cancelled. A job's result goes to its context object on that object's thread, and
// is dropped when the context is gone by then.
class JobRunner : public QObject
{
public:
    JobRunner(const ConnectionSettings &settings, const QString &connectionName, const QString &database,
              QObject *parent = nullptr);
    // Cancels every job, waits for the running one to return and closes the session.
    ~JobRunner() override;

    // The next job opens its session from these (the same settings again change nothing).
    void setSettings(const ConnectionSettings &settings);

    // Runs `work` on the thread and hands its result to `done` on `context`'s thread.
    template <typename Result>
    CancelToken post(const QString &kind, QObject *context,
                     std::function<Result(const JobSession &, const CancelToken &)> work,
                     std::function<void(Result)> done)
    {
        auto receiver = Receiver::of(context);
        return enqueue(kind, [work = std::move(work), done = std::move(done), receiver](const JobSession &session,
                                                                                        const CancelToken &token) {
            Result result = work(session, token);
            if (!token.isCancelled())
                receiver->deliver([done, result = std::move(result)]() mutable { done(std::move(result)); });
        });
    }

    // Cancels the waiting and running jobs of `kind`.
    void cancel(const QString &kind);

    // Jobs posted and not yet finished or dropped (waiting or running).
    int pending() const;

    // Jobs run so far on this runner, and sessions it opened: tests and benchmarks read them.
    int jobsRun() const { return m_jobsRun.load(); }
    int sessionsOpened() const { return m_sessionsOpened.load(); }

private:
    // Hands a closure to a context object unless the object is already gone. The context's
    // destruction and a delivery exclude each other: a posted call either lands before the
    // object's events are discarded or is never posted.
    class Receiver
    {
    public:
        static std::shared_ptr<Receiver> of(QObject *context);
        void deliver(std::function<void()> call);

    private:
        QMutex m_lock;
        QObject *m_context = nullptr;
    };

    using Task = std::function<void(const JobSession &, const CancelToken &)>;
    struct Queued {
        QString kind;
        Task task;
        CancelToken token;
    };

    CancelToken enqueue(const QString &kind, Task task);
    void cancelLocked(const QString &kind);   // m_lock held
    void runNext();
    JobSession session();

    const QString m_name;
    const QString m_database;
    QThread m_thread;
    QObject *m_worker;

    mutable QMutex m_lock;   // the queue, the running job and the settings
    std::deque<Queued> m_queue;
    QString m_runningKind;
    CancelToken m_runningToken;
    bool m_running = false;
    ConnectionSettings m_settings;
    int m_settingsVersion = 0;
    int m_openedVersion = -1;   // worker thread only
    std::atomic_int m_jobsRun{0};
    std::atomic_int m_sessionsOpened{0};
};

} // namespace quillon
