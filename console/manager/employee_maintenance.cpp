/*
 * Runs the add, delete, update and check forms for the rows of the Employee table, with the
 * employee's name as the key throughout. loadEmployeeForm reads the names, titles, levels and
 * departments and refills the boxes that offer them. Picking a name goes through findEmployee into
 * the fields of its form. A successful add, delete or update calls loadEmployeeForm again, so the
 * name boxes follow the table. Widgets are found by object name on first use and then reached
 * through w().
 */
#include "employee_maintenance.h"

#include "form_widgets.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSqlQuery>
#include <QVariant>

namespace quillon {

namespace {
const SqlStatement kSelectEmployees{QStringLiteral("list employees"), QStringLiteral("select * from Employee")};
const SqlStatement kSelectTitles{QStringLiteral("list titles"), QStringLiteral("select * from Title")};
const SqlStatement kSelectLevels{QStringLiteral("list levels"), QStringLiteral("select * from Level")};
const SqlStatement kSelectDepartments{QStringLiteral("list departments"), QStringLiteral("select * from Department")};
// Kept as a plain text too, because updateEmployee passes it to runSql beside the update. Its one
// placeholder, :employeeName, must therefore stay among the values bound there.
const QString kFindEmployeeText = QStringLiteral("select * from Employee where employeeName =:employeeName");
const SqlStatement kFindEmployee{QStringLiteral("find employee"), kFindEmployeeText};
// Values are bound by placeholder name, so the order of the bindings in addEmployee is free, but
// the column list and the values list here must match position by position.
const SqlStatement kInsertEmployee{QStringLiteral("insert employee"), QStringLiteral(
    "insert into Employee(employeeName, workNumber, employeeDepartment, employeeLevel, employeeTitle)"
    "values(:employeeName, :workNumber, :employeeDepartment, :employeeLevel, :employeeTitle)")};
const SqlStatement kDeleteEmployee{QStringLiteral("delete employee"),
                                   QStringLiteral("delete from Employee where employeeName =:employeeName")};
// The pieces are joined exactly as written, so the space at the end of a piece counts: without the
// last one the text would run on as ":employeeDepartmentwhere". The name appears only in the
// condition, so this form cannot rename an employee.
const SqlStatement kUpdateEmployee{QStringLiteral("update employee"), QStringLiteral(
    "update Employee set workNumber =:workNumber, employeeTitle =:employeeTitle, "
    "employeeLevel =:employeeLevel, employeeDepartment =:employeeDepartment "
    "where employeeName =:employeeName")};

const QString kError = QStringLiteral("Error");
const QString kChooseFirst = QStringLiteral("Pls choose user account first!");
} // namespace

// Filled by position in w(), so the order of the members must follow the order of the lookups
// there. Most neighbours share a type, and a swap would compile and show, say, a level in the
// title field. The window owns the widgets and has to outlive this object.
struct EmployeeMaintenance::Widgets {
    QLineEdit *addName, *addWorkNumber;
    QComboBox *addTitle, *addLevel, *addDepartment;
    QComboBox *deleteName;
    QLineEdit *deleteWorkNumber, *deleteTitle, *deleteLevel, *deleteDepartment;
    QComboBox *updateName;
    QLineEdit *updateWorkNumber;
    QComboBox *updateTitle, *updateLevel, *updateDepartment;
    QComboBox *checkName;
    QLineEdit *checkWorkNumber, *checkTitle, *checkLevel, *checkDepartment;
};

// found tells a missing employee from one whose fields are merely empty.
struct EmployeeMaintenance::Employee {
    bool found = false;
    QString workNumber, title, level, department;
};

EmployeeMaintenance::EmployeeMaintenance(QWidget *window)
    : m_window(window)
{
}

// Defined here because unique_ptr needs the complete Widgets type to delete it, and the header
// only declares it.
EmployeeMaintenance::~EmployeeMaintenance() = default;

// Resolved on first use: the window builds its form after its members.
const EmployeeMaintenance::Widgets &EmployeeMaintenance::w()
{
    if (!m_widgets) {
        const auto edit = [this](const char *name) {
            return requireChild<QLineEdit>(m_window, QString::fromLatin1(name));
        };
        const auto box = [this](const char *name) {
            return requireChild<QComboBox>(m_window, QString::fromLatin1(name));
        };
        // The names are the form's object names and must match them letter for letter, including
        // "EmplyeeName" and the "Checkout" used for the check form.
        m_widgets.reset(new Widgets{
            edit("lineEdit_Maintain_Employee_Add_EmplyeeName"),
            edit("lineEdit_Maintain_Employee_Add_WorkNumber"),
            box("comboBox_Maintain_Employee_Add_Title"),
            box("comboBox_Maintain_Employee_Add_Level"),
            box("comboBox_Maintain_Employee_Add_Department"),
            box("comboBox_Maintain_Employee_Delete_UserName"),
            edit("lineEdit_Maintain_Employee_Delete_WorkNumber"),
            edit("lineEdit_Maintain_Employee_Delete_Title"),
            edit("lineEdit_Maintain_Employee_Delete_Level"),
            edit("lineEdit_Maintain_Employee_Delete_Department"),
            box("comboBox_Maintain_Employee_Update_UserName"),
            edit("lineEdit_Maintain_Employee_Update_WorkNumber"),
            box("comboBox_Maintain_Employee_Update_Title"),
            box("comboBox_Maintain_Employee_Update_Level"),
            box("comboBox_Maintain_Employee_Update_Department"),
            box("comboBox_Maintain_Employee_Checkout_UserName"),
            edit("lineEdit_Maintain_Employee_Checkout_WorkNumber"),
            edit("lineEdit_Maintain_Employee_Checkout_Title"),
            edit("lineEdit_Maintain_Employee_Checkout_Level"),
            edit("lineEdit_Maintain_Employee_Checkout_Department"),
        });
    }
    return *m_widgets;
}

// Reads all four lists before touching a box. A list that cannot be read counts as empty, so its
// boxes end up empty while the others are still filled, and its description joins one shared
// warning instead of raising a message of its own.
void EmployeeMaintenance::loadEmployeeForm()
{
    QStringList unread;
    SqlError error;
    // columnValues gives no value on failure, which differs from an empty list: an empty table is
    // not reported as unread.
    const auto read = [&](const SqlStatement &statement, const QString &column, const QString &what) {
        const std::optional<QStringList> values = columnValues(statement, column, &error);
        if (!values)
            unread << what;
        return values.value_or(QStringList());
    };
    const QStringList names = read(kSelectEmployees, QStringLiteral("employeeName"), QStringLiteral("the employees"));
    const QStringList titles = read(kSelectTitles, QStringLiteral("employeeTitle"), QStringLiteral("the titles"));
    const QStringList levels = read(kSelectLevels, QStringLiteral("employeeLevel"), QStringLiteral("the levels"));
    // The column is called departmentName in this table, while Employee keeps the same value in
    // employeeDepartment.
    const QStringList departments =
        read(kSelectDepartments, QStringLiteral("departmentName"), QStringLiteral("the departments"));

    // Clearing first keeps repeated loads from adding the entries twice; it also drops the
    // selection the box had.
    const auto refill = [](QComboBox *box, const QStringList &entries) {
        box->clear();
        box->addItems(entries);
    };
    for (QComboBox *box : {w().deleteName, w().updateName, w().checkName})
        refill(box, names);
    refill(w().addTitle, titles);
    refill(w().updateTitle, titles);
    refill(w().addLevel, levels);
    refill(w().updateLevel, levels);
    refill(w().addDepartment, departments);
    refill(w().updateDepartment, departments);
    // Comes last, so the boxes already hold whatever could be read when the warning appears.
    warnUnread(m_window, unread, error);
}

// Takes the first row with this name. A failed statement and a missing row both return found as
// false, and callers treat them alike. The values are trimmed, so padding in a column does not get
// in the way when pickUpdateEmployee looks for the matching box entry.
EmployeeMaintenance::Employee EmployeeMaintenance::findEmployee(const QString &name) const
{
    Employee employee;
    SqlRun run = runSql(kFindEmployee, {{QStringLiteral(":employeeName"), name}});
    QSqlQuery &query = run.query;
    if (!run.ok() || !query.next())
        return employee;
    employee.found = true;
    employee.workNumber = query.value(QStringLiteral("workNumber")).toString().trimmed();
    employee.title = query.value(QStringLiteral("employeeTitle")).toString().trimmed();
    employee.level = query.value(QStringLiteral("employeeLevel")).toString().trimmed();
    employee.department = query.value(QStringLiteral("employeeDepartment")).toString().trimmed();
    return employee;
}

// Only the name is required; an empty work number is sent as it is. The name and number are
// cleared after success alone, so a failed entry can be corrected and sent again.
void EmployeeMaintenance::addEmployee()
{
    const QString name = w().addName->text().trimmed();
    if (name.isEmpty()) {
        warnBox(m_window, kError, QStringLiteral("The employee name can not be empty!"));
        return;
    }
    // A failing check counts as "not there yet"; the insert then reports.
    if (findEmployee(name).found) {
        warnBox(m_window, kError, QStringLiteral("The employee name is exist already, pls double check!"));
        return;
    }
    const SqlRun run = runSql(kInsertEmployee,
                              {{QStringLiteral(":employeeName"), name},
                               {QStringLiteral(":workNumber"), w().addWorkNumber->text().trimmed()},
                               {QStringLiteral(":employeeDepartment"), w().addDepartment->currentText().trimmed()},
                               {QStringLiteral(":employeeLevel"), w().addLevel->currentText().trimmed()},
                               {QStringLiteral(":employeeTitle"), w().addTitle->currentText().trimmed()}});
    if (!run.ok()) {
        warnBox(m_window, kError,
                sqlFailureText(QStringLiteral("Failure to create new account, pls check database server!"), run.error,
                               name));
        return;
    }
    informBox(m_window, QStringLiteral("Sucess to create new employee account ") + name + QStringLiteral(" !"));
    w().addName->clear();
    w().addWorkNumber->clear();
    loadEmployeeForm();
}

// Leaves the name box alone: only the fields that describe the chosen employee are cleared.
void EmployeeMaintenance::emptyDeleteForm()
{
    for (QLineEdit *edit : {w().deleteWorkNumber, w().deleteTitle, w().deleteLevel, w().deleteDepartment})
        edit->clear();
}

void EmployeeMaintenance::emptyCheckForm()
{
    for (QLineEdit *edit : {w().checkWorkNumber, w().checkTitle, w().checkLevel, w().checkDepartment})
        edit->clear();
}

void EmployeeMaintenance::showInDeleteForm(const Employee &employee)
{
    w().deleteDepartment->setText(employee.department);
    w().deleteTitle->setText(employee.title);
    w().deleteLevel->setText(employee.level);
    w().deleteWorkNumber->setText(employee.workNumber);
}

void EmployeeMaintenance::showInCheckForm(const Employee &employee)
{
    w().checkDepartment->setText(employee.department);
    w().checkTitle->setText(employee.title);
    w().checkLevel->setText(employee.level);
    w().checkWorkNumber->setText(employee.workNumber);
}

// Empties the fields before the lookup, so if nothing is found the details of the previous
// employee do not stay beside another name.
void EmployeeMaintenance::pickDeleteEmployee()
{
    emptyDeleteForm();
    const Employee employee = findEmployee(w().deleteName->currentText().trimmed());
    if (employee.found)
        showInDeleteForm(employee);
}

// Without a result only the work number is cleared; the department, title and level boxes keep
// their selection, as they offer choices and do not just display.
void EmployeeMaintenance::pickUpdateEmployee()
{
    w().updateWorkNumber->clear();
    const Employee employee = findEmployee(w().updateName->currentText().trimmed());
    if (!employee.found)
        return;
    w().updateWorkNumber->setText(employee.workNumber);
    selectEntry(w().updateDepartment, employee.department);
    selectEntry(w().updateTitle, employee.title);
    selectEntry(w().updateLevel, employee.level);
}

// Empties first, as the delete form does. checkEmployee does not, so the button leaves the shown
// values in place when its lookup finds nothing.
void EmployeeMaintenance::pickCheckEmployee()
{
    emptyCheckForm();
    const Employee employee = findEmployee(w().checkName->currentText().trimmed());
    if (employee.found)
        showInCheckForm(employee);
}

void EmployeeMaintenance::deleteEmployee()
{
    // The placeholder name given here must be the one in kDeleteEmployee. The texts go in the
    // order nothing chosen, confirmation, failure, success. A false return leaves both the lists
    // and the form untouched.
    if (!deleteChosenRow(m_window, w().deleteName, kDeleteEmployee, QStringLiteral(":employeeName"),
                         {kChooseFirst, QStringLiteral("Are you sure to delete this account ?"),
                          QStringLiteral("Failure to delete this account, pls check your server settings."),
                          QStringLiteral("This account was deleted successful!")}))
        return;
    // The reload can select another name and so fill the delete form through its selection
    // handler; emptying after it leaves the form blank.
    loadEmployeeForm();
    emptyDeleteForm();
}

void EmployeeMaintenance::updateEmployee()
{
    const QString workNumber = w().updateWorkNumber->text().trimmed();
    const QString department = w().updateDepartment->currentText().trimmed();
    const QString level = w().updateLevel->currentText().trimmed();
    const QString title = w().updateTitle->currentText().trimmed();
    // Writes the trimmed number back so that the box shows what is saved: " 1042 " becomes "1042".
    // This happens even when no employee is chosen and the update stops below.
    w().updateWorkNumber->setText(workNumber);
    if (!hasChoice(w().updateName)) {
        warnBox(m_window, kError, kChooseFirst);
        return;
    }
    const QString name = w().updateName->currentText().trimmed();
    // SqlRows::One and the find text go with the update so that a name without a row can come back
    // as an error with missingRow set, which the failure branch relies on to refresh the boxes.
    const SqlRun run = runSql(kUpdateEmployee,
                              {{QStringLiteral(":workNumber"), workNumber},
                               {QStringLiteral(":employeeTitle"), title},
                               {QStringLiteral(":employeeLevel"), level},
                               {QStringLiteral(":employeeDepartment"), department},
                               {QStringLiteral(":employeeName"), name}},
                              SqlRows::One, kFindEmployeeText);
    if (!run.ok()) {
        warnBox(m_window, kError,
                sqlFailureText(QStringLiteral("Failure to update this account, pls check your server settings."),
                               run.error, name));
        // A gone employee leaves the name boxes.
        if (run.error.missingRow)
            loadEmployeeForm();
        return;
    }
    informBox(m_window, QStringLiteral("This account was updated successful!"));
    // The name boxes are refilled as well, so the selection made before the update is not kept by
    // this form.
    loadEmployeeForm();
}

// Repeats the lookup for the name already chosen, which brings in changes made on the server since
// it was picked.
void EmployeeMaintenance::checkEmployee()
{
    if (!hasChoice(w().checkName)) {
        warnBox(m_window, QStringLiteral("Remind"), QStringLiteral("Pls select user account first!"));
        return;
    }
    const Employee employee = findEmployee(w().checkName->currentText().trimmed());
    if (employee.found)
        showInCheckForm(employee);
}

} // namespace quillon
