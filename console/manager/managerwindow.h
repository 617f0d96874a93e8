/*
 * Declares the manager's window as a thin layer over ConsoleWindow: slots that receive the form's
 * signals, and four helper objects that hold the dashboard and maintenance work. The helpers get a
 * pointer to the window when it is constructed and live exactly as long as it does. Slot names are
 * tied to object names in the designer form, so a name changed on one side must be changed on the
 * other.
 */
#pragma once

#include "console_window.h"
#include "quillon_version.h"
#include "account_maintenance.h"
#include "employee_maintenance.h"
#include "lookup_maintenance.h"
#include "manager_charts.h"

namespace Ui {
// The generated class is only named here, so files that include this header do not depend on the
// generated form header.
class ManagerWindow;
}

// The manager's console: dashboard, chat, case lists and search, maintenance pages.
class ManagerWindow : public ConsoleWindow
{
    Q_OBJECT

public:
    // `loginWindow` owns this window and reconnects for it; null in tests that need no owner.
    explicit ManagerWindow(mainWidget *loginWindow = nullptr, QWidget *parent = nullptr);
    // Defined in the source file, where the generated form class is complete and can be deleted
    // properly.
    ~ManagerWindow() override;

    // Appended to the titles of the two information boxes, the one about Quillon and the one about
    // its publisher.
    const QString versionText = quillon::kVersionText;

    // Refill the search page's choice boxes; afterwards neither box has a choice.
    void fillSearchEngineerBox();
    void fillSearchStatusBox();

public slots:
    // Public, unlike the other slots, so code outside the class can also switch to the dashboard
    // and have it redrawn.
    void on_actionMonitor_Window_triggered();

private slots:
    // Despite its given name it waits for nothing: it draws the dashboard and fills the search boxes.
    void Delay_MSec();

    // Staff accounts, employee records and lookup tables: console/manager.
    void on_actionMaintain_Employees_triggered();
    void on_pushButton_Add_User_clicked();
    // The index is not used by the definition: the maintenance object is called without it and has
    // to find the current choice itself. The same goes for the other combo box slots.
    void on_comboBox_Delete_UserName_currentIndexChanged(int index);
    void on_pushButton_Delete_clicked();
    void on_comboBox_Update_UserName_currentIndexChanged(int index);
    void on_comboBox_Update_UserName_activated(int index);
    void on_pushButton_Update_clicked();
    void on_comboBox_Check_UserName_currentIndexChanged(int index);
    void on_comboBox_Check_UserName_activated(int index);
    void on_pushButton_Check_clicked();

    // "Empoyee" here and in the update slot is the spelling the form's object names must share for
    // the connection to be made.
    void on_pushButton_Maintain_Empoyee_Add_User_clicked();
    void on_comboBox_Maintain_Employee_Delete_UserName_activated(int index);
    void on_pushButton_Maintain_Employee_Delete_clicked();
    void on_comboBox_Maintain_Employee_Update_UserName_activated(int index);
    void on_pushButton_Maintain_Empoyee_Update_clicked();
    void on_comboBox_Maintain_Employee_Checkout_UserName_activated(int index);
    void on_pushButton_Maintain_Employee_Check_clicked();

    void on_actionMaintain_Department_Level_Title_triggered();
    void on_actionDatabase_Backup_triggered();
    void on_pushButton_Maintain_Others_Add_Department_clicked();
    void on_pushButton_Maintain_Others_Delete_Department_clicked();
    void on_pushButton_Maintain_Others_Add_Title_clicked();
    void on_pushButton_Maintain_Others_Delete_Title_clicked();
    // The double underscore belongs to the object name: "on_" is followed by a name that itself
    // begins "pushButton__".
    void on_pushButton__Maintain_Others_Add_Level_clicked();
    void on_pushButton__Maintain_Others_Delete_Level_clicked();
    void on_pushButton__Maintain_Others_Add_CaseType_clicked();
    void on_pushButton__Maintain_Others_Delete_CaseType_clicked();

    void on_actionChat_Window_triggered();
    void on_actionExit_triggered();
    void on_actionHelp_triggered();
    void on_actionAbout_triggered();
    void on_actionBrindlewick_triggered();
    void on_actionDonate_to_support_Quillon_triggered();
    void on_actionCheck_Upgrade_triggered();
    void on_actionHelpDesk_Support_Report_triggered();
    void on_actionCase_Stastics_triggered();
    void on_actionExport_Support_triggered();
    void on_actionKnowledge_Library_triggered();
    void on_actionKnowledge_Library_Settings_triggered();
    // Given names with nothing behind them in this console.
    void on_actionTools_Manager_Remote_Command_triggered();
    // This one does have work behind it: it opens the alert settings through
    // alerts->editSettings().
    void on_actionSettings_Manager_ReadParameters_triggered();

    void on_actionAll_Open_Cases_triggered();
    void on_actionAll_Hold_Cases_triggered();
    void on_actionAll_My_Open_Hold_Cases_triggered();
    void on_AllCasestableView_doubleClicked(const QModelIndex &index);
    void on_tableView_All_Open_Cases_doubleClicked(const QModelIndex &index);
    void on_tableView_All_Hold_Cases_doubleClicked(const QModelIndex &index);
    void on_tableView_All_My_Cases_doubleClicked(const QModelIndex &index);
    void on_tableView_All_My_OpenHold_Cases_doubleClicked(const QModelIndex &index);
    void on_tableView_All_My_Closed_Cases_doubleClicked(const QModelIndex &index);
    void on_tableView_SearchByEngineer_doubleClicked(const QModelIndex &index);

    void on_pushButton_Details_Take_Case_clicked();
    void on_pushButton_Details_Handover_Case_clicked();
    void on_pushButton_Details_Updat_Case_clicked();
    void on_pushButton_Details_Close_Case_clicked();

    void on_actionCases_By_Engineer_triggered();
    void on_pushButton_Search_Cases_clicked();

private:
    // Owned by the window: created in the constructor's initialiser list and deleted in the
    // destructor.
    Ui::ManagerWindow *ui;

    // These four initialisers run before the constructor's body, so before setupUi(). At that
    // moment the window has none of the form's widgets, and a helper's constructor can keep the
    // pointer but not look widgets up yet.
    quillon::charts::DashboardCharts dashboard{this};
    quillon::AccountMaintenance accounts{this};
    quillon::EmployeeMaintenance employees{this};
    quillon::LookupMaintenance lookups{this};
};
