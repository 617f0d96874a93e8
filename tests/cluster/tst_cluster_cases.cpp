#include "case_test_fixture.h"
#include "message_recorder.h"

#include <QSqlError>
#include <QSqlQuery>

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

bool nodeExec(int node, const QString &sql, const QVariantList &values)
{
    QSqlQuery query(adminNodeDb(node));
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        qWarning("node %d: %s", node, qPrintable(query.lastError().text()));
        return false;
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
};

QTEST_MAIN(TestClusterCases)
#include "tst_cluster_cases.moc"
