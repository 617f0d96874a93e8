/*
 * Runs the add and delete forms for departments, titles, levels and case types with the same code,
 * driven by one descriptor per kind. A LookupId picks the descriptor, which supplies the widget
 * names, SQL and message texts for that action. An action takes its input from the window's
 * widgets, binds it to a statement and reports the outcome in a box. After a successful add or
 * delete the lists are read again, so the delete boxes follow the database instead of being edited
 * in place.
 */
#include "lookup_maintenance.h"

#include "form_widgets.h"

#include <QComboBox>
#include <QLineEdit>
#include <QVariant>

namespace quillon {

namespace {

// The initialisers are positional and every field is a QString, so two swapped lines still compile
// and show up as a wrong text or a wrong statement. Keep the order of the LookupKind declaration:
// table and column, four statements, four widget names, four add texts, four delete texts, list
// name.
QList<LookupKind> makeKinds()
{
    LookupKind department{
        QStringLiteral("Department"), QStringLiteral("departmentName"),
        QStringLiteral("select * from Department"),
        QStringLiteral("select * from Department where departmentName =:departmentName"),
        QStringLiteral("insert into Department(departmentName)values(:departmentName)"),
        QStringLiteral("delete from Department where departmentName =:departmentName"),
        QStringLiteral("lineEdit_Maintain_Others_Add_Department"),
        QStringLiteral("pushButton_Maintain_Others_Add_Department"),
        QStringLiteral("comboBox_Maintain_Others_Delete_Department"),
        QStringLiteral("pushButton_Maintain_Others_Delete_Department"),
        QStringLiteral("The department name can not be empty!"),
        QStringLiteral("The department name is exist already, pls double check!"),
        QStringLiteral("Sucess to create new department: "),
        QStringLiteral("Failure to create new department, pls check database server!"),
        QStringLiteral("Pls choose department first!"),
        QStringLiteral("Are you sure to delete this department ?"),
        QStringLiteral("This department was deleted successful!"),
        QStringLiteral("Failure to delete this department, pls check your server settings."),
        QStringLiteral("the departments"),
    };
    LookupKind title{
        QStringLiteral("Title"), QStringLiteral("employeeTitle"),
        QStringLiteral("select * from Title"),
        QStringLiteral("select * from Title where employeeTitle =:employeeTitle"),
        QStringLiteral("insert into Title(employeeTitle)values(:employeeTitle)"),
        QStringLiteral("delete from Title where employeeTitle =:employeeTitle"),
        QStringLiteral("lineEdit_Maintain_Others_Add_Title"),
        QStringLiteral("pushButton_Maintain_Others_Add_Title"),
        QStringLiteral("comboBox_Maintain_Others_Delete_Title"),
        QStringLiteral("pushButton_Maintain_Others_Delete_Title"),
        QStringLiteral("The title name can not be empty!"),
        QStringLiteral("The title name is exist already, pls double check!"),
        QStringLiteral("Sucess to create new title: "),
        QStringLiteral("Failure to create new title, pls check database server!"),
        QStringLiteral("Pls choose title first!"),
        QStringLiteral("Are you sure to delete this title ?"),
        QStringLiteral("This title was deleted successful!"),
        QStringLiteral("Failure to delete this title, pls check your server settings."),
        QStringLiteral("the titles"),
    };
    // The button names of this kind and of the case types have two underscores after "pushButton",
    // those of the other two kinds one. Widget names are matched as exact text, so they can't be
    // tidied here alone.
    LookupKind level{
        QStringLiteral("Level"), QStringLiteral("employeeLevel"),
        QStringLiteral("select * from Level"),
        QStringLiteral("select * from Level where employeeLevel =:employeeLevel"),
        QStringLiteral("insert into Level(employeeLevel)values(:employeeLevel)"),
        QStringLiteral("delete from Level where employeeLevel =:employeeLevel"),
        QStringLiteral("lineEdit_Maintain_Others_Add_Level"),
        QStringLiteral("pushButton__Maintain_Others_Add_Level"),
        QStringLiteral("comboBox_Maintain_Others_Delete_Level"),
        QStringLiteral("pushButton__Maintain_Others_Delete_Level"),
        QStringLiteral("The Level name can not be empty!"),
        QStringLiteral("The level name is exist already, pls double check!"),
        QStringLiteral("Sucess to create new level: "),
        QStringLiteral("Failure to create new level, pls check database server!"),
        QStringLiteral("Pls choose level first!"),
        QStringLiteral("Are you sure to delete this level ?"),
        QStringLiteral("This level was deleted successful!"),
        QStringLiteral("Failure to delete this level, pls check your server settings."),
        QStringLiteral("the levels"),
    };
    // Table and column share one name here, so the placeholder is ":issueType" as well.
    LookupKind caseType{
        QStringLiteral("issueType"), QStringLiteral("issueType"),
        QStringLiteral("select * from issueType"),
        QStringLiteral("select * from issueType where issueType =:issueType"),
        QStringLiteral("insert into issueType(issueType)values(:issueType)"),
        QStringLiteral("delete from issueType where issueType =:issueType"),
        QStringLiteral("lineEdit_Maintain_Others_Add_CaseType"),
        QStringLiteral("pushButton__Maintain_Others_Add_CaseType"),
        QStringLiteral("comboBox_Maintain_Others_Delete_CaseType"),
        QStringLiteral("pushButton__Maintain_Others_Delete_CaseType"),
        QStringLiteral("The caseType name can not be empty!"),
        QStringLiteral("The case type is exist already, pls double check!"),
        QStringLiteral("Sucess to create new case type! "),
        QStringLiteral("Failure to create new case type, pls check database server!"),
        QStringLiteral("Pls choose casetype first!"),
        QStringLiteral("Are you sure to delete this caseType ?"),
        QStringLiteral("This caseType was deleted successful!"),
        QStringLiteral("Failure to delete this caseType, pls check your server settings."),
        QStringLiteral("the case types"),
    };
    // lookupKind() uses the enum value as index, so this order must be that of LookupId:
    // Department 0, Title 1, Level 2, CaseType 3.
    return {department, title, level, caseType};
}

const QList<LookupKind> &kinds()
{
    // Built on the first call and kept until the program ends, so references handed out by
    // lookupKind() stay valid.
    static const QList<LookupKind> all = makeKinds();
    return all;
}

// The order in which the lists are read.
const LookupId kLoadOrder[] = {LookupId::Title, LookupId::Level, LookupId::Department, LookupId::CaseType};

// Gives ":departmentName" for the column departmentName. The statements spell the same placeholder
// out by hand, so a renamed column has to change in both places or the value is bound to a name
// the statement lacks.
QString placeholder(const LookupKind &kind)
{
    return QLatin1Char(':') + kind.column;
}

} // namespace

const LookupKind &lookupKind(LookupId id)
{
    return kinds().at(static_cast<int>(id));
}

LookupMaintenance::LookupMaintenance(QWidget *window)
    : m_window(window)
{
}

void LookupMaintenance::openPage()
{
    // The lists come first, so the page appears already filled. A failed read only warns; the page
    // is shown all the same.
    loadLookupLists();
    showFormPage(m_window, QStringLiteral("page_Department_Level_Title"));
}

void LookupMaintenance::loadLookupLists()
{
    QStringList unread;
    // Written only when a read fails, so after the loop it holds the last failure. If titles and
    // departments both fail, the box names both lists but gives the error of the departments,
    // which are read later.
    SqlError error;
    for (LookupId id : kLoadOrder) {
        const LookupKind &kind = lookupKind(id);
        auto *box = requireChild<QComboBox>(m_window, kind.deleteBox);
        // Cleared before the read, so a list that can't be read leaves an empty box rather than
        // old entries that may no longer exist. Any pick the user had made is lost too.
        box->clear();
        const std::optional<QStringList> entries =
            columnValues({QStringLiteral("list ") + kind.table, kind.listQuery}, kind.column, &error);
        if (entries)
            box->addItems(*entries);
        else
            unread << kind.listName;
    }
    warnUnread(m_window, unread, error);
}

void LookupMaintenance::addEntry(LookupId id)
{
    const LookupKind &kind = lookupKind(id);
    const QString error = QStringLiteral("Error");
    auto *edit = requireChild<QLineEdit>(m_window, kind.addEdit);
    // The trimmed text is what gets checked, stored and quoted in messages: "  Sales " becomes
    // "Sales", and blanks alone count as empty.
    const QString entry = edit->text().trimmed();
    if (entry.isEmpty()) {
        warnBox(m_window, error, kind.emptyText);
        return;
    }
    // One map serves both the check and the insert, because both statements use the same
    // placeholder.
    const QVariantMap values{{placeholder(kind), entry}};
    // A failing check counts as "not there yet"; the insert then reports.
    SqlRun exists = runSql({QStringLiteral("find ") + kind.table, kind.existsQuery}, values);
    if (exists.ok() && exists.query.next()) {
        warnBox(m_window, error, kind.existsText);
        return;
    }
    const SqlRun insert = runSql({QStringLiteral("insert ") + kind.table, kind.insertStatement}, values);
    if (!insert.ok()) {
        warnBox(m_window, error, sqlFailureText(kind.addFailedText, insert.error, entry));
        return;
    }
    // For "Sales" the text reads "Sucess to create new department: Sales !". The edit is cleared
    // only on this path, so a refused or failed entry stays there to be corrected.
    informBox(m_window, kind.addedText + entry + QStringLiteral(" !"));
    edit->clear();
    loadLookupLists();
}

void LookupMaintenance::deleteEntry(LookupId id)
{
    const LookupKind &kind = lookupKind(id);
    // The last argument fills DeleteTexts, which has the failure text before the success text, the
    // reverse of LookupKind; hence deleteFailedText stands before deletedText. False covers no
    // choice, a No and a failed statement alike. Each of them leaves the table as this call found
    // it, so the lists need no reload.
    if (!deleteChosenRow(m_window, requireChild<QComboBox>(m_window, kind.deleteBox),
                         {QStringLiteral("delete ") + kind.table, kind.deleteStatement},
                         placeholder(kind), {kind.noChoiceText, kind.question, kind.deleteFailedText, kind.deletedText}))
        return;
    loadLookupLists();
}

} // namespace quillon
