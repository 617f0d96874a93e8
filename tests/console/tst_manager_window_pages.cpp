/*
 * Drives a ManagerWindow as a user would, by triggering actions, filling fields and clicking
 * buttons found by object name, then checks the pages, the message texts and the database rows
 * that result. Before each test the tables are reset, and each test builds its own window, so no
 * test relies on another's rows. A MessageRecorder collects the boxes the window raises, and the
 * admin helpers query the database without going through the window. The tests never show the
 * window, as click() needs an enabled button, not a visible one.
 */
#include "manager_charts.h"
#include "manager_form_fixture.h"
#include "managerwindow.h"
#include "message_recorder.h"
#include "staff_password.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QLineEdit>
#include <QPieSeries>
#include <QPushButton>
#include <QStackedWidget>

using managertest::items;
using managertest::widget;

// The manager window's own slots reach the dashboard and the maintenance forms.
class TestManagerWindowPages : public QObject
{
    Q_OBJECT

    static QString currentPage(QWidget *window)
    {
        // Pages are compared by object name, so reordering them in the stack breaks no check.
        return widget<QStackedWidget>(window, "stackedWidget")->currentWidget()->objectName();
    }

private slots:
    // When this fails, Qt Test runs none of the test functions.
    void initTestCase()
    {
        QVERIFY(managertest::connectAsConsole());
    }

    void init()
    {
        managertest::failOnMissingWidgets();
        testsupport::resetTables({"Ticket", "HelpDesk_Team", "Employee", "Title", "Level", "Department", "issueType"});
    }

    void dashboardIsDrawnAtStartAndOnMonitorWindow()
    {
        // Declared before the window, so it already exists while the window is constructed and
        // outlives it.
        MessageRecorder recorder;
        ManagerWindow window;
        // The figures are read off the window's thread and drawn when they arrive.
        for (const quillon::charts::ChartDef &def : quillon::charts::dashboardCharts())
            QTRY_COMPARE(widget<QChartView>(&window, qPrintable(def.viewName))->chart()->title(), def.title);

        // One ticket in each of two statuses gives the status pie two slices once the refreshed
        // figures are drawn.
        QVERIFY(testsupport::adminExec(
            "insert into Ticket (employeeName, issueCreateTime, issueStatus, itEngineer) values "
            "('e', NOW(), 'Open', 'UnOwned'), ('e', NOW(), 'Closed', 'alice')"));
        // Moves the stack first, so the page check below depends on what the action selects.
        widget<QStackedWidget>(&window, "stackedWidget")->setCurrentIndex(3);
        widget<QAction>(&window, "actionMonitor_Window")->trigger();
        QCOMPARE(currentPage(&window), QStringLiteral("page_InitalData_Chart"));
        // Looks the series up anew on each call, since a redraw may replace it. A chart with no
        // series, or whose first is not a pie, gives null, which lets the wait below go on
        // polling.
        const auto statusPie = [&window]() -> QPieSeries * {
            const auto series = widget<QChartView>(&window, "graphicsView_Sort_Cases_Type")->chart()->series();
            return series.isEmpty() ? nullptr : qobject_cast<QPieSeries *>(series.first());
        };
        QTRY_VERIFY(statusPie() && statusPie()->count() == 2);
        // Fetched after the wait: the wait runs the event loop, and a pointer taken earlier could
        // be stale.
        auto *status = statusPie();
        QVERIFY(status->slices().at(1)->isExploded());
        QVERIFY(recorder.boxes.isEmpty());
    }

    void accountFormsAnswerTheirButtonsAndBoxes()
    {
        // Server accounts live outside the tables reset before each test, so leftovers of an
        // earlier run are dropped here. The call must also succeed when there is no such account,
        // and eve is still there when this test ends.
        for (const char *name : {"dora", "eve"})
            QVERIFY(testsupport::adminExec(QStringLiteral("call DropStaffAccount(?)"), {QString::fromLatin1(name)}));
        MessageRecorder recorder;
        ManagerWindow window;
        widget<QAction>(&window, "actionMaintain_Employees")->trigger();
        QCOMPARE(currentPage(&window), QStringLiteral("page_Maintain_Employees"));
        QCOMPARE(items(widget<QComboBox>(&window, "comboBox_Add_LoginTitle")), QStringList({"Engineer", "Manager"}));

        widget<QLineEdit>(&window, "lineEdit_Add_UserName")->setText("dora");
        widget<QLineEdit>(&window, "lineEdit_Add_Password")->setText("pa55");
        widget<QPushButton>(&window, "pushButton_Add_User")->click();
        QCOMPARE(recorder.lastText(), QStringLiteral("Sucess to create new user account dora !"));
        // The server holds the account; the staff list no password.
        QCOMPARE(testsupport::adminScalar("select count(*) from mysql.global_priv where User = 'dora'").toInt(), 1);
        // A NULL column reads as an empty string, and QString treats null and empty as equal, so
        // either passes.
        QCOMPARE(testsupport::adminScalar("select password from HelpDesk_Team where userName = 'dora'").toString(),
                 QString());

        QVERIFY(managertest::pick(widget<QComboBox>(&window, "comboBox_Check_UserName"), "dora"));
        // No title was picked on the add form, so dora got the first one offered, Engineer.
        QCOMPARE(widget<QLineEdit>(&window, "lineEdit_Check_LoginTitle")->text(), QStringLiteral("Engineer"));
        // The next refill takes the choice away, and the window's handler empties the form.
        widget<QLineEdit>(&window, "lineEdit_Add_UserName")->setText("eve");
        widget<QLineEdit>(&window, "lineEdit_Add_Password")->setText("pa55");
        widget<QPushButton>(&window, "pushButton_Add_User")->click();
        QCOMPARE(recorder.lastText(), QStringLiteral("Sucess to create new user account eve !"));
        QVERIFY(widget<QLineEdit>(&window, "lineEdit_Check_LoginTitle")->text().isEmpty());
        QVERIFY(managertest::pick(widget<QComboBox>(&window, "comboBox_Delete_UserName"), "dora"));
        QCOMPARE(widget<QLineEdit>(&window, "lineEdit_Delete_isActive")->text(), QStringLiteral("0"));
        widget<QPushButton>(&window, "pushButton_Delete")->click();
        QCOMPARE(recorder.lastText(), QStringLiteral("This account was deleted successful!"));
        // The message alone would not prove the deletion, so the row itself is counted.
        QCOMPARE(testsupport::adminScalar("select count(*) from HelpDesk_Team where userName = 'dora'").toInt(), 0);
    }

    void employeeAndLookupFormsAnswerTheirButtons()
    {
        MessageRecorder recorder;
        ManagerWindow window;
        widget<QAction>(&window, "actionMaintain_Department_Level_Title")->trigger();
        QCOMPARE(currentPage(&window), QStringLiteral("page_Department_Level_Title"));
        widget<QLineEdit>(&window, "lineEdit_Maintain_Others_Add_Level")->setText("L3");
        widget<QPushButton>(&window, "pushButton__Maintain_Others_Add_Level")->click();
        QCOMPARE(recorder.lastText(), QStringLiteral("Sucess to create new level: L3 !"));
        // The reset left no levels, so the refilled box must hold exactly the one just added.
        QCOMPARE(items(widget<QComboBox>(&window, "comboBox_Maintain_Others_Delete_Level")), QStringList{"L3"});

        widget<QLineEdit>(&window, "lineEdit_Maintain_Employee_Add_EmplyeeName")->setText("ed");
        widget<QPushButton>(&window, "pushButton_Maintain_Empoyee_Add_User")->click();
        QCOMPARE(recorder.lastText(), QStringLiteral("Sucess to create new employee account ed !"));
        // The add refilled the employee boxes, the new level among them.
        QCOMPARE(items(widget<QComboBox>(&window, "comboBox_Maintain_Employee_Update_Level")), QStringList{"L3"});
        // The add form had no levels yet; the update form now offers L3.
        QVERIFY(managertest::pick(widget<QComboBox>(&window, "comboBox_Maintain_Employee_Update_UserName"), "ed"));
        // No level is picked here: L3 is the box's only entry, so that is what the update saves
        // for ed.
        widget<QPushButton>(&window, "pushButton_Maintain_Empoyee_Update")->click();
        QCOMPARE(recorder.lastText(), QStringLiteral("This account was updated successful!"));
        QVERIFY(managertest::pick(widget<QComboBox>(&window, "comboBox_Maintain_Employee_Checkout_UserName"), "ed"));
        // Read back through a third form, which shows that the level was stored and not just
        // selected.
        QCOMPARE(widget<QLineEdit>(&window, "lineEdit_Maintain_Employee_Checkout_Level")->text(), QStringLiteral("L3"));
    }
};

// Creates the QApplication that widgets need. The moc file included after it is required because
// the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestManagerWindowPages)
#include "tst_manager_window_pages.moc"
