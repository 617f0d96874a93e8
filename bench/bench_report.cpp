// The measurements behind bench/run-bench.sh. Each mode prints report lines
// (see bench_support.h) on a private server that run-bench.sh started and filled.
//
//   bench_report console --dir DIR --cases N [--runs R]   case lists, search (the dashboard: bench_dashboard)
//   bench_report client  --dir DIR --cases N [--runs R]   the client's own open cases
//   bench_report chat    --dir DIR [--runs R] [--count C]  a datagram burst
//   bench_report startup --dir DIR --settings SDIR --bin BINDIR [--runs R]
//   bench_report writes  --dir DIR --label TEXT [--runs R]   the engineer's case update, one at a time
//   bench_report failover --dir CLUSTER_DIR                  the update while the session's node stops

#include "bench_support.h"

#include "case_controller.h"
#include "case_schema.h"
#include "chat_endpoint.h"
#include "connection_settings.h"
#include "console_chat.h"
#include "database_connection.h"
#include "manager_form.h"
#include "platform_seams.h"
#include "sql_filters.h"

#include "ui_engineerwindow.h"
#include "ui_quillonclientdialog.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QMainWindow>
#include <QPixmap>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QStackedWidget>
#include <QTableView>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

#include <atomic>
#include <limits>
#include <memory>
#include <thread>

using namespace quillon;
using namespace quillon::cases;
using bench::median;
using bench::msSince;
using bench::reportRow;
using bench::residentKiB;

namespace {

// One size for the console windows, so that the lists' rows shown and painting times can be
// compared.
const QSize kConsoleSize(1598, 1032);

// The command line's values, filled once by main. cases is kept as text because it is only printed
// in the report.
struct Options {
    QString dir;
    QString cases;
    int runs = 5;
    int count = 10000;
    QString settings;
    QString bin;
};

// Qt leaves deleteLater objects alone in plain processEvents calls made outside an event loop, so
// they are deleted here explicitly. Deleting one object can queue another, which the further
// rounds catch.
void flushDeletes()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Overwrites the process-wide connection settings before connecting, so one account is in use at a
// time and a later call replaces the earlier one.
bool connectAs(const Options &options, const QString &account, Program program)
{
    connectionSettings() = bench::programSettings(bench::readCredentials(options.dir), account);
    return connectDatabase(program, nullptr);
}

// An administrator connection to the folder's server under `name`; closed when it failed (reported).
QSqlDatabase adminConnection(const Options &options, const QString &name)
{
    return bench::adminConnection(bench::readCredentials(options.dir), name);
}

// Writes the command-line client's options for an account, bench-console.cnf for CONSOLE, into the
// server folder. An empty result means it could not be written, and the measuring modes stop on it
// before they start.
QString optionFile(const Options &options, const QString &account)
{
    const QString path = options.dir + QStringLiteral("/bench-%1.cnf").arg(account.toLower());
    if (!bench::writeClientOptions(path, bench::readCredentials(options.dir), account))
        return QString();
    return path;
}

// The page of the window's stacked widget that holds `widget`.
QWidget *pageOf(QWidget *widget)
{
    for (QWidget *w = widget; w && w->parentWidget(); w = w->parentWidget())
        if (auto *stack = qobject_cast<QStackedWidget *>(w->parentWidget()->parentWidget()))
            if (stack->indexOf(w) >= 0)
                return w;
    return nullptr;
}

void bringForward(QWidget *widget)
{
    if (QWidget *page = pageOf(widget))
        qobject_cast<QStackedWidget *>(page->parentWidget()->parentWidget())->setCurrentWidget(page);
    QCoreApplication::processEvents();
}

// Rows the view has on screen now.
int rowsShown(const QTableView *view)
{
    // rowAt would give -1 here, and the sum below would count a row that isn't there.
    if (!view->model() || view->model()->rowCount() == 0)
        return 0;
    const int first = view->rowAt(0);
    // -1 when the rows end above the bottom edge; the last row of the model then counts as the
    // last one shown. Five rows in a tall view give 4 - 0 + 1 = 5, and rows 40 to 71 on screen
    // give 32.
    const int last = view->rowAt(view->viewport()->height() - 1);
    return (last < 0 ? view->model()->rowCount() - 1 : last) - first + 1;
}

// The statements a paged case list ran for its rows: its first page and any the view asked for.
// At most `most` of them, spread evenly: the command-line client takes its script as one
// argument, which the system caps at 128 KiB.
QStringList pagedStatements(const CaseListModel *model, int most = std::numeric_limits<int>::max())
{
    // The very statements the model ran, page by page.
    QStringList statements;
    // A list that reports no pages still yields its first statement, so the reference has
    // something to run.
    const int pages = std::max(1, model->pageCount());
    const int step = std::max(1, (pages + most - 1) / most);
    for (int page = 0; page < pages; page += step)
        statements << model->pageStatement(page);
    return statements;
}

// Text for the report, with one decimal. The index is the share of the count, cut to a whole
// number and held to the last value: 50 values at 0.95 give 47.5, so index 47, and 1.0 gives the
// maximum. An empty list prints a dash.
QString percentile(QList<double> values, double share)
{
    if (values.isEmpty())
        return QStringLiteral("-");
    std::sort(values.begin(), values.end());
    return QString::number(values.at(std::min<qsizetype>(values.size() - 1, qsizetype(share * values.size()))), 'f', 1);
}

// The times of the measured runs and the memory growth in KiB of the unmeasured one.
struct Sample {
    QList<double> ms;
    qint64 addedKiB = -1;
};

// Runs `show` once unmeasured for memory (resident growth while its result is alive),
// then `runs` times for time. `show` returns what it drew so its memory counts until
// the sample is taken.
template <typename Show> Sample measure(int runs, Show show)
{
    Sample sample;
    // Objects left from earlier work are deleted before the first memory reading; freed later,
    // they would be subtracted from the growth.
    flushDeletes();
    const qint64 before = residentKiB();
    {
        const QPixmap shot = show();
        Q_UNUSED(shot);
    }
    sample.addedKiB = residentKiB() - before;
    // show has already run once, so a callback that records figures of its own ends up with runs +
    // 1 of them and must drop the first.
    for (int run = 0; run < runs; ++run) {
        // The previous round's discarded models are deleted before the timer starts, so that no
        // round pays for the one before.
        flushDeletes();
        QElapsedTimer timer;
        timer.start();
        const QPixmap shot = show();
        // Taken before shot is destroyed, so freeing the picture is not timed.
        sample.ms << msSince(timer);
    }
    flushDeletes();
    return sample;
}

// window is declared first and therefore destroyed last: the controller is given a pointer to it
// and must go before it.
struct ConsoleForm {
    QMainWindow window;
    std::unique_ptr<CaseController> controller;
};

// Measures both consoles' case lists, the header sorts of each, scrolling through All Cases and
// the manager's search. Every row goes through measure or a timer of its own and is set against
// the same SQL in the command-line client. A failed connection or a missing widget ends the mode
// with 1; rows printed until then stand.
int runConsole(const Options &options)
{
    if (!connectAs(options, QStringLiteral("CONSOLE"), Program::Console))
        return 1;
    const QString consoleOptions = optionFile(options, QStringLiteral("CONSOLE"));
    if (consoleOptions.isEmpty())
        return 1;
    // eng01 holds open, held and closed cases in the generated data.
    const QString loginName = QStringLiteral("eng01");

    auto engineer = std::make_unique<ConsoleForm>();
    Ui::EngineerWindow engineerUi;
    engineerUi.setupUi(&engineer->window);
    engineer->controller = std::make_unique<CaseController>(&engineer->window, engineerCaseConfig(),
                                                            [loginName] { return loginName; });
    auto manager = std::make_unique<ConsoleForm>();
    setupManagerForm(&manager->window);
    manager->controller = std::make_unique<CaseController>(&manager->window, managerCaseConfig(),
                                                           [loginName] { return loginName; });
    // Shown and laid out before measuring, so that the first list isn't charged for the windows'
    // first layout.
    for (ConsoleForm *form : {engineer.get(), manager.get()}) {
        form->window.resize(kConsoleSize);
        form->window.show();
    }
    QCoreApplication::processEvents();

    // One-time costs (style, fonts, the driver's first statement) belong to no list.
    {
        // A throwaway engineer window goes through one list and one paint. It has its own
        // controller, so the measured windows keep their lists unbuilt.
        QMainWindow scratch;
        Ui::EngineerWindow scratchUi;
        scratchUi.setupUi(&scratch);
        scratch.resize(kConsoleSize);
        scratch.show();
        CaseController warm(&scratch, engineerCaseConfig(), [loginName] { return loginName; });
        warm.setUpCaseList(CaseList::All);
        QCoreApplication::processEvents();
        scratch.findChild<QTableView *>(QStringLiteral("tableView_AllCases"))->grab();
    }
    // Whatever the throwaway window queued for deletion goes now and not in the first measurement.
    flushDeletes();

    // Names for the report rows. The switch has no default, so a compiler can point out a list
    // added to the enum but not here.
    const auto listName = [](CaseList list) {
        switch (list) {
        case CaseList::All: return QStringLiteral("All Cases");
        case CaseList::OpenHold: return QStringLiteral("Open and Hold Cases");
        case CaseList::Open: return QStringLiteral("Open Cases");
        case CaseList::Hold: return QStringLiteral("Hold Cases");
        case CaseList::Closed: return QStringLiteral("Closed Cases");
        case CaseList::My: return QStringLiteral("My Cases");
        case CaseList::MyOpenHold: return QStringLiteral("My Open and Hold Cases");
        case CaseList::MyClosed: return QStringLiteral("My Closed Cases");
        case CaseList::Today: return QStringLiteral("New Cases Today");
        }
        return QString();
    };

    // The first screen after each header sort (both directions); the slowest makes the row.
    const auto measureSorts = [&](const QString &name, CaseListModel *sorted, QTableView *view) {
        QStringList perColumn;
        // Below any real time, so the first sort measured becomes the slowest so far.
        double slowest = -1;
        QString slowestName, slowestStatement;
        for (int column : {schema::TicketId, schema::TicketIssueCreateTime, schema::TicketIssueStatus,
                           schema::TicketItEngineer}) {
            // Not every list can be sorted on every one of these columns; those it can't are left
            // out of the row.
            if (!sorted->sorts(column))
                continue;
            QStringList both;
            for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
                // Timed from the sort to the finished picture, since the rows may be read as late
                // as the painting.
                const Sample sorting = measure(options.runs, [&] {
                    sorted->sort(column, order);
                    QCoreApplication::processEvents();
                    return view->grab();
                });
                const double ms = median(sorting.ms);
                both << QString::number(ms, 'f', 1);
                if (ms > slowest) {
                    slowest = ms;
                    slowestName = schema::kTicketColumns.at(column)
                                  + (order == Qt::AscendingOrder ? QString() : QStringLiteral(" descending"));
                    // Taken at once, while the model still has this order: the next sort changes
                    // the statement it would return.
                    slowestStatement = sorted->pageStatement(0);
                }
            }
            // Builds entries such as "id 12.0/13.5", ascending first.
            perColumn << schema::kTicketColumns.at(column) + QLatin1Char(' ') + both.join(QLatin1Char('/'));
        }
        // The reference runs only the slowest sort's first page. The number of sorts is twice that
        // of the columns: four sortable columns make eight.
        reportRow(name + QStringLiteral(", header sorts"), options.cases, slowest,
                  bench::rawClientMs(consoleOptions, {slowestStatement}, options.runs), -1,
                  QStringLiteral("slowest of %1: %2; ms ascending/descending: %3")
                      .arg(2 * perColumn.size()).arg(slowestName, perColumn.join(QStringLiteral(", "))));
    };

    const QList<QPair<QString, ConsoleForm *>> consoles = {{QStringLiteral("engineer"), engineer.get()},
                                                           {QStringLiteral("manager"), manager.get()}};
    for (const auto &[consoleName, form] : consoles) {
        const CaseConsoleConfig &config = form == engineer.get() ? engineerCaseConfig() : managerCaseConfig();
        for (const CaseListPlace &place : config.lists) {
            // The list configurations name their views, so a name that the form lacks is reported
            // and ends the mode.
            auto *view = form->window.findChild<QTableView *>(place.view);
            if (!view) {
                std::fprintf(stderr, "bench: no view %s\n", qPrintable(place.view));
                return 1;
            }
            bringForward(view);
            // The time of building the list alone, recorded inside the callback; the sample also
            // holds layout and painting.
            QList<double> modelMs;
            const Sample sample = measure(options.runs, [&] {
                QElapsedTimer timer;
                timer.start();
                form->controller->setUpCaseList(place.list);
                modelMs << msSince(timer);
                QCoreApplication::processEvents();
                return view->grab();
            });
            // Drops the entry of measure's unmeasured first call, leaving as many as sample.ms
            // has.
            modelMs.removeFirst();
            // Asked for after the runs, so it is the list that the last setUpCaseList call left in
            // place.
            const CaseListModel *model = form->controller->listModel(place.list);
            // Covers the pages the list has now, so the reference reads as much as the view did.
            const QStringList statements = pagedStatements(model);
            const double raw = bench::rawClientMs(consoleOptions, statements, options.runs);
            reportRow(consoleName + QStringLiteral(": ") + listName(place.list), options.cases, median(sample.ms),
                      raw, sample.addedKiB,
                      QStringLiteral("%1 rows read, %2 shown; list built in %3 ms")
                          .arg(model->rowCount()).arg(rowsShown(view)).arg(median(modelMs), 0, 'f', 1));

            measureSorts(consoleName + QStringLiteral(": ") + listName(place.list),
                         form->controller->listModel(place.list), view);
        }
    }

    // All Cases scrolled from the top to the end as the view asks for pages, then back to the top.
    {
        auto *view = engineer->window.findChild<QTableView *>(QStringLiteral("tableView_AllCases"));
        if (!view)
            return 1;
        bringForward(view);
        // Built afresh, so that the scroll starts from the first page whatever the sorts above
        // left behind.
        engineer->controller->setUpCaseList(CaseList::All);
        QCoreApplication::processEvents();
        view->grab();
        CaseListModel *model = engineer->controller->listModel(CaseList::All);
        // Deletes the list just replaced, so that its memory doesn't offset the growth measured
        // while scrolling.
        flushDeletes();
        const qint64 before = residentKiB();
        QScrollBar *bar = view->verticalScrollBar();
        QList<double> pageMs, readMs;
        // One round for each further page until the model has no more.
        while (model->canFetchMore()) {
            QElapsedTimer timer;
            timer.start();
            const int rows = model->rowCount();
            bar->setValue(bar->maximum());
            // Moving the bar to the end normally makes the view fetch. If the row count didn't
            // change, the page is fetched by hand, so that a round doesn't pass without progress.
            if (model->rowCount() == rows)
                model->fetchMore();
            // Read before the paint on the same timer, so readMs is a part of pageMs.
            readMs << msSince(timer);
            // One paint, as on screen: the scroll's own update and ours are one.
            view->viewport()->update();
            QCoreApplication::processEvents();
            pageMs << msSince(timer);
        }
        const qint64 added = residentKiB() - before;
        QList<double> paintMs;
        // repaint draws at once, without waiting for the event loop. Twenty paints of the
        // unchanged screen show how much of a page's time is drawing.
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer timer;
            timer.start();
            view->viewport()->repaint();
            paintMs << msSince(timer);
        }
        // At most 100 statements spread over the pages: 250 pages give a step of (250 + 99) / 100
        // = 3, which takes pages 0, 3 and so on to 249, 84 in all.
        const QStringList sample = pagedStatements(model, 100);
        // The time of the whole sample; the row divides it by the number of statements to get one
        // page. A negative result, meaning no reference, is passed on undivided.
        const double raw = bench::rawClientMs(consoleOptions, sample, options.runs);
        reportRow(QStringLiteral("engineer: All Cases, each further page"), options.cases, median(pageMs),
                  raw < 0 ? raw : raw / sample.size(), added,
                  QStringLiteral("%1 pages to the end, %2 rows; 95th percentile %3 ms, slowest %4 ms; %5 pages held; "
                                 "of each page %6 ms to read it (scroll bar moved, rows in the model), a repaint of the same screen "
                                 "alone %7 ms; "
                                 "memory: all the way down")
                      .arg(pageMs.size()).arg(model->rowCount()).arg(percentile(pageMs, 0.95))
                      .arg(percentile(pageMs, 1.0)).arg(model->cachedPages()).arg(median(readMs), 0, 'f', 1)
                      .arg(median(paintMs), 0, 'f', 1));

        QElapsedTimer timer;
        timer.start();
        // The way down may have dropped the first pages from the model, so this can include
        // reading them again.
        view->scrollToTop();
        QCoreApplication::processEvents();
        view->viewport()->repaint();
        const double backMs = msSince(timer);
        reportRow(QStringLiteral("engineer: All Cases, back to the top"), options.cases, backMs,
                  -1, -1, QStringLiteral("the dropped first page read again by both its bounds, and painted"));
    }

    // The manager's search over the last year, every engineer and status.
    {
        auto *start = manager->window.findChild<QDateTimeEdit *>(QStringLiteral("dateEdit_Start_Date"));
        auto *end = manager->window.findChild<QDateTimeEdit *>(QStringLiteral("dateEdit_End_Date"));
        auto *view = manager->window.findChild<QTableView *>(QStringLiteral("tableView_SearchByEngineer"));
        if (!start || !end || !view)
            return 1;
        const QDate today = QDate::currentDate();
        // From midnight a year ago to the last second of today, so that cases created later today
        // are inside the range.
        start->setDateTime(QDateTime(today.addYears(-1), QTime(0, 0)));
        end->setDateTime(QDateTime(today, QTime(23, 59, 59)));
        manager->controller->openSearchPage();
        bringForward(view);
        const Sample sample = measure(options.runs, [&] {
            // Repeats the search with the dates set above; the page itself is opened once, outside
            // the measurement.
            manager->controller->search();
            QCoreApplication::processEvents();
            return view->grab();
        });
        // Asked for after the runs, so the reference executes the statements of the last search's
        // result.
        const CaseListModel *model = manager->controller->searchModel();
        const double raw = bench::rawClientMs(consoleOptions, pagedStatements(model), options.runs);
        reportRow(QStringLiteral("manager: search, one year"), options.cases, median(sample.ms), raw, sample.addedKiB,
                  QStringLiteral("%1 rows read, %2 shown").arg(model->rowCount()).arg(rowsShown(view)));
        measureSorts(QStringLiteral("manager: search, one year"), manager->controller->searchModel(), view);
    }

    return 0;
}

// The client's list of its user's open cases, built as the client dialog builds it.
class OpenCasesModel : public QSqlTableModel
{
public:
    using QSqlTableModel::QSqlTableModel;
    using QSqlTableModel::selectStatement;
};

// Times the client's list for two users. Each run builds a new model, puts it into the view and
// paints it, and the model's own SQL then gives the reference.
int runClient(const Options &options)
{
    if (!connectAs(options, QStringLiteral("CLIENT"), Program::Client))
        return 1;
    const QString clientOptions = optionFile(options, QStringLiteral("CLIENT"));
    if (clientOptions.isEmpty())
        return 1;
    QDialog dialog;
    Ui::QuillonClientDialog ui;
    ui.setupUi(&dialog);
    dialog.show();
    bringForward(ui.tableView);

    // The model now in the view; load replaces it, and the loop below reads its rows and its
    // statement after timing.
    OpenCasesModel *current = nullptr;
    const auto load = [&](const QString &userName) {
        // Owned by the dialog, so the last model goes with it; earlier ones are queued for
        // deletion below.
        auto *model = new OpenCasesModel(&dialog);
        model->setTable(schema::kTicket);
        // Edits would stay in the model until submitted, so nothing done to the view here writes
        // to the server.
        model->setEditStrategy(QSqlTableModel::OnManualSubmit);
        model->setFilter(exactTextFilter(schema::kTicketColumns.at(schema::TicketEmployeeName), userName)
                         + QStringLiteral(" AND issueStatus = ") + sqlLiteral(schema::kStatusOpen));
        model->select();
        const QStringList labels = schema::ticketHeaderLabels(Program::Client);
        for (int column = 0; column < labels.size(); ++column)
            model->setHeaderData(column, Qt::Horizontal, labels.at(column));
        // The old model is let go only after the view has the new one. deleteLater puts the
        // deletion off to flushDeletes, outside the timed part.
        OpenCasesModel *previous = current;
        ui.tableView->setModel(model);
        current = model;
        if (previous)
            previous->deleteLater();
        // Hides whatever columns lie beyond the ticket table's known ones. This comes before the
        // resize, which then fits the columns that are shown.
        for (int column = 0; column < model->columnCount(); ++column)
            ui.tableView->setColumnHidden(column, column >= schema::TicketColumnCount);
        ui.tableView->resizeColumnsToContents();
        QCoreApplication::processEvents();
        return ui.tableView->grab();
    };

    // One-time costs first, on a name with no cases.
    load(QStringLiteral("bench.nobody"));
    // Deletes what the warm-up queued, before the first memory reading.
    flushDeletes();
    // user0 holds the generator's most open cases; user2 is a typical employee.
    for (const QString &userName : {QStringLiteral("user2"), QStringLiteral("user0")}) {
        const Sample sample = measure(options.runs, [&] { return load(userName); });
        // The model may hold just its first batch of rows. The rest is fetched after the timing,
        // so that the row count reported is the full one.
        while (current->canFetchMore())
            current->fetchMore();
        // selectStatement is protected in QSqlTableModel; OpenCasesModel makes it public so that
        // the reference runs exactly the model's SQL.
        const double raw = bench::rawClientMs(clientOptions, {current->selectStatement()}, options.runs);
        reportRow(QStringLiteral("client: own open cases (%1)").arg(userName), options.cases, median(sample.ms), raw,
                  sample.addedKiB,
                  QStringLiteral("%1 rows, %2 shown").arg(current->rowCount()).arg(rowsShown(ui.tableView)));
    }
    return 0;
}

// Binding to port 0 makes the system choose a free one. The probe closes on return, which leaves
// the number for the caller to bind.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// Sends `count` datagrams to 127.0.0.1:port as fast as the socket takes them.
void sendBurst(quint16 port, int count, std::atomic<qint64> *startNs)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Built before the clock is read, so that the burst measures sending and receiving and not the
    // making of messages.
    QList<QByteArray> payloads;
    payloads.reserve(count);
    for (int i = 0; i < count; ++i)
        payloads << chat::buildPayload(QStringLiteral("Burst message %1: is the printer back?").arg(i),
                                       QStringLiteral("bench.sender"));
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Stored just before the first send; the receiver reads it after joining this thread.
    startNs->store(qint64(now.tv_sec) * 1000000000 + now.tv_nsec);
    // UDP gives no promise of delivery, even on one machine: what arrives at a full receive buffer
    // is dropped, which is why the receivers stop on silence as well as on the count.
    for (const QByteArray &payload : payloads)
        ::sendto(fd, payload.constData(), size_t(payload.size()), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    ::close(fd);
}

// Nanoseconds on a clock that doesn't jump when the system time is set. The processes of one
// machine share it, which lets runStartup pass a reading to its child.
qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The result of one burst. received can stay below the number sent.
struct Burst {
    double ms = 0;   // first send to last datagram taken in
    int received = 0;
};

// A burst into the program's socket; `take` is what runs on readyRead and returns how many it took.
template <typename Take> Burst burstInto(QUdpSocket *socket, quint16 port, int count, Take take)
{
    Burst burst;
    qint64 lastNs = 0;
    // Connected before the sender starts, so the first datagram's signal isn't missed. The time is
    // taken after take has finished, which puts the program's handling of the messages into the
    // result.
    QMetaObject::Connection connection = QObject::connect(socket, &QUdpSocket::readyRead, [&] {
        burst.received += take();
        lastNs = monotonicNs();
    });
    std::atomic<qint64> startNs{0};
    std::thread sender(sendBurst, port, count, &startNs);
    QElapsedTimer idle;
    idle.start();
    int seen = 0;
    // Ends when everything has arrived or when a second passes without progress, so lost datagrams
    // can't hang the run. That last second isn't in the result, which runs to lastNs.
    while (burst.received < count && idle.elapsed() < 1000) {
        // The events are handled on this thread, so take and the counters it changes need no lock.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (burst.received != seen) {
            seen = burst.received;
            idle.restart();
        }
    }
    // The thread writes to startNs, a local of this function, so it must have ended before the
    // value is read or the function returns.
    sender.join();
    // The lambda refers to locals, and the socket may outlive this call.
    QObject::disconnect(connection);
    burst.ms = (lastNs - startNs.load()) / 1e6;
    return burst;
}

// The reference for the chat rows: the same burst taken by a bare recv loop, with no Qt and no
// parsing.
Burst burstIntoPlainSocket(quint16 port, int count)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The same receive buffer size as the chat code's constant, so that the two can be compared on
    // losses.
    const int buffer = chat::kReceiveBufferBytes;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    // After a second without a datagram recv fails and the loop ends, matching the limit in
    // burstInto.
    timeval wait{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Burst burst;
    // A port that can't be bound gives an empty result with nothing received. Binding comes before
    // the sender starts, so that the datagrams have somewhere to go.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0) {
        ::close(fd);
        return burst;
    }
    std::atomic<qint64> startNs{0};
    std::thread sender(sendBurst, port, count, &startNs);
    // 64 KiB holds the largest UDP datagram, so none is cut.
    char data[65536];
    qint64 lastNs = 0;
    while (burst.received < count && ::recv(fd, data, sizeof data, 0) >= 0) {
        ++burst.received;
        lastNs = monotonicNs();
    }
    sender.join();
    ::close(fd);
    burst.ms = (lastNs - startNs.load()) / 1e6;
    return burst;
}

// Measures a burst at three depths: a plain socket, the endpoint with parsing, and the console's
// chat page with its checks and panes. The plain figures are gathered once and serve as reference
// for both rows.
int runChat(const Options &options)
{
    // The bind's fixed pauses are not part of receiving.
    setPauseHook([](int) {});
    // Senders are checked against the directory, as a console does.
    if (!connectAs(options, QStringLiteral("CONSOLE"), Program::Console))
        return 1;

    // Takes medians over the runs for time and count separately, and the rate from those two:
    // 10000 taken in 50 ms are 200000 datagrams a second.
    const auto report = [&](const QString &name, const QList<Burst> &bursts, const QList<Burst> &plain) {
        QList<double> ms, plainMs;
        QList<double> received, plainReceived;
        for (const Burst &b : bursts) {
            ms << b.ms;
            received << b.received;
        }
        for (const Burst &b : plain) {
            plainMs << b.ms;
            plainReceived << b.received;
        }
        reportRow(name, QString(), median(ms), median(plainMs), -1,
                  QStringLiteral("%1 of %2 taken (plain socket %3); %4 vs %5 datagrams/s")
                      .arg(median(received)).arg(options.count).arg(median(plainReceived))
                      .arg(qRound(median(received) / median(ms) * 1000))
                      .arg(qRound(median(plainReceived) / median(plainMs) * 1000)));
    };

    QList<Burst> plain;
    for (int run = 0; run < options.runs; ++run)
        plain << burstIntoPlainSocket(freeUdpPort(), options.count);

    // The endpoint alone: every pending datagram read and parsed.
    {
        QList<Burst> bursts;
        for (int run = 0; run < options.runs; ++run) {
            // Set before the endpoint binds, so that each run has a free port and doesn't meet a
            // chat program already running here.
            chat::setChatPortOverride(freeUdpPort());
            chat::ChatEndpoint endpoint;
            endpoint.bindChatPort(chat::kClientBind);
            if (!endpoint.isBound())
                return 1;
            // The port is read from the socket itself, so the sender aims at the one really bound.
            // Each call to readPending may return several datagrams, and their number is what
            // counts.
            bursts << burstInto(endpoint.socket(), endpoint.socket()->localPort(), options.count,
                                [&] { return int(endpoint.readPending().size()); });
        }
        report(QStringLiteral("chat: burst into the endpoint"), bursts, plain);
    }

    // The manager console's chat page: senders checked, both panes and the chat list written.
    {
        QList<Burst> bursts;
        for (int run = 0; run < options.runs; ++run) {
            // A new window and page for each run, so that the panes and the history start empty
            // and later runs don't get slower with the text of earlier ones.
            QMainWindow window;
            setupManagerForm(&window);
            window.resize(kConsoleSize);
            window.show();
            chat::setChatPortOverride(freeUdpPort());
            ConsoleChat page(&window, ConsoleChatProfile::manager(), {QStringLiteral("bench"), QStringLiteral("bench-host")});
            page.setUpChatList();
            page.bindChatPort();
            if (!page.endpoint()->isBound())
                return 1;
            bursts << burstInto(page.endpoint()->socket(), page.endpoint()->socket()->localPort(), options.count, [&] {
                // receivePending is not asked for a count; the growth of the history tells how
                // many messages the page took. One that never reaches the history counts as not
                // received.
                const qsizetype before = page.chatHistory.size();
                page.receivePending();
                return int(page.chatHistory.size() - before);
            });
        }
        report(QStringLiteral("chat: burst into the console chat page"), bursts, plain);
    }
    // Withdraws the override, so that the last run's port doesn't outlive the mode.
    chat::setChatPortOverride(0);
    return 0;
}

// Starts each program as a process of its own and reads the line it prints. Needs no database
// connection here: the children get their settings folder through the environment.
int runStartup(const Options &options)
{
    // Hides the outer Program, which names the database accounts' programs, within this function.
    struct Program {
        QString name;
        QString binary;
    };
    // The empty window must come first: its medians are subtracted from, or set beside, those of
    // the two programs after it.
    const QList<Program> programs = {
        {QStringLiteral("empty Qt window"), QStringLiteral("bench_startup_empty")},
        {QStringLiteral("start-up: client dialog"), QStringLiteral("bench_startup_client")},
        {QStringLiteral("start-up: console login window"), QStringLiteral("bench_startup_login")},
    };
    QList<double> emptyMs, emptyRss;
    for (const Program &program : programs) {
        QList<double> ms;
        QList<double> rss;
        // One start more than asked for, because run 0 is dropped: five runs mean six starts.
        for (int run = 0; run <= options.runs; ++run) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            env.insert(QStringLiteral("USER"), QStringLiteral("bench.user"));
            // Chosen by the end of the binary's name: client gets the client's folder, the other
            // two the console's.
            env.insert(QStringLiteral("QUILLON_BENCH_SETTINGS"),
                       options.settings + (program.binary.endsWith(QLatin1String("client"))
                                               ? QStringLiteral("/client")
                                               : QStringLiteral("/console")));
            // A free port for each start, so that a chat program on this machine doesn't get in
            // the way.
            env.insert(QStringLiteral("QUILLON_BENCH_CHAT_PORT"), QString::number(freeUdpPort()));
            // Set last before the start, so that little but the spawn itself lies between this
            // reading and the child's life.
            env.insert(QStringLiteral("QUILLON_BENCH_SPAWN_NS"), QString::number(monotonicNs()));
            child.setProcessEnvironment(env);
            child.start(options.bin + QLatin1Char('/') + program.binary, {});
            // A child that is still running after a minute counts as failed, as does one that
            // exits with an error. The mode then ends, since a missing run would skew the medians.
            if (!child.waitForFinished(60000) || child.exitCode() != 0) {
                std::fprintf(stderr, "bench: %s failed: %s\n", qPrintable(program.binary),
                             child.readAllStandardError().constData());
                return 1;
            }
            // Line ends and repeated blanks are folded first. The line must be READY and three
            // more words: the second word is taken as the milliseconds and the fourth as the
            // resident size.
            const QStringList fields = QString::fromUtf8(child.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
            if (fields.size() < 4 || fields.at(0) != QLatin1String("READY")) {
                std::fprintf(stderr, "bench: %s printed no READY line\n", qPrintable(program.binary));
                return 1;
            }
            if (run == 0)
                continue;  // the first start fills the page cache
            ms << fields.at(1).toDouble();
            rss << fields.at(3).toDouble();
        }
        // Kept as the reference for the rows that follow and not printed as one.
        if (program.binary.endsWith(QLatin1String("empty"))) {
            emptyMs = ms;
            emptyRss = rss;
            continue;
        }
        // The memory figure is a difference of two medians, so it is what the program needs beyond
        // a bare Qt window. The time is the full one, with the empty window's beside it.
        reportRow(program.name, QString(), median(ms), median(emptyMs), qint64(median(rss) - median(emptyRss)),
                  QStringLiteral("reference: an empty QWidget; memory: resident at first paint less the empty window's"));
    }
    return 0;
}

// The engineer page with one case opened on it, for the write measurements: the bench's own
// case, made afresh (the folder's Ticket table is emptied first).
struct OpenedCase {
    // Declared before ui and filled by open; the other methods need an open that returned true.
    ConsoleForm form;
    Ui::EngineerWindow ui;
    qlonglong id = 0;
    // Counts update calls; its parity decides which status comes next.
    int updates = 0;

    bool open(const Options &options)
    {
        // The administrator's connection makes the case, since it must empty the table; the
        // updates later go through the console's account.
        QSqlDatabase admin = adminConnection(options, QStringLiteral("bench_writes"));
        QSqlQuery query(admin);
        // A failed connection comes back closed and is caught first. The id is asked for on the
        // same connection as the insert, because last_insert_id() is kept per connection.
        if (!admin.isOpen() || !query.exec(QStringLiteral("truncate table Ticket"))
            || !query.exec(QStringLiteral("insert into Ticket (employeeName, issueType, issueLevel, issueDescription, "
                                          "issueCreateTime, issueStatus, itEngineer) values ('bench', 'Printer', '2', "
                                          "'bench', now(), 'Open', 'eng01')"))
            || !query.exec(QStringLiteral("select last_insert_id()")) || !query.next()) {
            std::fprintf(stderr, "bench: could not make the case: %s\n", qPrintable(query.lastError().text()));
            return false;
        }
        id = query.value(0).toLongLong();
        // Opens the program's own connection, which the controller's list and updates use.
        if (!connectAs(options, QStringLiteral("CONSOLE"), Program::Console))
            return false;
        ui.setupUi(&form.window);
        form.controller = std::make_unique<CaseController>(&form.window, engineerCaseConfig(),
                                                           [] { return QStringLiteral("eng01"); });
        form.controller->setUpCaseList(CaseList::All);
        CaseListModel *model = form.controller->listModel(CaseList::All);
        // The table was emptied, so the list must hold exactly the new case. Anything else means
        // that the console reads another server or state, and the measurement would be of the
        // wrong row.
        if (!model || model->rowCount() != 1 || model->record(0).value(0).toLongLong() != id)
            return false;
        // Puts the case on the page as a click in the list would; updateCase has no id passed to
        // it and works from there.
        form.controller->showCaseDetails(model->index(0, 0));
        return true;
    }
    // One update as the engineer's button makes it, alternating the status; true when it was saved.
    bool update()
    {
        // The case starts as Open, so the first call sets Hold, the second Open, and so on: each
        // update really changes the status.
        ui.comboBox_Case_Status->setCurrentText(updates++ % 2 ? QStringLiteral("Open") : QStringLiteral("Hold"));
        bool saved = false;
        // Stands in for the message box and answers Ok at once, so nobody has to click. It refers
        // to this call's saved, so every update installs its own hook before calling updateCase.
        setMessageHook([&saved](BoxKind, QWidget *, const QString &title, const QString &text,
                                QMessageBox::StandardButtons) {
            // The box's title is the only sign of success. Any other title is printed as an error,
            // and if no box comes up saved stays false.
            saved = title == QLatin1String("Information");
            if (!saved)
                std::fprintf(stderr, "bench: %s: %s\n", qPrintable(title), qPrintable(text));
            return QMessageBox::Ok;
        });
        form.controller->updateCase();
        return saved;
    }
    // The same transaction for the command-line client, values written out.
    QStringList statements() const
    {
        // The status flips inside the SQL, so the same text can be repeated and still change the
        // row each time. The doubled backslash leaves \n for the server to read, so the statement
        // itself has no line break.
        return {QStringLiteral("start transaction"),
                QStringLiteral("update Ticket set issueStatus = if(issueStatus = 'Hold', 'Open', 'Hold'), "
                               "solutionDescription = '', remarkInformation = concat(remarkInformation, '\\nbench') "
                               "where id = %1 and itEngineer = 'eng01'").arg(id),
                QStringLiteral("commit")};
    }
};

// Case-write latency: the engineer's update, one after another on one case.
int runWrites(const Options &options, const QString &label)
{
    // Stays alive for the whole mode, as the page and its controller are used by every update.
    OpenedCase opened;
    if (!opened.open(options))
        return 1;
    const QString consoleOptions = optionFile(options, QStringLiteral("CONSOLE"));
    // Takes the first-time costs of the update path, so that they don't fall on the first measured
    // write.
    opened.update(); // unmeasured
    // Single writes are short, so at least 20 are made even with the default of five runs.
    const int writes = std::max(20, options.runs);
    QList<double> ms;
    for (int i = 0; i < writes; ++i) {
        QElapsedTimer timer;
        timer.start();
        // One failed write ends the mode, because a median over partly failed updates would mean
        // nothing.
        if (!opened.update())
            return 1;
        ms << msSince(timer);
    }
    // The same transaction as many times in one client process, less that process's start and
    // sign-in (a "SELECT 1" run just before): one commit's own time.
    QString script;
    // One line per statement, and the whole repeated once per write: 20 writes make a script of 60
    // statements in 20 transactions.
    for (const QString &statement : opened.statements())
        script += bench::oneLine(statement) + QLatin1Char('\n');
    script = script.repeated(writes);
    QList<double> rawMs;
    for (int run = 0; run < options.runs; ++run) {
        // Measured again for each run, next to the script it is subtracted from, so that both meet
        // the machine in a similar state.
        const double base = bench::clientWallMs(consoleOptions, QStringLiteral("SELECT 1;"));
        const double total = bench::clientWallMs(consoleOptions, script);
        if (base < 0 || total < 0)
            return 1;
        // With 50 ms for the base, 150 ms for the script and 20 writes, one transaction took 5 ms.
        // Noise can make the difference negative, so it is held at 0.
        rawMs << std::max(0.0, (total - base) / writes);
    }
    const double raw = median(rawMs);
    reportRow(QStringLiteral("case write: engineer's update, ") + label, QStringLiteral("1"), median(ms), raw, -1,
              QStringLiteral("median of %1 updates one after another; reference: the same transaction %1 "
                             "times in one mariadb client, median of %2").arg(writes).arg(options.runs));
    return 0;
}

// Failover seen by a user: the session's node stops between two updates; the next update's
// time from the click to its message, through HAProxy to another node.
int runFailover(const Options &options)
{
    // The order matters throughout: the session must exist and have written once before its node
    // is looked up, and the node must be down before the timer starts.
    OpenedCase opened;
    if (!opened.open(options))
        return 1;
    const QMap<QString, QString> credentials = bench::readCredentials(options.dir);
    // Uses the default connection, the one that the updates run on, so the answer comes from the
    // node serving this session.
    QSqlQuery where;
    if (!opened.update() || !where.exec(QStringLiteral("select @@port")) || !where.next())
        return 1;
    QString node;
    // The port that the server reports is matched with the nodes' ports in the credentials. With
    // no match the mode ends before anything is stopped.
    for (const QString &n : {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")})
        if (credentials.value(QStringLiteral("QUILLON_NODE%1_PORT").arg(n)).toInt() == where.value(0).toInt())
            node = n;
    if (node.isEmpty())
        return 1;
    const QString cluster = QStringLiteral(QUILLON_SOURCE_DIR "/scripts/cluster.sh");
    // Waits until the script has finished, so the time taken to stop the node is not in the
    // result.
    if (QProcess::execute(QStringLiteral("bash"), {cluster, QStringLiteral("stop"), options.dir, node}) != 0)
        return 1;
    QElapsedTimer timer;
    timer.start();
    int failures = 0;
    // At most three tries, without a pause. Success ends the loop before the count goes up: two
    // failures and then a save give 2, while three failures give 3 and the mode returns 1 after
    // its report.
    while (!opened.update() && ++failures < 3) {
    }
    // Covers the failed tries too, since a user would sit through them before the update is saved.
    const double ours = msSince(timer);
    // A new command-line client session through HAProxy with the node gone.
    const double raw = bench::clientWallMs(optionFile(options, QStringLiteral("CONSOLE")),
                                           opened.statements().join(QStringLiteral(";\n")) + QLatin1Char(';'));
    // Times the node's return apart from the failover itself; the reference above has already run
    // without the node.
    QElapsedTimer rejoin;
    rejoin.start();
    // Brings the cluster back to its full size, also when the updates failed.
    if (QProcess::execute(QStringLiteral("bash"), {cluster, QStringLiteral("start"), options.dir, node}) != 0)
        return 1;
    reportRow(QStringLiteral("cluster: update right after its node stopped"), QStringLiteral("1"), ours, raw, -1,
              QStringLiteral("node %1 stopped; %2 failure(s) reported; reference: a new mariadb client session "
                             "through HAProxy (start and sign-in included); the node rejoined and caught up in %3 s")
                  .arg(node)
                  .arg(failures)
                  .arg(rejoin.elapsed() / 1000.0, 0, 'f', 1));
    return failures < 3 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QApplication, which picks its platform plugin when it is made. A value
    // already in the environment is kept, so the windows can be watched on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::reportMessageBoxes();

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("mode"), QStringLiteral("console, client, chat or startup"));
    parser.addOption({QStringLiteral("dir"), QStringLiteral("Private server folder."), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("cases"), QStringLiteral("Cases the server holds (for the report)."),
                      QStringLiteral("N"), QString()});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Measured runs."), QStringLiteral("R"), QStringLiteral("5")});
    parser.addOption({QStringLiteral("count"), QStringLiteral("Datagrams in a burst."), QStringLiteral("C"),
                      QStringLiteral("10000")});
    parser.addOption({QStringLiteral("settings"), QStringLiteral("Folder with client/ and console/ settings."),
                      QStringLiteral("SDIR")});
    parser.addOption({QStringLiteral("label"), QStringLiteral("Where the writes go (for the report)."),
                      QStringLiteral("TEXT")});
    parser.addOption({QStringLiteral("bin"), QStringLiteral("Folder of the start-up programs."), QStringLiteral("BINDIR")});
    // Ends the program itself on --help or an unknown option.
    parser.process(app);

    Options options;
    options.dir = parser.value(QStringLiteral("dir"));
    options.cases = parser.value(QStringLiteral("cases"));
    // Text that isn't a number reads as 0 and becomes 1, so the medians and loops have at least
    // one run.
    options.runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());
    options.count = std::max(1, parser.value(QStringLiteral("count")).toInt());
    options.settings = parser.value(QStringLiteral("settings"));
    options.bin = parser.value(QStringLiteral("bin"));
    // Empty when no mode was given, which matches none of the modes below and ends in the help
    // text.
    const QString mode = parser.positionalArguments().value(0);
    // The start-up mode alone works without a server folder, as it uses --settings and --bin.
    if (options.dir.isEmpty() && mode != QLatin1String("startup")) {
        std::fprintf(stderr, "bench: --dir is required\n");
        return 2;
    }
    if (mode == QLatin1String("console"))
        return runConsole(options);
    if (mode == QLatin1String("client"))
        return runClient(options);
    if (mode == QLatin1String("chat"))
        return runChat(options);
    if (mode == QLatin1String("startup"))
        return runStartup(options);
    if (mode == QLatin1String("writes"))
        return runWrites(options, parser.value(QStringLiteral("label")));
    if (mode == QLatin1String("failover"))
        return runFailover(options);
    // Prints the usage and exits with status 2; it doesn't return, so main needs no return after
    // it.
    parser.showHelp(2);
}
