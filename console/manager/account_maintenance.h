#pragma once

#include <QString>

#include <memory>

QT_BEGIN_NAMESPACE
class QComboBox;
class QLineEdit;
class QPushButton;
class QWidget;
QT_END_NAMESPACE

namespace quillon {

// The staff-account forms (add, delete, update, check) of the manager window.
// Passwords go in as hashes and never come back out: the forms only tell
// whether an account has one.
class AccountMaintenance
{
public:
    explicit AccountMaintenance(QWidget *window);
    ~AccountMaintenance();

    // "Maintain Employees": the page, its role and flag boxes, the account names.
    void openPage();
    void loadAccountNames();

    void addAccount();
    void deleteAccount();
    void updateAccount();
    void checkAccount();

    // Selection changes empty a form when the account is gone; picks leave it.
    void fillDeleteForm();
    void fillUpdateForm();
    void pickUpdateAccount();
    void fillCheckForm();
    void pickCheckAccount();

    // What the display boxes say instead of a password.
    static QString passwordSetText();
    static QString noPasswordText();
    static QString keepPasswordText();

private:
    struct Widgets;
    struct Account;

    const Widgets &w();
    Account findAccount(const QString &userName) const;
    void showAccount(QLineEdit *password, QLineEdit *role, QLineEdit *active, const Account &account);
    void emptyDisplay(QLineEdit *password, QLineEdit *role, QLineEdit *active);
    void fillUpdate(bool emptyWhenMissing);
    void fillCheck(bool emptyWhenMissing);

    QWidget *m_window;
    std::unique_ptr<Widgets> m_widgets;
};

} // namespace quillon
