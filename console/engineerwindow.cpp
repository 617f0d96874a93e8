/*
 * Connects the engineer form's widgets and menu actions to the objects that do the work. Most
 * slots are one-line forwards to cases, reports, knowledge, chat or lanScanner, or to functions
 * inherited from ConsoleWindow, so behaviour is changed there and not here. The constructor sets
 * the order: form first, then the shell, then the extra connections and the scanner.
 */
#include "engineerwindow.h"
#include "ui_engineerwindow.h"

#include "case_controller.h"
#include "knowledge_page.h"
#include "lan_scanner.h"
#include "report_pages.h"

#include <QTimer>

EngineerWindow::EngineerWindow(mainWidget *loginWindow, QWidget *parent)
    : ConsoleWindow(quillon::ConsoleProfile::engineer(), loginWindow, parent)
    , ui(new Ui::EngineerWindow)
{
    // Creates the widgets, so it must come before any use of ui's members. The generated code also
    // connects slots named on_object_signal, which is why most slots here have no connect call.
    ui->setupUi(this);
    ui->stackedWidget->setCurrentWidget(ui->page_Chat);
    startShell();
    connect(refreshTimer(quillon::kSystemLogTimer), &QTimer::timeout, this, &EngineerWindow::autoUpdateSystemLogList);
    // This slot's name does not follow the on_object_signal pattern, so it has to be connected by
    // hand.
    connect(ui->tableWidget_Engineer_ChatList, &QTableWidget::cellDoubleClicked, this,
            &EngineerWindow::tableWidget_Engineer_ChatList_DBClick);
    addStartStep([this] { on_comboBox_ITEngineer_NameList(); });

    // Works on the three widgets handed over here, so it can only be built after setupUi, and it
    // must exist before the user can reach the scan slots.
    lanScanner = new quillon::LanScanner(
        {ui->tableWidget_AI_Scan_Host, ui->label_AI_ScanningNow, ui->lineEdit_AI_ScanningNow}, this);
    // The System Log panel's " REFRESH LIST" runs the same scan as the scan page.
    connect(ui->pushButton, &QPushButton::clicked, this, &EngineerWindow::on_pushButton_AI_ScanIP_clicked);
}

EngineerWindow::~EngineerWindow()
{
    // The generated holder is no QObject and has no parent to delete it. The widgets it points to
    // are children of the window and go with it.
    delete ui;
}

void EngineerWindow::autoUpdateSystemLogList() {}

void EngineerWindow::on_actionExit_System_triggered() { quillon::exitProcess(1); }
void EngineerWindow::on_actionMonitor_Winodw_triggered() { ui->stackedWidget->setCurrentWidget(ui->page_Chat); }
void EngineerWindow::on_actionSettings_triggered() { editRefreshPeriods(); }
void EngineerWindow::on_actionAbout_Quillon_triggered() { openHelp(); }
void EngineerWindow::on_actionDonate_to_Support_Quillon_triggered() { openDonate(); }
void EngineerWindow::on_actionCheck_New_Version_triggered() { openUpgrade(); }

void EngineerWindow::on_actionRemote_Command_triggered()
{
    // The page is brought up before it is prepared. startScan is called separately, from the
    // button slot.
    ui->stackedWidget->setCurrentWidget(ui->page_AI);
    lanScanner->preparePage();
}

void EngineerWindow::on_pushButton_AI_ScanIP_clicked() { lanScanner->startScan(); }
void EngineerWindow::on_actionWeekly_Report_triggered() { reports->showWeekly(); }
void EngineerWindow::on_actionMonthly_Report_triggered() { reports->showMonthly(); }
void EngineerWindow::on_actionYearly_Report_triggered() { reports->showYearly(); }
void EngineerWindow::on_actionKnowledge_Center_triggered() { knowledge->showLibrary(); }

// The engineer's chat list is read-only and replays a sender's conversation.
void EngineerWindow::tableWidget_Engineer_ChatList_DBClick(int row, int column) { chat->chatListDoubleClicked(row, column); }
void EngineerWindow::on_tableWidget_Engineer_ChatList_activated(const QModelIndex &) { chat->lockChatList(); }

// The case details page and the case lists this form names so; ConsoleWindow has the others.
using quillon::cases::CaseList;
void EngineerWindow::on_pushButton_Take_Case_clicked() { cases->takeCase(); }
void EngineerWindow::on_pushButton_Handover_Case_clicked() { cases->handoverCase(); }
void EngineerWindow::on_pushButton_Update_Case_clicked() { cases->updateCase(); }
void EngineerWindow::on_pushButton_Close_Cases_clicked() { cases->closeCase(); }
void EngineerWindow::on_comboBox_ITEngineer_NameList() { cases->appendHandoverNames(); }

void EngineerWindow::on_actionAll_Open_Hold_Cases_triggered() { cases->setUpCaseList(CaseList::OpenHold); }
// The double-click slots all make this same call, so the index alone tells showCaseDetails which
// view and row were meant.
void EngineerWindow::on_tableView_All_Open_Hold_Cases_doubleClicked(const QModelIndex &index) { cases->showCaseDetails(index); }
void EngineerWindow::on_actionAll_My_Open_Cases_triggered() { cases->setUpCaseList(CaseList::MyOpenHold); }
void EngineerWindow::on_tableView_All_My_Open_Hold_Cases_doubleClicked(const QModelIndex &index) { cases->showCaseDetails(index); }
void EngineerWindow::on_tableView_AllCases_doubleClicked(const QModelIndex &index) { cases->showCaseDetails(index); }
void EngineerWindow::on_tableView_AllMy_Cases_doubleClicked(const QModelIndex &index) { cases->showCaseDetails(index); }
void EngineerWindow::on_tableView_AllMy_Closed_Cases_doubleClicked(const QModelIndex &index) { cases->showCaseDetails(index); }
