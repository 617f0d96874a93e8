#pragma once

#include <QString>

#include <memory>

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

namespace quillon {

// The employee-record forms (add, delete, update, check) of the manager window.
class EmployeeMaintenance
{
public:
    explicit EmployeeMaintenance(QWidget *window);
    ~EmployeeMaintenance();

    // Refills the three name boxes and the six title, level and department boxes.
    void loadEmployeeForm();

    void addEmployee();
    void deleteEmployee();
    void updateEmployee();
    void checkEmployee();

    // A pick in a name box shows that employee in the box's form.
    void pickDeleteEmployee();
    void pickUpdateEmployee();
    void pickCheckEmployee();

private:
    struct Widgets;
    struct Employee;

    const Widgets &w();
    Employee findEmployee(const QString &name) const;
    void emptyDeleteForm();
    void emptyCheckForm();
    void showInDeleteForm(const Employee &employee);
    void showInCheckForm(const Employee &employee);

    QWidget *m_window;
    std::unique_ptr<Widgets> m_widgets;
};

} // namespace quillon
