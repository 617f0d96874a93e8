#pragma once

#include "report_data.h"
#include "report_period.h"

#include "job_runner.h"

#include <QHash>
#include <QSqlDatabase>

// Reads the report figures from the server: one implementation for both consoles.
// Periods are ranges on indexed times; cases come from Ticket, events from the report days
// kept for finished days (CaseReportDay, CaseReportTime) and the history since.
//   created      cases whose create time is in the period (an engineer's: those now his)
//   taken/closed distinct cases with such an event in the period (an engineer's: to him)
//   open at end  cases not Closed when the period ended (an engineer's: held by him then)
//   reopened     distinct cases that left Closed in the period
//   first take   create time to a case's first take, for first takes in the period
//   close        create time to the case's last close in the period
namespace quillon::reports {

class ReportSource
{
public:
    explicit ReportSource(QSqlDatabase db);

    // Open-at-end is worked out from whichever end of the history is nearer; tests pin it.
    enum class Direction { Nearer, FromStart, FromNow };
    void setDirection(Direction direction) { m_direction = direction; }

    // An empty engineer means the whole team.
    std::optional<PeriodSummary> summary(const Period &period, const QString &engineer = QString());
    std::optional<QList<SeriesPoint>> series(const Period &period, const QString &engineer = QString());
    std::optional<Breakdowns> breakdowns(const Period &period, const QString &engineer = QString());
    std::optional<SupportReport> support(const Period &period);
    std::optional<CrossTab> statistics(const Period &period, Dimension rows,
                                       std::optional<Dimension> columns = std::nullopt);

    // The server's own date and time: periods and ages are in its calendar.
    std::optional<QDateTime> serverNow();

    QString lastError() const { return m_error; }

    // Checked before each statement: a cancelled read stops there and fails.
    void setCancelToken(const CancelToken &token) { m_cancel = token; }
    bool isCancelled() const { return m_cancel && m_cancel->isCancelled(); }

    // The statements run, values written in as literals (for the benchmark's reference run).
    void setStatementLog(QStringList *log) { m_log = log; }

private:
    // Adds the days that ended since the last report (once per source).
    void topUp();
    // The kept rows of the days in `range`, with the history's where they may reach past them.
    QString rows(const QString &kept, const QString &fresh, const QString &columns, const QString &range,
                 const QDate &until) const;
    QString days(const Period &period, const QString &range) const;
    QString days(const Period &period) const;
    // Whose durations a spread takes: the team's, one engineer's own, or each engineer's own.
    enum class Whose { Team, Engineer, EachEngineer };
    // Spreads of the durations of `kind` in the period (keyed by engineer for EachEngineer,
    // else one entry keyed '').
    std::optional<QHash<QString, Spread>> spreads(const Period &period, const QString &kind, Whose whose,
                                                  const QString &engineer = QString());
    std::optional<Spread> spread(const Period &period, const QString &kind, const QString &engineer);
    std::optional<qint64> scalar(const QString &statement, const QVariantMap &values);
    std::optional<qint64> openAtEnd(const Period &period, const QString &engineer);
    std::optional<Counts> counts(const QString &statement, const QVariantMap &values);
    bool run(class QSqlQuery &query, const QString &statement, const QVariantMap &values);

    QSqlDatabase m_db;
    Direction m_direction = Direction::Nearer;
    bool m_toppedUp = false;
    QDate m_filledThrough;   // invalid: unknown, every read takes the history's views too
    QString m_error;
    QStringList *m_log = nullptr;
    std::optional<CancelToken> m_cancel;
};

} // namespace quillon::reports
