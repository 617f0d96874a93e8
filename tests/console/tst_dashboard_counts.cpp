// The dashboard reads counts kept by triggers on Ticket. Whatever writes the
// cases (the client's inserts, the console's actions, an administrator's SQL,
// several at once), every chart must show exactly the rows of the plain
// grouping of Ticket.

#include "manager_charts.h"
#include "manager_form_fixture.h"
#include "test_database.h"

#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

using namespace quillon::charts;
using testsupport::Account;

namespace {

// Spellings the table's collation holds equal (letter case, trailing spaces,
// accents), next to NULL and the empty text.
const QList<QVariant> kDepartments{QStringLiteral("Sales"), QStringLiteral("sales"), QStringLiteral("SALES "),
                                   QStringLiteral("Finance"), QStringLiteral("finance"),
                                   QString::fromUtf8("L\u00e9gal"), QStringLiteral("legal"),
                                   QStringLiteral(""), QVariant(QMetaType(QMetaType::QString))};
const QList<QVariant> kStatuses{QStringLiteral("Open"), QStringLiteral("open"), QStringLiteral("OPEN "),
                                QStringLiteral("Hold"), QStringLiteral("hold"), QStringLiteral("Closed"),
                                QStringLiteral("closed"), QStringLiteral(""), QVariant(QMetaType(QMetaType::QString))};
// manyConnectionsCloseAtOnce() takes the first three entries by index, so their order matters: two
// spellings of one engineer, then a different one.
const QList<QVariant> kEngineers{QStringLiteral("UnOwned"), QStringLiteral("unowned"), QStringLiteral("alice"),
                                 QStringLiteral("Alice"), QStringLiteral("ALICE "), QStringLiteral("bob"),
                                 QStringLiteral("B\u00f6b"), QStringLiteral(""), QVariant(QMetaType(QMetaType::QString))};
const QList<QVariant> kTypes{QStringLiteral("Printer"), QStringLiteral("printer"), QStringLiteral("PRINTER "),
                           QStringLiteral("Network"), QStringLiteral(""), QVariant(QMetaType(QMetaType::QString))};
const QList<QVariant> kLevels{QStringLiteral("1"), QStringLiteral("1 "), QStringLiteral("High"), QStringLiteral("high"),
                            QStringLiteral(""), QVariant(QMetaType(QMetaType::QString))};

// Creation times around the charts' window edges and month starts, in the
// future, long ago, and none.
const QStringList kCreated{
    QStringLiteral("NOW() - INTERVAL %1 SECOND"),
    QStringLiteral("NOW() - INTERVAL 12 MONTH + INTERVAL (%1 MOD 7200) - 3600 SECOND"),
    QStringLiteral("NOW() - INTERVAL 1 MONTH + INTERVAL (%1 MOD 7200) - 3600 SECOND"),
    QStringLiteral("DATE_FORMAT(NOW() - INTERVAL (%1 MOD 14) MONTH, '%Y-%m-01') - INTERVAL (%1 MOD 3) SECOND"),
    QStringLiteral("LAST_DAY(NOW() - INTERVAL 12 MONTH) + INTERVAL (%1 MOD 172800) SECOND"),
    QStringLiteral("NOW() + INTERVAL (%1 MOD 40) DAY"),
    QStringLiteral("NOW() - INTERVAL 3 YEAR - INTERVAL (%1 MOD 100) DAY"),
    QStringLiteral("NULL"),
};

// One writer: its own client, console and administrator connections.
class Writer
{
public:
    // Opens nothing yet: a Qt database connection belongs to the thread that opened it, and run()
    // is called from a new thread for each batch.
    Writer(const QString &name, quint64 seed)
        : m_name(name), m_random(seed)
    {
    }

    // The handles in run() are locals and are gone by now. Qt wants no handle left on a connection
    // when its name is removed.
    ~Writer()
    {
        for (const QString &suffix : {QStringLiteral("-client"), QStringLiteral("-console"), QStringLiteral("-admin")})
            QSqlDatabase::removeDatabase(m_name + suffix);
    }

    // Runs `count` random writes in the calling thread; the first error ends them.
    QString run(int count)
    {
        QSqlDatabase client = testsupport::openConnection(m_name + QStringLiteral("-client"), Account::Client);
        QSqlDatabase console = testsupport::openConnection(m_name + QStringLiteral("-console"), Account::Console);
        QSqlDatabase admin = testsupport::openConnection(m_name + QStringLiteral("-admin"), Account::Admin);
        if (!client.isOpen() || !console.isOpen() || !admin.isOpen())
            return QStringLiteral("cannot connect");
        for (int i = 0; i < count; ++i) {
            const QString error = step(client, console, admin);
            if (!error.isEmpty())
                return error;
        }
        return {};
    }

private:
    // bounded() leaves out its upper limit, so the index runs from 0 to size - 1 and the list must
    // not be empty. A null entry is bound as SQL NULL, unlike the empty text.
    QVariant pick(const QList<QVariant> &values) { return values.at(m_random.bounded(int(values.size()))); }

    // Draws an id from 1 to the highest one: with a maximum of 57, bounded() gives 0 to 56 and the
    // result is 1 to 57. The case may have been deleted already; the write then matches no row and
    // still counts as a success. max() over an empty table returns one row holding NULL, hence the
    // isNull() check and the 0.
    QVariant someCase(QSqlDatabase db)
    {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("select max(id) from Ticket")) || !query.next() || query.value(0).isNull())
            return 0;
        return 1 + m_random.bounded(query.value(0).toInt());
    }

    // Returns a null string on success, which run() and runAtOnce() both read as "no error";
    // otherwise the statement and the server's message.
    static QString exec(QSqlDatabase db, const QString &sql, const QVariantList &values)
    {
        QSqlQuery query(db);
        query.prepare(sql);
        for (const QVariant &value : values)
            query.addBindValue(value);
        return query.exec() ? QString() : sql + QStringLiteral(": ") + query.lastError().text();
    }

    // Makes one random write. The values stand in braced lists, which C++ evaluates from left to
    // right, so the draws from m_random come in a fixed order and a seed gives the same choices.
    QString step(QSqlDatabase client, QSqlDatabase console, QSqlDatabase admin)
    {
        // arg() puts the same number at each %1 and leaves %Y and %m alone. A draw of 10000 in the
        // 12 month entry gives 10000 MOD 7200 - 3600 = -800, so 800 seconds before the edge. Used
        // as plain seconds, the range reaches back about 463 days, past a year.
        const QString created = kCreated.at(m_random.bounded(int(kCreated.size())))
                                    .arg(m_random.bounded(40000000));
        switch (m_random.bounded(13)) {
        // Four of the thirteen draws insert and only one (12, the default) deletes, so the table
        // tends to grow. The creation time goes into the statement text because it is an SQL
        // expression; a bound value would arrive as a plain string.
        case 0: case 1: case 2: case 3:
            // The client's insert, as the employee's dialog sends it.
            return exec(client,
                        QStringLiteral("insert into Ticket (employeeName, employeeDepartment, issueType, issueLevel, "
                                       "issueDescription, issueCreateTime, issueStatus, itEngineer) "
                                       "values ('emp', ?, ?, ?, 'x', %1, ?, ?)").arg(created),
                        {pick(kDepartments), pick(kTypes), pick(kLevels), pick(kStatuses), pick(kEngineers)});
        case 4:
            return exec(console, QStringLiteral("update Ticket set itEngineer = ? where id = ?"),
                        {pick(kEngineers), someCase(console)});
        case 5:
            return exec(console, QStringLiteral("update Ticket set itEngineer = ?, remarkInformation = 'handed over' "
                                                "where id = ?"),
                        {pick(kEngineers), someCase(console)});
        // Changes the status but not the engineer, so a count kept by both has to move between two
        // statuses of the same engineer.
        case 6:
            return exec(console, QStringLiteral("update Ticket set issueStatus = ?, solutionDescription = 's', "
                                                "remarkInformation = 'updated' where id = ?"),
                        {pick(kStatuses), someCase(console)});
        // Status and engineer change in one statement. The case may be closed already, in which
        // case only the engineer's part of the key can differ.
        case 7:
            return exec(console, QStringLiteral("update Ticket set issueStatus = 'Closed', solutionDescription = 's', "
                                                "remarkInformation = 'closed', issueSolvedTime = NOW(), "
                                                "itEngineer = ? where id = ?"),
                        {pick(kEngineers), someCase(console)});
        // Leaves every column that compareKeptMonths() groups by as it was, so the month counts
        // must not move.
        case 8:
            return exec(console, QStringLiteral("update Ticket set remarkInformation = 'note' where id = ?"),
                        {someCase(console)});
        case 9:
            return exec(admin, QStringLiteral("update Ticket set employeeDepartment = ? where id = ?"),
                        {pick(kDepartments), someCase(admin)});
        // Can move a case to another month, or to and from no creation time at all. Without one
        // the case belongs to no month and must leave the month counts.
        case 10:
            return exec(admin, QStringLiteral("update Ticket set issueCreateTime = %1 where id = ?").arg(created),
                        {someCase(admin)});
        case 11:
            // Type or level alone, or both with the engineer in one write.
            switch (m_random.bounded(3)) {
            case 0:
                return exec(admin, QStringLiteral("update Ticket set issueType = ? where id = ?"),
                            {pick(kTypes), someCase(admin)});
            case 1:
                return exec(admin, QStringLiteral("update Ticket set issueLevel = ? where id = ?"),
                            {pick(kLevels), someCase(admin)});
            default:
                return exec(admin, QStringLiteral("update Ticket set issueType = ?, issueLevel = ?, itEngineer = ? "
                                                  "where id = ?"),
                            {pick(kTypes), pick(kLevels), pick(kEngineers), someCase(admin)});
            }
        default:
            return exec(admin, QStringLiteral("delete from Ticket where id = ?"), {someCase(admin)});
        }
    }

    // Connection names are shared by the whole process, so each writer that is alive needs a name
    // of its own.
    QString m_name;
    // Carries on from batch to batch instead of starting again. It has no lock: only one thread at
    // a time may be inside run() of the same writer.
    QRandomGenerator m_random;
};

// Runs `job` on a thread of its own for each of `count` workers, all at once.
QStringList runAtOnce(int count, const std::function<QString(int)> &job)
{
    // Sized before any thread starts, so each worker writes only its own element and the list
    // never grows under the others.
    QStringList errors(count);
    std::vector<std::unique_ptr<QThread>> threads;
    // The lambdas hold `errors` and `job` by reference, which works because this function does not
    // return before every thread has ended. Starting is left to a second loop so that the workers
    // begin close together.
    for (int i = 0; i < count; ++i)
        threads.emplace_back(QThread::create([&errors, &job, i] { errors[i] = job(i); }));
    for (auto &thread : threads)
        thread->start();
    // A QThread must not be destroyed while it runs, and `errors` may be read only once all the
    // workers are done.
    for (auto &thread : threads)
        thread->wait();
    // Successful workers left a null string, so an empty result means that all went well.
    errors.removeAll(QString());
    return errors;
}

// Writes rows as "Sales"=4, ""=2, NULL=1; the quotes make the empty text and trailing spaces
// visible and keep both apart from NULL.
QString describe(const QList<QVariantList> &rows)
{
    QStringList out;
    for (const QVariantList &row : rows)
        out << (row.value(0).isNull() ? QStringLiteral("NULL") : QLatin1Char('"') + row.value(0).toString() + QLatin1Char('"'))
                   + QLatin1Char('=') + row.value(1).toString();
    return out.join(QStringLiteral(", "));
}

// Every chart's rows against its plain grouping, at one fixed time. Which of
// several equal spellings the plain grouping shows depends on the order the
// server happens to read the rows in; read in case order (a copy without
// indexes) it is the first case's, which is the charts' rule. Against the
// table itself, the same groups, counts and order, names equal by collation.
void compareCharts(const QString &when)
{
    // Both sessions get the server's own current second as their fixed clock. Otherwise NOW()
    // could move on between two queries, and a case at a window's edge would be counted in one and
    // not in the other.
    const QVariant now = testsupport::adminScalar(QStringLiteral("select unix_timestamp()"));
    QSqlQuery console;
    QVERIFY(console.exec(QStringLiteral("set timestamp = ") + now.toString()));
    QVERIFY(testsupport::adminExec(QStringLiteral("set timestamp = ") + now.toString()));

    for (const ChartDef &def : dashboardCharts()) {
        const QList<QVariantList> rows = fetchChartRows(def);
        // Has to be read before the temporary table exists, since that one hides the real Ticket
        // from this session.
        const QList<QVariantList> live = testsupport::adminRows(def.plainQuery);
        // The copy bears the table's own name, so plainQuery runs on it unchanged. The source is
        // written with its schema, and other sessions do not see the copy.
        QVERIFY(testsupport::adminExec(
            QStringLiteral("create temporary table Ticket as select * from HelpDesk.Ticket order by id")));
        const QList<QVariantList> inCaseOrder = testsupport::adminRows(def.plainQuery);
        // Dropped before the next chart, whose live query must see the real table again and whose
        // copy needs the name. The word "temporary" keeps the statement from ever dropping the
        // real one.
        QVERIFY(testsupport::adminExec(QStringLiteral("drop temporary table Ticket")));

        const QString context = when + QStringLiteral(", ") + def.title + QStringLiteral("\n ours:  ")
                                + describe(rows) + QStringLiteral("\n plain: ") + describe(inCaseOrder);
        // Comes before the loop because at(i) below relies on all three lists having the same
        // length.
        QVERIFY2(rows.size() == inCaseOrder.size() && rows.size() == live.size(), qPrintable(context));
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const QVariant name = rows.at(i).at(0);
            // toString() gives an empty text for NULL too, so the NULL group and the empty group
            // would look the same without this check.
            QVERIFY2(name.isNull() == inCaseOrder.at(i).at(0).isNull(), qPrintable(context));
            QVERIFY2(name.toString() == inCaseOrder.at(i).at(0).toString(), qPrintable(context));
            QVERIFY2(rows.at(i).at(1).toInt() == inCaseOrder.at(i).at(1).toInt(), qPrintable(context));
            // Counts are compared by position, so the live rows must also come in the same order.
            QVERIFY2(rows.at(i).at(1).toInt() == live.at(i).at(1).toInt(), qPrintable(context));
            QVERIFY2(name.isNull() == live.at(i).at(0).isNull(), qPrintable(context));
            // The live query may show "sales" where the chart shows "Sales", so the server decides
            // whether the two are equal. NULL is left out because NULL = NULL yields NULL, not 1.
            if (!name.isNull())
                QVERIFY2(testsupport::adminScalar(QStringLiteral("select ? collate utf8mb4_unicode_ci = ?"),
                                                  {name, live.at(i).at(0)}).toInt() == 1,
                         qPrintable(context));
        }
    }
    // Lets the clocks run again. A fixed timestamp also holds unix_timestamp() still, so the next
    // call would otherwise read this call's time again.
    QVERIFY(console.exec(QStringLiteral("set timestamp = default")));
    QVERIFY(testsupport::adminExec(QStringLiteral("set timestamp = default")));
}

// The kept month counts under every key column (reports read them by type, level and
// engineer as well) against a recount of Ticket, spelling by spelling.
void compareKeptMonths(const QString &when)
{
    // Yields two select columns: whether the value is NULL, and its text compared byte by byte
    // with trailing spaces counted. The flag separates NULL from '', which ifnull() makes alike,
    // and "SALES" stays apart from "SALES ".
    const auto spelled = [](const QString &column) {
        return QStringLiteral("%1 is null, ifnull(%1, '') collate utf8mb4_nopad_bin").arg(column);
    };
    // A row whose count has fallen to 0 may stay in the table, while a grouping of Ticket has no
    // such rows, so zeros are left out. Negative counts are kept in and show up as a difference.
    const QList<QVariantList> kept = testsupport::adminRows(QStringLiteral(
        "select createMonth, departmentIsNull, employeeDepartment, typeIsNull, issueType, levelIsNull, issueLevel, "
        "engineerIsNull, itEngineer, cases from CaseCountByMonthDepartment where cases <> 0 "
        "order by 1, 2, 3, 4, 5, 6, 7, 8, 9"));
    // The month and four pairs from spelled() make the nine grouping columns, in the order of the
    // select above; both sides must sort alike because the rows are compared in sequence. The
    // where clause also drops cases without a creation time, as a comparison with NULL is not
    // true.
    const QList<QVariantList> plain = testsupport::adminRows(
        QStringLiteral("select date_format(issueCreateTime, '%Y-%m-01'), %1, %2, %3, %4, count(*) from Ticket "
                       "where issueCreateTime >= '1000-01-01' group by 1, 2, 3, 4, 5, 6, 7, 8, 9 "
                       "order by 1, 2, 3, 4, 5, 6, 7, 8, 9")
            .arg(spelled(QStringLiteral("employeeDepartment")), spelled(QStringLiteral("issueType")),
                 spelled(QStringLiteral("issueLevel")), spelled(QStringLiteral("itEngineer"))));
    // The kept month is a date column while date_format() returns text, so dates are written in
    // ISO form to make both read like 2024-05-01.
    const auto text = [](const QList<QVariantList> &rows) {
        QStringList out;
        for (const QVariantList &row : rows) {
            QStringList cells;
            for (const QVariant &cell : row)
                cells << QLatin1Char('"') + (cell.typeId() == QMetaType::QDate ? cell.toDate().toString(Qt::ISODate)
                                                                                 : cell.toString())
                             + QLatin1Char('"');
            out << cells.join(QLatin1Char(' '));
        }
        return out;
    };
    const QStringList ours = text(kept), expected = text(plain);
    QVERIFY2(ours == expected, qPrintable(when + QStringLiteral("\n ours:  ") + ours.join(QStringLiteral("; "))
                                          + QStringLiteral("\n plain: ") + expected.join(QStringLiteral("; "))));
    QCOMPARE(testsupport::adminScalar(QStringLiteral("select count(*) from CaseCountByMonthDepartment where cases < 0"))
                 .toInt(),
             0);
}

// An unset or non-numeric variable reads as 0, so 0 stands for "draw one" and cannot be asked for.
// Drawn seeds lie between 1 and 2^30 - 1 and fit the int that the variable is read as.
quint64 seed()
{
    // QUILLON_TEST_SEED repeats a failed run.
    const quint64 given = qEnvironmentVariableIntValue("QUILLON_TEST_SEED");
    const quint64 value = given ? given : QRandomGenerator::global()->bounded(1, 1 << 30);
    qInfo("seed %llu", value);
    return value;
}

} // namespace

// The tests that write cases each begin by emptying Ticket, so they do not depend on one another's
// rows.
class TestDashboardCounts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(managertest::connectAsConsole());
    }

    // The rows make 1 x 12 x 25 = 300 writes and 2 x 8 x 25 = 400 writes.
    void chartsFollowRandomWrites_data()
    {
        QTest::addColumn<int>("writers");
        QTest::addColumn<int>("batches");
        QTest::addColumn<int>("writesPerBatch");
        QTest::newRow("one writer") << 1 << 12 << 25;
        QTest::newRow("two writers at once") << 2 << 8 << 25;
    }
    void chartsFollowRandomWrites()
    {
        QFETCH(int, writers);
        QFETCH(int, batches);
        QFETCH(int, writesPerBatch);
        testsupport::resetTables({QStringLiteral("Ticket")});
        // Writer w gets base + w, so the writers draw different sequences from one logged seed.
        // With two writers the server still decides how their writes interleave, so a repeated
        // seed repeats the draws but not necessarily the same table.
        const quint64 base = seed();
        std::vector<std::unique_ptr<Writer>> pool;
        for (int w = 0; w < writers; ++w)
            pool.push_back(std::make_unique<Writer>(QStringLiteral("writer%1").arg(w), base + w));
        for (int batch = 0; batch < batches; ++batch) {
            // All threads have ended when this returns, so the comparisons below read a table
            // nobody is writing to.
            const QStringList errors = runAtOnce(writers, [&](int w) { return pool[w]->run(writesPerBatch); });
            QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
            compareCharts(QStringLiteral("after batch %1").arg(batch + 1));
            // A failed QVERIFY in compareCharts() returns only from that function, so the test has
            // to ask for itself whether to stop.
            if (QTest::currentTestFailed())
                return;
            compareKeptMonths(QStringLiteral("after batch %1").arg(batch + 1));
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Twenty staff closing (and reopening) cases at the same moment: each
    // write succeeds, none waits on a deadlock, and no count goes astray.
    void manyConnectionsCloseAtOnce()
    {
        constexpr int kConnections = 20;
        constexpr int kCasesEach = 5;
        testsupport::resetTables({QStringLiteral("Ticket")});
        // Makes 100 cases in the first four department spellings. The ages of 0 to 39 days span
        // more than one calendar month, so several month rows are involved.
        for (int i = 0; i < kConnections * kCasesEach; ++i) {
            const char *status = i % 3 == 0 ? "Closed" : (i % 3 == 1 ? "Open" : "Hold");
            QVERIFY(testsupport::adminExec(
                QStringLiteral("insert into Ticket (employeeDepartment, issueCreateTime, issueStatus, itEngineer) "
                               "values (?, NOW() - INTERVAL ? DAY, ?, ?)"),
                {kDepartments.at(i % 4), i % 40, QLatin1String(status), kEngineers.at(i % 3)}));
        }
        // A starting line: each worker adds itself once its connection is made, then spins until
        // all 20 have, so that the updates really collide. The increment does not depend on the
        // connection having opened; a worker that skipped it would leave the others spinning
        // forever.
        std::atomic<int> ready{0};
        const QStringList errors = runAtOnce(kConnections, [&](int c) -> QString {
            const QString name = QStringLiteral("closer%1").arg(c);
            QString error;
            {
                // The inner block ends the life of `db` and `query` before removeDatabase() is
                // called on their name.
                QSqlDatabase db = testsupport::openConnection(name, Account::Console);
                ++ready;
                while (ready.load() < kConnections)
                    QThread::yieldCurrentThread();
                for (int k = 0; k < kCasesEach && error.isEmpty(); ++k) {
                    // Closed cases are reopened: counts move both ways between the same rows.
                    QSqlQuery query(db);
                    // The status flips on every row: Closed becomes Open, while Open and Hold
                    // become Closed.
                    query.prepare(QStringLiteral(
                        "update Ticket set issueStatus = if(issueStatus = 'Closed', 'Open', 'Closed'), "
                        "issueSolvedTime = NOW(), itEngineer = ?, remarkInformation = 'closed' where id = ?"));
                    // Neighbouring connections go through the same three engineer spellings from
                    // different starting points, so they change shared counts in different orders.
                    query.addBindValue(kEngineers.at((c + k) % 3));
                    // Each connection has five cases of its own: connection 0 takes ids 1 to 5,
                    // connection 19 takes 96 to 100. They never compete for a case, only for what
                    // the triggers write. The ids must start at 1 after the reset.
                    query.addBindValue(1 + c * kCasesEach + k);
                    // An update that finds no case is an error here, though the server reports
                    // none; the appended case number keeps the text from being empty then.
                    if (!query.exec() || query.numRowsAffected() != 1)
                        error = query.lastError().text() + QStringLiteral(" (case %1)").arg(1 + c * kCasesEach + k);
                }
            }
            QSqlDatabase::removeDatabase(name);
            return error;
        });
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
        compareCharts(QStringLiteral("after the closes"));
        compareKeptMonths(QStringLiteral("after the closes"));
    }

    // Loaded on a database that already holds cases (an upgrade), and loaded
    // again, the schema counts every case once; the triggers' owner exists.
    void schemaLoadCountsExistingCases()
    {
        testsupport::resetTables({QStringLiteral("Ticket")});
        Writer writer(QStringLiteral("filler"), seed());
        QCOMPARE(writer.run(120), QString());
        // The cases stay while their counts go, which is the state of a database filled before the
        // counts existed.
        for (const char *table : {"CaseCountByStatusEngineer", "CaseCountByStatusDepartment",
                                  "CaseCountByDayDepartment", "CaseCountByMonthDepartment"})
            QVERIFY(testsupport::adminExec(QStringLiteral("delete from ") + QLatin1String(table)));
        // An older database keeps its months by department alone, with a count of its own.
        QVERIFY(testsupport::adminExec(QStringLiteral("drop table CaseCountByMonthDepartment")));
        QVERIFY(testsupport::adminExec(QStringLiteral(
            "create table CaseCountByMonthDepartment (createMonth date not null, departmentIsNull tinyint not null, "
            "employeeDepartment varchar(191) collate utf8mb4_nopad_bin not null, cases int not null, "
            "primary key (createMonth, departmentIsNull, employeeDepartment)) "
            "default charset = utf8mb4 collate = utf8mb4_unicode_ci")));
        // This 7 does not come from Ticket. If the load carried it over, compareKeptMonths() would
        // find cases that the recount lacks.
        QVERIFY(testsupport::adminExec(QStringLiteral(
            "insert into CaseCountByMonthDepartment values ('2020-01-01', 0, 'Sales', 7)")));
        QVERIFY(testsupport::loadSchema());
        compareKeptMonths(QStringLiteral("after widening an older table"));
        compareCharts(QStringLiteral("after the first load"));
        // The counts are already filled this time, so a load that added to them instead of
        // starting afresh would double them, a 4 becoming an 8.
        QVERIFY(testsupport::loadSchema());
        compareCharts(QStringLiteral("after loading again"));
        compareKeptMonths(QStringLiteral("after loading again"));
        // The same writer goes on with its sequence, to show that the triggers keep counting after
        // two loads.
        QCOMPARE(writer.run(60), QString());
        compareCharts(QStringLiteral("after writes on the loaded schema"));
        compareKeptMonths(QStringLiteral("after writes on the loaded schema"));

        const QList<QVariantList> triggers = testsupport::adminRows(QStringLiteral(
            "select trigger_name, definer from information_schema.triggers "
            "where event_object_schema = 'HelpDesk' and event_object_table = 'Ticket' and trigger_name like 'ticket_counts%'"));
        QCOMPARE(triggers.size(), 3);
        for (const QVariantList &trigger : triggers) {
            const QString definer = trigger.at(1).toString();
            // The definer reads user@host. A user name may itself contain an @ but a host may not,
            // so the last one is the divider: in "owner@localhost" it is at 5, giving "owner" and
            // "localhost".
            const qsizetype at = definer.lastIndexOf(QLatin1Char('@'));
            QVERIFY2(testsupport::adminScalar(QStringLiteral("select count(*) from mysql.user where user = ? and host = ?"),
                                              {definer.left(at), definer.mid(at + 1)}).toInt() == 1,
                     qPrintable(definer));
        }
    }

    // The accounts write no counts themselves, and read nothing more than they need.
    void accountsNeedNoCountWrites_data()
    {
        // The account travels through the data table as a plain int and is cast back to the enum
        // in the test.
        QTest::addColumn<int>("account");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("console reads counts") << int(Account::Console)
                                              << "select count(*) from CaseCountByStatusEngineer" << true;
        QTest::newRow("console writes counts") << int(Account::Console)
                                               << "update CaseCountByStatusEngineer set cases = 0" << false;
        QTest::newRow("client writes counts") << int(Account::Client)
                                              << "delete from CaseCountByDayDepartment" << false;
        QTest::newRow("client refills") << int(Account::Client) << "call RefillCaseCounts()" << false;
    }
    void accountsNeedNoCountWrites()
    {
        QFETCH(int, account);
        QFETCH(QString, statement);
        QFETCH(bool, allowed);
        {
            // Handle and query end with this block, because the same connection name is removed
            // below and used again for the next data row.
            QSqlDatabase db = testsupport::openConnection(QStringLiteral("rights"), Account(account));
            QSqlQuery query(db);
            QCOMPARE(query.exec(statement), allowed);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("rights"));
    }
};

// The class is declared in a source file, so the meta-object code that moc generates for it is
// included here, after the declaration.
QTEST_MAIN(TestDashboardCounts)
#include "tst_dashboard_counts.moc"
