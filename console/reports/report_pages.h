#pragma once

#include "case_console_config.h"
#include "job_runner.h"
#include "report_data.h"
#include "report_period.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QMainWindow;
class QStandardItemModel;
class QTableView;
class QPushButton;

namespace quillon::reports {

class ReportSource;

// Previous / next and the period shown; with `choosable`, a week / month / year box too.
class PeriodBar : public QWidget
{
    Q_OBJECT

public:
    PeriodBar(PeriodKind kind, bool choosable, QWidget *parent = nullptr);
    Period period() const { return m_period; }
    void setPeriod(const Period &period);

signals:
    void periodChanged(const quillon::reports::Period &period);

private:
    Period m_period;
    QLabel *m_label = nullptr;
    QComboBox *m_kind = nullptr;
};

// Common frame of a report page: the period bar on top, tables and charts below, each
// table with "Export..." (the page's charts go into its PDF).
class ReportPage : public QWidget
{
    Q_OBJECT

public:
    ReportPage(const QString &title, PeriodKind kind, bool choosableKind, QWidget *parent = nullptr);
    ~ReportPage() override;
    PeriodBar *periodBar() const { return m_bar; }
    QString title() const { return m_title; }
    // Starts reading the figures for the bar's period; refreshed() tells when they are shown.
    virtual void refresh() = 0;
    // The first period shown: the one holding the server's today.
    bool showCurrentPeriod();
    bool isReading() const { return m_reading; }
    // The window's job runner, shared by its pages; without one the page makes its own.
    void setJobRunner(JobRunner *runner) { m_jobs = runner; }
    // Stops the read running (or waiting) and keeps the figures shown.
    void cancelRead();

signals:
    // The newest read is over: its figures are shown (ok) or the user was told it failed.
    void refreshed(bool ok);

protected:
    // Runs on the window's job runner and returns what to do with the figures on the page's
    // thread; a read started later cancels it.
    using Reader = std::function<std::function<bool()>(ReportSource &source)>;
    void startRead(Reader reader);
    QTableView *addTable(const QString &objectName, const QString &name, QStandardItemModel *model, bool sortable);
    QChartView *addChart(const QString &objectName, QChart **chart);
    bool failed(const QString &error);

private:
    QString m_title;
    PeriodBar *m_bar = nullptr;
    QList<QPointer<QChartView>> m_charts;
    JobRunner *jobs();
    QPointer<JobRunner> m_jobs;
    JobRunner *m_ownJobs = nullptr;
    QString m_jobKind;
    int m_generation = 0;
    QPushButton *m_cancel = nullptr;
    QLabel *m_state = nullptr;
    bool m_reading = false;
};

class EngineerReportPage : public ReportPage
{
    Q_OBJECT

public:
    EngineerReportPage(const QString &title, PeriodKind kind, std::function<QString()> engineer,
                       QWidget *parent = nullptr);
    void refresh() override;
    QStandardItemModel *summary() const { return m_summary; }
    QStandardItemModel *breakdowns() const { return m_breakdowns; }

private:
    std::function<QString()> m_engineer;
    QStandardItemModel *m_summary, *m_breakdowns;
    QTableView *m_summaryView = nullptr;
    QChart *m_chart = nullptr;
};

class SupportReportPage : public ReportPage
{
    Q_OBJECT

public:
    explicit SupportReportPage(QWidget *parent = nullptr);
    void refresh() override;
    QStandardItemModel *table() const { return m_table; }
    QTableView *view() const { return m_view; }

private:
    QStandardItemModel *m_table;
    QTableView *m_view;
};

class StatisticsReportPage : public ReportPage
{
    Q_OBJECT

public:
    explicit StatisticsReportPage(QWidget *parent = nullptr);
    void refresh() override;
    QStandardItemModel *table() const { return m_table; }
    QComboBox *rowsBox() const { return m_rows; }
    QComboBox *columnsBox() const { return m_columns; }

private:
    QStandardItemModel *m_table;
    QComboBox *m_rows, *m_columns;
    QChart *m_chart = nullptr;
};

// The report pages of one console window and the export on its case lists. The
// window's menu slots only call it.
class ReportsController : public QObject
{
    Q_OBJECT

public:
    // The engineer's three pages fill the window's report pages; the manager's two are
    // added to its page stack. Every case list and the search result get "Export...".
    ReportsController(QMainWindow *window, const cases::CaseConsoleConfig &config,
                      std::function<QString()> loginUserName);

    void showWeekly() { show(m_weekly); }
    void showMonthly() { show(m_monthly); }
    void showYearly() { show(m_yearly); }
    void showSupport() { show(m_support); }
    void showStatistics() { show(m_statistics); }
    // Shows the support report and asks where to export it.
    void exportSupport();
    // The window's one worker and session for report and dashboard reads.
    JobRunner *jobs() const { return m_jobs; }

    EngineerReportPage *weekly() const { return m_weekly; }
    EngineerReportPage *monthly() const { return m_monthly; }
    EngineerReportPage *yearly() const { return m_yearly; }
    SupportReportPage *support() const { return m_support; }
    StatisticsReportPage *statistics() const { return m_statistics; }

private:
    void show(ReportPage *page);
    EngineerReportPage *engineerPage(const QString &pageName, const QString &title, PeriodKind kind);

    QMainWindow *m_window;
    std::function<QString()> m_user;
    JobRunner *m_jobs;
    EngineerReportPage *m_weekly = nullptr, *m_monthly = nullptr, *m_yearly = nullptr;
    SupportReportPage *m_support = nullptr;
    StatisticsReportPage *m_statistics = nullptr;
    QHash<ReportPage *, bool> m_shown;
};

} // namespace quillon::reports
