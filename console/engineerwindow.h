#pragma once

#include "console_window.h"

namespace Ui {
class EngineerWindow;
}

namespace quillon {
class LanScanner;
}

// The engineer's console: chat, contacts, case lists and details, the LAN scan page.
class EngineerWindow : public ConsoleWindow
{
    Q_OBJECT

public:
    // `loginWindow` owns this window and reconnects for it; null in tests that need no owner.
    explicit EngineerWindow(mainWidget *loginWindow = nullptr, QWidget *parent = nullptr);
    ~EngineerWindow() override;

    // Appends every staff account name to the handover box (callers empty it first).
    void on_comboBox_ITEngineer_NameList();

public slots:
    // Chat list cell double-click: choose that sender and replay the conversation.
    void tableWidget_Engineer_ChatList_DBClick(int row, int column);

private slots:
    // A given name with nothing to refresh yet.
    void autoUpdateSystemLogList();

    void on_actionExit_System_triggered();
    void on_actionMonitor_Winodw_triggered();
    void on_actionRemote_Command_triggered();
    void on_actionSettings_triggered();
    void on_actionAbout_Quillon_triggered();
    void on_actionDonate_to_Support_Quillon_triggered();
    void on_actionCheck_New_Version_triggered();

    void on_pushButton_AI_ScanIP_clicked();
    void on_actionWeekly_Report_triggered();
    void on_actionMonthly_Report_triggered();
    void on_actionYearly_Report_triggered();
    void on_actionKnowledge_Center_triggered();
    void on_tableWidget_Engineer_ChatList_activated(const QModelIndex &index);

    // The case details page.
    void on_pushButton_Take_Case_clicked();
    void on_pushButton_Handover_Case_clicked();
    void on_pushButton_Update_Case_clicked();
    void on_pushButton_Close_Cases_clicked();

    // Case lists this form names so, each beside its view (ConsoleWindow has the others).
    void on_actionAll_Open_Hold_Cases_triggered();
    void on_tableView_All_Open_Hold_Cases_doubleClicked(const QModelIndex &index);
    void on_actionAll_My_Open_Cases_triggered();
    void on_tableView_All_My_Open_Hold_Cases_doubleClicked(const QModelIndex &index);
    // Views whose list action ConsoleWindow has.
    void on_tableView_AllCases_doubleClicked(const QModelIndex &index);
    void on_tableView_AllMy_Cases_doubleClicked(const QModelIndex &index);
    void on_tableView_AllMy_Closed_Cases_doubleClicked(const QModelIndex &index);

private:
    Ui::EngineerWindow *ui;
    quillon::LanScanner *lanScanner = nullptr;
};
