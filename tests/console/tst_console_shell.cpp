/*
 * Drives the login window, both consoles and their dialogs as real widgets and checks what a user
 * would meet: object names, page and menu order, timers, dialogs, exit codes and database
 * reconnection. Widgets are found by object name, actions are triggered as a click would, and
 * message boxes and process exits are caught by hooks instead of reaching the screen. A shared
 * temporary settings folder and one default database connection live through the whole run, so a
 * test that changes either puts it back before it ends. The refresh periods file in that folder is
 * removed before each test row, and a row that needs one writes it before building a window,
 * because windows read it in their constructors.
 */
#include "app_startup.h"
#include "console_settings.h"
#include "database_connection.h"
#include "dialogdonate.h"
#include "dialoghelp.h"
#include "dialogupgrade.h"
#include "engineerwindow.h"
#include "mainwidget.h"
#include "managerwindow.h"
#include "message_recorder.h"
#include "next_dialog.h"
#include "test_database.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSqlDatabase>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include <limits>
#include <memory>

using testsupport::Account;

namespace {
// Searches the whole object tree below window, not just direct children, and returns a pointer the
// window still owns. A missing object ends the run through qFatal() with its name, because QVERIFY
// cannot be used in a function that returns a value. Use plain findChild() where absence is a
// valid answer, as the check for the manager's system log timer does.
template <typename T>
T *child(QObject *window, const QString &name)
{
    T *found = window->findChild<T *>(name);
    if (!found)
        qFatal("missing object %s", qPrintable(name));
    return found;
}

// Gives the interval in milliseconds as the timer holds it, so it shows the period after defaults
// and limits were applied, not the number in the settings file.
int intervalOf(QObject *window, const char *timerName)
{
    return child<QTimer>(window, QString::fromLatin1(timerName))->interval();
}

// Looks the action up by object name rather than by its visible text, since texts repeat and carry
// spellings of their own; actionTexts() checks the texts separately.
QAction *action(QWidget *window, const char *name)
{
    return child<QAction>(window, QString::fromLatin1(name));
}

// Answers with the object name of the page rather than its index, so page switch tests keep
// working when a page is inserted. The order itself is checked by pagesInOrder().
QString currentPage(QWidget *window)
{
    return child<QStackedWidget>(window, QStringLiteral("stackedWidget"))->currentWidget()->objectName();
}

// Object names as "Class:name"; the class is checked with inherits().
const QStringList kLoginNames = {
    "QStackedWidget:stackedWidget", "QWidget:page_Login", "QWidget:page_Setting", "QLineEdit:usernameEdit",
    "QLineEdit:passwordEdit", "QPushButton:loginOKButton", "QPushButton:loginCancelButton",
    "QLabel:label_ConnectDB", "QProgressBar:progressBar", "QPushButton:pushButton_MainWidget_Settings",
    "QLabel:label_UserName", "QLabel:label_Password", "QLineEdit:lineEdit_Settings_IP",
    "QLineEdit:lineEdit_Settings_Port", "QLineEdit:lineEdit_Settings_LoginName",
    "QLineEdit:lineEdit_Settings_Password", "QPushButton:pushButton_Save_Settings",
    "QPushButton:pushButton_Exit_Settings",
};

// Widgets of the chat page that both consoles carry under the same names. The list is added to the
// front of the engineer and manager lists, so a name changed here is expected to change in both
// windows.
const QStringList kChatPageNames = {
    "QPlainTextEdit:plainTextEdit_Chat_Messages", "QLabel:label_ChatWithName",
    "QPlainTextEdit:plainTextEdit_Chat_Messages_All", "QTableWidget:tableWidget_Engineer_ChatList",
    "QPlainTextEdit:plainTextEdit_Send_Messages", "QPushButton:pushButton_Chat_SendMessage",
    "QComboBox:comboBox_Chat_UpdateIP", "QPushButton:pushButton_Chat_UpdateIP",
    "QTableView:tableView_HelpDesk_Contact", "QLineEdit:lineEdit_Chat_Search",
    "QPushButton:pushButton_Chat_Search", "QPushButton:pushButton_Chat_RefreshList",
    "QTableView:tableView_Cases_Today", "QPushButton:pushButton_Chat_Refresh_CasesToday",
    "QTableView:tableView_SystemLog", "QPushButton:pushButton",
};

// Read-only looking case fields shared by both consoles. The editable ones differ, for example
// comboBox_Case_Status for the engineer against comboBox_Details_Case_Status for the manager, so
// they are listed with each window.
const QStringList kDetailsNames = {
    "QLineEdit:lineEdit_Details_ID", "QLineEdit:lineEdit_Details_EmployeeName",
    "QLineEdit:lineEdit_Details_Department", "QLineEdit:lineEdit_Details_CaseType",
    "QLineEdit:lineEdit_Details_CaseLevel", "QLineEdit:lineEdit_Details_CreateTime",
    "QLineEdit:lineEdit_Details_SolvedTime", "QLineEdit:lineEdit_Details_ITEngineer",
};

// Built from the two lists above when the program starts. Objects in one source file are
// initialised in the order they are written, so this must stay below them or it would be joined
// from lists that are not constructed yet.
const QStringList kEngineerNames = kChatPageNames + kDetailsNames + QStringList{
    "QWidget:page_Chat", "QWidget:page_AllCases", "QWidget:page_Case_Details", "QWidget:page_AllClosedCases",
    "QWidget:page_AllMyOpenHoldCases", "QWidget:page_AllOpenHoldCases", "QWidget:page_AllMyCases",
    "QWidget:page_AllMyClosedCases", "QWidget:page_WeeklyReport", "QWidget:page_MonthlyReport",
    "QWidget:page_YearlyReport", "QWidget:page_AI",
    "QTableView:tableView_AllCases", "QTableView:tableView_All_Open_Hold_Cases",
    "QTableView:tableView_All_Closed_Cases", "QTableView:tableView_AllMy_Cases",
    "QTableView:tableView_All_My_Open_Hold_Cases", "QTableView:tableView_AllMy_Closed_Cases",
    "QComboBox:comboBox_Case_Status", "QComboBox:comboBox_ITEngineer",
    "QPlainTextEdit:plainTextEdit_Attachment", "QPlainTextEdit:plainTextEdit_Description",
    "QPlainTextEdit:plainTextEdit_Solution", "QPlainTextEdit:plainTextEdit_Remark",
    "QPushButton:pushButton_Take_Case", "QPushButton:pushButton_Handover_Case",
    "QPushButton:pushButton_Update_Case", "QPushButton:pushButton_Close_Cases",
    "QLabel:label_AI_ScanLIst", "QTableWidget:tableWidget_AI_Scan_Host", "QLabel:label_21",
    "QLineEdit:lineEdit_AI_Scan_StartIP", "QLabel:label_22", "QLineEdit:lineEdit_AI_Scan_EndIP",
    "QLabel:label_AI_ScanningNow", "QLineEdit:lineEdit_AI_ScanningNow", "QPushButton:pushButton_AI_ScanIP",
    "QLabel:label_25", "QLabel:label_23", "QLineEdit:lineEdit_AI_Remote_CMD",
    "QPushButton:pushButton_AI_Remote_CMD", "QLabel:label_26", "QTableWidget:tableWidget_AI_Results",
    "QPushButton:pushButton_AI_Refresh_Data",
};

// Spellings such as Empoyee, Updat and the double underscore in pushButton__Maintain are part of
// the expected names. Correcting one here without renaming the widget makes objectNames() report
// it. Like the engineer list, it has to follow the two shared lists.
const QStringList kManagerNames = kChatPageNames + kDetailsNames + QStringList{
    "QMenuBar:menubar", "QStatusBar:statusbar",
    "QWidget:page_InitalData_Chart", "QGroupBox:groupBox_MonitorWindow", "QWidget:page_Chat",
    "QGroupBox:groupBox_16", "QWidget:page_All_My_Cases", "QWidget:page_Maintain_Employees",
    "QWidget:page_Department_Level_Title", "QWidget:page_All_My_OpenHold_Cases",
    "QWidget:page_All_My_Closed_Cases", "QWidget:page_Case_Details", "QWidget:page_All_Cases",
    "QWidget:page_All_Open_Cases", "QWidget:page_All_Hold_Cases", "QWidget:page_Cases_By_Engineer",
    "QWidget:page_All_Closed_Cases",
    "QChartView:graphicsView_Monthly_Cases", "QChartView:graphicsView_Sort_Cases_Type",
    "QChartView:graphicsView_Yearly_Cases", "QChartView:graphicsView_Engineer_OpenCases",
    "QChartView:graphicsView_Last_Month_Cases", "QChartView:graphicsView_All_Cases",
    "QChartView:graphicsView_Engineer_HoldCases", "QChartView:graphicsView_All_Cases_By_Dept",
    "QLabel:label_35", "QLabel:label_36", "QLabel:label_ChatWith", "QLabel:label_37", "QLabel:label_38",
    "QLabel:label_39", "QLabel:label_40", "QLabel:label_41", "QLabel:label_42",
    "QTableView:tableView_All_My_Cases", "QTableView:tableView_All_My_OpenHold_Cases",
    "QTableView:tableView_All_My_Closed_Cases", "QTableView:AllCasestableView",
    "QTableView:tableView_All_Open_Cases", "QTableView:tableView_All_Hold_Cases",
    "QTableView:tableView_All_Closed_Cases", "QTableView:tableView_SearchByEngineer",
    "QComboBox:comboBox_Details_Case_Status", "QComboBox:comboBox_Details_HandoverTo",
    "QTextEdit:textEdit_Details_Attachment", "QTextEdit:textEdit_Details_Description",
    "QTextEdit:textEdit_Details_Solution", "QTextEdit:textEdit_Details_Remark",
    "QPushButton:pushButton_Details_Take_Case", "QPushButton:pushButton_Details_Handover_Case",
    "QPushButton:pushButton_Details_Updat_Case", "QPushButton:pushButton_Details_Close_Case",
    "QGroupBox:groupBox", "QComboBox:comboBox_By_Engineer", "QComboBox:comboBox_By_Cases_Status",
    "QDateTimeEdit:dateEdit_Start_Date", "QDateTimeEdit:dateEdit_End_Date",
    "QPushButton:pushButton_Search_Cases",
    "QGroupBox:groupBox_6", "QLineEdit:lineEdit_Add_UserName", "QLineEdit:lineEdit_Add_Password",
    "QComboBox:comboBox_Add_LoginTitle", "QComboBox:comboBox_Add_IsActive", "QPushButton:pushButton_Add_User",
    "QComboBox:comboBox_Delete_UserName", "QLineEdit:lineEdit_Delete_Password",
    "QLineEdit:lineEdit_Delete_LoginTitle", "QLineEdit:lineEdit_Delete_isActive",
    "QPushButton:pushButton_Delete", "QComboBox:comboBox_Update_UserName", "QLineEdit:lineEdit_Update_Password",
    "QComboBox:comboBox_Update_LoginTitle", "QComboBox:comboBox_Update_IsActive",
    "QPushButton:pushButton_Update", "QComboBox:comboBox_Check_UserName", "QLineEdit:lineEdit_Check_Password",
    "QLineEdit:lineEdit_Check_LoginTitle", "QLineEdit:lineEdit_Check_isActive", "QPushButton:pushButton_Check",
    "QGroupBox:groupBox_7", "QLineEdit:lineEdit_Maintain_Employee_Add_EmplyeeName",
    "QLineEdit:lineEdit_Maintain_Employee_Add_WorkNumber", "QComboBox:comboBox_Maintain_Employee_Add_Title",
    "QComboBox:comboBox_Maintain_Employee_Add_Level", "QComboBox:comboBox_Maintain_Employee_Add_Department",
    "QPushButton:pushButton_Maintain_Empoyee_Add_User", "QComboBox:comboBox_Maintain_Employee_Delete_UserName",
    "QLineEdit:lineEdit_Maintain_Employee_Delete_WorkNumber", "QLineEdit:lineEdit_Maintain_Employee_Delete_Title",
    "QLineEdit:lineEdit_Maintain_Employee_Delete_Level",
    "QLineEdit:lineEdit_Maintain_Employee_Delete_Department",
    "QPushButton:pushButton_Maintain_Employee_Delete", "QComboBox:comboBox_Maintain_Employee_Update_UserName",
    "QLineEdit:lineEdit_Maintain_Employee_Update_WorkNumber", "QComboBox:comboBox_Maintain_Employee_Update_Title",
    "QComboBox:comboBox_Maintain_Employee_Update_Level",
    "QComboBox:comboBox_Maintain_Employee_Update_Department", "QPushButton:pushButton_Maintain_Empoyee_Update",
    "QComboBox:comboBox_Maintain_Employee_Checkout_UserName",
    "QLineEdit:lineEdit_Maintain_Employee_Checkout_WorkNumber",
    "QLineEdit:lineEdit_Maintain_Employee_Checkout_Title", "QLineEdit:lineEdit_Maintain_Employee_Checkout_Level",
    "QLineEdit:lineEdit_Maintain_Employee_Checkout_Department", "QPushButton:pushButton_Maintain_Employee_Check",
    "QGroupBox:groupBox_8", "QGroupBox:groupBox_9",
    "QLineEdit:lineEdit_Maintain_Others_Add_Department", "QPushButton:pushButton_Maintain_Others_Add_Department",
    "QComboBox:comboBox_Maintain_Others_Delete_Department",
    "QPushButton:pushButton_Maintain_Others_Delete_Department",
    "QLineEdit:lineEdit_Maintain_Others_Add_Title", "QPushButton:pushButton_Maintain_Others_Add_Title",
    "QComboBox:comboBox_Maintain_Others_Delete_Title", "QPushButton:pushButton_Maintain_Others_Delete_Title",
    "QLineEdit:lineEdit_Maintain_Others_Add_Level", "QPushButton:pushButton__Maintain_Others_Add_Level",
    "QComboBox:comboBox_Maintain_Others_Delete_Level", "QPushButton:pushButton__Maintain_Others_Delete_Level",
    "QLineEdit:lineEdit_Maintain_Others_Add_CaseType", "QPushButton:pushButton__Maintain_Others_Add_CaseType",
    "QComboBox:comboBox_Maintain_Others_Delete_CaseType",
    "QPushButton:pushButton__Maintain_Others_Delete_CaseType",
};

// Menu entries in order; "|" is a separator.
QStringList menuEntries(QMenu *menu)
{
    // Separators are kept as entries, so a lost, doubled or moved one changes the result. A File
    // menu with two actions, each followed by a separator, gives four entries.
    QStringList entries;
    for (QAction *entry : menu->actions())
        entries << (entry->isSeparator() ? QStringLiteral("|") : entry->objectName());
    return entries;
}

// Joins the menu's object name and its visible title, for example "menuDatabase=Maintain", so one
// comparison covers name, title and order. Each entry of the bar must open a menu, because
// entry->menu() is used without a check.
QStringList menuBarEntries(QMainWindow *window)
{
    QStringList entries;
    for (QAction *entry : window->menuBar()->actions())
        entries << entry->menu()->objectName() + QLatin1Char('=') + entry->text();
    return entries;
}

// Takes the texts in the order contact list, cases today, system log. The prefilled, typed,
// intervals and stored columns of settingsDialog_data() use the same order, so index 0 means the
// contact list throughout.
void fillPeriods(QDialog *dialog, const QString &contact, const QString &today, const QString &log)
{
    dialog->findChild<QLineEdit *>(QStringLiteral("lineEdit_refreshContactList"))->setText(contact);
    dialog->findChild<QLineEdit *>(QStringLiteral("lineEdit_refreshCasesToday"))->setText(today);
    dialog->findChild<QLineEdit *>(QStringLiteral("lineEdit_refreshSystemLog"))->setText(log);
}
} // namespace

using testsupport::onNextDialog;

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first to get its rows. The test then runs once per row, with init() before each run, so rows
// must not depend on what an earlier row left behind.
class TestConsoleShell : public QObject
{
    Q_OBJECT

private:
    // Removed from disk when the test object is destroyed, so the settings folder written into it
    // stays valid for the whole run.
    QTemporaryDir dir;
    // Filled in initTestCase(). Tests that read or write periods point the settings directory
    // override here, and the reconnect test returns to it after using a folder of its own.
    QString settingsFolder;

    // Built on each call because settingsFolder is still empty when the test object is
    // constructed.
    QString iniPath() const { return settingsFolder + QStringLiteral("/settingsparameter.ini"); }

    // Replaces the periods file. A null array means no file at all, while QByteArray("") is empty
    // but not null and creates a file of zero bytes; the "no file" and "empty file" rows rest on
    // that difference.
    void writeIni(const QByteArray &content)
    {
        // Both removals are needed, because the tests for an unwritable file leave a folder at
        // this path. QFile::remove() does not delete a folder, and removeRecursively() does
        // nothing when no folder is there.
        QFile::remove(iniPath());
        QDir(iniPath()).removeRecursively();
        if (content.isNull())
            return;
        QFile file(iniPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

private slots:
    // Runs once before the first test. The settings folder and account must be in place before
    // connecting, and the connection opened here is the one later tests find open.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        settingsFolder = testsupport::writeSettingsFolder(dir.path(), Account::Console);
        testsupport::useAccount(Account::Console);
        QVERIFY(quillon::connectDatabase(quillon::Program::Console));
    }

    void init()
    {
        // Qt prints this warning when a slot named on_object_signal has no matching object, which
        // would otherwise leave a button dead without failing anything. The setting is dropped at
        // the end of each test function, so it is renewed here.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QMetaObject::connectSlotsByName")));
        // Starts each row without a periods file, and also clears a folder left at that path.
        writeIni(QByteArray());
    }

    void readPeriods_data()
    {
        // The periods are 64 bit columns, because the values read from the file may be larger than
        // an int. The expected numbers are what the file says, before any limit for timers is
        // applied.
        QTest::addColumn<QByteArray>("ini"); // null: no file
        QTest::addColumn<qint64>("contact");
        QTest::addColumn<qint64>("today");
        QTest::addColumn<qint64>("log");
        // A key that is absent gives 600000 ms, which is ten minutes.
        QTest::newRow("no file") << QByteArray() << 600000LL << 600000LL << 600000LL;
        QTest::newRow("empty file") << QByteArray("") << 600000LL << 600000LL << 600000LL;
        QTest::newRow("all keys") << QByteArray("[setparameter]\nrefreshContactList=1000\nrefreshCasesToday=2000\n"
                                                "refreshSystemLog=3000\n")
                                  << 1000LL << 2000LL << 3000LL;
        // Defaults apply key by key: the one key present gives 60000 and the two absent ones stay
        // at 600000.
        QTest::newRow("only cases today") << QByteArray("[setparameter]\nrefreshCasesToday=60000\n")
                                          << 600000LL << 60000LL << 600000LL;
        // A key that is present but not a number gives 0, not the default. That holds for letters,
        // for an empty value and for "12x", which is not cut down to 12.
        QTest::newRow("letters and empty") << QByteArray("[setparameter]\nrefreshContactList=abc\n"
                                                         "refreshCasesToday=\nrefreshSystemLog=12x\n")
                                           << 0LL << 0LL << 0LL;
        // Reading passes a negative number on unchanged; it is timerInterval() that turns it into
        // the default. Keeping the two steps apart lets the settings file show what was entered.
        QTest::newRow("negative") << QByteArray("[setparameter]\nrefreshContactList=-5\n") << -5LL << 600000LL
                                  << 600000LL;
        // 5000000000 does not fit into a signed 32 bit int, whose largest value is 2147483647.
        // Reading through an int would lose the number before timerInterval() could limit it.
        QTest::newRow("beyond 32 bits") << QByteArray("[setparameter]\nrefreshSystemLog=5000000000\n")
                                        << 600000LL << 600000LL << 5000000000LL;
        // The keys count only inside the setparameter group, so the 5 under another group leaves
        // the contact list at its default.
        QTest::newRow("other group ignored") << QByteArray("[other]\nrefreshContactList=5\n") << 600000LL
                                             << 600000LL << 600000LL;
    }
    void readPeriods()
    {
        QFETCH(QByteArray, ini);
        QFETCH(qint64, contact);
        QFETCH(qint64, today);
        QFETCH(qint64, log);
        // Points the program's reader at the folder writeIni() uses. The helper itself works from
        // settingsFolder and does not depend on the override.
        quillon::setSettingsDirectoryOverride(settingsFolder);
        writeIni(ini);
        const quillon::RefreshPeriods periods = quillon::readRefreshPeriods();
        QCOMPARE(periods.contactList, contact);
        QCOMPARE(periods.casesToday, today);
        QCOMPARE(periods.systemLog, log);
    }

    // Covers the step from a stored period to a usable QTimer interval: zero and below become the
    // default, ordinary values pass unchanged, and too large ones are cut to what an int holds.
    void timerInterval_data()
    {
        QTest::addColumn<qint64>("period");
        QTest::addColumn<int>("interval");
        // A QTimer with interval 0 fires each time the event loop is idle, so passing a stored 0
        // through would refresh without pause. It becomes 600000 instead.
        QTest::newRow("zero runs at the default") << 0LL << 600000;
        QTest::newRow("negative runs at the default") << -1LL << 600000;
        // The smallest period that is kept as it is, which fixes the border between the default
        // and the stored value at exactly 1.
        QTest::newRow("one millisecond") << 1LL << 1;
        QTest::newRow("a minute") << 60000LL << 60000;
        // Narrowing 5000000000 to 32 bits would wrap round to 705032704. The expected result is
        // the largest int, so a very long period stays as long as a timer allows.
        QTest::newRow("too large for a timer") << 5000000000LL << std::numeric_limits<int>::max();
    }
    void timerInterval()
    {
        QFETCH(qint64, period);
        QFETCH(int, interval);
        QCOMPARE(quillon::timerInterval(period), interval);
    }

    // Writes three periods, looks at the file through a separate QSettings and then reads them
    // back through the program's own reader. The look at the file is what pins the format, since a
    // writer and reader sharing a wrong key would still agree with each other.
    void writePeriodsRoundTrip()
    {
        quillon::setSettingsDirectoryOverride(settingsFolder);
        quillon::RefreshPeriods periods;
        // Zero and a negative number are chosen because they must survive as typed. Replacing them
        // with 600000 on writing would lose what the user entered.
        periods.contactList = 0;
        periods.casesToday = -20;
        periods.systemLog = 123456;
        QVERIFY(quillon::writeRefreshPeriods(periods));
        const QSettings raw(iniPath(), QSettings::IniFormat);
        // The writer may create this one group and no other, and no keys may move into a second
        // group.
        QCOMPARE(raw.childGroups(), QStringList{QStringLiteral("setparameter")});
        QCOMPARE(raw.value(QStringLiteral("setparameter/refreshCasesToday")).toString(), QStringLiteral("-20"));
        const quillon::RefreshPeriods back = quillon::readRefreshPeriods();
        QCOMPARE(back.contactList, 0);
        QCOMPARE(back.casesToday, -20);
        QCOMPARE(back.systemLog, 123456);
    }

    // Checks that a failed write comes back as false. QSettings reports such errors through its
    // status rather than by throwing, so the caller learns of them only if the writer passes them
    // on.
    void unwritablePeriodsFileIsReported()
    {
        quillon::setSettingsDirectoryOverride(settingsFolder);
        QVERIFY(QDir().mkpath(iniPath())); // a folder where the file should be
        QVERIFY(!quillon::writeRefreshPeriods(quillon::RefreshPeriods()));
    }

    // The expected values are int, since they are compared with QTimer::interval(). They are the
    // results of reading and timerInterval() together.
    void windowsReadPeriodsAtConstruction_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("contact");
        QTest::addColumn<int>("today");
        QTest::addColumn<int>("log");
        QTest::newRow("no file") << QByteArray() << 600000 << 600000 << 600000;
        QTest::newRow("only cases today") << QByteArray("[setparameter]\nrefreshCasesToday=60000\n") << 600000
                                          << 60000 << 600000;
        // Shows both steps at once: 0 and -3 are read as they stand and become 600000, while 700
        // is positive and stays.
        QTest::newRow("zero and negative") << QByteArray("[setparameter]\nrefreshContactList=0\n"
                                                         "refreshCasesToday=-3\nrefreshSystemLog=700\n")
                                           << 600000 << 600000 << 700;
    }
    void windowsReadPeriodsAtConstruction()
    {
        QFETCH(QByteArray, ini);
        QFETCH(int, contact);
        QFETCH(int, today);
        QFETCH(int, log);
        quillon::setSettingsDirectoryOverride(settingsFolder);
        // Must come before the windows are built, because they take their periods in the
        // constructor and would otherwise start with the defaults.
        writeIni(ini);

        EngineerWindow engineer;
        QCOMPARE(intervalOf(&engineer, "timer_ContactList"), contact);
        QCOMPARE(intervalOf(&engineer, "timer_CasesToday"), today);
        QCOMPARE(intervalOf(&engineer, "timer_SystemLog"), log);
        // The name filter keeps out timers that Qt or a child widget may own, which need not be
        // running. The rest must run from construction on and repeat, since a single-shot timer
        // would refresh just once.
        for (QTimer *timer : engineer.findChildren<QTimer *>(QRegularExpression(QStringLiteral("^timer_")))) {
            // The alert check concerns the signed-in user, so it starts at sign-in (tst_alerts).
            if (timer->objectName() == QLatin1String("timer_Alerts"))
                continue;
            QVERIFY(timer->isActive());
            QVERIFY(!timer->isSingleShot());
        }

        ManagerWindow manager;
        QCOMPARE(intervalOf(&manager, "timer_ContactList"), contact);
        QCOMPARE(intervalOf(&manager, "timer_CasesToday"), today);
        // The manager window has no system log timer, so this uses findChild() directly; child()
        // would end the run on the null result.
        QVERIFY(!manager.findChild<QTimer *>(QStringLiteral("timer_SystemLog")));
        QVERIFY(child<QTimer>(&manager, QStringLiteral("timer_ContactList"))->isActive());
        QVERIFY(child<QTimer>(&manager, QStringLiteral("timer_CasesToday"))->isActive());
    }

    // When the contact list is refreshed by its timer, the search word is emptied too, so the
    // field does not show a word that the refreshed list is no longer filtered by. Both consoles
    // are expected to do this.
    void contactTimerClearsSearchWord()
    {
        EngineerWindow engineer;
        ManagerWindow manager;
        // A braced list in a range for needs one common element type, hence the casts to
        // QMainWindow.
        for (QMainWindow *window : {static_cast<QMainWindow *>(&engineer), static_cast<QMainWindow *>(&manager)}) {
            child<QLineEdit>(window, QStringLiteral("lineEdit_Chat_Search"))->setText(QStringLiteral("bob"));
            // start(1) replaces the interval of ten minutes with 1 ms, so the timer's own
            // connection does the work. QTRY_VERIFY then runs the event loop until the field is
            // empty or its time is up.
            child<QTimer>(window, QStringLiteral("timer_ContactList"))->start(1);
            QTRY_VERIFY(child<QLineEdit>(window, QStringLiteral("lineEdit_Chat_Search"))->text().isEmpty());
        }
    }

    // Each row follows one visit to the dialog: what the file held, what the fields showed, what
    // was typed, which box appeared, how the timers run afterwards and what the file holds then.
    // An empty typed list stands for Cancel, which is not the same as a list of three empty texts.
    void settingsDialog_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("unwritable");
        QTest::addColumn<QStringList>("prefilled");
        QTest::addColumn<QStringList>("typed"); // empty: Cancel
        QTest::addColumn<QString>("boxTitle");
        QTest::addColumn<QList<int>>("intervals");
        QTest::addColumn<QStringList>("stored"); // empty: file unchanged

        // The blanks around 90000 must be gone when the field is filled. The system log key is
        // left out, and its field is expected to be empty rather than to show the default of
        // 600000.
        const QByteArray someKeys("[setparameter]\nrefreshContactList= 90000 \nrefreshCasesToday=45000\n");
        QTest::newRow("new periods")
            << someKeys << false << QStringList{"90000", "45000", ""} << QStringList{"120000", "30000", "5000"}
            << "Save Parameter Success" << QList<int>{120000, 30000, 5000} << QStringList{"120000", "30000", "5000"};
        // Empty fields are saved as 0 and not left out. The timers run at 600000, and the file now
        // holds three zeros where there was no file before.
        QTest::newRow("missing file, empty fields")
            << QByteArray() << false << QStringList{"", "", ""} << QStringList{"", "", ""}
            << "Save Parameter Success" << QList<int>{600000, 600000, 600000} << QStringList{"0", "0", "0"};
        // Traces three kinds of input: "ten" is stored as 0 and runs at 600000, "-1" is stored as
        // it is and also runs at 600000, and " 2500 " is trimmed and used as 2500.
        QTest::newRow("letters and negative")
            << QByteArray() << false << QStringList{"", "", ""} << QStringList{"ten", "-1", " 2500 "}
            << "Save Parameter Success" << QList<int>{600000, 600000, 2500} << QStringList{"0", "-1", "2500"};
        // After Cancel the timers keep the values from construction: 90000 and 45000 from the
        // file, and 600000 for the absent key.
        QTest::newRow("cancel") << someKeys << false << QStringList{"90000", "45000", ""} << QStringList{}
                                << "" << QList<int>{90000, 45000, 600000} << QStringList{};
        // The new periods take effect for the running window even though saving fails; only the
        // box title tells the user that they were not kept.
        QTest::newRow("unwritable file")
            << QByteArray() << true << QStringList{"", "", ""} << QStringList{"1000", "2000", "3000"}
            << "Save Parameter Failure" << QList<int>{1000, 2000, 3000} << QStringList{};
    }
    void settingsDialog()
    {
        QFETCH(QByteArray, ini);
        QFETCH(bool, unwritable);
        QFETCH(QStringList, prefilled);
        QFETCH(QStringList, typed);
        QFETCH(QString, boxTitle);
        QFETCH(QList<int>, intervals);
        QFETCH(QStringList, stored);

        quillon::setSettingsDirectoryOverride(settingsFolder);
        writeIni(ini);
        MessageRecorder rec;
        EngineerWindow engineer;
        // Put in place after the window has read its periods, so the obstacle affects the save and
        // not the construction.
        if (unwritable)
            QVERIFY(QDir().mkpath(iniPath()));
        // The timers run at their new periods before the report is on screen.
        QList<int> intervalsAtReport;
        // Takes the place of the hook in use, so it records the box in rec.boxes itself and the
        // later checks on rec still work. In addition it reads the three timers at the moment the
        // box is asked for, which shows whether they were changed before the report or after it.
        quillon::setMessageHook([&](quillon::BoxKind kind, QWidget *, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons) {
            rec.boxes.append({kind, title, text});
            for (const char *timer : {"timer_ContactList", "timer_CasesToday", "timer_SystemLog"})
                intervalsAtReport << intervalOf(&engineer, timer);
            // Answers for the user, so no box waits for a click.
            return QMessageBox::Ok;
        });

        QStringList seen;
        // Registered before the action is triggered, because the dialog keeps control until it is
        // closed and code after trigger() would come too late to fill it. The prefilled texts are
        // collected first, before fillPeriods() overwrites them.
        onNextDialog([&](QDialog *dialog) {
            for (const char *name : {"lineEdit_refreshContactList", "lineEdit_refreshCasesToday",
                                     "lineEdit_refreshSystemLog"})
                seen << dialog->findChild<QLineEdit *>(QString::fromLatin1(name))->text();
            auto *buttons = dialog->findChild<QDialogButtonBox *>();
            // Cancel is pressed without touching the fields, so the row shows that opening the
            // dialog changes nothing by itself.
            if (typed.isEmpty()) {
                buttons->button(QDialogButtonBox::Cancel)->click();
                return;
            }
            fillPeriods(dialog, typed.at(0), typed.at(1), typed.at(2));
            buttons->button(QDialogButtonBox::Ok)->click();
        });
        // Returns after the dialog and any report have been dealt with, so the results can be
        // compared straight away.
        action(&engineer, "actionSettings")->trigger();

        QCOMPARE(seen, prefilled);
        // An empty title means no box is expected, as after Cancel. The exact wording is compared
        // just for a successful save; for a failure the title is enough.
        if (boxTitle.isEmpty()) {
            QVERIFY(rec.boxes.isEmpty());
        } else {
            QCOMPARE(rec.boxes.size(), 1);
            QCOMPARE(rec.lastTitle(), boxTitle);
            if (!unwritable)
                QCOMPARE(rec.lastText(), QStringLiteral("Your settings parameter have write to disk and they will "
                                                        "be functioned immediately."));
        }
        QCOMPARE(intervalOf(&engineer, "timer_ContactList"), intervals.at(0));
        QCOMPARE(intervalOf(&engineer, "timer_CasesToday"), intervals.at(1));
        QCOMPARE(intervalOf(&engineer, "timer_SystemLog"), intervals.at(2));
        // After Cancel the hook is not called and intervalsAtReport stays empty, so there is
        // nothing to compare.
        if (!boxTitle.isEmpty())
            QCOMPARE(intervalsAtReport, intervals);

        // The file is checked as text, which tells a stored "0" from an absent key; an absent key
        // would give an empty string.
        if (!stored.isEmpty()) {
            const QSettings raw(iniPath(), QSettings::IniFormat);
            QCOMPARE(raw.value(QStringLiteral("setparameter/refreshContactList")).toString(), stored.at(0));
            QCOMPARE(raw.value(QStringLiteral("setparameter/refreshCasesToday")).toString(), stored.at(1));
            QCOMPARE(raw.value(QStringLiteral("setparameter/refreshSystemLog")).toString(), stored.at(2));
        } else if (!unwritable) {
            // For Cancel the file must be the same byte for byte, including the blanks around
            // 90000. A rewrite through QSettings would normalise them and show up here. The
            // unwritable row is left out, since a folder stands at that path.
            QFile file(iniPath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), ini);
        }
    }

    // Other code and later tests find widgets by these names, so a renamed or retyped widget is
    // caught here with its name rather than in a test that needs it.
    void objectNames_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("login") << "login" << kLoginNames;
        QTest::newRow("engineer") << "engineer" << kEngineerNames;
        QTest::newRow("manager") << "manager" << kManagerNames;
        QTest::newRow("help") << "help"
                              << QStringList{"QGroupBox:groupBox", "QTextEdit:textEdit_Help", "QPushButton:pushButton"};
        QTest::newRow("donate") << "donate"
                                << QStringList{"QLabel:label", "QLabel:label_2", "QLabel:label_3",
                                               "QPushButton:pushButton"};
    }
    void objectNames()
    {
        QFETCH(QString, window);
        QFETCH(QStringList, names);
        MessageRecorder rec;
        // Holds whichever window the row names through the common base QWidget; its virtual
        // destructor lets the pointer delete the real type.
        std::unique_ptr<QWidget> widget;
        if (window == QLatin1String("login"))
            widget = std::make_unique<mainWidget>();
        else if (window == QLatin1String("engineer"))
            widget = std::make_unique<EngineerWindow>();
        else if (window == QLatin1String("manager"))
            widget = std::make_unique<ManagerWindow>();
        else if (window == QLatin1String("help"))
            widget = std::make_unique<DialogHelp>();
        else
            widget = std::make_unique<DialogDonate>();

        QStringList missing;
        // Collects each mismatch and reports them together, so one run shows the full list after a
        // form was changed.
        for (const QString &entry : names) {
            // Splits at the colon: "QLabel:label_35" gives the class "QLabel" and the name
            // "label_35".
            const QString className = entry.section(QLatin1Char(':'), 0, 0);
            const QString name = entry.section(QLatin1Char(':'), 1);
            const QList<QWidget *> found = widget->findChildren<QWidget *>(name);
            // A name found twice counts as wrong too, because findChild() would then pick one of
            // the two. inherits() accepts subclasses, so an entry of QDateTimeEdit is also met by
            // a QDateEdit, and QTableView by a QTableWidget.
            if (found.size() != 1 || !found.first()->inherits(qPrintable(className)))
                missing << entry;
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1String(", "))));
    }

    // Lists the stacked pages by index. New pages belong at the end, since code that selects a
    // page by number would otherwise land on its neighbour.
    void pagesInOrder_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::addColumn<QStringList>("pages");
        QTest::newRow("engineer") << false
                                  << QStringList{"page_Chat", "page_AllCases", "page_Case_Details",
                                                 "page_AllClosedCases", "page_AllMyOpenHoldCases",
                                                 "page_AllOpenHoldCases", "page_AllMyCases", "page_AllMyClosedCases",
                                                 "page_WeeklyReport", "page_MonthlyReport", "page_YearlyReport",
                                                 "page_AI",
                                                 // The knowledge library, added by the program.
                                                 "page_Knowledge"};
        QTest::newRow("manager") << true
                                 << QStringList{"page_InitalData_Chart", "page_Chat", "page_All_My_Cases",
                                                "page_Maintain_Employees", "page_Department_Level_Title",
                                                "page_All_My_OpenHold_Cases", "page_All_My_Closed_Cases",
                                                "page_Case_Details", "page_All_Cases", "page_All_Open_Cases",
                                                "page_All_Hold_Cases", "page_Cases_By_Engineer",
                                                "page_All_Closed_Cases",
                                                // The report pages the form leaves to the program, added last.
                                                "page_SupportReport", "page_CaseStatisticsReport",
                                                // Then the knowledge library and its settings.
                                                "page_Knowledge", "page_KnowledgeSettings"};
    }
    void pagesInOrder()
    {
        QFETCH(bool, manager);
        QFETCH(QStringList, pages);
        std::unique_ptr<QMainWindow> window;
        if (manager)
            window = std::make_unique<ManagerWindow>();
        else
            window = std::make_unique<EngineerWindow>();
        auto *stack = child<QStackedWidget>(window.get(), QStringLiteral("stackedWidget"));
        QStringList actual;
        for (int i = 0; i < stack->count(); ++i)
            actual << stack->widget(i)->objectName();
        // Comparing the complete lists also catches an additional page, which a search for each
        // expected name would miss.
        QCOMPARE(actual, pages);
        // A new console starts on its first page: the chat page for the engineer and the chart
        // page for the manager.
        QCOMPARE(stack->currentIndex(), 0);
    }

    // The entries column holds one list per menu, in the same order as the bar column, so the two
    // must grow together: seven menus for the engineer and eight for the manager. A trailing "|"
    // means the menu ends in a separator.
    void menus_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::addColumn<QStringList>("bar");
        QTest::addColumn<QList<QStringList>>("entries");

        QTest::newRow("engineer")
            << false
            << QStringList{"menuFile=File", "menuCases_Management=Cases Management", "menuTools=Tools",
                           "menuReport=Report", "menuKnowledge=Knowledge", "menuSettings=Settings",
                           "menuAbout=About"}
            << QList<QStringList>{
                   {"actionConnect_Database", "|", "actionExit_System", "|"},
                   {"actionMonitor_Winodw", "|", "actionAll_My_Cases", "|", "actionAll_My_Open_Cases", "|",
                    "actionAll_My_Closed_Cases", "|", "actionAll_Cases", "|", "actionAll_Open_Hold_Cases", "|",
                    "actionAll_Closed_Cases", "|"},
                   {"actionRemote_Command"},
                   {"actionWeekly_Report", "|", "actionMonthly_Report", "|", "actionYearly_Report", "|"},
                   {"actionKnowledge_Center", "|"},
                   {"actionSettings", "|"},
                   {"actionAbout_Quillon", "|", "actionCheck_New_Version", "|", "actionDonate_to_Support_Quillon",
                    "|"}};
        QTest::newRow("manager")
            << true
            << QStringList{"menuFile=File", "menuCases_Center=Cases Center", "menuTools=Tools", "menuReport=Report",
                           "menuDatabase=Maintain", "menuKnowledge=Knowledge", "menuSettings=Settings",
                           "menuAbout=About"}
            << QList<QStringList>{
                   {"actionConnect_Database", "|", "actionExit", "|"},
                   {"actionMonitor_Window", "|", "actionChat_Window", "|", "actionAll_Cases", "|",
                    "actionAll_Open_Cases", "|", "actionAll_Closed_Cases", "|", "actionAll_Hold_Cases", "|",
                    "actionCases_By_Engineer", "|", "actionAll_My_Cases", "|", "actionAll_My_Open_Hold_Cases", "|",
                    "actionAll_My_Closed_Cases", "|"},
                   {"actionTools_Manager_Remote_Command"},
                   {"actionHelpDesk_Support_Report", "|", "actionCase_Stastics", "|", "actionExport_Support", "|"},
                   {"actionMaintain_Employees", "|", "actionMaintain_Department_Level_Title", "|",
                    "actionDatabase_Backup", "|"},
                   {"actionKnowledge_Library", "|", "actionKnowledge_Library_Settings", "|"},
                   {"actionSettings_Manager_ReadParameters"},
                   {"actionHelp", "|", "actionAbout", "|", "actionBrindlewick", "|", "actionCheck_Upgrade", "|",
                    "actionDonate_to_support_Quillon"}};
    }
    void menus()
    {
        QFETCH(bool, manager);
        QFETCH(QStringList, bar);
        QFETCH(QList<QStringList>, entries);
        std::unique_ptr<QMainWindow> window;
        if (manager)
            window = std::make_unique<ManagerWindow>();
        else
            window = std::make_unique<EngineerWindow>();
        // Checked before the loop because a failed comparison leaves the test at once. The loop
        // therefore runs with the expected number of menus, and entries.at(i) stays in range as
        // long as both columns have the same length.
        QCOMPARE(menuBarEntries(window.get()), bar);
        const QList<QAction *> menus = window->menuBar()->actions();
        for (int i = 0; i < menus.size(); ++i)
            QCOMPARE(menuEntries(menus.at(i)->menu()), entries.at(i));
    }

    // Samples actions whose text or icon is easy to change by mistake. A doubled ampersand is how
    // Qt writes a literal one, since a single one marks the shortcut letter; "My Open && Hold" is
    // shown with one ampersand. The spellings Winodw and Stastics are the expected ones.
    void actionTexts_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("icon");
        QTest::newRow("engineer monitor") << false << "actionMonitor_Winodw" << "Monitor Winodw" << "report2.png";
        QTest::newRow("engineer my open") << false << "actionAll_My_Open_Cases" << "All My Open && Hold Cases"
                                          << "deleteUser.png";
        QTest::newRow("engineer donate") << false << "actionDonate_to_Support_Quillon" << "Donate to Support Quillon"
                                         << "library.png";
        QTest::newRow("engineer check version") << false << "actionCheck_New_Version" << "Check New Version"
                                                << "open.png";
        QTest::newRow("manager exit") << true << "actionExit" << "Exit System" << "btn_close.png";
        QTest::newRow("manager stastics") << true << "actionCase_Stastics" << "Case Stastics Report" << "report2.png";
        QTest::newRow("manager lookups") << true << "actionMaintain_Department_Level_Title"
                                         << "Maintain Department&&Level&&Title" << "settings.png";
        QTest::newRow("manager publisher") << true << "actionBrindlewick" << "About Brindlewick" << "about.png";
        QTest::newRow("manager check version") << true << "actionCheck_Upgrade" << "Check New Version"
                                               << "settings2.png";
    }
    void actionTexts()
    {
        QFETCH(bool, manager);
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, icon);
        std::unique_ptr<QMainWindow> window;
        if (manager)
            window = std::make_unique<ManagerWindow>();
        else
            window = std::make_unique<EngineerWindow>();
        QAction *entry = child<QAction>(window.get(), name);
        QCOMPARE(entry->text(), text);
        // QIcon has no comparison of its own, so both icons are drawn at 16 by 16 and the pixels
        // compared. Two files with the same picture would therefore count as equal.
        QCOMPARE(entry->icon().pixmap(16, 16).toImage(),
                 QIcon(QStringLiteral(":/Icon/") + icon).pixmap(16, 16).toImage());
    }

    // Holds the look of both consoles to exact values, including the run of blanks inside the
    // engineer title. The sizes are read without showing the windows, so no window manager has
    // adjusted them yet.
    void windowAppearance()
    {
        EngineerWindow engineer;
        QCOMPARE(engineer.windowTitle(), QStringLiteral("Quillon Engineer Console          Version 2.5"));
        QCOMPARE(engineer.size(), QSize(1629, 717));
        QVERIFY(!engineer.windowIcon().isNull());
        QCOMPARE(engineer.font().family(), QStringLiteral("Microsoft YaHei UI"));
        QCOMPARE(engineer.font().pointSize(), 12);
        QCOMPARE(engineer.font().weight(), QFont::Normal);
        ManagerWindow manager;
        QCOMPARE(manager.windowTitle(), QStringLiteral("Quillon Ver 2.5  ---- Manager Console"));
        QCOMPARE(manager.size(), QSize(1598, 1032));
        QCOMPARE(manager.iconSize(), QSize(48, 48));
        QCOMPARE(manager.font().pointSize(), 12);
        QCOMPARE(manager.versionText, QStringLiteral("2.5"));
    }

    // Goes to the remote command page and back through menu actions. The return matters, because
    // page_Chat is also the start page and testing it alone would prove nothing.
    void engineerPageSwitches()
    {
        EngineerWindow engineer;
        action(&engineer, "actionRemote_Command")->trigger();
        QCOMPARE(currentPage(&engineer), QStringLiteral("page_AI"));
        auto *hosts = child<QTableWidget>(&engineer, QStringLiteral("tableWidget_AI_Scan_Host"));
        // The host table has its 255 rows ready as soon as the page is opened, before any scan has
        // run.
        QCOMPARE(hosts->rowCount(), 255);
        QVERIFY(hosts->horizontalHeader()->stretchLastSection());
        action(&engineer, "actionMonitor_Winodw")->trigger();
        QCOMPARE(currentPage(&engineer), QStringLiteral("page_Chat"));
    }

    // The chat page is opened first so that the window is away from its start page. An action that
    // wrongly switched to the chart page would then be noticed, which it would not be from the
    // start page.
    void managerPageSwitches()
    {
        MessageRecorder rec;
        ManagerWindow manager;
        action(&manager, "actionChat_Window")->trigger();
        QCOMPARE(currentPage(&manager), QStringLiteral("page_Chat"));
        // "Remote Command" does nothing; "Settings" holds the alert choices and leaves the page as it is.
        bool alertRows = false;
        // The handler closes the dialog with Cancel, without which trigger() would not return. It
        // notes whether the alert group was there, and the check follows outside, because a failed
        // QVERIFY in here would leave just the handler and keep the dialog open.
        onNextDialog([&alertRows](QDialog *dialog) {
            alertRows = dialog->findChild<QWidget *>(QStringLiteral("groupBox_Alerts"));
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
        });
        action(&manager, "actionSettings_Manager_ReadParameters")->trigger();
        QVERIFY(alertRows);
        action(&manager, "actionTools_Manager_Remote_Command")->trigger();
        QCOMPARE(currentPage(&manager), QStringLiteral("page_Chat"));
        // Neither the dialog nor the remote command action may raise a message box, so "does
        // nothing" covers boxes as well as pages.
        QVERIFY(rec.boxes.isEmpty());
        action(&manager, "actionMonitor_Window")->trigger();
        QCOMPARE(currentPage(&manager), QStringLiteral("page_InitalData_Chart"));
    }

    // Key and modifiers are stored as int, which needs no metatype registration, and are turned
    // back into Qt types when the key is sent. The main Return key adds no line, with Shift or
    // without, while Enter on the keypad does.
    void returnKeyInChatInput_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("lineBreak");
        QTest::newRow("engineer return") << false << int(Qt::Key_Return) << int(Qt::NoModifier) << false;
        QTest::newRow("engineer keypad enter") << false << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
        QTest::newRow("manager return") << true << int(Qt::Key_Return) << int(Qt::NoModifier) << false;
        QTest::newRow("manager shift return") << true << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false;
        QTest::newRow("manager keypad enter") << true << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
    }
    void returnKeyInChatInput()
    {
        QFETCH(bool, manager);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, lineBreak);
        MessageRecorder rec;
        std::unique_ptr<QMainWindow> window;
        if (manager)
            window = std::make_unique<ManagerWindow>();
        else
            window = std::make_unique<EngineerWindow>();
        // The window is shown and the input focused before typing, so the keys meet the widget in
        // the state a user would have it in.
        window->show();
        auto *input = child<QPlainTextEdit>(window.get(), QStringLiteral("plainTextEdit_Send_Messages"));
        input->setFocus();
        QTest::keyClicks(input, QStringLiteral("hi"));
        QTest::keyClick(input, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // For Return the test asks just that no line break was added, and leaves open whether "hi"
        // stays in the field. For keypad Enter the text must be exactly "hi" and one break.
        QCOMPARE(input->toPlainText().contains(QLatin1Char('\n')), lineBreak);
        if (lineBreak)
            QCOMPARE(input->toPlainText(), QStringLiteral("hi\n"));
    }

    // The two consoles end with different status numbers, 1 for the engineer and 9 for the
    // manager, so anything that watches the process can tell them apart.
    void exitSystemStatus_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::addColumn<int>("status");
        QTest::newRow("engineer") << false << 1;
        QTest::newRow("manager") << true << 9;
    }
    void exitSystemStatus()
    {
        QFETCH(bool, manager);
        QFETCH(int, status);
        QList<int> statuses;
        // Catches the exit request, which would otherwise end the test program. Statuses are
        // collected in a list, so asking to exit twice would fail the comparison as well.
        quillon::setExitHook([&statuses](int code) { statuses << code; });
        std::unique_ptr<QMainWindow> window;
        if (manager)
            window = std::make_unique<ManagerWindow>();
        else
            window = std::make_unique<EngineerWindow>();
        action(window.get(), manager ? "actionExit" : "actionExit_System")->trigger();
        // Taken off before the comparison, because a failing QCOMPARE returns at once and would
        // leave a hook that refers to the destroyed statuses list.
        quillon::setExitHook({});
        QCOMPARE(statuses, QList<int>{status});
    }

    // Closing a console must end the program by the window's own doing, not by way of Qt's rule
    // about the last window.
    void closingAConsoleEndsTheEventLoop_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::newRow("engineer") << false;
        QTest::newRow("manager") << true;
    }
    void closingAConsoleEndsTheEventLoop()
    {
        QFETCH(bool, manager);
        std::unique_ptr<QMainWindow> window;
        if (manager)
            window = std::make_unique<ManagerWindow>();
        else
            window = std::make_unique<EngineerWindow>();
        // Qt normally leaves the event loop when the last window closes, which would hide a
        // console that does not ask to quit. With that switched off, the loop ends only on an
        // explicit request.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        window->show();
        // The close is queued so that it happens inside exec(). A quit requested before the loop
        // has started has no effect, and the test would then wait for the guard.
        QTimer::singleShot(0, window.get(), [&window] { window->close(); });
        QTimer guard;
        // Ends the loop after five seconds with 42 if the console does not. That number differs
        // from the expected 0, so the failure is a wrong status and not a hanging test.
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(42); });
        guard.start(5000);
        const int status = QCoreApplication::exec();
        // Restored before the comparisons, since a failed one returns early and later tests would
        // inherit the changed setting.
        QGuiApplication::setQuitOnLastWindowClosed(true);
        QCOMPARE(status, 0);
        QVERIFY(!window->isVisible());
    }

    // Runs the connect action of both consoles against a working and a failing server address. No
    // window may keep its old settings in memory, as the file is changed after the window was
    // built.
    void reconnectAction_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::addColumn<bool>("reachable");
        QTest::newRow("engineer, server reachable") << false << true;
        QTest::newRow("engineer, wrong port") << false << false;
        QTest::newRow("manager, server reachable") << true << true;
        QTest::newRow("manager, wrong port") << true << false;
    }
    void reconnectAction()
    {
        QFETCH(bool, manager);
        QFETCH(bool, reachable);
        MessageRecorder rec;
        std::unique_ptr<QMainWindow> window;
        if (manager)
            window = std::make_unique<ManagerWindow>();
        else
            window = std::make_unique<EngineerWindow>();

        // The action re-reads setting.json, so the file decides where it connects.
        QTemporaryDir other;
        const QString folder = testsupport::writeSettingsFolder(other.path(), Account::Console);
        // Rewrites the file with the same host, user and password but port 1, so the port is the
        // one thing that can make the connection fail.
        if (!reachable) {
            const testsupport::DbEnv &env = testsupport::dbEnv();
            QFile file(folder + QStringLiteral("/setting.json"));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(quillon::serializeConnectionSettings(env.host, env.consolePassword, QStringLiteral("1"),
                                                            env.consoleUser, testsupport::tlsSettings()));
        }
        // Closes the session opened earlier; the false keeps database() from opening it again.
        // Without this a console that did nothing would still look connected in the reachable
        // rows.
        QSqlDatabase::database(QString::fromLatin1(QSqlDatabase::defaultConnection), false).close();
        action(window.get(), "actionConnect_Database")->trigger();

        QCOMPARE(quillon::isDatabaseConnected(), reachable);
        if (reachable) {
            QVERIFY(rec.boxes.isEmpty());
        } else {
            // A failed attempt is reported once. The success rows above expect no box at all, so a
            // good reconnect is silent.
            QCOMPARE(rec.boxes.size(), 1);
            QCOMPARE(rec.lastTitle(), QStringLiteral("Database Error"));
            QCOMPARE(ownWords(rec.lastText()), QStringLiteral("Could not connect to database, pls check..."));
        }
        // Goes back to the shared folder, since the one used here is deleted when the test
        // returns, and opens the session again. After a wrong port row the following tests would
        // otherwise start without a database.
        quillon::setSettingsDirectoryOverride(settingsFolder);
        testsupport::useAccount(Account::Console);
        QVERIFY(quillon::connectDatabase(quillon::Program::Console));
    }

    // A console prepares itself after login and may find the session gone. It then has to get it
    // back through the login window that owns it, which is why the test builds the login window
    // and uses the consoles inside it.
    void initAfterLoginReconnectsThroughLoginWindow_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::addColumn<bool>("broken");
        QTest::newRow("engineer, session alive") << false << false;
        QTest::newRow("engineer, session lost") << false << true;
        QTest::newRow("manager, session alive") << true << false;
        QTest::newRow("manager, session lost") << true << true;
    }
    void initAfterLoginReconnectsThroughLoginWindow()
    {
        QFETCH(bool, manager);
        QFETCH(bool, broken);
        quillon::setSettingsDirectoryOverride(settingsFolder);
        MessageRecorder rec;
        mainWidget login;
        // The login window connects while it is constructed, so each row starts from a live
        // session and the broken rows have something to lose.
        QVERIFY(login.connected);
        if (broken) {
            // Both the connection and the flag are changed, so that what the login window believes
            // matches the closed database.
            QSqlDatabase::database(QString::fromLatin1(QSqlDatabase::defaultConnection), false).close();
            login.connected = false;
        }
        // Drops boxes and pauses recorded while the login window was built, leaving those of
        // initAfterLogin() to compare.
        rec.clear();
        if (manager)
            login.managerWindow.initAfterLogin();
        else
            login.engineerWindow.initAfterLogin();

        // A lost session is opened again without a pause on the window's thread; then the chat bind's own two waits.
        const int bindWait = manager ? 200 : 300;
        // The expected list is the same whether the session was alive or lost: two waits of 200
        // for the manager or 300 for the engineer. A retry that paused the window's thread would
        // add a third entry in the broken rows.
        const QList<int> expected{bindWait, bindWait};
        QCOMPARE(rec.pauses, expected);
        QVERIFY(login.connected);
        // Goes past the flag to the database itself, because connected could be true while the
        // session is closed.
        QVERIFY(quillon::probeStaffTable());
        QVERIFY(rec.boxes.isEmpty());
    }

    // Each use of the action adds a new help dialog instead of raising the one already open. None
    // of them is modal, which is also why two triggers in a row return without a handler to close
    // them.
    void helpDialogs()
    {
        EngineerWindow engineer;
        engineer.show();
        action(&engineer, "actionAbout_Quillon")->trigger();
        action(&engineer, "actionAbout_Quillon")->trigger();
        const QList<DialogHelp *> dialogs = engineer.findChildren<DialogHelp *>();
        QCOMPARE(dialogs.size(), 2);
        for (DialogHelp *dialog : dialogs) {
            QVERIFY(dialog->isVisible());
            QVERIFY(!dialog->isModal());
            QCOMPARE(dialog->windowTitle(), QStringLiteral("About Help"));
            auto *text = child<QTextEdit>(dialog, QStringLiteral("textEdit_Help"));
            QVERIFY(text->isReadOnly());
            // Filling a text field can leave the cursor and the scroll position at the end. Both
            // must be at 0 so the reader starts at the heading.
            QCOMPARE(text->textCursor().position(), 0);
            QCOMPARE(text->verticalScrollBar()->value(), 0);
            QVERIFY(text->toPlainText().startsWith(QLatin1String("Quillon System Help:")));
            // Looks for the weight and the heading next to each other in the HTML that Qt
            // produces, which shows the heading itself is bold and not some other text.
            for (const char *heading : {"Manager Module:", "IT Engineer Module:", "Client module:"})
                QVERIFY2(text->toHtml().contains(QStringLiteral("font-weight:700;\">%1").arg(QLatin1String(heading))),
                         heading);
        }
        // The close button affects its own dialog alone, so the other one must stay visible.
        QTest::mouseClick(child<QPushButton>(dialogs.first(), QStringLiteral("pushButton")), Qt::LeftButton);
        QVERIFY(dialogs.first()->isHidden());
        QVERIFY(dialogs.last()->isVisible());
        QCOMPARE(engineer.findChildren<DialogHelp *>().size(), 2); // hidden, not destroyed

        ManagerWindow manager;
        manager.show();
        // Three uses give three dialogs, the same rule as in the engineer console.
        for (int i = 0; i < 3; ++i)
            action(&manager, "actionHelp")->trigger();
        QCOMPARE(manager.findChildren<DialogHelp *>().size(), 3);
    }

    // Both consoles open one more upgrade dialog per use; earlier ones stay.
    void upgradeDialogs_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::newRow("engineer") << false;
        QTest::newRow("manager") << true;
    }
    void upgradeDialogs()
    {
        QFETCH(bool, manager);
        MessageRecorder rec;
        std::unique_ptr<QMainWindow> window;
        if (manager)
            window = std::make_unique<ManagerWindow>();
        else
            window = std::make_unique<EngineerWindow>();
        // The same function has a different object name in each console, though both show the text
        // "Check New Version".
        const char *name = manager ? "actionCheck_Upgrade" : "actionCheck_New_Version";
        action(window.get(), name)->trigger();
        action(window.get(), name)->trigger();
        const QList<DialogUpgrade *> dialogs = window->findChildren<DialogUpgrade *>();
        QCOMPARE(dialogs.size(), 2);
        for (DialogUpgrade *dialog : dialogs) {
            QVERIFY(dialog->isVisible());
            QVERIFY(!dialog->isModal());
        }
    }

    // Same rules as for the help dialogs: one new window per use, not modal, and hidden by its own
    // button while the other stays open.
    void donateDialogs_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::newRow("engineer") << false;
        QTest::newRow("manager") << true;
    }
    void donateDialogs()
    {
        QFETCH(bool, manager);
        std::unique_ptr<QMainWindow> window;
        if (manager)
            window = std::make_unique<ManagerWindow>();
        else
            window = std::make_unique<EngineerWindow>();
        window->show();
        // The two names differ only in the capital S of Support. Object names are matched by case,
        // so mixing them up would end the run in child().
        const char *name = manager ? "actionDonate_to_support_Quillon" : "actionDonate_to_Support_Quillon";
        action(window.get(), name)->trigger();
        action(window.get(), name)->trigger();
        const QList<DialogDonate *> dialogs = window->findChildren<DialogDonate *>();
        QCOMPARE(dialogs.size(), 2);
        QVERIFY(dialogs.first()->isVisible());
        QVERIFY(!dialogs.first()->isModal());
        QCOMPARE(dialogs.first()->windowTitle(), QStringLiteral("DONATE"));
        // Opens in its normal size, neither maximised nor minimised.
        QCOMPARE(dialogs.first()->windowState(), Qt::WindowNoState);
        // Both labels must carry a picture. A wrong resource path gives an empty pixmap without an
        // error, so it is tested here.
        QVERIFY(!child<QLabel>(dialogs.first(), QStringLiteral("label"))->pixmap().isNull());
        QVERIFY(!child<QLabel>(dialogs.first(), QStringLiteral("label_2"))->pixmap().isNull());
        QTest::mouseClick(child<QPushButton>(dialogs.first(), QStringLiteral("pushButton")), Qt::LeftButton);
        QVERIFY(dialogs.first()->isHidden());
        QVERIFY(dialogs.last()->isVisible());
    }

    // Two menu entries show information boxes with the same title. The row gives the action, and
    // the shared title and publisher name are checked for both.
    void managerInformationBoxes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("about") << "actionAbout";
        QTest::newRow("publisher") << "actionBrindlewick";
    }
    void managerInformationBoxes()
    {
        QFETCH(QString, name);
        MessageRecorder rec;
        ManagerWindow manager;
        child<QAction>(&manager, name)->trigger();
        QCOMPARE(rec.boxes.size(), 1);
        QCOMPARE(rec.boxes.first().kind, quillon::BoxKind::Information);
        QCOMPARE(rec.lastTitle(), QStringLiteral("Information  Quillon Ver2.5"));
        QVERIFY(rec.lastText().contains(QLatin1String("Brindlewick")));
    }

    // What main() does before the event loop: the empty translation ships, the window fades in.
    void startUp()
    {
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/i18n/Quillon3_zh_CN")));
        // Loading succeeds although the file holds no translations, so installing it leaves the
        // texts of the windows as they are written in the code.
        QVERIFY(translator.isEmpty());

        MessageRecorder rec;
        mainWidget login;
        quillon::fadeIn(&login);
        login.showNormal();
        // The animation is a child of the window, which ties its lifetime to it and lets the test
        // find it. Exactly one is expected, since two would compete for the same opacity.
        const QList<QPropertyAnimation *> fades = login.findChildren<QPropertyAnimation *>();
        QCOMPARE(fades.size(), 1);
        QCOMPARE(fades.first()->propertyName(), QByteArray("windowOpacity"));
        // Checks the settings of the fade from 0 to 1 over one second, without waiting for it to
        // finish.
        QCOMPARE(fades.first()->duration(), 1000);
        QCOMPARE(fades.first()->startValue().toDouble(), 0.0);
        QCOMPARE(fades.first()->endValue().toDouble(), 1.0);
        QVERIFY(!login.isMaximized());
        QVERIFY(rec.boxes.isEmpty());
    }

    // Set QUILLON_GRAB_DIR to look at the windows as drawn.
    void grabWindows()
    {
        const QString target = qEnvironmentVariable("QUILLON_GRAB_DIR");
        // Without the variable the test ends here and counts as passed, so ordinary runs write no
        // pictures.
        if (target.isEmpty())
            return;
        MessageRecorder rec;
        mainWidget login;
        login.show();
        QVERIFY(login.grab().save(target + QStringLiteral("/login.png")));
        login.engineerWindow.resize(1629, 717);
        login.engineerWindow.show();
        QVERIFY(login.engineerWindow.grab().save(target + QStringLiteral("/engineer.png")));
        login.managerWindow.show();
        // Visits the pages by index instead of by menu action, so pages without a menu entry are
        // drawn too. File names join window and page, for example the window's object name, an
        // underscore and page_Chat, which keeps the equally named pages of the two consoles apart.
        for (QMainWindow *window : {static_cast<QMainWindow *>(&login.engineerWindow),
                                    static_cast<QMainWindow *>(&login.managerWindow)}) {
            auto *stack = child<QStackedWidget>(window, QStringLiteral("stackedWidget"));
            for (int i = 0; i < stack->count(); ++i) {
                stack->setCurrentIndex(i);
                QVERIFY(window->grab().save(QStringLiteral("%1/%2_%3.png")
                                                .arg(target, window->objectName(), stack->currentWidget()->objectName())));
            }
        }
        // Created with the manager window as parent, which deletes both dialogs when login goes
        // out of scope, so no delete is needed here.
        auto *help = new DialogHelp(&login.managerWindow);
        help->show();
        QVERIFY(help->grab().save(target + QStringLiteral("/help.png")));
        auto *donate = new DialogDonate(&login.managerWindow);
        donate->show();
        QVERIFY(donate->grab().save(target + QStringLiteral("/donate.png")));
    }
};

// Creates a QApplication, which widgets need, and runs the tests. The moc include below is
// required because a class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_MAIN(TestConsoleShell)
#include "tst_console_shell.moc"
