#include "case_test_fixture.h"
#include "chat_endpoint.h"
#include "client_fixture.h"
#include "cluster_fixture.h"
#include "message_recorder.h"
#include "tcp_relay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <csignal>
#include <memory>

using namespace casetest;
using testsupport::Account;
using testsupport::adminNodeScalar;
using namespace clustertest;

namespace {

// Whatever a test did to a node, it is running and Synced again before the next test.
struct NodeGuard {
    int node = 0;
    bool paused = false;
    bool killed = false;
    ~NodeGuard()
    {
        if (paused)
            testsupport::signalNode(node, SIGCONT);
        if (killed)
            testsupport::startNode(node);
    }
};

// The client's settings, pointed at `port` (a relay in front of HAProxy).
void writeClientSettings(const QString &parent, int port)
{
    const QString folder = testsupport::writeSettingsFolder(parent, Account::Client);
    const testsupport::DbEnv &env = testsupport::dbEnv();
    QFile file(folder + QStringLiteral("/setting.json"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(quillon::serializeConnectionSettings(env.host, env.clientPassword, QString::number(port),
                                                    env.clientUser, testsupport::tlsSettings()));
}

qlonglong casesWithDescription(int node, const QString &description)
{
    return adminNodeScalar(node, QStringLiteral("SELECT COUNT(*) FROM Ticket WHERE issueDescription = ?"), {description})
        .toLongLong();
}

QString nodeState(int node)
{
    return adminNodeScalar(node, QStringLiteral("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                                                "WHERE VARIABLE_NAME = 'WSREP_LOCAL_STATE_COMMENT'"))
        .toString();
}

// The node HAProxy gives a new session to now, read on a session of its own.
int writerNode()
{
    const QString name = QStringLiteral("heal-probe");
    int node = 0;
    {
        QSqlDatabase db = testsupport::openConnection(name, Account::Client);
        QSqlQuery query(db);
        if (query.exec(QStringLiteral("SELECT @@port")) && query.next())
            node = int(testsupport::dbEnv().nodePorts.indexOf(query.value(0).toInt())) + 1;
    }
    QSqlDatabase::removeDatabase(name);
    return node;
}

// The log's size now, so a check reads only what a node wrote after it.
qint64 logSize(int node) { return QFileInfo(testsupport::nodeLogPath(node)).size(); }
QByteArray logSince(int node, qint64 offset)
{
    QFile log(testsupport::nodeLogPath(node));
    if (!log.open(QIODevice::ReadOnly) || !log.seek(offset))
        return {};
    return log.readAll();
}

} // namespace

// The cluster loses a node, or the answer to a write, under a running program: a resent
// request stores one case, an action whose answer was lost is not taken for a conflict,
// sessions reach only nodes that are Synced, and a node that crashed catches up incrementally.
class TestClusterHeal : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<testsupport::TcpRelay> relay;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        useFreeChatPort();
        relay = std::make_unique<testsupport::TcpRelay>(QHostAddress::LocalHost, quint16(testsupport::dbEnv().port));
        QVERIFY(relay->begin());
    }
    void cleanupTestCase()
    {
        quillon::chat::setChatPortOverride(0);
        relay.reset();
    }
    void init()
    {
        resetCases();
        testsupport::resetTables({QStringLiteral("issueType")});
        QVERIFY(testsupport::adminExec(QStringLiteral("INSERT INTO issueType (issueType) VALUES ('Printer')")));
    }

    // The employee's request reaches the server and is stored, but the answer never comes
    // back: its node died holding it, or the link broke between commit and answer. The
    // program sends it again by itself, and the employee sees one success and one case.
    void resendStoresOneCase_data()
    {
        QTest::addColumn<bool>("killNode");
        QTest::newRow("answer lost after the commit") << false;
        QTest::newRow("node killed with the insert held") << true;
    }
    void resendStoresOneCase()
    {
        QFETCH(bool, killNode);
        const QString description = QStringLiteral("resent request %1").arg(killNode);
        writeClientSettings(dir.path(), relay->port());
        qputenv("USERNAME", "heal.client");
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        QVERIFY(recorder.boxes.isEmpty());
        const int node = testsupport::sessionNode();
        QVERIFY(node > 0);
        fillRequest(dialog, description);

        NodeGuard guard{node};
        std::unique_ptr<QThread> killer;
        QSqlDatabase holder;
        if (killNode) {
            // The insert's count row is held on the writer's node, so the insert waits there
            // until the node dies under it.
            holder = testsupport::adminNodeDb(node);
            QSqlQuery lock(holder);
            QVERIFY(lock.exec(QStringLiteral("START TRANSACTION")));
            QVERIFY2(lock.exec(QStringLiteral("SELECT cases FROM CaseCountByStatusEngineer WHERE statusIsNull = 0 AND "
                                              "issueStatus = 'Open' AND engineerIsNull = 0 AND itEngineer = 'UnOwned' "
                                              "FOR UPDATE")),
                     qPrintable(lock.lastError().text()));
            guard.killed = true;
            killer.reset(QThread::create([node] {
                QThread::msleep(1500);
                testsupport::signalNode(node, SIGKILL);
            }));
            killer->start();
        } else {
            // Prepare and execute: the execute's answer is the one lost.
            relay->cutAtAnswerTo(2);
        }
        send(dialog);
        if (killer)
            killer->wait();

        QCOMPARE(recorder.texts(), QStringList{kSent});
        if (!killNode)
            QVERIFY(relay->cutDone());
        const int survivor = killNode ? otherNode(node) : node;
        QCOMPARE(casesWithDescription(survivor, description), 1);
        // The form was cleared: the request is done, nothing is left to send again.
        QVERIFY(clientfixture::child<QPlainTextEdit>(dialog, QStringLiteral("plainTextEdit_Issue_Description"))
                    ->toPlainText()
                    .isEmpty());
        if (killNode) {
            holder.close();
            guard.killed = false;
            QVERIFY(testsupport::startNode(node));
            QCOMPARE(casesWithDescription(node, description), 1);
        }
    }

    // A console's action commits, its answer is lost, and another console writes the case
    // before this one asks again. The action finds its own history row: a success, no
    // warning of a conflict, and exactly one history row of its kind.
    void staffActionWithLostAnswer_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("otherWritesMeanwhile");
        QTest::newRow("take") << "take" << "taken" << false;
        QTest::newRow("take, remark written meanwhile") << "take" << "taken" << true;
        QTest::newRow("close, remark written meanwhile") << "close" << "closed" << true;
    }
    void staffActionWithLostAnswer()
    {
        QFETCH(QString, action);
        QFETCH(QString, kind);
        QFETCH(bool, otherWritesMeanwhile);
        const qlonglong id = insertCase({});
        // Case ids start again with each test's empty table; the history keeps earlier cases' rows.
        const qlonglong historyBefore = adminScalar(QStringLiteral("SELECT IFNULL(MAX(id), 0) FROM CaseHistory")).toLongLong();
        testsupport::useAccount(Account::Console);
        quillon::connectionSettings().port = relay->port();
        QVERIFY(quillon::connectDatabase(quillon::Program::Console, nullptr));
        MessageRecorder recorder;
        Page page(false, QStringLiteral("ann"));
        QVERIFY(page.open(id));
        bool armed = false;
        page.cases->setBeforeCommit([&] {
            if (armed)
                return;
            armed = true;
            relay->cutAtAnswerTo(1);
        });
        if (otherWritesMeanwhile) {
            relay->setOnCut([id] {
                const QString name = QStringLiteral("heal-other-console");
                {
                    QSqlDatabase db = testsupport::openConnection(name, Account::Admin);
                    QSqlQuery query(db);
                    query.prepare(QStringLiteral("UPDATE HelpDesk.Ticket SET remarkInformation = "
                                                 "CONCAT(IFNULL(remarkInformation, ''), '\\nbob: called back') WHERE id = ?"));
                    query.addBindValue(id);
                    if (!query.exec())
                        qWarning("other console: %s", qPrintable(query.lastError().text()));
                }
                QSqlDatabase::removeDatabase(name);
            });
        }
        page.act(action);
        relay->setOnCut({});
        QVERIFY(relay->cutDone());
        QCOMPARE(recorder.boxes.size(), 1);
        QCOMPARE(recorder.lastTitle(), QStringLiteral("Information"));
        QCOMPARE(adminScalar(QStringLiteral("SELECT COUNT(*) FROM CaseHistory WHERE caseId = ? AND action = ? AND id > ?"),
                             {id, kind, historyBefore})
                     .toInt(),
                 1);
        QCOMPARE(adminScalar(QStringLiteral("SELECT itEngineer FROM Ticket WHERE id = ?"), {id}).toString(),
                 QStringLiteral("ann"));
        if (otherWritesMeanwhile)
            QVERIFY(adminScalar(QStringLiteral("SELECT remarkInformation FROM Ticket WHERE id = ?"), {id})
                        .toString()
                        .endsWith(QStringLiteral("bob: called back")));
        // The key was the action's alone: a later action on the same session is written as usual.
        recorder.clear();
        QVERIFY(page.open(id));
        page.act(QStringLiteral("update"));
        QCOMPARE(recorder.lastTitle(), QStringLiteral("Information"));
    }

    // A node that hung (SIGSTOP) is thrown out of the cluster and resumed: it catches up
    // before it serves. HAProxy never shows it in service while it is not Synced, and no new
    // session lands on it before then.
    void pausedNodeServesOnlyWhenSynced()
    {
        const int node = writerNode();
        QVERIFY(node > 0);
        NodeGuard guard{node};
        guard.paused = true;
        QVERIFY(testsupport::signalNode(node, SIGSTOP));
        // Writes go on elsewhere while it hangs; they are what it must catch up on.
        QElapsedTimer away;
        away.start();
        int written = 0;
        while (away.elapsed() < 6000) {
            const int other = otherNode(node);
            QSqlQuery query(testsupport::adminNodeDb(other));
            if (query.exec(QStringLiteral("INSERT INTO HelpDesk.Ticket (employeeName, issueStatus, itEngineer, "
                                          "issueCreateTime) VALUES ('emp', 'Open', 'UnOwned', NOW())")))
                ++written;
            QThread::msleep(200);
        }
        QVERIFY(written > 0);
        QCOMPARE(testsupport::proxyServerStates().value(QStringLiteral("node%1").arg(node)), QStringLiteral("DOWN"));
        guard.paused = false;
        QVERIFY(testsupport::signalNode(node, SIGCONT));

        QElapsedTimer resumed;
        resumed.start();
        const QString server = QStringLiteral("node%1").arg(node);
        int sessions = 0;
        bool synced = false;
        while (resumed.elapsed() < 120000) {
            // HAProxy's view first: a node it shows in service was Synced at its last checks.
            const bool inService = testsupport::proxyServerStates().value(server).startsWith(QLatin1String("UP"));
            const QString state = nodeState(node);
            if (inService && !synced)
                QCOMPARE(state, QStringLiteral("Synced"));
            const int reached = writerNode();
            ++sessions;
            if (reached == node && !synced)
                QCOMPARE(state, QStringLiteral("Synced"));
            if (state == QStringLiteral("Synced")) {
                synced = true;
                if (inService)
                    break;
            }
            QThread::msleep(100);
        }
        QVERIFY2(synced, "the node did not catch up within two minutes");
        QVERIFY(sessions > 0);
        QCOMPARE(adminNodeScalar(node, QStringLiteral("SELECT COUNT(*) FROM Ticket")).toInt(), written);
    }

    // A node killed outright and started again recovers its position from its own storage
    // and receives only the writes it missed (incremental transfer), not a full copy.
    void killedNodeCatchesUpIncrementally()
    {
        const int node = otherNode(writerNode());
        NodeGuard guard{node};
        guard.killed = true;
        QVERIFY(testsupport::signalNode(node, SIGKILL));
        const qint64 before = logSize(node);
        for (int i = 0; i < 20; ++i)
            QVERIFY(testsupport::adminExec(QStringLiteral("INSERT INTO Ticket (employeeName, issueStatus, itEngineer, "
                                                          "issueCreateTime) VALUES ('emp', 'Open', 'UnOwned', NOW())")));
        guard.killed = false;
        QVERIFY(testsupport::startNode(node));
        const QByteArray log = logSince(node, before);
        // The transfer helper still runs, but only to hand over to the incremental transfer.
        QVERIFY2(log.contains("Recovered position") || QFile::exists(QStringLiteral("%1/node%2/start-position")
                                                                         .arg(testsupport::dbEnv().dir)
                                                                         .arg(node)),
                 "the position was not recovered before the start");
        QVERIFY2(log.contains("Receiving IST:"), log.right(3000).constData());
        QVERIFY2(log.contains("IST completed on joiner"), log.right(3000).constData());
        QVERIFY2(!log.contains("SST completed on joiner"), log.right(3000).constData());
        QCOMPARE(adminNodeScalar(node, QStringLiteral("SELECT COUNT(*) FROM Ticket")).toInt(), 20);
    }
};

QTEST_MAIN(TestClusterHeal)
#include "tst_cluster_heal.moc"
