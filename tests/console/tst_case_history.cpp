/*
 * Runs case actions against a real database and compares the CaseHistory rows they leave with the
 * expected ones. Console actions go through a window and its CaseController after a sign-in as
 * ann, bob or max, whose accounts initTestCase() creates. init() clears cases and history before
 * each test, which is why some tests can count the whole history table. Rows are compared in id
 * order, the order of writing. The remaining tests write under the client account, try to change
 * history under different accounts, and load the schema again over cases that have no history.
 */
#include "case_history.h"
#include "case_test_fixture.h"
#include "engineerwindow.h"
#include "managerwindow.h"
#include "message_recorder.h"
#include "staff_login.h"

#include <QComboBox>
#include <QSqlError>
#include <QSqlQuery>

#include <memory>

using namespace quillon::cases;
using namespace casetest;

namespace {

// action, actor, engineer before/after, status before/after, in order of writing.
using HistoryRows = QList<QStringList>;

// Turns each row into texts so that it can be compared with a braced list. A database NULL becomes
// the word NULL, which keeps it apart from an empty string. A case without history gives an empty
// list.
HistoryRows historyOf(qlonglong id)
{
    HistoryRows rows;
    const auto stored = adminRows(QStringLiteral("select action, actorName, engineerBefore, engineerAfter, "
                                                 "statusBefore, statusAfter from CaseHistory where caseId = ? "
                                                 "order by id"),
                                  {id});
    for (const QVariantList &row : stored) {
        QStringList texts;
        for (const QVariant &value : row)
            texts << (value.isNull() ? QStringLiteral("NULL") : value.toString());
        rows << texts;
    }
    return rows;
}

void resetHistory()
{
    resetCases();
    testsupport::resetTables({QStringLiteral("CaseHistory")});
}

// One person at one console. config is kept because it holds the names of the boxes that tests
// pass to choose(), such as config.handoverBox.
struct Console {
    std::unique_ptr<QMainWindow> window;
    CaseController *cases = nullptr;
    const CaseConsoleConfig &config;

    Console(bool manager, const QString &user)
        : config(manager ? managerCaseConfig() : engineerCaseConfig())
    {
        if (manager)
            window = std::make_unique<ManagerWindow>();
        else
            window = std::make_unique<EngineerWindow>();
        // user is captured by value, since the controller may call the lambda long after the
        // constructor's reference parameter has gone.
        cases = new CaseController(window.get(), config, [user] { return user; });
        // Each person acts in a session of their own account, as after their sign-in.
        signedIn = quillon::signInStaff(user, user + QStringLiteral("-pw-1")).userName == user;
    }
    bool signedIn = false;
    // Builds the All list, then looks for the id in column 0 of the rows loaded so far. It fetches
    // no further pages, which is enough for the few cases a test inserts here; false means the
    // case was not among those rows.
    bool open(qlonglong id) const
    {
        cases->setUpCaseList(CaseList::All);
        CaseListModel *model = cases->listModel(CaseList::All);
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->record(row).value(0).toLongLong() == id) {
                cases->showCaseDetails(model->index(row, 0));
                return true;
            }
        return false;
    }
    // The qualifier is needed: inside this struct a plain act(...) would find this member and not
    // the fixture's function.
    void act(const QString &action) const { casetest::act(cases, window.get(), action); }
    // The box has to exist. findText() gives -1 for a text that is not in it, and
    // setCurrentIndex(-1) then clears the choice without an error.
    void choose(const QString &boxName, const QString &text) const
    {
        auto *box = window->findChild<QComboBox *>(boxName);
        box->setCurrentIndex(box->findText(text));
    }
};

// Opens a connection under its own name once and hands the same one to later data rows. Any
// account but Client maps to the console's name, so the administrator's statements go through
// adminExec() instead.
QSqlDatabase accountDb(testsupport::Account account)
{
    const QString name = account == testsupport::Account::Client ? QStringLiteral("history-client")
                                                                  : QStringLiteral("history-console");
    return QSqlDatabase::contains(name) ? QSqlDatabase::database(name) : testsupport::openConnection(name, account);
}

} // namespace

class TestCaseHistory : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageRecorder> recorder;

private slots:
    void initTestCase()
    {
        QVERIFY(connectConsole());
        // Dropping first clears accounts left by a run that was cut short, and it must also
        // succeed when there are none. The password pattern is the one Console signs in with.
        for (const QString &name : {QStringLiteral("ann"), QStringLiteral("bob"), QStringLiteral("max")}) {
            QVERIFY(adminExec(QStringLiteral("call DropStaffAccount(?)"), {name}));
            QVERIFY(adminExec(QStringLiteral("call CreateStaffAccount(?, ?, 'Engineer', 1, 0)"),
                              {name, name + QStringLiteral("-pw-1")}));
        }
    }
    void cleanupTestCase()
    {
        for (const QString &name : {QStringLiteral("ann"), QStringLiteral("bob"), QStringLiteral("max")})
            adminExec(QStringLiteral("call DropStaffAccount(?)"), {name});
    }
    void init()
    {
        recorder = std::make_unique<MessageRecorder>();
        resetHistory();
    }
    void cleanup() { recorder.reset(); }

    // Every action of either console leaves exactly one row naming who did what, and
    // the take's second statement (its remark line) no second one.
    void consoleActionsLeaveOneRowEach_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::newRow("engineer") << false;
        QTest::newRow("manager") << true;
    }
    void consoleActionsLeaveOneRowEach()
    {
        QFETCH(bool, manager);
        const qlonglong id = insertCase(NewCase());
        Console ann(manager, QStringLiteral("ann"));
        QVERIFY(ann.signedIn);
        QVERIFY(ann.open(id));
        ann.act("take");
        ann.cases->appendHandoverNames();
        ann.choose(ann.config.handoverBox, QStringLiteral("bob"));
        ann.act("handover");

        Console bob(manager, QStringLiteral("bob"));
        QVERIFY(bob.open(id));
        bob.choose(bob.config.statusBox, QStringLiteral("Hold"));
        bob.act("update");
        bob.act("close");
        QVERIFY(bob.open(id));
        // Reopening has no action name of its own: setting a closed case to Open is an update,
        // recorded with Closed before and Open after.
        bob.choose(bob.config.statusBox, QStringLiteral("Open"));
        bob.act("update");
        // Unchanged status and solution: the update is its remark line alone.
        bob.act("update");
        QCOMPARE(recorder->lastText(), QStringLiteral("Sucess to update the case!"));

        // One insert and six actions give seven rows. From the second row on, the before values
        // repeat the after values of the row above, so a lost row would break the chain.
        const HistoryRows expected = {
            {"created", "emp1", "NULL", "UnOwned", "NULL", "Open"},
            {"taken", "ann", "UnOwned", "ann", "Open", "Open"},
            {"handed over", "ann", "ann", "bob", "Open", "Open"},
            {"updated", "bob", "bob", "bob", "Open", "Hold"},
            {"closed", "bob", "bob", "bob", "Hold", "Closed"},
            {"updated", "bob", "bob", "bob", "Closed", "Open"},
            {"updated", "bob", "bob", "bob", "Open", "Open"},
        };
        QCOMPARE(historyOf(id), expected);
    }

    // Taking someone else's case is a take; giving it to a third person a handover.
    void takeFromAnotherEngineer()
    {
        NewCase c;
        c.engineer = QStringLiteral("ann");
        const qlonglong id = insertCase(c);
        Console max(false, QStringLiteral("max"));
        QVERIFY(max.open(id));
        max.act("take");
        QCOMPARE(historyOf(id).last(), (QStringList{"taken", "max", "ann", "max", "Open", "Open"}));

        // Only a case's first take counts for the time to first take.
        Console ann(false, QStringLiteral("ann"));
        QVERIFY(ann.open(id));
        ann.act("take");
        // The rows are the creation, max's take and ann's take. The first two are each the first
        // of their action and give 1; ann's is the second take of this case and gives 0. The other
        // column checks that each row carries the case's creation time, here the fixture's
        // default.
        QCOMPARE(adminRows("select firstOfAction, caseCreated = '2022-05-01 10:00:00' from CaseHistory "
                           "where caseId = ? order by id",
                           {id}),
                 (QList<QVariantList>{{1, 1}, {1, 1}, {0, 1}}));
    }

    // A write the server refuses leaves no history; the take's first statement is rolled
    // back with its history row.
    void aRefusedWriteLeavesNoRow()
    {
        const qlonglong id = insertCase(NewCase());
        // The trigger refuses only updates that change the remark, so the take's first statement
        // passes and its second one fails. The null-safe <=> matters: with a plain = an old remark
        // of NULL would make the condition NULL, which counts as not true, and the update would go
        // through.
        QVERIFY(adminExec("create trigger refuse_remark before update on Ticket for each row "
                          "if not (new.remarkInformation <=> old.remarkInformation) then "
                          "signal sqlstate '45000' set message_text = 'refused'; end if"));
        Console ann(false, QStringLiteral("ann"));
        QVERIFY(ann.open(id));
        ann.act("take");
        // Dropped before the comparison, because a failing QCOMPARE returns from the function at
        // once and would leave the trigger in place for later tests.
        adminExec("drop trigger refuse_remark");
        QCOMPARE(historyOf(id).size(), 1);
    }

    // The client's submission is the employee's own act, recorded with the client account's rights.
    void submissionIsCreatedByTheEmployee()
    {
        QSqlDatabase db = accountDb(testsupport::Account::Client);
        QVERIFY2(db.isOpen(), qPrintable(db.lastError().text()));
        QSqlQuery insert(db);
        QVERIFY(insert.prepare("insert into Ticket (employeeName, issueStatus, issueCreateTime, itEngineer) "
                               "values (?, 'Open', '2024-03-05 09:00:00', 'UnOwned')"));
        // The accent and the apostrophe also check that such characters reach actorName unchanged.
        // The actor recorded is the employee's name, not the database account.
        insert.addBindValue(QStringLiteral("Zoë O'Neil"));
        QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
        // After init() this is the only case, so the highest id must be its id.
        const qlonglong id = adminScalar("select max(id) from Ticket").toLongLong();
        QCOMPARE(historyOf(id), (HistoryRows{{"created", "Zoë O'Neil", "NULL", "UnOwned", "NULL", "Open"}}));
    }

    // Nobody edits history: the accounts lack the right, and even the administrator's
    // change is refused by the server.
    void historyCannotBeChanged_data()
    {
        QTest::addColumn<int>("account");
        QTest::addColumn<QString>("statement");
        const QString update = QStringLiteral("update CaseHistory set actorName = 'x'");
        const QString remove = QStringLiteral("delete from CaseHistory");
        const QString insert = QStringLiteral("insert into CaseHistory (caseId, actionTime, actorName, action) "
                                              "values (1, now(), 'x', 'closed')");
        // Only the client is expected to be refused this; consoleReadsHistory() shows that the
        // console account may read.
        const QString read = QStringLiteral("select count(*) from CaseHistory");
        const int client = int(testsupport::Account::Client), console = int(testsupport::Account::Console),
                  admin = int(testsupport::Account::Admin);
        QTest::newRow("client update") << client << update;
        QTest::newRow("client delete") << client << remove;
        QTest::newRow("client insert") << client << insert;
        QTest::newRow("client read") << client << read;
        QTest::newRow("console update") << console << update;
        QTest::newRow("console delete") << console << remove;
        QTest::newRow("console insert") << console << insert;
        QTest::newRow("admin update") << admin << update;
        QTest::newRow("admin delete") << admin << remove;
    }
    void historyCannotBeChanged()
    {
        QFETCH(int, account);
        QFETCH(QString, statement);
        insertCase(NewCase());
        const QVariantList before = adminRows("select id, actorName from CaseHistory").value(0);
        bool done = false;
        if (account == int(testsupport::Account::Admin)) {
            done = adminExec(statement);
        } else {
            QSqlDatabase db = accountDb(testsupport::Account(account));
            QVERIFY(db.isOpen());
            done = QSqlQuery(db).exec(statement);
        }
        // The statement has to fail and also leave nothing behind: there is still one row, with
        // the id and actor it had before.
        QVERIFY(!done);
        QCOMPARE(adminScalar("select count(*) from CaseHistory").toInt(), 1);
        QCOMPARE(adminRows("select id, actorName from CaseHistory").value(0), before);
    }

    void consoleReadsHistory()
    {
        insertCase(NewCase());
        QSqlDatabase db = accountDb(testsupport::Account::Console);
        QSqlQuery query(db);
        QVERIFY2(query.exec("select count(*) from CaseHistory"), qPrintable(query.lastError().text()));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toInt(), 1);
    }

    // Cases from before the history get theirs when the schema is loaded, once: loading
    // it again adds nothing and keeps the triggers working.
    void existingCasesAreReconstructedOnce()
    {
        NewCase open;
        open.status = QStringLiteral("Hold");
        open.engineer = QStringLiteral("ann");
        open.created = QStringLiteral("2023-12-31 23:59:59");
        const qlonglong openId = insertCase(open);
        NewCase closed;
        closed.engineer = QStringLiteral("bob");
        closed.created = QStringLiteral("2024-01-02 08:00:00");
        const qlonglong closedId = insertCase(closed);
        QVERIFY(adminExec("update Ticket set issueStatus = 'Closed', issueSolvedTime = '2024-01-03 17:30:00' "
                          "where id = ?",
                          {closedId}));
        NewCase unsolved;
        unsolved.status = QStringLiteral("Closed");
        unsolved.engineer = QStringLiteral("max");
        const qlonglong unsolvedId = insertCase(unsolved);
        // Throws away the rows that the inserts and the update above have just produced. What
        // remains are cases without history, as they stood before history was kept.
        testsupport::resetTables({QStringLiteral("CaseHistory")});

        QVERIFY(testsupport::loadSchemaAgain());
        QVERIFY(testsupport::loadSchemaAgain());
        const auto times = [](qlonglong id) {
            QStringList result;
            for (const QVariantList &row :
                 adminRows("select date_format(actionTime, '%Y-%m-%d %H:%i:%s') from CaseHistory "
                           "where caseId = ? order by id",
                           {id}))
                result << row.value(0).toString();
            return result;
        };
        // Only the present state of the case is stored, so it is expected to count as created with
        // its current engineer and status, ann and Hold.
        QCOMPARE(historyOf(openId), (HistoryRows{{"created", "emp1", "NULL", "ann", "NULL", "Hold"}}));
        QCOMPARE(times(openId), QStringList{"2023-12-31 23:59:59"});
        // A closed case gets two rows: created as Open at its creation time, then closed at its
        // solved time, with its own engineer as the actor.
        QCOMPARE(historyOf(closedId), (HistoryRows{{"created", "emp1", "NULL", "bob", "NULL", "Open"},
                                                   {"closed", "bob", "bob", "bob", "Open", "Closed"}}));
        QCOMPARE(times(closedId), (QStringList{"2024-01-02 08:00:00", "2024-01-03 17:30:00"}));
        // Closed without a solved time: closed when it was created, so it is not open in any period.
        QCOMPARE(times(unsolvedId), (QStringList{"2022-05-01 10:00:00", "2022-05-01 10:00:00"}));

        const qlonglong later = insertCase(NewCase());
        QCOMPARE(historyOf(later).size(), 1);
        // The Hold case has 1 row, the two closed ones 2 each and the new one 1, which makes 6. A
        // second load that added rows would raise the count.
        QCOMPARE(adminScalar("select count(*) from CaseHistory").toInt(), 6);
    }
};

QTEST_MAIN(TestCaseHistory)
#include "tst_case_history.moc"
