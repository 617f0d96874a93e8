/*
 * Runs database jobs one after another on a thread of its own. enqueue() stores a job under m_lock
 * and posts a runNext() call to m_worker, which lives on that thread; runNext() takes the front
 * job, gets a session and runs the task with the lock released. Results travel back through a
 * Receiver, which drops them once the context object is gone. New settings reach the thread as a
 * version number that session() compares with the one it last opened.
 */
#include "job_runner.h"

#include "database_session.h"

#include <QMutexLocker>
#include <QSqlDatabase>

namespace quillon {

std::shared_ptr<JobRunner::Receiver> JobRunner::Receiver::of(QObject *context)
{
    // The jobs own the receiver; the connection below holds only a weak reference, so it does not
    // keep the receiver alive after the last job lets go.
    auto receiver = std::make_shared<Receiver>();
    receiver->m_context = context;
    // Direct: runs in ~QObject, on the thread deleting the context, before its posted events go.
    QObject::connect(context, &QObject::destroyed, context, [weak = std::weak_ptr<Receiver>(receiver)] {
        if (const auto alive = weak.lock()) {
            QMutexLocker locker(&alive->m_lock);
            alive->m_context = nullptr;
        }
    }, Qt::DirectConnection);
    return receiver;
}

void JobRunner::Receiver::deliver(std::function<void()> call)
{
    // The lock spans both the check and the posting, so the context's destruction has to wait in
    // its destroyed handler until the call is posted.
    QMutexLocker locker(&m_lock);
    if (m_context)
        QMetaObject::invokeMethod(m_context, std::move(call), Qt::QueuedConnection);
}

JobRunner::JobRunner(const ConnectionSettings &settings, const QString &connectionName, const QString &database,
                     QObject *parent)
    : QObject(parent), m_name(connectionName), m_database(database), m_worker(new QObject), m_settings(settings)
{
    m_thread.setObjectName(connectionName);
    // The worker is created without a parent because moveToThread() refuses an object that has
    // one.
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

JobRunner::~JobRunner()
{
    {
        // The lock is released before the thread is ended: runNext() needs it to finish, so
        // waiting with it held could block both threads.
        QMutexLocker locker(&m_lock);
        for (const Queued &queued : m_queue)
            queued.token.cancel();
        m_queue.clear();
        if (m_running)
            m_runningToken.cancel();
    }
    endWorkerThread(m_thread, m_worker, m_name);
}

void JobRunner::setSettings(const ConnectionSettings &settings)
{
    const auto same = [](const ConnectionSettings &a, const ConnectionSettings &b) {
        // A settings field left out of this comparison would not lead to a new session when it
        // changes.
        return a.host == b.host && a.port == b.port && a.userName == b.userName && a.password == b.password
               && a.tls.caFile == b.tls.caFile && a.tls.verifyHostName == b.tls.verifyHostName && a.tls.off == b.tls.off;
    };
    QMutexLocker locker(&m_lock);
    if (same(settings, m_settings))
        return;
    m_settings = settings;
    // Settings and version change under one lock, so session() reads a matching pair. The open
    // session is not touched here; the next job sees the new version and reopens.
    ++m_settingsVersion;
}

CancelToken JobRunner::enqueue(const QString &kind, Task task)
{
    CancelToken token;
    {
        QMutexLocker locker(&m_lock);
        // Dropping the old job and queueing the new one under one lock keeps at most one waiting
        // job per kind.
        cancelLocked(kind);
        m_queue.push_back({kind, std::move(task), token});
    }
    QMetaObject::invokeMethod(m_worker, [this] { runNext(); }, Qt::QueuedConnection);
    return token;
}

void JobRunner::cancel(const QString &kind)
{
    QMutexLocker locker(&m_lock);
    cancelLocked(kind);
}

void JobRunner::cancelLocked(const QString &kind)
{
    // A waiting job of this kind never starts; a running one is told to stop.
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        if (it->kind == kind) {
            // Copies of a token share one flag, so the caller's copy shows the cancellation too.
            it->token.cancel();
            it = m_queue.erase(it);
        } else {
            ++it;
        }
    }
    if (m_running && m_runningKind == kind)
        m_runningToken.cancel();
}

int JobRunner::pending() const
{
    QMutexLocker locker(&m_lock);
    return int(m_queue.size()) + (m_running ? 1 : 0);
}

void JobRunner::runNext()
{
    Queued job;
    {
        QMutexLocker locker(&m_lock);
        // One call per posted job; a dropped job leaves a call with nothing to do.
        if (m_queue.empty())
            return;
        // Taking the job and recording it as running happen under one lock, so a cancel finds it
        // in one place or the other, never in between.
        job = std::move(m_queue.front());
        m_queue.pop_front();
        m_running = true;
        m_runningKind = job.kind;
        m_runningToken = job.token;
    }
    if (!job.token.isCancelled()) {
        // The task runs even if no session could be opened, and has to look at the session's error
        // itself.
        const JobSession s = session();
        job.task(s, job.token);
        ++m_jobsRun;
    }
    QMutexLocker locker(&m_lock);
    m_running = false;
    m_runningKind.clear();
}

JobSession JobRunner::session()
{
    ConnectionSettings settings;
    int version = 0;
    {
        QMutexLocker locker(&m_lock);
        settings = m_settings;
        version = m_settingsVersion;
    }
    JobSession s;
    // Versions start at 0 and only rise, so the -1 set after a failed open never matches and the
    // next job tries afresh.
    if (version == m_openedVersion && QSqlDatabase::contains(m_name)) {
        s.db = QSqlDatabase::database(m_name, false);
        // A lost session is opened again here, with every check of the first one.
        if (s.db.isOpen() || s.db.open())
            return s;
    }
    if (openSession(settings, m_name, m_database, &s.error)) {
        m_openedVersion = version;
        ++m_sessionsOpened;
    } else {
        m_openedVersion = -1;
    }
    s.db = QSqlDatabase::database(m_name, false);
    return s;
}

} // namespace quillon
