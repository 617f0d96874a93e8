#pragma once

#include "alert_rules.h"

#include <deque>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

namespace quillon::alerts {

// The check a console runs every period: one indexed statement for the cases and the
// signed-in user's history rows above a floor, turned into events never told before.
//
// The floor trails the highest ids seen by a settle time rather than sitting on them:
// ids are handed out when a write starts, so a case can commit after one with a higher
// id, and a floor on the highest id seen would skip it for good.
class AlertChecker
{
public:
    static constexpr qint64 kSettleMs = 15000;

    // The statements, for the benchmark and the query plan in the README.
    static const QString kCheckStatement;     // :caseFloor, :historyFloor, :me
    static const QString kBaselineStatement;  // the highest ids when the watch starts

    explicit AlertChecker(const QString &userName);

    struct Result {
        bool ok = false;
        QSqlError error;
        QList<CaseEvent> events;
    };

    // One check at `nowMs` (a steady clock). The first successful one only takes what
    // exists as seen. A failed check changes nothing: the next one catches up.
    Result check(const QSqlDatabase &db, qint64 nowMs);

    bool started() const { return m_started; }
    qint64 caseFloor() const { return m_caseFloor; }
    qint64 historyFloor() const { return m_historyFloor; }

private:
    struct Mark {
        qint64 atMs;
        qint64 caseMax;
        qint64 historyMax;
    };
    void advanceFloors(qint64 nowMs);

    QString m_user;
    bool m_started = false;
    qint64 m_caseFloor = 0, m_historyFloor = 0;
    qint64 m_caseMax = 0, m_historyMax = 0;
    QSet<qint64> m_seenCases, m_seenHistory;
    std::deque<Mark> m_marks;
};

} // namespace quillon::alerts
