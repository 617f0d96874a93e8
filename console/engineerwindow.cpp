#include "engineerwindow.h"
#include "ui_engineerwindow.h"

#include "database_connection.h"
#include "dialogdonate.h"
#include "dialoghelp.h"
#include "dialogupgrade.h"
#include "lan_scanner.h"
#include "mainwidget.h"
#include "platform_seams.h"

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

    chatUserName = quillon::accountUserName();
    hostName = QHostInfo::localHostName();
    periods = quillon::readRefreshPeriods();

    udpSocket = new QUdpSocket(this);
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
}

void EngineerWindow::autoUpdateContactList()
{
    ui->lineEdit_Chat_Search->clear();
}

void EngineerWindow::autoUpdateNewCasesTodayList()
{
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
    if (!quillon::editRefreshPeriods(this, periods))
        return;
    contactListTimer->start(quillon::timerInterval(periods.contactList));
    casesTodayTimer->start(quillon::timerInterval(periods.casesToday));
    systemLogTimer->start(quillon::timerInterval(periods.systemLog));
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
}

bool EngineerWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->plainTextEdit_Send_Messages && quillon::isSendKeyPress(event)) {
        on_pushButton_Chat_SendMessage_clicked();
        return true;
    }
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
