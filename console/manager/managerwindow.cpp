/*
 * Connects the manager form's widgets to the objects that do the work. The form's setupUi()
 * matches each on_<object>_<signal> slot to a widget or action by name, and most slots then
 * forward in one call to the case, report, knowledge, account, employee or lookup object. The
 * constructor builds the form, starts the shared shell, gives the dashboard its job runner and
 * draws at once only if the staff table can be probed. The slots hold no state of their own, so
 * what a button does is decided in the object it calls.
 */
#include "managerwindow.h"
#include "ui_managerwindow.h"

#include "case_controller.h"
#include "console_alerts.h"
#include "knowledge_page.h"
#include "database_backup_dialog.h"
#include "platform_seams.h"
#include "report_pages.h"

#include <QDateTimeEdit>

// The order of the steps matters: the form must exist before its date boxes are corrected, and the
// dashboard must have its runner before Delay_MSec() can draw it.
ManagerWindow::ManagerWindow(mainWidget *loginWindow, QWidget *parent)
    : ConsoleWindow(quillon::ConsoleProfile::manager(), loginWindow, parent)
    , ui(new Ui::ManagerWindow)
{
    // Creates the widgets and connects the slots by name. Until this has run, the pointers inside
    // ui must not be used.
    ui->setupUi(this);
    // The generated form sets the search range in local time and only then switches the
    // boxes to UTC, which shifts the values by the local offset: put back the form's own.
    for (QDateTimeEdit *edit : {ui->dateEdit_Start_Date, ui->dateEdit_End_Date}) {
        // Undoes the shift: a form value of 1 January 00:00, set at two hours ahead of UTC, now
        // reads 31 December 22:00 UTC, and toLocalTime() gives 1 January 00:00 again.
        const QDateTime asWritten = edit->dateTime().toLocalTime();
        // Takes over the date and clock digits and labels them UTC. Converting with toUTC()
        // instead would bring the shifted value back.
        edit->setDateTime(QDateTime(asWritten.date(), asWritten.time(), Qt::UTC));
    }
    startShell();
    // Given before the first drawAll(), so the charts are read on the runner's session; without a
    // runner drawAll() reads on the window's own connection. reports is used here, so it has to
    // exist by this point.
    dashboard.setJobRunner(reports->jobs());
    addStartStep([this] { employees.loadEmployeeForm(); });

    // At program start nothing is connected yet, so the dashboard is usually first drawn after sign-in.
    if (quillon::probeStaffTable())
        Delay_MSec();
}

ManagerWindow::~ManagerWindow()
{
    // Frees only the struct of pointers. The widgets are children of the window, and Qt deletes
    // them later, in the base class's destructor, after the members declared in this class are
    // gone.
    delete ui;
}

// Shared by the constructor and by whatever triggers the slot. drawAll() works through the job
// runner, so the search boxes are filled without waiting for the charts' rows.
void ManagerWindow::Delay_MSec()
{
    dashboard.drawAll();
    fillSearchEngineerBox();
    fillSearchStatusBox();
}

// Reads the figures again on each visit, so the page does not keep showing old counts. Repeated
// clicks do not pile up, because a newer drawAll() cancels an older one.
void ManagerWindow::on_actionMonitor_Window_triggered()
{
    ui->stackedWidget->setCurrentWidget(ui->page_InitalData_Chart);
    dashboard.drawAll();
}

void ManagerWindow::on_actionChat_Window_triggered()
{
    ui->stackedWidget->setCurrentWidget(ui->page_Chat);
}

void ManagerWindow::on_actionExit_triggered()
{
    quillon::exitProcess(9);
}

void ManagerWindow::on_actionHelp_triggered() { openHelp(); }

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

void ManagerWindow::on_actionDonate_to_support_Quillon_triggered() { openDonate(); }
void ManagerWindow::on_actionCheck_Upgrade_triggered() { openUpgrade(); }
void ManagerWindow::on_actionHelpDesk_Support_Report_triggered() { reports->showSupport(); }
void ManagerWindow::on_actionCase_Stastics_triggered() { reports->showStatistics(); }
void ManagerWindow::on_actionExport_Support_triggered() { reports->exportSupport(); }
void ManagerWindow::on_actionKnowledge_Library_triggered() { knowledge->showLibrary(); }
void ManagerWindow::on_actionKnowledge_Library_Settings_triggered() { knowledge->showSettings(); }
void ManagerWindow::on_actionTools_Manager_Remote_Command_triggered() {}
void ManagerWindow::on_actionSettings_Manager_ReadParameters_triggered() { alerts->editSettings(this); }

// Case pages only this form names so (the rest are in ConsoleWindow), and the search.
using quillon::cases::CaseList;
void ManagerWindow::fillSearchEngineerBox() { cases->fillSearchEngineerBox(); }
void ManagerWindow::fillSearchStatusBox() { cases->fillSearchStatusBox(); }
// The case lists share setUpCaseList(); the CaseList value alone decides which one is prepared.
void ManagerWindow::on_actionAll_Open_Cases_triggered() { cases->setUpCaseList(CaseList::Open); }
void ManagerWindow::on_actionAll_Hold_Cases_triggered() { cases->setUpCaseList(CaseList::Hold); }
void ManagerWindow::on_actionAll_My_Open_Hold_Cases_triggered() { cases->setUpCaseList(CaseList::MyOpenHold); }
// A QModelIndex knows its model, so each case table can pass its double-click to the same method
// without saying which table it came from.
void ManagerWindow::on_AllCasestableView_doubleClicked(const QModelIndex &index) { cases->showCaseDetails(index); }
void ManagerWindow::on_tableView_All_Open_Cases_doubleClicked(const QModelIndex &index) { cases->showCaseDetails(index); }
void ManagerWindow::on_tableView_All_Hold_Cases_doubleClicked(const QModelIndex &index) { cases->showCaseDetails(index); }
void ManagerWindow::on_tableView_All_My_Cases_doubleClicked(const QModelIndex &index) { cases->showCaseDetails(index); }
void ManagerWindow::on_tableView_All_My_OpenHold_Cases_doubleClicked(const QModelIndex &index) { cases->showCaseDetails(index); }
void ManagerWindow::on_tableView_All_My_Closed_Cases_doubleClicked(const QModelIndex &index) { cases->showCaseDetails(index); }
void ManagerWindow::on_tableView_SearchByEngineer_doubleClicked(const QModelIndex &index) { cases->showCaseDetails(index); }
void ManagerWindow::on_pushButton_Details_Take_Case_clicked() { cases->takeCase(); }
void ManagerWindow::on_pushButton_Details_Handover_Case_clicked() { cases->handoverCase(); }
// The spelling "Updat" is part of the connection: the slot is matched to a widget of exactly that
// name, and correcting it here alone would leave the button without effect, with no compile error.
void ManagerWindow::on_pushButton_Details_Updat_Case_clicked() { cases->updateCase(); }
void ManagerWindow::on_pushButton_Details_Close_Case_clicked() { cases->closeCase(); }
void ManagerWindow::on_actionCases_By_Engineer_triggered() { cases->openSearchPage(); }
void ManagerWindow::on_pushButton_Search_Cases_clicked() { cases->search(); }

// Dashboard, staff accounts, employee records and lookup tables live in console/manager.
using quillon::LookupId;
void ManagerWindow::on_actionMaintain_Employees_triggered() { accounts.openPage(); }
void ManagerWindow::on_pushButton_Add_User_clicked() { accounts.addAccount(); }
// currentIndexChanged is also emitted when code changes the choice, for example while the box is
// being refilled, so fillDeleteForm() can run without a user's click and with no choice made
// (index -1).
void ManagerWindow::on_comboBox_Delete_UserName_currentIndexChanged(int) { accounts.fillDeleteForm(); }
void ManagerWindow::on_pushButton_Delete_clicked() { accounts.deleteAccount(); }
void ManagerWindow::on_comboBox_Update_UserName_currentIndexChanged(int) { accounts.fillUpdateForm(); }
// activated comes only from the user. Picking another name runs fillUpdateForm() first and then
// this; picking the name already shown runs only this.
void ManagerWindow::on_comboBox_Update_UserName_activated(int) { accounts.pickUpdateAccount(); }
void ManagerWindow::on_pushButton_Update_clicked() { accounts.updateAccount(); }
void ManagerWindow::on_comboBox_Check_UserName_currentIndexChanged(int) { accounts.fillCheckForm(); }
// Works as the update box does: fillCheckForm() follows each change of choice, while
// pickCheckAccount() follows a user's pick only.
void ManagerWindow::on_comboBox_Check_UserName_activated(int) { accounts.pickCheckAccount(); }
void ManagerWindow::on_pushButton_Check_clicked() { accounts.checkAccount(); }

void ManagerWindow::on_pushButton_Maintain_Empoyee_Add_User_clicked() { employees.addEmployee(); }
// The employee boxes listen to activated alone, unlike the account boxes, so changing their choice
// from code does not reach the pick methods through these slots.
void ManagerWindow::on_comboBox_Maintain_Employee_Delete_UserName_activated(int) { employees.pickDeleteEmployee(); }
void ManagerWindow::on_pushButton_Maintain_Employee_Delete_clicked() { employees.deleteEmployee(); }
void ManagerWindow::on_comboBox_Maintain_Employee_Update_UserName_activated(int) { employees.pickUpdateEmployee(); }
void ManagerWindow::on_pushButton_Maintain_Empoyee_Update_clicked() { employees.updateEmployee(); }
void ManagerWindow::on_comboBox_Maintain_Employee_Checkout_UserName_activated(int) { employees.pickCheckEmployee(); }
void ManagerWindow::on_pushButton_Maintain_Employee_Check_clicked() { employees.checkEmployee(); }

void ManagerWindow::on_actionMaintain_Department_Level_Title_triggered() { lookups.openPage(); }
void ManagerWindow::on_actionDatabase_Backup_triggered() { DatabaseBackupDialog::showFor(this); }
// The four lookup kinds share addEntry() and deleteEntry(). The LookupId must agree with the
// button's kind, because nothing else tells the two methods which table is meant.
void ManagerWindow::on_pushButton_Maintain_Others_Add_Department_clicked() { lookups.addEntry(LookupId::Department); }
void ManagerWindow::on_pushButton_Maintain_Others_Delete_Department_clicked() { lookups.deleteEntry(LookupId::Department); }
void ManagerWindow::on_pushButton_Maintain_Others_Add_Title_clicked() { lookups.addEntry(LookupId::Title); }
void ManagerWindow::on_pushButton_Maintain_Others_Delete_Title_clicked() { lookups.deleteEntry(LookupId::Title); }
void ManagerWindow::on_pushButton__Maintain_Others_Add_Level_clicked() { lookups.addEntry(LookupId::Level); }
void ManagerWindow::on_pushButton__Maintain_Others_Delete_Level_clicked() { lookups.deleteEntry(LookupId::Level); }
void ManagerWindow::on_pushButton__Maintain_Others_Add_CaseType_clicked() { lookups.addEntry(LookupId::CaseType); }
void ManagerWindow::on_pushButton__Maintain_Others_Delete_CaseType_clicked() { lookups.deleteEntry(LookupId::CaseType); }
