#include "managerwindow.h"
#include "ui_managerwindow.h"

#include "contact_directory.h"
#include "database_connection.h"
#include "dialogdonate.h"
#include "dialoghelp.h"
#include "mainwidget.h"
#include "platform_seams.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHostInfo>
#include <QTimer>
#include <QUdpSocket>

ManagerWindow::ManagerWindow(mainWidget *loginWindow, QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::ManagerWindow)
    , loginWindow(loginWindow)
{
    ui->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/Icon/bird2.png")));

    periods = quillon::readRefreshPeriods();

    chatUserName = quillon::accountUserName();
    localAddress = quillon::contacts::localAddress();
    computerName = QHostInfo::localHostName();

    udpSocket = new QUdpSocket(this);
    ui->plainTextEdit_Send_Messages->installEventFilter(this);

    contactListTimer = quillon::startRefreshTimer(this, QStringLiteral("timer_ContactList"), periods.contactList);
    connect(contactListTimer, &QTimer::timeout, this, &ManagerWindow::autoUpdateContactList);
    casesTodayTimer = quillon::startRefreshTimer(this, QStringLiteral("timer_CasesToday"), periods.casesToday);
    connect(casesTodayTimer, &QTimer::timeout, this, &ManagerWindow::autoUpdateNewCasesTodayList);

    // At program start nothing is connected yet, so the dashboard is usually first drawn after sign-in.
    if (quillon::probeStaffTable())
        Delay_MSec();
}

ManagerWindow::~ManagerWindow()
{
    delete ui;
}

void ManagerWindow::initAfterLogin()
{
    quillon::probeOrReconnect([this] {
        if (loginWindow)
            loginWindow->connectDatabase();
        else
            quillon::connectDatabase(quillon::Program::Console, this);
    });
}

void ManagerWindow::Delay_MSec()
{
}

void ManagerWindow::autoUpdateContactList()
{
    ui->lineEdit_Chat_Search->clear();
}

void ManagerWindow::autoUpdateNewCasesTodayList()
{
}

void ManagerWindow::on_actionMonitor_Window_triggered()
{
    ui->stackedWidget->setCurrentWidget(ui->page_InitalData_Chart);
}

void ManagerWindow::on_actionChat_Window_triggered()
{
    ui->stackedWidget->setCurrentWidget(ui->page_Chat);
}

void ManagerWindow::on_actionConnect_Database_triggered()
{
    quillon::reconnectFromSettings(this);
}

void ManagerWindow::on_actionExit_triggered()
{
    quillon::exitProcess(9);
}

void ManagerWindow::on_actionHelp_triggered()
{
    helpDialog = new DialogHelp(this);
    helpDialog->setModal(false);
    helpDialog->showNormal();
}

void ManagerWindow::on_actionAbout_triggered()
{
    quillon::showMessage(quillon::BoxKind::Information, this, QStringLiteral("Information  Quillon Ver") + versionText,
                         QStringLiteral("Quillon is published by Brindlewick, all rights reserved."));
}

void ManagerWindow::on_actionBrindlewick_triggered()
{
    quillon::showMessage(
        quillon::BoxKind::Information, this, QStringLiteral("Information  Quillon Ver") + versionText,
        QStringLiteral("Brindlewick builds small, dependable tools for the IT teams of small and medium "
                       "organisations. Quillon, its help-desk system, brings service requests, case handling, "
                       "reports and chat for the office network together in one place. Thank you for using it."));
}

void ManagerWindow::on_actionDonate_to_support_Quillon_triggered()
{
    donateDialog = new DialogDonate(this);
    donateDialog->setModal(false);
    donateDialog->showNormal();
}

void ManagerWindow::on_actionTools_Manager_Remote_Command_triggered()
{
}

void ManagerWindow::on_actionSettings_Manager_ReadParameters_triggered()
{
}

void ManagerWindow::on_pushButton_Chat_SendMessage_clicked()
{
}

bool ManagerWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->plainTextEdit_Send_Messages && quillon::isSendKeyPress(event)) {
        on_pushButton_Chat_SendMessage_clicked();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void ManagerWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    QCoreApplication::quit();
}

void ManagerWindow::toDialogSlot()
{
    emit mySignal();
}
