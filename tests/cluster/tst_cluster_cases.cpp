#include "case_test_fixture.h"
#include "message_recorder.h"

#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

#include <memory>
#include <vector>

using namespace casetest;
using namespace quillon::cases;
using testsupport::adminNodeDb;
using testsupport::adminNodeScalar;

namespace {

const QString kConflict = QStringLiteral("This case was changed by another console after you opened it, so nothing "
                                         "was saved. Pls open the case again from a case list and redo your change!");

// Transactions on this node that a write replicated from another node has rolled back.
qlonglong replicationAborts(int node)
{
    return adminNodeScalar(node, QStringLiteral("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                                                "WHERE VARIABLE_NAME = 'WSREP_LOCAL_BF_ABORTS'"))
        .toLongLong();
}

// A write the cluster rolled back for a conflicting one from another node (1213: even
// inserts meet on the dashboard's count rows) is sent again, as the programs do.
bool nodeExec(int node, const QString &sql, const QVariantList &values)
{
    QSqlQuery query(adminNodeDb(node));
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    for (int attempt = 1; !query.exec(); ++attempt) {
        if (query.lastError().nativeErrorCode() != QLatin1String("1213") || attempt == 10) {
            qWarning("node %d: %s", node, qPrintable(query.lastError().text()));
            return false;
        }
    }
    return true;
}

// The default connection, as a console's, straight to one node.
bool consoleOnNode(int node)
{
    testsupport::useAccount(testsupport::Account::Console);
    testsupport::useNode(node);
    if (!quillon::connectDatabase(quillon::Program::Console, nullptr))
        return false;
    // Its reads wait for what the test wrote through other nodes.
    return QSqlQuery().exec(QStringLiteral("SET SESSION wsrep_sync_wait = 1"));
}

// One row of a result as text, so counts of different integer types compare.
QStringList rowTexts(const QList<QVariantList> &rows)
{
    QStringList out;
    for (const QVariantList &row : rows) {
        QStringList cells;
        for (const QVariant &cell : row)
            cells << (cell.isNull() ? QStringLiteral("NULL") : cell.toString());
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

QList<QVariantList> nodeRows(int node, const QString &sql)
{
    QList<QVariantList> rows;
    QSqlQuery query(adminNodeDb(node));
    if (!query.exec(sql))
        qWarning("node %d: %s", node, qPrintable(query.lastError().text()));
    while (query.next()) {
        QVariantList row;
        for (int i = 0; i < query.record().count(); ++i)
            row << query.value(i);
        rows << row;
    }
    return rows;
}

// Random takes, closes, reopens and new cases on one node, as its own administrator
// session; a write the cluster rolled back (error 1213) is sent again, as the programs do.
QString writeOnNode(int node, int writes, quint32 seed)
{
    const QString name = QStringLiteral("counts-writer-%1").arg(node);
    QString error;
    {
        const testsupport::DbEnv &env = testsupport::dbEnv();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
        db.setHostName(env.host);
        db.setPort(env.nodePorts.value(node - 1));
        db.setDatabaseName(QStringLiteral("HelpDesk"));
        db.setUserName(env.adminUser);
        db.setPassword(env.adminPassword);
        if (!db.open())
            error = db.lastError().text();
        QRandomGenerator random(seed);
        const QStringList engineers = {QStringLiteral("ann"), QStringLiteral("bob"), QStringLiteral("UnOwned")};
        const QStringList statuses = {QStringLiteral("Open"), QStringLiteral("Hold"), QStringLiteral("Closed")};
        for (int i = 0; i < writes && error.isEmpty(); ++i) {
            QSqlQuery query(db);
            if (random.bounded(4) == 0) {
                query.prepare(QStringLiteral("INSERT INTO Ticket (employeeName, employeeDepartment, issueStatus, "
                                             "itEngineer, issueCreateTime) VALUES ('emp', ?, 'Open', 'UnOwned', "
                                             "NOW() - INTERVAL ? DAY)"));
                query.addBindValue(random.bounded(2) ? QStringLiteral("Sales") : QStringLiteral("IT"));
                query.addBindValue(int(random.bounded(40)));
            } else {
                query.prepare(QStringLiteral("UPDATE Ticket SET issueStatus = ?, itEngineer = ? WHERE id = "
                                             "(SELECT id FROM (SELECT id FROM Ticket ORDER BY id LIMIT 1 OFFSET ?) AS one)"));
                query.addBindValue(statuses.at(int(random.bounded(3))));
                query.addBindValue(engineers.at(int(random.bounded(3))));
                query.addBindValue(int(random.bounded(30)));
            }
            // Three writers on the same few count rows conflict often: wait a little, at random,
            // so the next attempt does not meet the same writes again.
            for (int attempt = 1; !query.exec(); ++attempt) {
                if (query.lastError().nativeErrorCode() != QLatin1String("1213") || attempt == 20) {
                    error = QStringLiteral("node %1: %2").arg(node).arg(query.lastError().text());
                    break;
                }
                QThread::msleep(random.bounded(5, 30) * attempt);
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

} // namespace

// Two consoles on different nodes of the cluster acting on one case at once.
class TestClusterCases : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageRecorder> recorder;

private slots:
    void initTestCase() { QVERIFY(consoleOnNode(1)); }
    void init()
    {
        recorder = std::make_unique<MessageRecorder>();
        resetCases();
    }
    void cleanup() { recorder.reset(); }

    // The other console's write commits on node 2 while this console's action, on node 1,
    // holds the case but has not committed: node 1 rolls this console's attempt back and
    // reports a deadlock at commit. The action runs again, and the case as it now stands
    // decides, exactly as on one server: a change to what this console read is a conflict
    // (the warning, nothing of this console's written), any other change is no conflict.
    void certifiedFirstOnAnotherNode_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("otherColumn");
        QTest::addColumn<QString>("otherValue");
        // -1: a column this console neither read nor writes.
        QTest::addColumn<int>("storedIndex");
        QTest::newRow("take, other took it") << "take" << "itEngineer" << "max" << 0;
        QTest::newRow("handover, other put it on hold") << "handover" << "issueStatus" << "Hold" << 1;
        QTest::newRow("update, other wrote a remark") << "update" << "remarkInformation" << "called the user" << 2;
        QTest::newRow("close, other took it") << "close" << "itEngineer" << "max" << 0;
        QTest::newRow("take, other changed its level only") << "take" << "issueLevel" << "3" << -1;
        QTest::newRow("close, other changed its level only") << "close" << "issueLevel" << "3" << -1;
    }
    void certifiedFirstOnAnotherNode()
    {
        QFETCH(QString, action);
        QFETCH(QString, otherColumn);
        QFETCH(QString, otherValue);
        QFETCH(int, storedIndex);
        const bool conflict = storedIndex >= 0;
        const qlonglong id = insertCase({});
        Page page(false, QStringLiteral("ann"));
        QVERIFY(page.open(id));
        page.chooseHandover(QStringLiteral("bob"));
        const QVariantList before = storedCase(id);
        const qlonglong abortsBefore = replicationAborts(1);

        int otherWrites = 0;
        page.cases->setBeforeCommit([&] {
            if (otherWrites++ > 0)
                return;
            QVERIFY(nodeExec(2, QStringLiteral("UPDATE Ticket SET %1 = ? WHERE id = ?").arg(otherColumn),
                             {otherValue, id}));
            // Node 1 has applied it once this read returns.
            adminNodeScalar(1, QStringLiteral("SELECT issueLevel FROM Ticket WHERE id = ?"), {id});
        });
        page.act(action);

        QCOMPARE(otherWrites, conflict ? 1 : 2);
        QVERIFY2(replicationAborts(1) > abortsBefore, "node 1 did not roll this console's attempt back");
        const QVariantList after = storedCase(id);
        if (conflict) {
            QCOMPARE(recorder->texts(), QStringList{kConflict});
            // The other console's change and nothing of this one's.
            QVariantList expected = before;
            expected[storedIndex] = otherValue;
            QCOMPARE(after, expected);
        } else {
            QCOMPARE(recorder->boxes.size(), 1);
            QCOMPARE(recorder->lastTitle(), QStringLiteral("Information"));
            QCOMPARE(adminNodeScalar(3, QStringLiteral("SELECT issueLevel FROM Ticket WHERE id = ?"), {id}).toString(),
                     otherValue);
            // This console's change with its one audit line.
            QCOMPARE(after.at(0).toString(), QStringLiteral("ann"));
            QCOMPARE(after.at(2).toString().count(QStringLiteral("ann")), 1);
        }
    }

    // Each node hands out its own auto-increment values, so cases made on different nodes
    // have ids with gaps and out of creation order. Lists page over them without loss or repeat.
    void idsFromThreeNodesPageWhole()
    {
        const int perNode = CaseListModel::kPageSize / 2 + 7;
        QList<qlonglong> made;
        for (int node = 1; node <= 3; ++node) {
            for (int i = 0; i < perNode; ++i) {
                QVERIFY(nodeExec(node, QStringLiteral("INSERT INTO Ticket (employeeName, issueStatus, itEngineer, "
                                                      "issueCreateTime) VALUES ('emp', 'Open', 'UnOwned', NOW())"),
                                 {}));
                made << adminNodeScalar(node, QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
            }
        }
        std::sort(made.begin(), made.end());
        QVERIFY(made.last() - made.first() >= made.size());  // gaps there are

        Page page(false, QStringLiteral("ann"));
        page.cases->setUpCaseList(CaseList::All);
        CaseListModel *model = page.cases->listModel(CaseList::All);
        while (model->canFetchMore())
            model->fetchMore();
        QList<qlonglong> listed = ids(model);
        std::sort(listed.begin(), listed.end());
        QCOMPARE(listed, made);
    }
    // The dashboard's counts are kept by triggers on each node as it applies a write, its
    // own or one replicated from another node: after writes on all three nodes at once,
    // every node's counts equal a count of its cases.
    void keptCountsExactOnEveryNode()
    {
        for (int i = 0; i < 30; ++i)
            QVERIFY(nodeExec(1 + i % 3, QStringLiteral("INSERT INTO Ticket (employeeName, employeeDepartment, issueStatus, "
                                                       "itEngineer, issueCreateTime) VALUES ('emp', 'IT', 'Open', "
                                                       "'UnOwned', NOW())"),
                             {}));
        QStringList errors(3);
        std::vector<std::unique_ptr<QThread>> writers;
        for (int node = 1; node <= 3; ++node)
            writers.emplace_back(QThread::create([&errors, node] { errors[node - 1] = writeOnNode(node, 60, 7919u * node); }));
        for (auto &writer : writers)
            writer->start();
        for (auto &writer : writers)
            writer->wait();
        errors.removeAll(QString());
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));

        const QList<QPair<QString, QString>> keptAndCounted = {
            {QStringLiteral("SELECT statusIsNull, issueStatus, engineerIsNull, itEngineer, cases FROM "
                            "CaseCountByStatusEngineer WHERE cases <> 0 ORDER BY 1, 2, 3, 4"),
             QStringLiteral("SELECT issueStatus IS NULL, IFNULL(issueStatus, '') COLLATE utf8mb4_nopad_bin, "
                            "itEngineer IS NULL, IFNULL(itEngineer, '') COLLATE utf8mb4_nopad_bin, COUNT(*) "
                            "FROM Ticket GROUP BY 1, 2, 3, 4 ORDER BY 1, 2, 3, 4")},
            {QStringLiteral("SELECT statusIsNull, issueStatus, departmentIsNull, employeeDepartment, cases FROM "
                            "CaseCountByStatusDepartment WHERE cases <> 0 ORDER BY 1, 2, 3, 4"),
             QStringLiteral("SELECT issueStatus IS NULL, IFNULL(issueStatus, '') COLLATE utf8mb4_nopad_bin, "
                            "employeeDepartment IS NULL, IFNULL(employeeDepartment, '') COLLATE utf8mb4_nopad_bin, "
                            "COUNT(*) FROM Ticket GROUP BY 1, 2, 3, 4 ORDER BY 1, 2, 3, 4")},
            {QStringLiteral("SELECT createDay, departmentIsNull, employeeDepartment, cases FROM "
                            "CaseCountByDayDepartment WHERE cases <> 0 ORDER BY 1, 2, 3"),
             QStringLiteral("SELECT DATE(issueCreateTime), employeeDepartment IS NULL, "
                            "IFNULL(employeeDepartment, '') COLLATE utf8mb4_nopad_bin, COUNT(*) FROM Ticket "
                            "WHERE issueCreateTime >= '1000-01-01' GROUP BY 1, 2, 3 ORDER BY 1, 2, 3")},
        };
        for (int node = 1; node <= 3; ++node) {
            for (const auto &[kept, counted] : keptAndCounted) {
                const QStringList expected = rowTexts(nodeRows(node, counted));
                QVERIFY(!expected.isEmpty());
                QCOMPARE(rowTexts(nodeRows(node, kept)), expected);
            }
        }
    }
};

QTEST_MAIN(TestClusterCases)
#include "tst_cluster_cases.moc"
