#include "case_test_fixture.h"
#include "chat_endpoint.h"
#include "client_fixture.h"
#include "cluster_fixture.h"
#include "message_recorder.h"

#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUdpSocket>

using namespace casetest;
using testsupport::Account;
using testsupport::adminNodeScalar;
using namespace clustertest;

namespace {

// The node is started again however the test ends, so later tests have the whole cluster.
struct NodeRestarter {
    int stopped = 0;
    bool stop(int node)
    {
        stopped = node;
        return testsupport::stopNode(node);
    }
    bool start()
    {
        const int node = stopped;
        stopped = 0;
        return testsupport::startNode(node);
    }
    ~NodeRestarter()
    {
        if (stopped)
            testsupport::startNode(stopped);
    }
};

} // namespace

// The node under a running program stops mid-session. The program goes on through HAProxy
// on another node after at most one reported failure, nothing is lost or doubled, and the
// node comes back with every change made while it was away.
class TestClusterFailover : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        useFreeChatPort();
    }
    void cleanupTestCase() { quillon::chat::setChatPortOverride(0); }

    void consoleGoesOn()
    {
        MessageRecorder recorder;
        resetCases();
        const qlonglong first = insertCase({});
        const qlonglong second = insertCase({});
        testsupport::useAccount(Account::Console);
        QVERIFY(quillon::connectDatabase(quillon::Program::Console, nullptr));
        Page page(false, QStringLiteral("ann"));
        QVERIFY(page.open(first));
        const int node = testsupport::sessionNode();
        QVERIFY(node > 0);

        NodeRestarter restarter;
        QVERIFY(restarter.stop(node));
        page.act(QStringLiteral("take"));
        QVERIFY2(recorder.boxes.size() <= 1, qPrintable(recorder.texts().join(QLatin1Char('\n'))));
        if (recorder.lastTitle() == QStringLiteral("Error")) {
            recorder.clear();
            page.act(QStringLiteral("take"));
        }
        QCOMPARE(recorder.texts(), QStringList{QStringLiteral("Sucess to update records!")});
        // The window's own session (lists) finds its node gone at its next statement and is back
        // at the one after; the action went through the page's worker session.
        if (!page.open(second))
            QVERIFY(page.open(second));
        const int now = testsupport::sessionNode();
        QVERIFY(now > 0 && now != node);
        recorder.clear();
        page.act(QStringLiteral("close"));
        QCOMPARE(recorder.texts(), QStringList{QStringLiteral("Sucess to close the case!")});

        QCOMPARE(adminNodeScalar(otherNode(node), QStringLiteral("SELECT COUNT(*) FROM Ticket")).toInt(), 2);

        QVERIFY(restarter.start());
        // Caught up: the same two cases, each action once.
        const QList<QVariantList> expected = {{"ann", "Open", 1}, {"ann", "Closed", 0}};
        for (int n : {node, otherNode(node)}) {
            QSqlQuery query(testsupport::adminNodeDb(n));
            QVERIFY(query.exec(QStringLiteral("SELECT itEngineer, issueStatus, remarkInformation FROM Ticket ORDER BY id")));
            QList<QVariantList> found;
            while (query.next())
                found << QVariantList{query.value(0), query.value(1),
                                      int(query.value(2).toString().count(QStringLiteral("Take case")))};
            QCOMPARE(found, expected);
        }
    }

    void clientGoesOn()
    {
        testsupport::resetTables({QStringLiteral("Ticket"), QStringLiteral("issueType")});
        QVERIFY(testsupport::adminExec(QStringLiteral("INSERT INTO issueType (issueType) VALUES ('Printer')")));
        testsupport::writeSettingsFolder(dir.path(), Account::Client);
        qputenv("USERNAME", "failover.client");
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        QVERIFY(recorder.boxes.isEmpty());
        submitRequest(dialog, QStringLiteral("before the node stops"));
        QCOMPARE(recorder.texts(), QStringList{kSent});
        const int node = testsupport::sessionNode();
        QVERIFY(node > 0);

        NodeRestarter restarter;
        QVERIFY(restarter.stop(node));
        recorder.clear();
        submitRequest(dialog, QStringLiteral("while the node is away"));
        QVERIFY2(recorder.boxes.size() <= 1, qPrintable(recorder.texts().join(QLatin1Char('\n'))));
        if (recorder.texts() != QStringList{kSent}) {
            // The one failure: the same form sent again.
            recorder.clear();
            clientfixture::child<QPushButton>(dialog, QStringLiteral("pushButton_Send_Service_Request"))->click();
            QCOMPARE(recorder.texts(), QStringList{kSent});
        }
        QVERIFY(restarter.start());
        const QString descriptions =
            QStringLiteral("SELECT GROUP_CONCAT(issueDescription ORDER BY id SEPARATOR '|') FROM Ticket");
        for (int n : {node, otherNode(node)})
            QCOMPARE(adminNodeScalar(n, descriptions).toString(),
                     QStringLiteral("before the node stops|while the node is away"));
    }
};

QTEST_MAIN(TestClusterFailover)
#include "tst_cluster_failover.moc"
