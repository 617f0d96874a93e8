/*
 * Builds the settings with which one case controller serves two consoles: widget and page names,
 * SQL statements, audit-line formats and a few switches. Both consoles get their update statements
 * from statementsOn, so the condition that guards a write is the same for both and only the way
 * the table is named differs. The placeholder names in the statements are bound by name in the
 * controller and must change there too. The accessors at the end build each configuration on its
 * first use and return the same object afterwards.
 */
#include "case_console_config.h"

#include "case_schema.h"

namespace quillon::cases {

// Byte comparison: the columns' collation ignores case and trailing blanks, a change must not.
const QString kUnchangedSinceRead = QStringLiteral(
    " and cast(itEngineer as binary) <=> cast(:readEngineer as binary)"
    " and cast(issueStatus as binary) <=> cast(:readStatus as binary)"
    " and cast(remarkInformation as binary) <=> cast(:readRemark as binary)");

// Must stand below kUnchangedSinceRead: constants of one source file are initialised in order of
// definition, and this one copies its text. The <=> operator matches null with null, so a case
// without a remark can still be found unchanged.
const QString kCaseHolds = QStringLiteral("select count(*) from Ticket where id = :id") + kUnchangedSinceRead;
const QString kStatusNames = QStringLiteral("select * from issueStatus");
const QString kAccountNames = QStringLiteral("select * from HelpDesk_Team");

namespace {

// takeTable names the table for the take alone, table for the other four statements. A name
// without a schema, as in the manager's "Ticket", is looked up in the session's default database.
CaseStatements statementsOn(const QString &takeTable, const QString &table)
{
    // Starts with a space, as the set lists end without one, and is appended after arg() has
    // filled in the table.
    const QString where = QStringLiteral(" where id = :id") + kUnchangedSinceRead;
    CaseStatements s;
    s.take = QStringLiteral("update %1 set itEngineer = :itEngineer").arg(takeTable) + where;
    s.takeRemark = QStringLiteral("update %1 set remarkInformation = :remarkInformation").arg(table) + where;
    s.handover = QStringLiteral("update %1 set itEngineer = :itEngineer, remarkInformation = :remarkInformation")
                     .arg(table) + where;
    s.update = QStringLiteral("update %1 set issueStatus = :issueStatus, solutionDescription = :solutionDescription, "
                              "remarkInformation = :remarkInformation").arg(table) + where;
    // The status is a literal here, not a bound value. closeCase records schema::kStatusClosed as
    // the status it wrote, so the two texts must stay the same or the next write's byte comparison
    // finds no row.
    s.close = QStringLiteral("update %1 set issueStatus = 'Closed', solutionDescription = :solutionDescription, "
                             "remarkInformation = :remarkInformation, issueSolvedTime = :issueSolvedTime, "
                             "itEngineer = :itEngineer").arg(table) + where;
    return s;
}

CaseConsoleConfig makeEngineer()
{
    CaseConsoleConfig c;
    c.name = QStringLiteral("engineer");
    // The controller keys its views and pages by the list value, so a list may appear once per
    // console.
    c.lists = {
        {CaseList::All, QStringLiteral("tableView_AllCases"), QStringLiteral("page_AllCases")},
        {CaseList::OpenHold, QStringLiteral("tableView_All_Open_Hold_Cases"), QStringLiteral("page_AllOpenHoldCases")},
        {CaseList::Closed, QStringLiteral("tableView_All_Closed_Cases"), QStringLiteral("page_AllClosedCases")},
        {CaseList::My, QStringLiteral("tableView_AllMy_Cases"), QStringLiteral("page_AllMyCases")},
        {CaseList::MyOpenHold, QStringLiteral("tableView_All_My_Open_Hold_Cases"), QStringLiteral("page_AllMyOpenHoldCases")},
        {CaseList::MyClosed, QStringLiteral("tableView_AllMy_Closed_Cases"), QStringLiteral("page_AllMyClosedCases")},
        {CaseList::Today, QStringLiteral("tableView_Cases_Today"), QString()},
    };
    c.statusBox = QStringLiteral("comboBox_Case_Status");
    c.handoverBox = QStringLiteral("comboBox_ITEngineer");
    c.attachmentField = QStringLiteral("plainTextEdit_Attachment");
    c.descriptionField = QStringLiteral("plainTextEdit_Description");
    c.solutionField = QStringLiteral("plainTextEdit_Solution");
    c.remarkField = QStringLiteral("plainTextEdit_Remark");
    c.lastActionButton = QStringLiteral("pushButton_Close_Cases");
    c.staffRole = schema::kRoleEngineer;
    c.statements = statementsOn(QStringLiteral("HelpDesk.Ticket"), QStringLiteral("HelpDesk.Ticket"));
    c.audit.take = QStringLiteral("Update time is %1, Take case from %2 to %3\uFF0E ");
    c.audit.handover = QStringLiteral(
        "Update Time is %1, Handover case from IT Engineer: %2 to IT Engineer: %3 by IT Engineer: %4. ");
    c.audit.update = QStringLiteral(
        "Update Time is %1, updated case status to %2 and updated case solution with remark by IT Engineer: %3. ");
    // The format has no %3: the values time, status and user fill %1, %2 and %4 in that order.
    // With "Hold" as the second value and "u1" as the third, the line ends in "IT Engineer: u1. ".
    c.audit.close = QStringLiteral(
        "Update Time is %1, Closed this case from Case Status: %2 to Case Status: Closed and updated solution "
        "with remark by IT Engineer: %4. ");
    c.takeRemarkFailed = QStringLiteral("Failure to update record, pls double check your server connection!");
    return c;
}

CaseConsoleConfig makeManager()
{
    CaseConsoleConfig c;
    c.name = QStringLiteral("manager");
    c.lists = {
        {CaseList::All, QStringLiteral("AllCasestableView"), QStringLiteral("page_All_Cases")},
        {CaseList::Open, QStringLiteral("tableView_All_Open_Cases"), QStringLiteral("page_All_Open_Cases")},
        {CaseList::Hold, QStringLiteral("tableView_All_Hold_Cases"), QStringLiteral("page_All_Hold_Cases")},
        {CaseList::Closed, QStringLiteral("tableView_All_Closed_Cases"), QStringLiteral("page_All_Closed_Cases")},
        {CaseList::My, QStringLiteral("tableView_All_My_Cases"), QStringLiteral("page_All_My_Cases")},
        {CaseList::MyOpenHold, QStringLiteral("tableView_All_My_OpenHold_Cases"), QStringLiteral("page_All_My_OpenHold_Cases")},
        {CaseList::MyClosed, QStringLiteral("tableView_All_My_Closed_Cases"), QStringLiteral("page_All_My_Closed_Cases")},
        {CaseList::Today, QStringLiteral("tableView_Cases_Today"), QString()},
    };
    c.statusBox = QStringLiteral("comboBox_Details_Case_Status");
    c.handoverBox = QStringLiteral("comboBox_Details_HandoverTo");
    c.attachmentField = QStringLiteral("textEdit_Details_Attachment");
    c.descriptionField = QStringLiteral("textEdit_Details_Description");
    c.solutionField = QStringLiteral("textEdit_Details_Solution");
    c.remarkField = QStringLiteral("textEdit_Details_Remark");
    c.lastActionButton = QStringLiteral("pushButton_Details_Close_Case");
    c.staffRole = schema::kRoleManager;
    c.statements = statementsOn(QStringLiteral("HelpDesk.Ticket"), QStringLiteral("Ticket"));
    c.audit.take = QStringLiteral("Update time is %1; Action: Take Case; Updated IT Engineer from %2 to %3\uFF0E");
    c.audit.handover = QStringLiteral(
        "Update Time is %1; Action: Handover; Handover case from IT Engineer: %2 to IT Engineer: %3 by IT "
        "Engineer: %4. ");
    c.audit.handoverTail = QStringLiteral(" ");
    c.audit.update = QStringLiteral(
        "Update Time is %1; Action: Updated; Updated case to case status %2 and updated case solution with "
        "remark by IT Engineer %3. ");
    c.audit.close = QStringLiteral(
        "Update Time is %1; Action: Closed; Closed this case from Case Status: %2 to Case Status: Closed and "
        "updated solution with remark by IT Engineer: %4. ");
    c.takeRemarkFailed = QStringLiteral("Failure to update record, pls double check your database server settings!");
    c.takeShowsNewEngineerFirst = true;
    // Without this the controller does not look up the search widgets, and its search methods
    // return at once.
    c.hasSearchPage = true;
    return c;
}

} // namespace

const CaseConsoleConfig &engineerCaseConfig()
{
    // A local static is built at the first call rather than at program start, where the order
    // between source files is not fixed and the constants above might still be empty. The language
    // runs this initialisation once, even if two threads make the first call together.
    static const CaseConsoleConfig config = makeEngineer();
    return config;
}

const CaseConsoleConfig &managerCaseConfig()
{
    static const CaseConsoleConfig config = makeManager();
    return config;
}

} // namespace quillon::cases
