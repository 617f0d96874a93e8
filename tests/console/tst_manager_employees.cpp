/*
 * Drives the employee forms of the manager window against a test database and checks the messages
 * raised, the contents of the widgets and the rows in Employee together. EmployeePage builds a
 * window, connects the three name boxes to EmployeeMaintenance and loads the lists, so
 * constructing one already runs code under test. A test then picks a name, which fills that form,
 * and calls the add, check, update or delete action directly instead of clicking a button. Rows
 * are read back through the testsupport helpers, which also play the part of somebody else
 * changing the table. Where a MessageRecorder is used it is made before the page, so warnings
 * raised during loading are caught too.
 */
#include "employee_maintenance.h"
#include "manager_form_fixture.h"
#include "message_recorder.h"

#include <QLineEdit>

using managertest::items;
using managertest::widget;
using quillon::EmployeeMaintenance;

namespace {

// The employee forms as the manager window wires them.
struct EmployeePage {
    // Member order matters: employees and the three boxes are initialised from window, so window
    // has to be declared first. Destruction runs the other way round, which keeps the form alive
    // until employees is gone.
    std::unique_ptr<QMainWindow> window = managertest::makeForm();
    EmployeeMaintenance employees{window.get()};

    QComboBox *deleteBox = box("comboBox_Maintain_Employee_Delete_UserName");
    QComboBox *updateBox = box("comboBox_Maintain_Employee_Update_UserName");
    QComboBox *checkBox = box("comboBox_Maintain_Employee_Checkout_UserName");

    // QComboBox sends activated for a user's choice and not when code sets the index, so
    // loadEmployeeForm() can fill and reset the boxes without running a pick. The lambdas hold
    // this, so an EmployeePage has to stay at the address where it was built.
    EmployeePage()
    {
        QObject::connect(deleteBox, &QComboBox::activated, [this] { employees.pickDeleteEmployee(); });
        QObject::connect(updateBox, &QComboBox::activated, [this] { employees.pickUpdateEmployee(); });
        QObject::connect(checkBox, &QComboBox::activated, [this] { employees.pickCheckEmployee(); });
        employees.loadEmployeeForm();
    }

    QComboBox *box(const char *name) const { return widget<QComboBox>(window.get(), name); }
    QLineEdit *edit(const char *name) const { return widget<QLineEdit>(window.get(), name); }

    // Passes both texts on exactly as given, blanks included, so tests can check the trimming done
    // by addEmployee(). Title, level and department are whatever the Add boxes show at that
    // moment.
    void add(const QString &name, const QString &workNumber = QString())
    {
        edit("lineEdit_Maintain_Employee_Add_EmplyeeName")->setText(name);
        edit("lineEdit_Maintain_Employee_Add_WorkNumber")->setText(workNumber);
        employees.addEmployee();
    }

    // Work number, title, level, department as a form shows them.
    QStringList shown(const char *form) const
    {
        // The form name is the middle part of the widget name: "Checkout" with "Title" reads
        // lineEdit_Maintain_Employee_Checkout_Title. The order of the fields is the column order
        // of storedEmployee(), so the same expected list fits the form and the table.
        QStringList values;
        for (const char *field : {"WorkNumber", "Title", "Level", "Department"})
            values << edit(qPrintable(QStringLiteral("lineEdit_Maintain_Employee_%1_%2").arg(form, field)))->text();
        return values;
    }
};

// Returns the four stored values as text, or an empty list unless exactly one row has the name. An
// empty result therefore means "not there" only if duplicates are ruled out, which is why tests
// check employeeCount() as well.
QStringList storedEmployee(const QString &name)
{
    const QList<QVariantList> rows = testsupport::adminRows(
        QStringLiteral("select workNumber, employeeTitle, employeeLevel, employeeDepartment from Employee "
                       "where employeeName = ?"), {name});
    if (rows.size() != 1)
        return {};
    QStringList values;
    for (const QVariant &value : rows.first())
        values << value.toString();
    return values;
}

// toInt() turns an unusable value into 0. The tests expect 2 or 3, so a count that could not be
// read does not pass for a correct one.
int employeeCount()
{
    return testsupport::adminScalar(QStringLiteral("select count(*) from Employee")).toInt();
}

} // namespace

// QTest calls init() before each test function and again before each data row, so every row starts
// from the same three employees and cannot see what an earlier one stored.
class TestManagerEmployees : public QObject
{
    Q_OBJECT

private slots:
    // If this check fails, QTest runs none of the test functions, so a missing connection shows up
    // once here and not as a failure in each test.
    void initTestCase()
    {
        QVERIFY(managertest::connectAsConsole());
    }

    // "old" carries a title that is no longer offered.
    void init()
    {
        managertest::failOnMissingWidgets();
        testsupport::resetTables({"Employee", "Title", "Level", "Department"});
        QVERIFY(testsupport::adminExec("insert into Title values ('Analyst'), ('Manager')"));
        QVERIFY(testsupport::adminExec("insert into Level values ('L1'), ('L2')"));
        QVERIFY(testsupport::adminExec("insert into Department values ('Finance'), ('Sales')"));
        const QString insert = QStringLiteral(
            "insert into Employee (employeeName, workNumber, employeeTitle, employeeLevel, employeeDepartment) "
            "values (?, ?, ?, ?, ?)");
        // These three rows are the baseline behind the counts below: 3 means nothing was added or
        // lost, 2 means one was removed. "ben" uses the second title, level and department, so
        // picking him has to move the boxes off their first entries.
        QVERIFY(testsupport::adminExec(insert, {"ann", "w1", "Analyst", "L1", "Finance"}));
        QVERIFY(testsupport::adminExec(insert, {"ben", "w2", "Manager", "L2", "Sales"}));
        QVERIFY(testsupport::adminExec(insert, {"old", "w3", "Retired title", "L1", "Finance"}));
    }

    // Nine is three name boxes plus title, level and department on both the Add and the Update
    // form. Name boxes start with no selection, so an action needs a deliberate pick, while the
    // title boxes start on their first entry.
    void loadFillsTheNineBoxes()
    {
        EmployeePage page;
        for (QComboBox *box : {page.deleteBox, page.updateBox, page.checkBox}) {
            QCOMPARE(items(box), QStringList({"ann", "ben", "old"}));
            QCOMPARE(box->currentIndex(), -1);
        }
        for (const char *form : {"Add", "Update"}) {
            const auto box = [&](const char *kind) {
                return page.box(qPrintable(QStringLiteral("comboBox_Maintain_Employee_%1_%2").arg(form, kind)));
            };
            QCOMPARE(items(box("Title")), QStringList({"Analyst", "Manager"}));
            QCOMPARE(items(box("Level")), QStringList({"L1", "L2"}));
            QCOMPARE(items(box("Department")), QStringList({"Finance", "Sales"}));
            QCOMPARE(box("Title")->currentIndex(), 0);
        }
    }

    void addStoresTheRecord()
    {
        MessageRecorder recorder;
        EmployeePage page;
        page.box("comboBox_Maintain_Employee_Add_Title")->setCurrentText("Manager");
        page.box("comboBox_Maintain_Employee_Add_Department")->setCurrentText("Sales");
        // The blanks around both values must be gone from the message and from the row. Level was
        // not touched above, so the new record takes the first entry, "L1".
        page.add("  cleo ", " 42 ");
        QCOMPARE(recorder.texts(), QStringList{"Sucess to create new employee account cleo !"});
        QCOMPARE(recorder.lastTitle(), QStringLiteral("Information"));
        QCOMPARE(storedEmployee("cleo"), QStringList({"42", "Manager", "L1", "Sales"}));
        QVERIFY(page.edit("lineEdit_Maintain_Employee_Add_EmplyeeName")->text().isEmpty());
        QVERIFY(page.edit("lineEdit_Maintain_Employee_Add_WorkNumber")->text().isEmpty());
        // The new name has to appear in all three boxes without a reload by the test, and the
        // refill must leave none of them with a selection.
        for (QComboBox *box : {page.deleteBox, page.updateBox, page.checkBox}) {
            QVERIFY(items(box).contains("cleo"));
            QCOMPARE(box->currentIndex(), -1);
        }
    }

    // An employee removed elsewhere after the pick: no "updated", and the name leaves the boxes.
    void updateOfAnEmployeeRemovedMeanwhileFails()
    {
        MessageRecorder recorder;
        EmployeePage page;
        // The pick has to come before the row is deleted: it puts "ann" into the form, and the
        // update then works on a name that no longer has a row.
        QVERIFY(managertest::pick(page.updateBox, QStringLiteral("ann")));
        QVERIFY(testsupport::adminExec(QStringLiteral("delete from Employee where employeeName = 'ann'")));
        page.edit("lineEdit_Maintain_Employee_Update_WorkNumber")->setText(QStringLiteral("w7"));
        page.employees.updateEmployee();
        QCOMPARE(recorder.texts(),
                 QStringList{"Failure to update this account, pls check your server settings.\n"
                             "\"ann\" is no longer there: someone may have removed it meanwhile."});
        QVERIFY(!items(page.updateBox).contains(QStringLiteral("ann")));
        // Only "ben" and "old" remain. A count of 3 would mean the update had put "ann" back.
        QCOMPARE(employeeCount(), 2);
    }

    // A list the server cannot give is named in one warning; the rest still fill.
    void unreadableListsAreNamed()
    {
        // The table must be renamed before the page exists, because the lists are read in the
        // EmployeePage constructor.
        QVERIFY(testsupport::adminExec(QStringLiteral("rename table Level to Level_away")));
        MessageRecorder recorder;
        {
            EmployeePage page;
            QVERIFY(!items(page.updateBox).isEmpty());
            QVERIFY(items(page.box("comboBox_Maintain_Employee_Add_Level")).isEmpty());
        }
        // The name is restored before the recorder is examined, so a failure in the checks below
        // cannot leave the table renamed for later tests.
        QVERIFY(testsupport::adminExec(QStringLiteral("rename table Level_away to Level")));
        // Both the Add and the Update form offer levels, yet the unreadable list may produce one
        // warning only.
        QCOMPARE(recorder.boxes.size(), 1);
        QCOMPARE(recorder.lastTitle(), QStringLiteral("Error"));
        QVERIFY2(recorder.lastText().startsWith(
                     QStringLiteral("Could not read the levels; the form shows what it could read.\n"
                                    "The server said: ")),
                 qPrintable(recorder.lastText()));
        // The server's wording in between is left open; only the fixed opening and the closing
        // error number, in the form "(error 123)", are pinned down.
        QVERIFY2(recorder.lastText().contains(QRegularExpression(QStringLiteral("\\(error \\d+\\)$"))),
                 qPrintable(recorder.lastText()));
    }

    void addRefuses_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        const QString exists = QStringLiteral("The employee name is exist already, pls double check!");
        QTest::newRow("blank") << "   " << "The employee name can not be empty!";
        QTest::newRow("taken") << "ann" << exists;
        // Covers two rules at once: the trailing blank is dropped and case is ignored, so "ANN "
        // collides with "ann".
        QTest::newRow("taken in other case") << "ANN " << exists;
        // This row passes the form's own checks and is turned down by the database. It depends on
        // a server that rejects an over-long value and does not cut it to fit.
        QTest::newRow("longer than the column") << QString(300, QLatin1Char('e'))
                                                << "Failure to create new account, pls check database server!";
    }
    void addRefuses()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        MessageRecorder recorder;
        EmployeePage page;
        page.add(name, "w9");
        QCOMPARE(recorder.texts().size(), 1);
        // Only the first line is compared, since a server refusal continues on further lines. For
        // the other rows the whole message is that line.
        QCOMPARE(recorder.lastText().section(QLatin1Char('\n'), 0, 0), text);
        // A refused insert adds the server's own words and code.
        if (text.startsWith(QStringLiteral("Failure")))
            QVERIFY2(recorder.lastText().contains(QStringLiteral("\nThe server said: Data too long for column")),
                     qPrintable(recorder.lastText()));
        QCOMPARE(recorder.lastTitle(), QStringLiteral("Error"));
        QCOMPARE(employeeCount(), 3);
        // For the "taken" rows this shows that the existing record was not overwritten: its work
        // number is still "w1" and not the "w9" typed above.
        QCOMPARE(storedEmployee("ann"), QStringList({"w1", "Analyst", "L1", "Finance"}));
    }

    void hostileNamesRoundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("quote") << "D'Arcy";
        QTest::newRow("statement") << "z'); delete from Employee; --";
        QTest::newRow("backslash and double quote") << "a\\b \"c\"";
        // As a LIKE pattern this name would match any name of one or more characters. The final
        // count of 3 shows that deleting it removed that one row and no others.
        QTest::newRow("wildcards") << "_%";
        QTest::newRow("non-latin") << "Zoë 李";
    }
    // Takes one name through add, check, update and delete, where each stage reads what the one
    // before it stored. A name altered or misread on the way in or out makes a pick, a form or the
    // stored row differ.
    void hostileNamesRoundTrip()
    {
        QFETCH(QString, name);
        MessageRecorder recorder;
        EmployeePage page;
        page.add(name, "w7");
        QCOMPARE(recorder.lastText(), QStringLiteral("Sucess to create new employee account ") + name + " !");

        QVERIFY(managertest::pick(page.checkBox, name));
        page.employees.checkEmployee();
        QCOMPARE(page.shown("Checkout"), QStringList({"w7", "Analyst", "L1", "Finance"}));

        QVERIFY(managertest::pick(page.updateBox, name));
        page.edit("lineEdit_Maintain_Employee_Update_WorkNumber")->setText("w8");
        // Only work number and level change. Title and department keep what the pick loaded, so
        // the stored row must still say "Analyst" and "Finance".
        page.box("comboBox_Maintain_Employee_Update_Level")->setCurrentText("L2");
        page.employees.updateEmployee();
        QCOMPARE(recorder.lastText(), QStringLiteral("This account was updated successful!"));
        QCOMPARE(storedEmployee(name), QStringList({"w8", "Analyst", "L2", "Finance"}));

        QVERIFY(managertest::pick(page.deleteBox, name));
        QCOMPARE(page.shown("Delete"), QStringList({"w8", "Analyst", "L2", "Finance"}));
        // No answer is queued, and the deletion is expected to go through, so this relies on the
        // recorder agreeing to a question by default.
        page.employees.deleteEmployee();
        QCOMPARE(recorder.lastText(), QStringLiteral("This account was deleted successful!"));
        QVERIFY(storedEmployee(name).isEmpty());
        QCOMPARE(employeeCount(), 3);
    }

    // A stored title the box does not offer leaves the box where it was,
    // and "Update Account" then stores that entry.
    void titleNotOfferedKeepsThePreviousEntry()
    {
        MessageRecorder recorder;
        EmployeePage page;
        // "ben" goes first to move the title box to "Manager", its second entry. Had it stayed on
        // "Analyst", a box that was kept could not be told from one reset to the first entry.
        QVERIFY(managertest::pick(page.updateBox, "ben"));
        QCOMPARE(page.box("comboBox_Maintain_Employee_Update_Title")->currentText(), QStringLiteral("Manager"));
        QCOMPARE(page.box("comboBox_Maintain_Employee_Update_Department")->currentText(), QStringLiteral("Sales"));
        QVERIFY(managertest::pick(page.updateBox, "old"));
        QCOMPARE(page.edit("lineEdit_Maintain_Employee_Update_WorkNumber")->text(), QStringLiteral("w3"));
        QCOMPARE(page.box("comboBox_Maintain_Employee_Update_Title")->currentText(), QStringLiteral("Manager"));
        QCOMPARE(page.box("comboBox_Maintain_Employee_Update_Department")->currentText(), QStringLiteral("Finance"));
        page.edit("lineEdit_Maintain_Employee_Update_WorkNumber")->setText("  w33 ");
        page.employees.updateEmployee();
        QCOMPARE(recorder.texts(), QStringList{"This account was updated successful!"});
        // Traced through: "ben" set Manager, L2, Sales; "old" then moved level and department to
        // L1 and Finance but could not move the title. The update therefore replaces "Retired
        // title" with "Manager".
        QCOMPARE(storedEmployee("old"), QStringList({"w33", "Manager", "L1", "Finance"}));
        QCOMPARE(page.edit("lineEdit_Maintain_Employee_Update_WorkNumber")->text(), QStringLiteral("w33"));
    }

    void deleteAsksFirst()
    {
        MessageRecorder recorder;
        EmployeePage page;
        QVERIFY(managertest::pick(page.deleteBox, "ann"));
        recorder.answers << QMessageBox::No;
        page.employees.deleteEmployee();
        QCOMPARE(recorder.texts(), QStringList{"Are you sure to delete this account ?"});
        QCOMPARE(recorder.lastTitle(), QStringLiteral("Remind"));
        QCOMPARE(employeeCount(), 3);
        QCOMPARE(page.shown("Delete"), QStringList({"w1", "Analyst", "L1", "Finance"}));

        recorder.clear();
        // Nothing is picked again, so this also shows that answering No left the choice in the
        // box.
        page.employees.deleteEmployee();
        QCOMPARE(recorder.lastText(), QStringLiteral("This account was deleted successful!"));
        QCOMPARE(employeeCount(), 2);
        QCOMPARE(page.shown("Delete"), QStringList({"", "", "", ""}));
        for (QComboBox *box : {page.deleteBox, page.updateBox, page.checkBox}) {
            QCOMPARE(items(box), QStringList({"ben", "old"}));
            QCOMPARE(box->currentIndex(), -1);
        }
    }

    // The number selects the call in nothingChosen(): 0 deletes, 1 updates, and anything else
    // checks. The check differs from the other two in both title and wording.
    void nothingChosen_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("delete") << 0 << "Error" << "Pls choose user account first!";
        QTest::newRow("update") << 1 << "Error" << "Pls choose user account first!";
        QTest::newRow("check") << 2 << "Remind" << "Pls select user account first!";
    }
    void nothingChosen()
    {
        QFETCH(int, action);
        QFETCH(QString, title);
        QFETCH(QString, text);
        MessageRecorder recorder;
        // A freshly loaded page has no selection in its name boxes, which is the state these
        // actions must refuse.
        EmployeePage page;
        if (action == 0)
            page.employees.deleteEmployee();
        else if (action == 1)
            page.employees.updateEmployee();
        else
            page.employees.checkEmployee();
        QCOMPARE(recorder.texts(), QStringList{text});
        QCOMPARE(recorder.lastTitle(), title);
        QCOMPARE(employeeCount(), 3);
        QCOMPARE(storedEmployee("ann"), QStringList({"w1", "Analyst", "L1", "Finance"}));
    }

    // A name removed elsewhere: its pick empties the form; "Check Account" leaves it.
    void employeeRemovedElsewhere()
    {
        EmployeePage page;
        QVERIFY(managertest::pick(page.checkBox, "ben"));
        QVERIFY(testsupport::adminExec("delete from Employee where employeeName = 'ben'"));
        page.employees.checkEmployee();
        QCOMPARE(page.shown("Checkout"), QStringList({"w2", "Manager", "L2", "Sales"}));
        // "ben" is still on offer because nothing has reloaded the box. He is also the current
        // entry, and choosing it again still sends activated, where currentIndexChanged would stay
        // silent.
        QVERIFY(managertest::pick(page.checkBox, "ben"));
        QCOMPARE(page.shown("Checkout"), QStringList({"", "", "", ""}));
    }
};

QTEST_MAIN(TestManagerEmployees)
#include "tst_manager_employees.moc"
