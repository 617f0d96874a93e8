/*
 * Drives the client dialog against a test database: the tests fill in the case form, click send,
 * and compare the recorded message boxes with the rows read back from Ticket. Setup writes the
 * client settings and the issue types once, then clears tickets and employees and resets the user
 * name before each test. The user name and Employee rows have to be in place before a dialog is
 * built, since the tests expect its fields and open-cases list to be filled from the start. The
 * last test stops the database server and starts it again, so its place at the end matters.
 */
#include "case_schema.h"
#include "client_fixture.h"
#include "message_recorder.h"
#include "test_database.h"

#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTableView>
#include <QTemporaryDir>

using clientfixture::child;
using clientfixture::choose;
using testsupport::Account;

namespace {

// Bound as references, so no fixture string is copied during static initialisation, when it might
// not be constructed yet.
const QString &kSent = clientfixture::kRequestSent;
const QString &kSendFailed = clientfixture::kRequestFailed;

// Reads through the admin connection, not through the dialog's model, so a check sees what was
// really stored. Tests address columns by position in this SELECT (0 employeeName, 4
// issueDescription, 7 issueCreateTime), so a new column belongs at the end.
QList<QVariantList> tickets()
{
    return testsupport::adminRows(QStringLiteral(
        "SELECT employeeName, employeeDepartment, issueType, issueLevel, issueDescription, issueStatus, itEngineer, "
        "issueCreateTime, solutionDescription, issueSolvedTime, attachedFile, remarkInformation FROM Ticket ORDER BY id"));
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name. New tests go above serverDownWhileOpen().
class TestServiceRequest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        testsupport::writeSettingsFolder(dir.path(), Account::Client);
        testsupport::resetTables({QStringLiteral("issueType")});
        // choose() picks from these names in the type box, so a test can use only "Printer" or
        // "Network".
        QVERIFY(testsupport::adminExec(QStringLiteral("INSERT INTO issueType (issueType) VALUES ('Printer'), ('Network')")));
    }

    void init()
    {
        // Employee is cleared as well, because a leftover row for the same name would replace the
        // "No Department" that several tests start from.
        testsupport::resetTables({QStringLiteral("Ticket"), QStringLiteral("Employee")});
        // hostileTextStoredExactly() changes the variable for the whole process, so it is set back
        // before each test.
        qputenv("USERNAME", "alice");
        clientfixture::failOnUnboundSlots();
    }

    // Checks run in order and stop at the first failure; nothing is written.
    void validation_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        const QString error = QStringLiteral("Error");
        // All three inputs are missing but only the type is reported, which fixes the type as the
        // first check.
        QTest::newRow("nothing chosen") << "" << "" << "" << error << "Pls select case type first!";
        QTest::newRow("no type, rest given") << "" << "2" << "printer jammed" << error << "Pls select case type first!";
        QTest::newRow("no level") << "Printer" << "" << "printer jammed" << error << "Pls choose case level!";
        QTest::newRow("no description") << "Printer" << "2" << "" << error << "Pls input case description!";
        // Blanks pass because the description is tested for being empty without trimming; the
        // stored text must keep them too.
        QTest::newRow("blanks only are a description") << "Printer" << "2" << "   " << "Success" << kSent;
        QTest::newRow("line breaks only are a description") << "Printer" << "2" << "\n\n" << "Success" << kSent;
    }
    void validation()
    {
        QFETCH(QString, type);
        QFETCH(QString, level);
        QFETCH(QString, description);
        QFETCH(QString, title);
        QFETCH(QString, text);
        // Created before the dialog, and so destroyed after it: boxes raised while the dialog is
        // being built count as well.
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        // An empty value means the box is left alone, as a user who never touched it would leave
        // it.
        if (!type.isEmpty())
            choose(child<QComboBox>(dialog, QStringLiteral("comboBox_IssueType")), type);
        if (!level.isEmpty())
            choose(child<QComboBox>(dialog, QStringLiteral("comboBox_IssueLevel")), level);
        child<QPlainTextEdit>(dialog, QStringLiteral("plainTextEdit_Issue_Description"))->setPlainText(description);
        child<QPushButton>(dialog, QStringLiteral("pushButton_Send_Service_Request"))->click();

        // Exactly one box, even where several inputs are missing: the checks stop at the first
        // failure.
        QCOMPARE(recorder.boxes.size(), 1);
        QCOMPARE(recorder.lastTitle(), title);
        QCOMPARE(recorder.lastText(), text);
        // Taken from the expected title, not from what happened, so the box kind, the row count
        // and the stored text are all held to the same expectation.
        const bool sent = title == QLatin1String("Success");
        QCOMPARE(recorder.boxes.first().kind, sent ? quillon::BoxKind::Information : quillon::BoxKind::Warning);
        const auto rows = tickets();
        QCOMPARE(rows.size(), sent ? 1 : 0);
        if (sent)
            QCOMPARE(rows.first().at(4).toString(), description);
    }

    // Hostile or unusual text in the user name, department and description is stored
    // exactly and found again by the open-cases list.
    void hostileTextStoredExactly_data()
    {
        // typedDepartment selects how the department gets in: true types it into the form, false
        // stores it in Employee for the dialog to look up.
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("department");
        QTest::addColumn<bool>("typedDepartment");
        QTest::addColumn<QString>("description");
        QTest::newRow("single quotes") << "o'brien" << "R'n'D" << false << "it's broken";
        // Each value closes a quoted string and carries on as SQL, which would do harm if the text
        // were pasted into a statement and not bound.
        QTest::newRow("statement breakers") << "x'); DROP TABLE Ticket; --" << "a' OR '1'='1" << true
                                            << "'); DELETE FROM Ticket; -- \" ` ;";
        QTest::newRow("backslashes") << "dom\\user" << "C:\\share\\" << true << "path C:\\temp\\ and \\' and \\\\";
        // As a LIKE pattern this name would match other names too; as plain text it must match
        // only itself.
        QTest::newRow("wildcards") << "a%b_c" << "100%_dept" << false << "% and _ and %%";
        // The printer sign U+1F5A8 takes four bytes in UTF-8, so a three-byte character set
        // anywhere on the way would lose it.
        QTest::newRow("non-ascii") << "张伟" << "财务部 Ünïcode" << false << "打印机坏了 \U0001F5A8 ✓";
        // The 191 é are 382 bytes in UTF-8, so a limit counted in bytes would show. The
        // description is 20004 characters, and its "end" on a new line is the first thing a cut
        // would remove.
        QTest::newRow("long") << QString(180, QLatin1Char('u')) << QString(191, QChar(0x00E9)) << true
                              << QString(20000, QLatin1Char('d')) + QStringLiteral("\nend");
        // A typed department keeps its outer blanks, unlike one looked up in Employee, which
        // departmentLookup() expects trimmed.
        QTest::newRow("surrounding blanks kept") << "bob" << "  Sales  " << true << "  indented\n\ttext  ";
    }
    void hostileTextStoredExactly()
    {
        QFETCH(QString, user);
        QFETCH(QString, department);
        QFETCH(bool, typedDepartment);
        QFETCH(QString, description);
        // Must come before the dialog is built, as the name is checked right after construction.
        qputenv("USERNAME", user.toUtf8());
        if (!typedDepartment)
            QVERIFY(testsupport::adminExec(
                QStringLiteral("INSERT INTO Employee (employeeName, employeeDepartment) VALUES (?, ?)"), {user, department}));

        MessageRecorder recorder;
        QuillonClientDialog dialog;
        QCOMPARE(child<QLineEdit>(dialog, QStringLiteral("lineEdit_UserName"))->text(), user);
        auto *departmentEdit = child<QLineEdit>(dialog, QStringLiteral("lineEdit_DepartMent"));
        // With no Employee row for this user the dialog falls back to "No Department", which the
        // typed value then replaces.
        QCOMPARE(departmentEdit->text(), typedDepartment ? QStringLiteral("No Department") : department);
        if (typedDepartment)
            departmentEdit->setText(department);
        choose(child<QComboBox>(dialog, QStringLiteral("comboBox_IssueType")), QStringLiteral("Network"));
        choose(child<QComboBox>(dialog, QStringLiteral("comboBox_IssueLevel")), QStringLiteral("3"));
        child<QPlainTextEdit>(dialog, QStringLiteral("plainTextEdit_Issue_Description"))->setPlainText(description);
        // A second of slack on each side allows for times stored in whole seconds: a click at
        // 10:00:05.7 saved as 10:00:05 still lies after 10:00:04.7.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        child<QPushButton>(dialog, QStringLiteral("pushButton_Send_Service_Request"))->click();
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);

        QCOMPARE(recorder.texts(), QStringList{kSent});
        const auto rows = tickets();
        QCOMPARE(rows.size(), 1);
        const QVariantList &row = rows.first();
        QCOMPARE(row.at(0).toString(), user);
        QCOMPARE(row.at(1).toString(), department);
        QCOMPARE(row.at(2).toString(), QStringLiteral("Network"));
        QCOMPARE(row.at(3).toString(), QStringLiteral("3"));
        QCOMPARE(row.at(4).toString(), description);
        QCOMPARE(row.at(5).toString(), QStringLiteral("Open"));
        QCOMPARE(row.at(6).toString(), QStringLiteral("UnOwned"));
        const QDateTime created = row.at(7).toDateTime();
        QVERIFY2(created >= before && created <= after, qPrintable(created.toString()));
        // Columns 8 to 11 are the solution, solved time, attached file and remark. A new case has
        // none of them, and NULL and an empty string are both accepted.
        for (int empty = 8; empty < 12; ++empty)
            QVERIFY(row.at(empty).isNull() || row.at(empty).toString().isEmpty());

        // Listed at once, and the form is ready for the next case.
        auto *model = qobject_cast<QSqlTableModel *>(child<QTableView>(dialog, QStringLiteral("tableView"))->model());
        // The cast gives null if the view holds another kind of model, such as a proxy, so this
        // guards the calls below.
        QVERIFY(model);
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->record(0).value(QStringLiteral("employeeName")).toString(), user);
        QCOMPARE(model->record(0).value(QStringLiteral("issueDescription")).toString(), description);
        // Index -1 means nothing is selected, so the next case needs a fresh choice of type and
        // level.
        QCOMPARE(child<QComboBox>(dialog, QStringLiteral("comboBox_IssueType"))->currentIndex(), -1);
        QCOMPARE(child<QComboBox>(dialog, QStringLiteral("comboBox_IssueLevel"))->currentIndex(), -1);
        QVERIFY(child<QPlainTextEdit>(dialog, QStringLiteral("plainTextEdit_Issue_Description"))->toPlainText().isEmpty());
        // The department stays, since it describes the user and not the case.
        QCOMPARE(departmentEdit->text(), department);
    }

    // A value too long for its column is refused by the server, reported, and not cut short.
    void overlongDepartmentIsRefusedWhole()
    {
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        // 400 characters, far above the 191 that hostileTextStoredExactly() expects to fit. The
        // refusal relies on the server rejecting overlong values and not shortening them with a
        // warning.
        child<QLineEdit>(dialog, QStringLiteral("lineEdit_DepartMent"))->setText(QString(400, QLatin1Char('D')));
        choose(child<QComboBox>(dialog, QStringLiteral("comboBox_IssueType")), QStringLiteral("Printer"));
        choose(child<QComboBox>(dialog, QStringLiteral("comboBox_IssueLevel")), QStringLiteral("1"));
        child<QPlainTextEdit>(dialog, QStringLiteral("plainTextEdit_Issue_Description"))->setPlainText(QStringLiteral("x"));
        child<QPushButton>(dialog, QStringLiteral("pushButton_Send_Service_Request"))->click();
        QCOMPARE(recorder.lastTitle(), QStringLiteral("Error"));
        QCOMPARE(recorder.lastText(), kSendFailed);
        // No row at all: a shortened department would be stored as if it were what the user typed.
        QVERIFY(tickets().isEmpty());
        // The form keeps what the user entered.
        QCOMPARE(child<QComboBox>(dialog, QStringLiteral("comboBox_IssueType"))->currentText(), QStringLiteral("Printer"));
        QCOMPARE(child<QPlainTextEdit>(dialog, QStringLiteral("plainTextEdit_Issue_Description"))->toPlainText(),
                 QStringLiteral("x"));
    }

    // A statement rolled back by a deadlock is sent again, at growing pauses, until its time runs out.
    void deadlockedSubmissionIsSentAgain_data()
    {
        // deadlocks is how many inserts in a row the trigger fails; stored is the number of rows
        // expected afterwards, which also decides the expected message.
        QTest::addColumn<int>("deadlocks");
        QTest::addColumn<int>("stored");
        QTest::newRow("two deadlocks, then stored") << 2 << 1;
        // 1000 is meant to be more than the resends can use up before their time runs out, so the
        // user ends with the failure message.
        QTest::newRow("deadlocked every time") << 1000 << 0;
    }
    void deadlockedSubmissionIsSentAgain()
    {
        QFETCH(int, deadlocks);
        QFETCH(int, stored);
        // Raises the error number and SQLSTATE of a real deadlock without needing two competing
        // sessions. User variables are not rolled back with the statement, so the count survives:
        // with 2, the first insert leaves 1, the second leaves 0 and the third goes through. In a
        // session that never set the variable, NULL > 0 is not true and inserts pass.
        QVERIFY(testsupport::adminExec(QStringLiteral(
            "CREATE OR REPLACE TRIGGER test_deadlock BEFORE INSERT ON Ticket FOR EACH ROW "
            "BEGIN IF @test_deadlocks > 0 THEN SET @test_deadlocks = @test_deadlocks - 1; "
            "SIGNAL SQLSTATE '40001' SET MYSQL_ERRNO = 1213, MESSAGE_TEXT = 'Deadlock found'; END IF; END")));
        // Drops the trigger on every way out, including the early return of a failed check, so it
        // can't reach into later tests.
        auto dropTrigger = qScopeGuard([] { testsupport::adminExec(QStringLiteral("DROP TRIGGER IF EXISTS test_deadlock")); });
        MessageRecorder recorder;
        // Has to exist before the variable is set: a plain QSqlQuery() uses the default
        // connection, and user variables belong to one session.
        QuillonClientDialog dialog;
        // The dialog's own session, where the trigger reads the variable.
        QVERIFY(QSqlQuery().exec(QStringLiteral("SET @test_deadlocks = %1").arg(deadlocks)));
        choose(child<QComboBox>(dialog, QStringLiteral("comboBox_IssueType")), QStringLiteral("Printer"));
        choose(child<QComboBox>(dialog, QStringLiteral("comboBox_IssueLevel")), QStringLiteral("1"));
        child<QPlainTextEdit>(dialog, QStringLiteral("plainTextEdit_Issue_Description"))->setPlainText(QStringLiteral("x"));
        child<QPushButton>(dialog, QStringLiteral("pushButton_Send_Service_Request"))->click();
        QCOMPARE(recorder.lastText(), stored ? kSent : kSendFailed);
        QCOMPARE(tickets().size(), stored);
    }

    // The first success clears both boxes, so a new description alone is not enough, and a second
    // click can't file the case again under the old type.
    void secondSubmissionNeedsNewChoice()
    {
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        choose(child<QComboBox>(dialog, QStringLiteral("comboBox_IssueType")), QStringLiteral("Printer"));
        choose(child<QComboBox>(dialog, QStringLiteral("comboBox_IssueLevel")), QStringLiteral("1"));
        child<QPlainTextEdit>(dialog, QStringLiteral("plainTextEdit_Issue_Description"))->setPlainText(QStringLiteral("one"));
        auto *send = child<QPushButton>(dialog, QStringLiteral("pushButton_Send_Service_Request"));
        send->click();
        child<QPlainTextEdit>(dialog, QStringLiteral("plainTextEdit_Issue_Description"))->setPlainText(QStringLiteral("two"));
        send->click();
        QCOMPARE(recorder.texts(), QStringList({kSent, QStringLiteral("Pls select case type first!")}));
        QCOMPARE(tickets().size(), 1);
    }

    // Only this user's "Open" cases, matched on the exact name.
    void openCasesListsOwnOpenOnly()
    {
        const QString insert = QStringLiteral(
            "INSERT INTO Ticket (employeeName, issueStatus, issueDescription, itEngineer, issueCreateTime) "
            "VALUES (?, ?, ?, 'UnOwned', NOW())");
        // Besides other states and another user, the list holds near matches for "alice". A
        // collation that ignores case, accents or trailing blanks would treat "Alice", "alicé" and
        // "alice " as equal, and "al%" would match if the stored name were used as a LIKE pattern.
        const QList<QStringList> rows = {
            {"alice", "Open", "mine, open"},
            {"alice", "Open", "mine, taken"},
            {"alice", "Hold", "mine, on hold"},
            {"alice", "Closed", "mine, closed"},
            {"bob", "Open", "someone else"},
            {"Alice", "Open", "other case"},
            {"alice ", "Open", "trailing blank"},
            {"alicé", "Open", "accent"},
            {"al%", "Open", "wildcard name"},
        };
        for (const QStringList &row : rows)
            QVERIFY(testsupport::adminExec(insert, {row.at(0), row.at(1), row.at(2)}));
        // Given to an engineer but still "Open": the list goes by issueStatus, so this case must
        // stay in it.
        QVERIFY(testsupport::adminExec(QStringLiteral("UPDATE Ticket SET itEngineer = 'eng1' WHERE issueDescription = 'mine, taken'")));

        MessageRecorder recorder;
        QuillonClientDialog dialog;
        auto *view = child<QTableView>(dialog, QStringLiteral("tableView"));
        auto *model = qobject_cast<QSqlTableModel *>(view->model());
        QVERIFY(model);
        QStringList shown;
        for (int i = 0; i < model->rowCount(); ++i)
            shown << model->record(i).value(QStringLiteral("issueDescription")).toString();
        // Sorted because the order of the rows is not under test here.
        shown.sort();
        QCOMPARE(shown, QStringList({"mine, open", "mine, taken"}));
        // Under OnManualSubmit an edit in the view stays in the model's cache until it is
        // submitted, so merely leaving a cell or row writes nothing.
        QCOMPARE(model->editStrategy(), QSqlTableModel::OnManualSubmit);
        QStringList headers;
        for (int column = 0; column < model->columnCount(); ++column) {
            // Only visible columns are compared with the client's labels, so showing or hiding one
            // has to be matched in ticketHeaderLabels().
            if (!view->isColumnHidden(column))
                headers << model->headerData(column, Qt::Horizontal).toString();
        }
        QCOMPARE(headers, quillon::schema::ticketHeaderLabels(quillon::Program::Client));
        // The schema constants are used as column positions, so this ties one of them to the real
        // table: a column added or moved before it would shift the name found there.
        QCOMPARE(model->record().fieldName(quillon::schema::TicketRemarkInformation), QStringLiteral("remarkInformation"));
        QVERIFY(recorder.boxes.isEmpty());
    }

    void departmentLookup_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("found, trimmed") << "  Finance  " << "Finance";
        // A null QString means no row is inserted for alice, which is different from a row with an
        // empty department.
        QTest::newRow("no row") << QString() << "No Department";
    }
    void departmentLookup()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        if (!stored.isNull())
            QVERIFY(testsupport::adminExec(
                QStringLiteral("INSERT INTO Employee (employeeName, employeeDepartment) VALUES ('alice', ?)"), {stored}));
        // Present in both cases, so a lookup that ignored the name could return "Other".
        QVERIFY(testsupport::adminExec(
            QStringLiteral("INSERT INTO Employee (employeeName, employeeDepartment) VALUES ('bob', 'Other')")));
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        QCOMPARE(child<QLineEdit>(dialog, QStringLiteral("lineEdit_DepartMent"))->text(), shown);
    }

    // Runs last: the server goes away while the dialog is open.
    void serverDownWhileOpen()
    {
        MessageRecorder recorder;
        // Built while the server is still up, so the failure comes from sending and not from
        // opening the form.
        QuillonClientDialog dialog;
        choose(child<QComboBox>(dialog, QStringLiteral("comboBox_IssueType")), QStringLiteral("Printer"));
        choose(child<QComboBox>(dialog, QStringLiteral("comboBox_IssueLevel")), QStringLiteral("4"));
        auto *description = child<QPlainTextEdit>(dialog, QStringLiteral("plainTextEdit_Issue_Description"));
        description->setPlainText(QStringLiteral("server is gone"));

        QVERIFY(testsupport::stopServer());
        child<QPushButton>(dialog, QStringLiteral("pushButton_Send_Service_Request"))->click();
        // News search without the server: an empty list and no box.
        child<QLineEdit>(dialog, QStringLiteral("lineEdit_News_Search"))->setText(QStringLiteral("x"));
        child<QPushButton>(dialog, QStringLiteral("pushButton_News_Search"))->click();
        // Kept in a variable and compared later: a failed QCOMPARE returns at once, which here
        // would leave the server stopped.
        const int newsRows = child<QTableView>(dialog, QStringLiteral("tableView_News"))->model()->rowCount();
        QVERIFY(testsupport::startServer());

        // Two actions ran without the server but only one box is expected: the failed send is
        // reported, the news search stays silent.
        QCOMPARE(recorder.texts(), QStringList{kSendFailed});
        QCOMPARE(recorder.lastTitle(), QStringLiteral("Error"));
        QCOMPARE(description->toPlainText(), QStringLiteral("server is gone"));
        QCOMPARE(child<QComboBox>(dialog, QStringLiteral("comboBox_IssueType"))->currentText(), QStringLiteral("Printer"));
        // The failed case must not show up in the open-cases list as though it had been stored.
        QCOMPARE(child<QTableView>(dialog, QStringLiteral("tableView"))->model()->rowCount(), 0);
        QCOMPARE(newsRows, 0);
        // Needs the server running again, and shows that the failed case was not delivered late
        // after the restart.
        QVERIFY(tickets().isEmpty());
    }
};

// Supplies main() with the QApplication that widgets need. The .moc include has to follow the
// class, since Q_OBJECT is used inside a .cpp.
QTEST_MAIN(TestServiceRequest)
#include "tst_service_request.moc"
