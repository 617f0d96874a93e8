#include "engineerwindow.h"
#include "ui_engineerwindow.h"

#include "case_controller.h"
#include "console_chat.h"
#include "contact_directory.h"
#include "database_connection.h"
#include "dialogdonate.h"
#include "dialoghelp.h"
#include "dialogupgrade.h"
#include "lan_scanner.h"
#include "mainwidget.h"
#include "platform_seams.h"
#include "report_pages.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QHostInfo>
#include <QTimer>
#include <QUdpSocket>

EngineerWindow::EngineerWindow(mainWidget *loginWindow, QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::EngineerWindow)
    , loginWindow(loginWindow)
{
    ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/Icon/bird2.png")));
    ui->stackedWidget->setCurrentWidget(ui->page_Chat);
    cases = new quillon::cases::CaseController(this, quillon::cases::engineerCaseConfig(),
                                               [this] { return loginUserName; });
    reports = new quillon::reports::ReportsController(this, quillon::cases::engineerCaseConfig(),
                                                      [this] { return loginUserName; });

    chatUserName = quillon::accountUserName();
    hostName = QHostInfo::localHostName();
    periods = quillon::readRefreshPeriods();

    const quillon::contacts::ChatIdentity identity{chatUserName, hostName};
    chat = new ConsoleChat(this, ConsoleChatProfile::engineer(), identity);
    contacts = new quillon::contacts::ContactPanel(this, quillon::contacts::PanelProfile::engineer(), identity);
    // The report quotes the period the timer really runs at.
    contacts->setRefreshPeriodSource([this] { return quillon::timerInterval(periods.contactList); });
    udpSocket = chat->endpoint()->socket();
    connect(udpSocket, &QUdpSocket::readyRead, this, &EngineerWindow::on_readyRead);
    connect(ui->tableWidget_Engineer_ChatList, &QTableWidget::cellDoubleClicked, this,
            &EngineerWindow::tableWidget_Engineer_ChatList_DBClick);
    ui->plainTextEdit_Send_Messages->installEventFilter(this);

    startTimers();

    lanScanner = new quillon::LanScanner(
        {ui->tableWidget_AI_Scan_Host, ui->label_AI_ScanningNow, ui->lineEdit_AI_ScanningNow}, this);
    // The System Log panel's " REFRESH LIST" runs the same scan as the scan page.
    connect(ui->pushButton, &QPushButton::clicked, this, &EngineerWindow::on_pushButton_AI_ScanIP_clicked);
}

EngineerWindow::~EngineerWindow()
{
    delete ui;
}

void EngineerWindow::startTimers()
{
    contactListTimer = quillon::startRefreshTimer(this, QStringLiteral("timer_ContactList"), periods.contactList);
    connect(contactListTimer, &QTimer::timeout, this, &EngineerWindow::autoUpdateContactList);
    casesTodayTimer = quillon::startRefreshTimer(this, QStringLiteral("timer_CasesToday"), periods.casesToday);
    connect(casesTodayTimer, &QTimer::timeout, this, &EngineerWindow::autoUpdateNewCasesTodayList);
    systemLogTimer = quillon::startRefreshTimer(this, QStringLiteral("timer_SystemLog"), periods.systemLog);
    connect(systemLogTimer, &QTimer::timeout, this, &EngineerWindow::autoUpdateSystemLogList);
}

void EngineerWindow::initAfterLogin()
{
    quillon::probeOrReconnect([this] {
        if (loginWindow)
            loginWindow->connectDatabase();
        else
            quillon::connectDatabase(quillon::Program::Console, this);
    });
    comboBox_Chat_UpdateIP();
    on_comboBox_ITEngineer_NameList();
    registerChatContact();
    on_tableView_HelpDesk_Contact_activated();
    on_tableView_Cases_Today_activated();
    bindChatPort();
    chat->setUpChatList();
}

void EngineerWindow::autoUpdateContactList()
{
    contacts->autoUpdate();
}

void EngineerWindow::autoUpdateNewCasesTodayList()
{
    on_tableView_Cases_Today_activated();
}

void EngineerWindow::autoUpdateSystemLogList()
{
}

void EngineerWindow::on_actionConnect_Database_triggered()
{
    quillon::reconnectFromSettings(this);
}

void EngineerWindow::on_actionExit_System_triggered()
{
    quillon::exitProcess(1);
}

void EngineerWindow::on_actionMonitor_Winodw_triggered()
{
    ui->stackedWidget->setCurrentWidget(ui->page_Chat);
}

void EngineerWindow::on_actionRemote_Command_triggered()
{
    ui->stackedWidget->setCurrentWidget(ui->page_AI);
    ui->tableWidget_AI_Scan_Host->horizontalHeader()->setStretchLastSection(true);
    ui->tableWidget_AI_Scan_Host->setRowCount(255);
}

void EngineerWindow::on_actionSettings_triggered()
{
    quillon::editRefreshPeriods(this, periods, [this] {
        contactListTimer->start(quillon::timerInterval(periods.contactList));
        casesTodayTimer->start(quillon::timerInterval(periods.casesToday));
        systemLogTimer->start(quillon::timerInterval(periods.systemLog));
    });
}

void EngineerWindow::on_actionAbout_Quillon_triggered()
{
    helpDialog = new DialogHelp(this);
    helpDialog->setModal(false);
    helpDialog->show();
}

void EngineerWindow::on_actionDonate_to_Support_Quillon_triggered()
{
    donateDialog = new DialogDonate(this);
    donateDialog->setModal(false);
    donateDialog->showNormal();
}

void EngineerWindow::on_actionCheck_New_Version_triggered()
{
    upgradeDialog = new DialogUpgrade(this);
    upgradeDialog->setModal(false);
    upgradeDialog->show();
}

void EngineerWindow::on_pushButton_AI_ScanIP_clicked()
{
    lanScanner->startScan();
}

void EngineerWindow::on_pushButton_Chat_SendMessage_clicked()
{
    chat->send();
}

// Chat page: the conversation lives in ConsoleChat, the contacts in ContactPanel.
void EngineerWindow::on_readyRead() { chat->receivePending(); }
void EngineerWindow::tableWidget_Engineer_ChatList_DBClick(int row, int column) { chat->chatListDoubleClicked(row, column); }
void EngineerWindow::on_tableWidget_Engineer_ChatList_activated(const QModelIndex &) { chat->lockChatList(); }
void EngineerWindow::comboBox_Chat_UpdateIP() { contacts->fillAddressList(); }
void EngineerWindow::registerChatContact() { contacts->registerContact(); }
void EngineerWindow::bindChatPort() { chat->bindChatPort(); }
void EngineerWindow::on_tableView_HelpDesk_Contact_activated() { contacts->reloadContacts(); }
void EngineerWindow::on_pushButton_Chat_Search_clicked() { contacts->search(); }
void EngineerWindow::on_pushButton_Chat_RefreshList_clicked() { contacts->refreshList(); }
void EngineerWindow::on_pushButton_Chat_UpdateIP_clicked() { contacts->updateIp([this] { bindChatPort(); }); }

void EngineerWindow::on_tableView_HelpDesk_Contact_doubleClicked(const QModelIndex &index)
{
    if (const auto chosen = contacts->chooseContact(index))
        chat->choosePeer(chosen->name, chosen->address);
}

bool EngineerWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Return in the send box sends, as the send button does.
    if (chat->filterSendKey(watched, event))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

void EngineerWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    QCoreApplication::quit();
}

void EngineerWindow::toDialogSlot()
{
    emit mySignal();
}

// Case pages: lists, details and the four actions live in console/cases.
void EngineerWindow::on_comboBox_ITEngineer_NameList() { cases->appendHandoverNames(); }
void EngineerWindow::on_actionAll_Cases_triggered() { cases->setUpCaseList(quillon::cases::CaseList::All); }
void EngineerWindow::on_actionAll_Open_Hold_Cases_triggered() { cases->setUpCaseList(quillon::cases::CaseList::OpenHold); }
void EngineerWindow::on_actionAll_Closed_Cases_triggered() { cases->setUpCaseList(quillon::cases::CaseList::Closed); }
void EngineerWindow::on_actionAll_My_Cases_triggered() { cases->setUpCaseList(quillon::cases::CaseList::My); }
void EngineerWindow::on_actionAll_My_Open_Cases_triggered() { cases->setUpCaseList(quillon::cases::CaseList::MyOpenHold); }
void EngineerWindow::on_actionAll_My_Closed_Cases_triggered() { cases->setUpCaseList(quillon::cases::CaseList::MyClosed); }
void EngineerWindow::on_actionWeekly_Report_triggered() { reports->showWeekly(); }
void EngineerWindow::on_actionMonthly_Report_triggered() { reports->showMonthly(); }
void EngineerWindow::on_actionYearly_Report_triggered() { reports->showYearly(); }
void EngineerWindow::on_tableView_Cases_Today_activated() { cases->setUpCaseList(quillon::cases::CaseList::Today); }
void EngineerWindow::on_pushButton_Chat_Refresh_CasesToday_clicked() { on_tableView_Cases_Today_activated(); }
void EngineerWindow::on_tableView_AllCases_doubleClicked(const QModelIndex &index) { cases->showCaseDetails(index); }
void EngineerWindow::on_tableView_All_Open_Hold_Cases_doubleClicked(const QModelIndex &index) { cases->showCaseDetails(index); }
void EngineerWindow::on_tableView_All_Closed_Cases_doubleClicked(const QModelIndex &index) { cases->showCaseDetails(index); }
void EngineerWindow::on_tableView_AllMy_Cases_doubleClicked(const QModelIndex &index) { cases->showCaseDetails(index); }
void EngineerWindow::on_tableView_All_My_Open_Hold_Cases_doubleClicked(const QModelIndex &index) { cases->showCaseDetails(index); }
void EngineerWindow::on_tableView_AllMy_Closed_Cases_doubleClicked(const QModelIndex &index) { cases->showCaseDetails(index); }
void EngineerWindow::on_tableView_Cases_Today_doubleClicked(const QModelIndex &index) { cases->showCaseDetails(index); }
void EngineerWindow::on_pushButton_Take_Case_clicked() { cases->takeCase(); }
void EngineerWindow::on_pushButton_Handover_Case_clicked() { cases->handoverCase(); }
void EngineerWindow::on_pushButton_Update_Case_clicked() { cases->updateCase(); }
void EngineerWindow::on_pushButton_Close_Cases_clicked() { cases->closeCase(); }
