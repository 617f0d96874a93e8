#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>

// The employee's own cases as the client last saw them, and what changed since: taken,
// handed over or closed. Reads only the employee's rows (the per-employee views show no
// others anyway), from the oldest case still open.
class OwnCaseWatch
{
public:
    static const QString kStatement;  // :employeeName, :fromId

    struct State {
        QString engineer;
        QString status;
        QString solution;
    };

    struct Result {
        bool ok = false;
        QSqlError error;
        QStringList notices;
        bool changed = false;  // any own case appeared or changed: the list is stale
    };

    explicit OwnCaseWatch(const QString &employeeName = QString());

    // The first successful check only learns the cases; later ones tell what changed.
    Result check(const QSqlDatabase &db);

    // What the employee is told when a case goes from `before` to `after`; empty for nothing.
    static QString notice(qint64 id, const State &before, const State &after);

private:
    QString m_employee;
    bool m_started = false;
    QHash<qint64, State> m_cases;  // every own case from m_fromId on
    qint64 m_fromId = 0;
};
