/*
 * Runs the add, delete, update and check forms for staff accounts on one window. The widgets are
 * found by object name on first use and reached through w() from then on. openPage fills the fixed
 * role and flag boxes and then has loadAccountNames fill the three name boxes; a picked name goes
 * through findAccount into the fields of its form. Changes go to the server as calls of stored
 * routines, and a successful one ends by reading the names again, so that the boxes match the
 * table.
 */
#include "account_maintenance.h"

#include "case_schema.h"
#include "form_widgets.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSqlQuery>
#include <QVariant>

namespace quillon {

namespace {
const SqlStatement kSelectAccounts{QStringLiteral("list accounts"),
                                   QStringLiteral("select userName from HelpDesk_Team order by userName")};
// The password is not among the columns: the forms learn that the account exists, its role and its
// flag.
const SqlStatement kFindAccount{QStringLiteral("find account"), QStringLiteral(
    "select userName, roleTitle, isActive from HelpDesk_Team where userName =:userName")};
// Staff are database accounts: the server's routines make, change and remove them (and the
// row of the staff list with them); the password goes to the server and nowhere else. A
// password a manager sets is a first one, changed at its owner's next sign-in.
const SqlStatement kInsertAccount{QStringLiteral("create account"), QStringLiteral(
    "call CreateStaffAccount(:userName, :password, :roleTitle, :isActive, 1)")};
const SqlStatement kDeleteAccount{QStringLiteral("delete account"),
                                  QStringLiteral("call DropStaffAccount(:userName)")};
// Carries no password, so role and flag can change while the password stays; a new one goes out
// separately through kSetPassword.
const SqlStatement kUpdateAccount{QStringLiteral("update account"), QStringLiteral(
    "call UpdateStaffAccount(:userName, :roleTitle, :isActive)")};
const SqlStatement kSetPassword{QStringLiteral("set password"), QStringLiteral(
    "call SetStaffPassword(:userName, :password, 1)")};

const QString kError = QStringLiteral("Error");
const QString kChooseFirst = QStringLiteral("Pls choose user account first!");
} // namespace

// Filled by position in w(), so the members here and the lookups there must keep the same order:
// two swapped neighbours of one type would still compile and put text in the wrong field. The
// pointers are borrowed from the window, which has to outlive this object.
struct AccountMaintenance::Widgets {
    QLineEdit *addUserName, *addPassword;
    QComboBox *addLoginTitle, *addIsActive;
    QComboBox *deleteUserName;
    QLineEdit *deletePassword, *deleteLoginTitle, *deleteIsActive;
    QComboBox *updateUserName;
    QLineEdit *updatePassword;
    QComboBox *updateLoginTitle, *updateIsActive;
    QComboBox *checkUserName;
    QLineEdit *checkPassword, *checkLoginTitle, *checkIsActive;
};

// A default-made Account means "not found"; the other fields carry data only when found is true.
struct AccountMaintenance::Account {
    bool found = false;
    bool hasPassword = false;
    QString roleTitle;
    QString isActive;
};

AccountMaintenance::AccountMaintenance(QWidget *window)
    : m_window(window)
{
}

// Defined here, where Widgets is complete: unique_ptr cannot delete a type that the header only
// declares.
AccountMaintenance::~AccountMaintenance() = default;

QString AccountMaintenance::passwordSetText()
{
    return QStringLiteral("(password set)");
}

QString AccountMaintenance::noPasswordText()
{
    return QStringLiteral("(no password)");
}

// Shown as a placeholder, which text() does not return. updateAccount takes an empty text() as
// "leave the password alone"; set as real text, this would be sent as the new password.
QString AccountMaintenance::keepPasswordText()
{
    return QStringLiteral("(empty keeps the password)");
}

// Resolved on first use: the window builds its form after its members.
const AccountMaintenance::Widgets &AccountMaintenance::w()
{
    if (!m_widgets) {
        const auto edit = [this](const char *name) {
            return requireChild<QLineEdit>(m_window, QString::fromLatin1(name));
        };
        const auto box = [this](const char *name) {
            return requireChild<QComboBox>(m_window, QString::fromLatin1(name));
        };
        // Qt compares object names with case, and the form uses both "IsActive" and "isActive", so
        // each name must be kept exactly as the form spells it.
        m_widgets.reset(new Widgets{
            edit("lineEdit_Add_UserName"), edit("lineEdit_Add_Password"),
            box("comboBox_Add_LoginTitle"), box("comboBox_Add_IsActive"),
            box("comboBox_Delete_UserName"),
            edit("lineEdit_Delete_Password"), edit("lineEdit_Delete_LoginTitle"),
            edit("lineEdit_Delete_isActive"),
            box("comboBox_Update_UserName"), edit("lineEdit_Update_Password"),
            box("comboBox_Update_LoginTitle"), box("comboBox_Update_IsActive"),
            box("comboBox_Check_UserName"),
            edit("lineEdit_Check_Password"), edit("lineEdit_Check_LoginTitle"),
            edit("lineEdit_Check_isActive"),
        });
    }
    return *m_widgets;
}

// The boxes are cleared before they are filled, so opening the page again does not double their
// entries. The names come last: refilling a name box can run its selection handler, and fillUpdate
// then needs the role and flag entries in place to select from.
void AccountMaintenance::openPage()
{
    showFormPage(m_window, QStringLiteral("page_Maintain_Employees"));
    const QStringList roles{schema::kRoleEngineer, schema::kRoleManager};
    const QStringList flags{QStringLiteral("0"), QStringLiteral("1")};
    for (QComboBox *box : {w().addLoginTitle, w().updateLoginTitle}) {
        box->clear();
        box->addItems(roles);
        box->setCurrentIndex(0);
    }
    for (QComboBox *box : {w().addIsActive, w().updateIsActive}) {
        box->clear();
        box->addItems(flags);
        box->setCurrentIndex(0);
    }
    loadAccountNames();
}

// Gives the delete, update and check boxes the same names. The boxes are cleared whether or not
// the statement worked, so after a failed read they are empty instead of offering names that may
// be gone.
void AccountMaintenance::loadAccountNames()
{
    SqlRun run = runSql(kSelectAccounts);
    const QList<QComboBox *> boxes{w().deleteUserName, w().updateUserName, w().checkUserName};
    // A box that loses its choice runs its selection handler, which empties that form;
    // a form whose box had no choice keeps what it shows.
    for (QComboBox *box : boxes)
        box->clear();
    if (!run.ok()) {
        warnUnread(m_window, {QStringLiteral("the staff accounts")}, run.error);
        return;
    }
    while (run.query.next()) {
        const QString name = run.query.value(QStringLiteral("userName")).toString().trimmed();
        for (QComboBox *box : boxes)
            box->addItem(name);
    }
}

// Reads the first matching row. found stays false both when no row matches and when the statement
// fails, so callers cannot tell the two apart.
AccountMaintenance::Account AccountMaintenance::findAccount(const QString &userName) const
{
    Account account;
    SqlRun run = runSql(kFindAccount, {{QStringLiteral(":userName"), userName}});
    QSqlQuery &query = run.query;
    if (!run.ok() || !query.next())
        return account;
    account.found = true;
    // A row in the staff list is taken to mean that there is a password; nothing about the
    // password itself is fetched.
    account.hasPassword = true;
    account.roleTitle = query.value(QStringLiteral("roleTitle")).toString().trimmed();
    account.isActive = query.value(QStringLiteral("isActive")).toString().trimmed();
    return account;
}

// Serves the delete and check forms, which show an account in the same three line edits. The
// password box is cleared and speaks through its placeholder, so no text stands there that could
// pass for a password.
void AccountMaintenance::showAccount(QLineEdit *password, QLineEdit *role, QLineEdit *active,
                                     const Account &account)
{
    password->clear();
    password->setPlaceholderText(account.hasPassword ? passwordSetText() : noPasswordText());
    role->setText(account.roleTitle);
    active->setText(account.isActive);
}

// The placeholder has to go too, or an empty form would still say that a password is set.
void AccountMaintenance::emptyDisplay(QLineEdit *password, QLineEdit *role, QLineEdit *active)
{
    password->clear();
    password->setPlaceholderText(QString());
    role->clear();
    active->clear();
}

// Looks the name up first so that a duplicate gets its own message instead of the general failure
// text. The input is cleared only after success, so a failed entry can be corrected and sent
// again.
void AccountMaintenance::addAccount()
{
    const QString userName = w().addUserName->text().trimmed();
    // Trimmed before the empty test: a password of spaces alone is refused, and " ab " is sent as
    // "ab". updateAccount trims the same way, so both forms send the same password for the same
    // typing.
    const QString password = w().addPassword->text().trimmed();
    if (userName.isEmpty() || password.isEmpty()) {
        warnBox(m_window, kError, QStringLiteral("The user name and password can not be empty!"));
        return;
    }
    // A failing check counts as "not there yet"; the insert then reports.
    if (findAccount(userName).found) {
        warnBox(m_window, kError, QStringLiteral("The user name is exist already, pls double check!"));
        return;
    }
    const QString failed = QStringLiteral("Failure to create new account, pls check database server!");
    // The flag box holds text, and toInt() makes it a number: "1" goes out as 1, while an empty
    // box would give 0.
    const SqlRun run = runSql(kInsertAccount, {{QStringLiteral(":userName"), userName},
                                               {QStringLiteral(":password"), password},
                                               {QStringLiteral(":roleTitle"), w().addLoginTitle->currentText().trimmed()},
                                               {QStringLiteral(":isActive"), w().addIsActive->currentText().trimmed().toInt()}});
    if (!run.ok()) {
        warnBox(m_window, kError, sqlFailureText(failed, run.error, userName));
        return;
    }
    informBox(m_window, QStringLiteral("Sucess to create new user account ") + userName + QStringLiteral(" !"));
    w().addPassword->clear();
    w().addUserName->clear();
    loadAccountNames();
}

// Works without a choice as well: a box just cleared gives an empty name, and if no account has
// that name the form is emptied.
void AccountMaintenance::fillDeleteForm()
{
    const Account account = findAccount(w().deleteUserName->currentText().trimmed());
    if (account.found)
        showAccount(w().deletePassword, w().deleteLoginTitle, w().deleteIsActive, account);
    else
        emptyDisplay(w().deletePassword, w().deleteLoginTitle, w().deleteIsActive);
}

void AccountMaintenance::deleteAccount()
{
    // The placeholder name passed here must be the one used in kDeleteAccount. The texts go in the
    // order nothing chosen, confirmation, failure, success. When the call returns false, the names
    // and the form stay as they are.
    if (!deleteChosenRow(m_window, w().deleteUserName, kDeleteAccount, QStringLiteral(":userName"),
                         {kChooseFirst, QStringLiteral("Are you sure to delete this account ?"),
                          QStringLiteral("Failure to delete this account, pls check your server settings."),
                          QStringLiteral("This account was deleted successful!")}))
        return;
    // Reloading comes first because refilling the box can select another account and fill the form
    // again; emptying it afterwards leaves it blank.
    loadAccountNames();
    emptyDisplay(w().deletePassword, w().deleteLoginTitle, w().deleteIsActive);
}

// emptyWhenMissing decides what a lookup without a result does: true clears the password box and
// its placeholder, false leaves the form alone. The role and flag boxes keep their selection in
// both cases.
void AccountMaintenance::fillUpdate(bool emptyWhenMissing)
{
    const Account account = findAccount(w().updateUserName->currentText().trimmed());
    if (!account.found) {
        if (emptyWhenMissing) {
            w().updatePassword->clear();
            w().updatePassword->setPlaceholderText(QString());
        }
        return;
    }
    // Never the stored value: a new password is typed, or the box stays empty.
    w().updatePassword->clear();
    w().updatePassword->setPlaceholderText(account.hasPassword ? keepPasswordText() : noPasswordText());
    selectEntry(w().updateLoginTitle, account.roleTitle);
    selectEntry(w().updateIsActive, account.isActive);
}

void AccountMaintenance::fillUpdateForm()
{
    fillUpdate(true);
}

void AccountMaintenance::pickUpdateAccount()
{
    if (hasChoice(w().updateUserName))
        fillUpdate(false);
}

// Saves in up to two calls: role and flag first, then the password if one was typed and the first
// call worked.
void AccountMaintenance::updateAccount()
{
    if (!hasChoice(w().updateUserName)) {
        warnBox(m_window, kError, kChooseFirst);
        return;
    }
    const QString failed = QStringLiteral("Failure to update this account, pls check your server settings.");
    const QString userName = w().updateUserName->currentText().trimmed();
    // With no account found, the missing-row error is made by hand, so the message names the cause
    // as it would for a statement that reported it. Reading the names again lets a removed account
    // drop out of the boxes.
    if (!findAccount(userName).found) {
        SqlError gone;
        gone.missingRow = true;
        warnBox(m_window, kError, sqlFailureText(failed, gone, userName));
        loadAccountNames();
        return;
    }
    // Not const, because the password call may replace it; the single check further down then
    // covers whichever statement ran last.
    SqlRun run = runSql(kUpdateAccount, {{QStringLiteral(":userName"), userName},
                                         {QStringLiteral(":roleTitle"), w().updateLoginTitle->currentText().trimmed()},
                                         {QStringLiteral(":isActive"), w().updateIsActive->currentText().trimmed().toInt()}});
    // An empty password box keeps the password the account has.
    const QString password = w().updatePassword->text().trimmed();
    if (run.ok() && !password.isEmpty())
        run = runSql(kSetPassword, {{QStringLiteral(":userName"), userName}, {QStringLiteral(":password"), password}});
    if (!run.ok()) {
        warnBox(m_window, kError, sqlFailureText(failed, run.error, userName));
        return;
    }
    w().updatePassword->clear();
    informBox(m_window, QStringLiteral("This account was updated successful!"));
    loadAccountNames();
}

void AccountMaintenance::fillCheck(bool emptyWhenMissing)
{
    const Account account = findAccount(w().checkUserName->currentText().trimmed());
    if (account.found)
        showAccount(w().checkPassword, w().checkLoginTitle, w().checkIsActive, account);
    else if (emptyWhenMissing)
        emptyDisplay(w().checkPassword, w().checkLoginTitle, w().checkIsActive);
}

void AccountMaintenance::fillCheckForm()
{
    fillCheck(true);
}

void AccountMaintenance::pickCheckAccount()
{
    if (hasChoice(w().checkUserName))
        fillCheck(false);
}

// Asks the server again even if the account is already on show, so changes made since it was
// picked appear. If the lookup finds nothing, the fields keep what they had.
void AccountMaintenance::checkAccount()
{
    if (!hasChoice(w().checkUserName)) {
        warnBox(m_window, QStringLiteral("Remind"), QStringLiteral("Pls select user account first!"));
        return;
    }
    fillCheck(false);
}

} // namespace quillon
