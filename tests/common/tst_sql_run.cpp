/*
 * Runs statements through runSql against a test database and compares the returned SqlRun, the
 * user-facing reason and the log lines with what is expected. The connection is opened once under
 * the Console account, and then a message handler is put in place that diverts the runner's log
 * category into sqlLog. Before each test row the Department table is refilled with Finance and
 * Legal and the log is emptied, so rows do not depend on each other. The expected error codes come
 * from the server itself, so a reachable one is needed.
 */
#include "database_connection.h"
#include "sql_run.h"
#include "test_database.h"

#include <QtTest>

using namespace quillon;

namespace {

// The statement runner's log lines ("quillon.sql") while a test runs.
QStringList sqlLog;
// The handler that was active before collect. collect passes it the messages of other categories,
// and cleanupTestCase puts it back.
QtMessageHandler previous = nullptr;
// The category may be null, so it is tested before the comparison. Messages of other categories go
// on to the earlier handler and still show in the test output.
void collect(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (context.category && QLatin1String(context.category) == QLatin1String("quillon.sql"))
        sqlLog << text;
    else
        previous(type, context, text);
}

// Given to runSql as its follow-up check, this tells a row that an update left unchanged from a
// row that is gone.
const QString kStillThere = QStringLiteral("select 1 from Department where departmentName = :name");

} // namespace

Q_DECLARE_METATYPE(quillon::SqlRows)

class TestSqlRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        testsupport::useAccount(testsupport::Account::Console);
        QVERIFY(connectDatabase(Program::Console, nullptr));
        previous = qInstallMessageHandler(collect);
    }
    // If initTestCase stopped before the handler was installed, previous is still null, and
    // installing null restores Qt's default handler.
    void cleanupTestCase() { qInstallMessageHandler(previous); }

    // Runs before each data row as well, so an inserted Audit or a Legal renamed to Law does not
    // reach the next row.
    void init()
    {
        sqlLog.clear();
        testsupport::resetTables({QStringLiteral("Department")});
        QVERIFY(testsupport::adminExec(QStringLiteral("insert into Department values ('Finance'), ('Legal')")));
    }

    // Each statement's outcome, and the log: one line naming the statement, the server's
    // code and text for every failure, nothing for a success.
    void outcomes_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("name");
        QTest::addColumn<SqlRows>("rows");
        QTest::addColumn<QString>("stillThere");
        // Three outcomes are told apart: success has ok set and no code, a gone row has missing
        // set and no code, and a refusal by the server has a code without missing.
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("missing");
        QTest::addColumn<QString>("code");
        const QString insert = QStringLiteral("insert into Department (departmentName) values (:name)");
        const QString rename = QStringLiteral("update Department set departmentName = :to where departmentName = :name");
        QTest::newRow("insert") << insert << "Audit" << SqlRows::One << QString() << true << false << QString();
        // Legal is already in the table, so the server reports a duplicate key.
        QTest::newRow("insert refused by the key")
            << insert << "Legal" << SqlRows::Any << QString() << false << false << "1062";
        QTest::newRow("update of a row that is there")
            << rename << "Legal" << SqlRows::One << kStillThere << true << false << QString();
        // The row gets the value it already has. The follow-up check finds it, so the run counts
        // as a success.
        QTest::newRow("update that changes nothing, row there")
            << QStringLiteral("update Department set departmentName = :name where departmentName = :name") << "Legal"
            << SqlRows::One << kStillThere << true << false << QString();
        QTest::newRow("update of a gone row")
            << rename << "Gone" << SqlRows::One << kStillThere << false << true << QString();
        // Without a follow-up check, an update that is expected to touch one row and touches none
        // is reported as missing straight away.
        QTest::newRow("update of a gone row, no check") << rename << "Gone" << SqlRows::One << QString() << false << true
                                                        << QString();
        // The same statement succeeds here, since SqlRows::Any accepts a count of zero.
        QTest::newRow("update of a gone row, any count will do")
            << rename << "Gone" << SqlRows::Any << QString() << true << false << QString();
        // The server checks rights before it looks for the table, so the answer is 1142 (command
        // denied) and not 1146 (no such table).
        QTest::newRow("read the account may not make")
            << QStringLiteral("select * from NoSuchTable where x = :name") << "x" << SqlRows::Any << QString() << false
            << false << "1142";
    }
    void outcomes()
    {
        QFETCH(QString, statement);
        QFETCH(QString, name);
        QFETCH(SqlRows, rows);
        QFETCH(QString, stillThere);
        QFETCH(bool, ok);
        QFETCH(bool, missing);
        QFETCH(QString, code);
        // Values the statement does not name are left out, not an error.
        const SqlRun run = runSql({QStringLiteral("the statement"), statement},
                                  {{QStringLiteral(":name"), name}, {QStringLiteral(":to"), QStringLiteral("Law")},
                                   {QStringLiteral(":unused"), 1}},
                                  rows, stillThere);
        QCOMPARE(run.ok(), ok);
        QCOMPARE(run.error.missingRow, missing);
        QCOMPARE(run.error.code, code);
        if (ok) {
            QCOMPARE(sqlLog, QStringList());
            return;
        }
        QCOMPARE(sqlLog.size(), 1);
        QVERIFY2(sqlLog.first().startsWith(QStringLiteral("the statement")), qPrintable(sqlLog.first()));
        const QString reason = run.error.reason(name);
        // A gone row has no server text, so its reason is built from the name passed in; a refusal
        // quotes the server's text and code.
        if (missing) {
            QCOMPARE(reason, QStringLiteral("\"%1\" is no longer there: someone may have removed it meanwhile.").arg(name));
        } else {
            QVERIFY(!run.error.text.isEmpty());
            QVERIFY2(sqlLog.first().contains(code) && sqlLog.first().contains(run.error.text), qPrintable(sqlLog.first()));
            QCOMPARE(reason, QStringLiteral("The server said: %1 (error %2)").arg(run.error.text, code));
        }
    }

    void selectGivesItsRows()
    {
        // Not const, because reading the result moves run.query forward. Ordering by the first
        // column lets the names be compared as a plain list.
        SqlRun run = runSql({QStringLiteral("list"), QStringLiteral("select departmentName from Department order by 1")});
        QVERIFY(run.ok());
        QStringList names;
        while (run.query.next())
            names << run.query.value(0).toString();
        QCOMPARE(names, QStringList({"Finance", "Legal"}));
    }
};

QTEST_MAIN(TestSqlRun)
#include "tst_sql_run.moc"
