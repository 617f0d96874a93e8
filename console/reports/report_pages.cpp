/*
 * Shows the reports as pages, each with a period bar, tables and mostly a chart, and places them
 * in the main window. A change of period calls the page's refresh(), which hands startRead() a
 * reader; this runs as a job with its own database session and returns a closure that fills the
 * models and charts. A generation number lets only the latest read show its result, and
 * refreshed() tells whether it did. ReportsController builds the pages, gives them one shared
 * JobRunner before their first read, and brings a page to the front when asked.
 */
#include "report_pages.h"

#include "chart_text.h"
#include "export_runner.h"
#include "platform_seams.h"
#include "report_source.h"
#include "report_tables.h"

#include "database_session.h"
#include "employee_identity.h"
#include "job_runner.h"

#include <QChart>
#include <QApplication>
#include <QChartView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSqlDatabase>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <atomic>

namespace quillon::reports {

namespace {

const QString kReadFailed = QStringLiteral("Failure to read the report, pls double check your server connection!");

// "tableView_All_Closed_Cases" -> "All Closed Cases".
QString listTitle(QString viewName)
{
    viewName.remove(QStringLiteral("tableView"));
    viewName.replace(QLatin1Char('_'), QLatin1Char(' '));
    // Also drops the leading space that the first underscore leaves behind.
    return viewName.simplified();
}

// Sorts by value and keeps the totals row last in either order.
class TotalsLastProxy : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override
    {
        const bool leftTotal = isTotal(left), rightTotal = isTotal(right);
        // For a descending sort the proxy calls this with the sides swapped, so the totals row has
        // to count as the largest when ascending and as the smallest when descending to end up
        // last both times.
        if (leftTotal != rightTotal)
            return (sortOrder() == Qt::AscendingOrder) == rightTotal;
        return QSortFilterProxyModel::lessThan(left, right);
    }

private:
    bool isTotal(const QModelIndex &index) const
    {
        // The mark is read from column 0, whichever column is being sorted.
        return sourceModel()->index(index.row(), 0).data(kTotalRole).toBool();
    }
};

} // namespace

// Without a choosable kind no combo box is built, which is why setPeriod() tests m_kind.
PeriodBar::PeriodBar(PeriodKind kind, bool choosable, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (choosable) {
        m_kind = new QComboBox(this);
        m_kind->setObjectName(QStringLiteral("comboBox_ReportPeriodKind"));
        for (PeriodKind k : {PeriodKind::Week, PeriodKind::Month, PeriodKind::Year})
            m_kind->addItem(periodKindName(k), int(k));
        m_kind->setCurrentIndex(m_kind->findData(int(kind)));
        // The new period is the one holding the old one's first date, so going from a month to
        // weeks lands on the week that contains that date. The connection comes after the initial
        // index is set, so that step does not trigger it.
        connect(m_kind, &QComboBox::currentIndexChanged, this, [this] {
            setPeriod(periodContaining(PeriodKind(m_kind->currentData().toInt()), m_period.first));
        });
        auto *kindLabel = new QLabel(QStringLiteral("Period:"), this);
        kindLabel->setBuddy(m_kind);
        layout->addWidget(kindLabel);
        layout->addWidget(m_kind);
    }
    auto *previous = new QPushButton(QStringLiteral("< Previous"), this);
    previous->setObjectName(QStringLiteral("pushButton_ReportPrevious"));
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("label_ReportPeriod"));
    m_label->setAlignment(Qt::AlignCenter);
    auto *next = new QPushButton(QStringLiteral("Next >"), this);
    next->setObjectName(QStringLiteral("pushButton_ReportNext"));
    layout->addWidget(previous);
    layout->addWidget(m_label, 1);
    layout->addWidget(next);
    connect(previous, &QPushButton::clicked, this, [this] { setPeriod(previousPeriod(m_period)); });
    connect(next, &QPushButton::clicked, this, [this] { setPeriod(nextPeriod(m_period)); });
    // Set directly rather than through setPeriod(), so that building the bar emits no
    // periodChanged.
    m_period = periodContaining(kind, QDate::currentDate());
    m_label->setText(periodLabel(m_period));
}

// Emits periodChanged even when the period is the same as before; ReportPage::showCurrentPeriod()
// relies on this to start a read.
void PeriodBar::setPeriod(const Period &period)
{
    m_period = period;
    m_label->setText(periodLabel(period));
    if (m_kind && m_kind->currentData().toInt() != int(period.kind)) {
        // Unblocked, the combo box would call setPeriod() again from its own signal, and
        // periodChanged would go out twice for one change.
        const QSignalBlocker block(m_kind);
        m_kind->setCurrentIndex(m_kind->findData(int(period.kind)));
    }
    emit periodChanged(period);
}

ReportPage::ReportPage(const QString &title, PeriodKind kind, bool choosableKind, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
{
    static std::atomic<quint64> pages{0};
    // Pages can share a runner and cancel by this name, so it has to be unique: the first page is
    // "report-page-1", the next "report-page-2".
    m_jobKind = QStringLiteral("report-page-%1").arg(++pages);
    auto *layout = new QVBoxLayout(this);
    m_bar = new PeriodBar(kind, choosableKind, this);
    layout->addWidget(m_bar);
    auto *state = new QHBoxLayout;
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("label_ReportState"));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("pushButton_CancelReport"));
    m_cancel->setAccessibleName(QStringLiteral("Cancel the report's reading"));
    m_cancel->setEnabled(false);
    state->addWidget(m_state, 1);
    state->addWidget(m_cancel);
    layout->addLayout(state);
    // The bar already has its period by now, so building a page reads nothing; the first read
    // comes from show() or from the user.
    connect(m_bar, &PeriodBar::periodChanged, this, [this] { refresh(); });
    connect(m_cancel, &QPushButton::clicked, this, &ReportPage::cancelRead);
}

ReportPage::~ReportPage()
{
    // A read still running is told to stop; its result, if any, finds no page and is dropped.
    if (m_jobs)
        m_jobs->cancel(m_jobKind);
    // Set only when jobs() had to make a runner itself. A shared runner is not the page's to
    // delete, and deleting null does nothing.
    delete m_ownJobs;
}

// Makes a private runner on first use if setJobRunner() gave none. Both startRead() and
// cancelRead() go through here.
JobRunner *ReportPage::jobs()
{
    if (!m_jobs) {
        m_ownJobs = new JobRunner(sessionSettings(), m_jobKind, identity::kSharedDatabase);
        m_jobs = m_ownJobs;
    }
    // Settings loaded since (a new sign-in or server): the next read opens its session from them.
    m_jobs->setSettings(sessionSettings());
    return m_jobs;
}

void ReportPage::cancelRead()
{
    if (!m_reading)
        return;
    jobs()->cancel(m_jobKind);
    // A result that was already on its way carries the old number and is dropped by startRead()'s
    // callback, so it cannot overwrite the cancelled state.
    ++m_generation;
    m_reading = false;
    m_cancel->setEnabled(false);
    m_state->setText(QStringLiteral("Cancelled: the figures shown are from before."));
    // The dropped result will not emit this signal, so it is sent here; exportSupport() waits for
    // it and gives up on false.
    emit refreshed(false);
}

// `reader` runs in the job, so it should only query and keep values. Whatever touches widgets or
// models belongs in the closure it returns, which the second callback calls.
void ReportPage::startRead(Reader reader)
{
    // A result already on its way when a newer read starts is not shown either.
    const int generation = ++m_generation;
    m_reading = true;
    m_cancel->setEnabled(true);
    m_state->setText(QStringLiteral("Reading..."));
    using Show = std::function<bool()>;
    QPointer<ReportPage> page(this);
    jobs()->post<Show>(
        m_jobKind, this,
        [reader, page](const JobSession &session, const CancelToken &cancel) -> Show {
            // The failure is also handed back as a closure, because failed() opens a message box
            // and must not run inside the job.
            if (!session.error.isEmpty())
                return [page, error = session.error] { return page->failed(error); };
            ReportSource source(session.db);
            // The token lets the source notice a cancel while it is reading.
            source.setCancelToken(cancel);
            return reader(source);
        },
        [this, generation](Show show) {
            // If read 1 is running and the period changes, read 2 raises the number to 2 and the
            // result of read 1 is dropped. The label and the Cancel button are left alone, as they
            // already belong to the newer read or to cancelRead().
            if (generation != m_generation)
                return;
            // Cleared before refreshed() goes out, so a slot that asks isReading() finds the page
            // idle.
            m_reading = false;
            m_cancel->setEnabled(false);
            m_state->clear();
            const bool shown = show();
            // A chart is pixels to a screen reader: its name and figures are text.
            for (const QPointer<QChartView> &chart : std::as_const(m_charts))
                if (chart) {
                    // Done after show(), because the closure is what sets the chart's title and
                    // points.
                    chart->setAccessibleName(chart->chart()->title());
                    chart->setAccessibleDescription(chartText(chart->chart()));
                }
            emit refreshed(shown);
        });
}

// Keeps the bar's kind and moves it to the period holding the server's date. It asks over the
// default connection on the calling thread, so the caller waits for that one query.
bool ReportPage::showCurrentPeriod()
{
    ReportSource source(QSqlDatabase::database());
    const auto now = source.serverNow();
    if (!now)
        return failed(source.lastError());
    // setPeriod() emits periodChanged, which calls refresh(). True therefore means that the read
    // has been started, not that its figures are shown.
    m_bar->setPeriod(periodContaining(m_bar->period().kind, now->date()));
    return true;
}

// Adds a read-only table at the end of the page's layout, so the order of the addTable() and
// addChart() calls is the order on screen. The view does not own `model`; the pages here parent it
// to themselves.
QTableView *ReportPage::addTable(const QString &objectName, const QString &name, QStandardItemModel *model,
                                 bool sortable)
{
    auto *view = new QTableView(this);
    view->setObjectName(objectName);
    view->setAccessibleName(name);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Column 0 takes the width of its content and the others share the rest. A mode for a single
    // section can be set only while that section exists, hence the test for columns.
    connect(model, &QStandardItemModel::modelReset, view, [view] {
        if (view->model()->columnCount() > 0)
            view->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    });
    if (sortable) {
        auto *proxy = new TotalsLastProxy(view);
        proxy->setSourceModel(model);
        // Sorting compares the data under kSortRole instead of the displayed text.
        proxy->setSortRole(kSortRole);
        view->setModel(proxy);
        view->setSortingEnabled(true);
        // Enabling sorting sorts at once by the header's current column. Column -1 brings back the
        // model's own order until the user clicks a header.
        view->sortByColumn(-1, Qt::AscendingOrder);
    } else {
        view->setModel(model);
    }
    layout()->addWidget(view);
    // The period and the charts are looked up when the export runs, so a chart added after this
    // table is included, drawn as it looks at that moment.
    addExportAction(view, [this, view] {
        ExportTable table = tableFromView(view, m_title);
        table.periodText = periodLabel(m_bar->period());
        for (const QPointer<QChartView> &chart : m_charts)
            if (chart)
                table.charts << chart->grab().toImage();
        return table;
    });
    return view;
}

// The view owns the new chart; `chart` hands the caller a pointer for filling it later. Being
// listed in m_charts is what gets a chart into exports and gives it a text description after each
// read.
QChartView *ReportPage::addChart(const QString &objectName, QChart **chart)
{
    *chart = new QChart;
    auto *view = new QChartView(*chart, this);
    view->setObjectName(objectName);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(220);
    view->setAccessibleName(QStringLiteral("Chart"));
    layout()->addWidget(view);
    m_charts << view;
    return view;
}

// The details go to the log and the user sees a general message. It returns false so that a
// closure can end with `return failed(...)` and startRead() passes that on through refreshed().
bool ReportPage::failed(const QString &error)
{
    qWarning("Report %s could not be read: %s", qPrintable(m_title), qPrintable(error));
    showMessage(BoxKind::Warning, this, QStringLiteral("Error"), kReadFailed);
    return false;
}

EngineerReportPage::EngineerReportPage(const QString &title, PeriodKind kind, std::function<QString()> engineer,
                                       QWidget *parent)
    : ReportPage(title, kind, false, parent)
    , m_engineer(std::move(engineer))
    , m_summary(new QStandardItemModel(this))
    , m_breakdowns(new QStandardItemModel(this))
{
    m_summaryView = addTable(QStringLiteral("tableView_ReportSummary"), QStringLiteral("Report figures"), m_summary, false);
    addChart(QStringLiteral("chartView_ReportCreatedClosed"), &m_chart);
    addTable(QStringLiteral("tableView_ReportBreakdown"), QStringLiteral("Report breakdown"), m_breakdowns, true);
}

void EngineerReportPage::refresh()
{
    const Period period = periodBar()->period();
    // The name is fetched before the job starts and travels as a copy, so a sign-in that changes
    // meanwhile cannot mix two engineers in one report.
    const QString me = m_engineer ? m_engineer() : QString();
    startRead([this, period, me](ReportSource &source) -> std::function<bool()> {
        const auto team = source.summary(period);
        // Without a name the personal figures are a default PeriodSummary, all zeros. It becomes a
        // filled optional and so passes the check below, and the team's figures still show.
        const auto mine = me.isEmpty() ? PeriodSummary() : source.summary(period, me);
        const auto series = source.series(period);
        const auto teamCounts = source.breakdowns(period);
        const auto myCounts = me.isEmpty() ? Breakdowns() : source.breakdowns(period, me);
        // One failed query discards the whole set, so the page never shows new figures beside old
        // ones.
        if (!team || !mine || !series || !teamCounts || !myCounts)
            return [this, error = source.lastError()] { return failed(error); };
        return [=] {
            fillSummary(m_summary, *mine, *team, me);
            // Every figure in sight without scrolling.
            m_summaryView->resizeRowsToContents();
            // The rows are resized first because length() is the sum of their heights; it counts
            // them even though the header is hidden. With a header of 24, rows adding up to 150
            // and a frame of 1, the minimum is 24 + 150 + 2 = 176.
            m_summaryView->setMinimumHeight(m_summaryView->horizontalHeader()->sizeHint().height()
                                            + m_summaryView->verticalHeader()->length()
                                            + 2 * m_summaryView->frameWidth());
            fillBreakdowns(m_breakdowns, *myCounts, *teamCounts);
            m_chart->setTitle(QStringLiteral("Cases created and closed, %1").arg(periodLabel(period)));
            fillSeriesChart(m_chart, *series);
            return true;
        };
    });
}

SupportReportPage::SupportReportPage(QWidget *parent)
    : ReportPage(QStringLiteral("HelpDesk Support Report"), PeriodKind::Month, true, parent)
    , m_table(new QStandardItemModel(this))
{
    // The view is kept because ReportsController::exportSupport() builds its table from it.
    m_view = addTable(QStringLiteral("tableView_SupportReport"), QStringLiteral("Support report"), m_table, true);
}

void SupportReportPage::refresh()
{
    const Period period = periodBar()->period();
    startRead([this, period](ReportSource &source) -> std::function<bool()> {
        const auto report = source.support(period);
        if (!report)
            return [this, error = source.lastError()] { return failed(error); };
        // The report is copied into the closure, as the source is gone by the time the closure
        // runs.
        return [this, report = *report] {
            fillSupport(m_table, report);
            return true;
        };
    });
}

StatisticsReportPage::StatisticsReportPage(QWidget *parent)
    : ReportPage(QStringLiteral("Case Stastics Report"), PeriodKind::Month, true, parent)
    , m_table(new QStandardItemModel(this))
{
    auto *choice = new QHBoxLayout;
    m_rows = new QComboBox(this);
    m_rows->setObjectName(QStringLiteral("comboBox_StatisticsRows"));
    m_columns = new QComboBox(this);
    m_columns->setObjectName(QStringLiteral("comboBox_StatisticsColumns"));
    // -1 can stand for no second dimension because the enum's values start at 0; refresh() turns a
    // negative value into nullopt.
    m_columns->addItem(QStringLiteral("(none)"), -1);
    for (Dimension d : allDimensions()) {
        // The enum value is stored with the item because the positions differ: Status is item 0 in
        // the first box but item 1 in the second, after "(none)".
        m_rows->addItem(dimensionName(d), int(d));
        m_columns->addItem(dimensionName(d), int(d));
    }
    // Buddies: a combo box is otherwise read by its current value alone.
    for (const auto &[text, box] : {std::pair{QStringLiteral("Count by"), m_rows}, {QStringLiteral("and by"), m_columns}}) {
        auto *label = new QLabel(text, this);
        label->setBuddy(box);
        choice->addWidget(label);
        choice->addWidget(box);
    }
    choice->addStretch(1);
    // The cast holds because ReportPage's constructor installs a QVBoxLayout; a plain QLayout has
    // no addLayout().
    static_cast<QVBoxLayout *>(layout())->addLayout(choice);
    // Connected only after the boxes are filled: the first addItem() moves the index from -1 to 0,
    // which would start a read from inside the constructor.
    connect(m_rows, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(m_columns, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    addTable(QStringLiteral("tableView_CaseStatistics"), QStringLiteral("Case statistics"), m_table, true);
    addChart(QStringLiteral("chartView_CaseStatistics"), &m_chart);
}

void StatisticsReportPage::refresh()
{
    const Period period = periodBar()->period();
    const auto rows = Dimension(m_rows->currentData().toInt());
    const int second = m_columns->currentData().toInt();
    const auto columns = second < 0 ? std::nullopt : std::optional(Dimension(second));
    startRead([this, period, rows, columns](ReportSource &source) -> std::function<bool()> {
        const auto table = source.statistics(period, rows, columns);
        if (!table)
            return [this, error = source.lastError()] { return failed(error); };
        return [this, period, rows, table = *table] {
            fillCrossTab(m_table, table, dimensionName(rows));
            m_chart->setTitle(QStringLiteral("Cases created, %1").arg(periodLabel(period)));
            fillCrossTabChart(m_chart, table);
            return true;
        };
    });
}

// A window with a search page gets the support and statistics pages in its stack; any other gets
// up to three engineer pages in its group boxes. Widgets are looked up by name, and one that is
// not found is skipped, so the page pointers may be null.
ReportsController::ReportsController(QMainWindow *window, const cases::CaseConsoleConfig &config,
                                     std::function<QString()> loginUserName)
    : QObject(window)
    , m_window(window)
    , m_user(std::move(loginUserName))
    , m_jobs(new JobRunner(sessionSettings(), QStringLiteral("quillon-window-jobs-%1").arg(quintptr(window)),
                           identity::kSharedDatabase, this))
{
    QStringList caseViews;
    for (const cases::CaseListPlace &place : config.lists)
        caseViews << place.view;
    if (config.hasSearchPage)
        caseViews << QStringLiteral("tableView_SearchByEngineer");
    if (config.hasSearchPage) {
        if (auto *stack = window->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))) {
            m_support = new SupportReportPage(stack);
            m_support->setObjectName(QStringLiteral("page_SupportReport"));
            m_statistics = new StatisticsReportPage(stack);
            m_statistics->setObjectName(QStringLiteral("page_CaseStatisticsReport"));
            stack->addWidget(m_support);
            stack->addWidget(m_statistics);
            // Given before the first read, since otherwise jobs() would create a separate runner
            // for the page.
            m_support->setJobRunner(m_jobs);
            m_statistics->setJobRunner(m_jobs);
        }
    } else {
        m_weekly = engineerPage(QStringLiteral("groupBox_WeeklyReport"), QStringLiteral("Weekly Report"),
                                PeriodKind::Week);
        m_monthly = engineerPage(QStringLiteral("groupBox_MonthlyReport"), QStringLiteral("Monthly Report"),
                                 PeriodKind::Month);
        m_yearly = engineerPage(QStringLiteral("groupBox_YearlyReport"), QStringLiteral("Yearly Report"),
                                PeriodKind::Year);
    }
    for (const QString &name : caseViews)
        if (auto *view = window->findChild<QTableView *>(name))
            addExportAction(view, listTitle(name));
}

// Returns null when the window has no such box; show() accepts that.
EngineerReportPage *ReportsController::engineerPage(const QString &boxName, const QString &title, PeriodKind kind)
{
    auto *box = m_window->findChild<QWidget *>(boxName);
    if (!box)
        return nullptr;
    auto *page = new EngineerReportPage(title, kind, m_user, box);
    page->setJobRunner(m_jobs);
    // A widget can have only one layout, so an existing one is reused and the page goes at its
    // end.
    auto *layout = box->layout() ? box->layout() : new QVBoxLayout(box);
    layout->addWidget(page);
    return page;
}

void ReportsController::show(ReportPage *page)
{
    if (!page)
        return;
    auto *stack = m_window->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    QWidget *stackPage = page;
    // Climbs from the page to the stack's direct child, the only kind of widget setCurrentWidget()
    // takes. For a page in a group box on a stack page, that is the stack page. If the stack is
    // not among the ancestors, the climb ends at null and nothing is switched.
    while (stack && stackPage && stackPage->parentWidget() != stack)
        stackPage = stackPage->parentWidget();
    if (stack && stackPage)
        stack->setCurrentWidget(stackPage);
    // The first visit opens on the current period; later visits keep the chosen one.
    if (!m_shown.value(page)) {
        m_shown.insert(page, true);
        // This starts the read by way of setPeriod(), so refresh() is not called as well.
        page->showCurrentPeriod();
    } else {
        page->refresh();
    }
}

// Brings up the support report, which normally starts a read, and exports its table once that read
// is done.
void ReportsController::exportSupport()
{
    showSupport();
    if (!m_support)
        return;
    const auto ask = [this] {
        ExportTable table = tableFromView(m_support->view(), m_support->title());
        table.periodText = periodLabel(m_support->periodBar()->period());
        ExportRunner::ask(m_window, table);
    };
    if (!m_support->isReading()) {
        ask();
        return;
    }
    // The table is exported as the read now running fills it.
    auto *once = new QObject(this);
    // `once` is the connection's context, so deleting it ends the connection and the export is
    // offered for one result only. A read overtaken by a newer one emits nothing, so the wait goes
    // on to the newer one; a failed or cancelled read ends it without an export.
    connect(m_support, &ReportPage::refreshed, once, [once, ask](bool ok) {
        once->deleteLater();
        if (ok)
            ask();
    });
}

} // namespace quillon::reports
