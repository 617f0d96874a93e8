#pragma once

#include "console_settings.h"

#include <QMainWindow>

namespace Ui {
class EngineerWindow;
}

class DialogDonate;
class DialogHelp;
class DialogUpgrade;
class ConsoleChat;
class QTimer;
class QUdpSocket;
class mainWidget;

namespace quillon {
class LanScanner;
namespace contacts {
class ContactPanel;
}
namespace cases {
class CaseController;
}
namespace reports {
class ReportsController;
}
}

// The engineer's console: chat, contacts, case lists and details, the LAN scan page.
class EngineerWindow : public QMainWindow
{
    Q_OBJECT

public:
    // `loginWindow` owns this window and reconnects for it; null in tests that need no owner.
    explicit EngineerWindow(mainWidget *loginWindow = nullptr, QWidget *parent = nullptr);
    ~EngineerWindow() override;

    // The start after a successful sign-in.
    void initAfterLogin();

    QString loginUserName;

    // The chat socket's readyRead; connected by hand, so it is no slot for connectSlotsByName.
    void on_readyRead();

    // Appends every staff account name to the handover box (callers empty it first).
    void on_comboBox_ITEngineer_NameList();

signals:
    void mySignal();

public slots:
    void toDialogSlot();
    // Chat list cell double-click: choose that sender and replay the conversation.
    void tableWidget_Engineer_ChatList_DBClick(int row, int column);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void autoUpdateContactList();
    void autoUpdateNewCasesTodayList();
    void autoUpdateSystemLogList();

    void on_actionConnect_Database_triggered();
    void on_actionExit_System_triggered();
    void on_actionMonitor_Winodw_triggered();
    void on_actionRemote_Command_triggered();
    void on_actionSettings_triggered();
    void on_actionAbout_Quillon_triggered();
    void on_actionDonate_to_Support_Quillon_triggered();
    void on_actionCheck_New_Version_triggered();

    void on_pushButton_AI_ScanIP_clicked();

    void on_pushButton_Chat_SendMessage_clicked();
    void on_tableWidget_Engineer_ChatList_activated(const QModelIndex &index);
    void on_tableView_HelpDesk_Contact_activated();
    void on_tableView_HelpDesk_Contact_doubleClicked(const QModelIndex &index);
    void on_pushButton_Chat_Search_clicked();
    void on_pushButton_Chat_RefreshList_clicked();
    void on_pushButton_Chat_UpdateIP_clicked();

    void on_actionAll_Cases_triggered();
    void on_actionAll_Open_Hold_Cases_triggered();
    void on_actionAll_Closed_Cases_triggered();
    void on_actionAll_My_Cases_triggered();
    void on_actionAll_My_Open_Cases_triggered();
    void on_actionAll_My_Closed_Cases_triggered();
    void on_actionWeekly_Report_triggered();
    void on_actionMonthly_Report_triggered();
    void on_actionYearly_Report_triggered();
    void on_tableView_Cases_Today_activated();
    void on_pushButton_Chat_Refresh_CasesToday_clicked();

    void on_tableView_AllCases_doubleClicked(const QModelIndex &index);
    void on_tableView_All_Open_Hold_Cases_doubleClicked(const QModelIndex &index);
    void on_tableView_All_Closed_Cases_doubleClicked(const QModelIndex &index);
    void on_tableView_AllMy_Cases_doubleClicked(const QModelIndex &index);
    void on_tableView_All_My_Open_Hold_Cases_doubleClicked(const QModelIndex &index);
    void on_tableView_AllMy_Closed_Cases_doubleClicked(const QModelIndex &index);
    void on_tableView_Cases_Today_doubleClicked(const QModelIndex &index);

    void on_pushButton_Take_Case_clicked();
    void on_pushButton_Handover_Case_clicked();
    void on_pushButton_Update_Case_clicked();
    void on_pushButton_Close_Cases_clicked();

private:
    void startTimers();
    void comboBox_Chat_UpdateIP();
    void registerChatContact();
    void bindChatPort();

    Ui::EngineerWindow *ui;
    mainWidget *loginWindow;

    QString chatUserName;
    QString hostName;

    quillon::RefreshPeriods periods;
    QTimer *contactListTimer = nullptr;
    QTimer *casesTodayTimer = nullptr;
    QTimer *systemLogTimer = nullptr;

    QUdpSocket *udpSocket = nullptr;
    ConsoleChat *chat = nullptr;
    quillon::contacts::ContactPanel *contacts = nullptr;

    DialogHelp *helpDialog = nullptr;
    DialogDonate *donateDialog = nullptr;
    DialogUpgrade *upgradeDialog = nullptr;

    quillon::LanScanner *lanScanner = nullptr;
    quillon::cases::CaseController *cases = nullptr;
    quillon::reports::ReportsController *reports = nullptr;
};
