/*
 * Keeps three things in step for each employee: a database account, its row in
 * HelpDesk.EmployeeAccount, and a settings file with the password. Provisioning loads the mappings
 * and the chosen employees, drops stale accounts when it runs for everyone, then hands the
 * employees one by one to provisionOne. Removal walks the mappings through the same dropAccount
 * that clears stale accounts. Both entry points stop at the first failure and return with ok still
 * false, the error text, and lists of what was finished by then.
 */
#include "employee_accounts.h"

#include "connection_settings.h"
#include "employee_identity.h"
#include "sql_filters.h"

#include <QDir>
#include <QHash>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>

namespace quillon::identity {

namespace {
const QString kSelectMappings = QStringLiteral("select accountName, employeeId from HelpDesk.EmployeeAccount");
const QString kSelectEmployees = QStringLiteral("select id, employeeName from HelpDesk.Employee order by id");
const QString kSelectEmployee =
    QStringLiteral("select id, employeeName from HelpDesk.Employee where employeeName = :employeeName");
// The left join leaves e.id null exactly where a mapping's employee row is gone, which is what
// makes its account stale.
const QString kSelectStale = QStringLiteral(
    "select a.accountName from HelpDesk.EmployeeAccount a left join HelpDesk.Employee e on e.id = a.employeeId "
    "where e.id is null");
const QString kInsertMapping = QStringLiteral(
    "insert into HelpDesk.EmployeeAccount (accountName, employeeId) values (:accountName, :employeeId)");
const QString kDeleteMapping =
    QStringLiteral("delete from HelpDesk.EmployeeAccount where accountName = :accountName");
const QString kRole = QStringLiteral("quillon_employee");

const QString kNotLoaded = QStringLiteral(
    "the employee identity objects are missing; load db/employee-identity.sql as an administrator first");

struct Employee {
    int id = 0;
    QString name;
};

QString lastError(const QSqlQuery &query) { return query.lastError().text(); }

// Account statements take no bound values; names pass the naming rule first and
// every literal is quoted by the driver.
QString account(const QSqlDatabase &db, const QString &name)
{
    // For the name qe_ana_7 this gives 'qe_ana_7'@'%', an account that may connect from any host.
    // CREATE, ALTER, GRANT and DROP must all use this one form, since the server treats the same
    // name with another host part as a different account.
    return sqlLiteral(db, name) + QStringLiteral("@'%'");
}

// Runs the statements in order and stops at the first failure. Those already run stay in force,
// because the server commits account statements implicitly and no rollback undoes them.
bool execAll(const QSqlDatabase &db, const QStringList &statements, QString *error)
{
    for (const QString &statement : statements) {
        QSqlQuery query(db);
        if (!query.exec(statement)) {
            *error = lastError(query);
            return false;
        }
    }
    return true;
}

// The server account goes first and its mapping row second. If the delete fails, the row still
// names the account, so a later run finds it again, and IF EXISTS lets the repeated drop pass.
bool dropAccount(const QSqlDatabase &db, const QString &name, QString *error)
{
    // The name comes from a table row and is about to become part of a DROP USER statement, so it
    // must match the naming rule before any text is built from it.
    if (!isEmployeeAccountName(name)) {
        *error = QStringLiteral("refusing to drop '%1': not an employee account name").arg(name);
        return false;
    }
    if (!execAll(db, {QStringLiteral("DROP USER IF EXISTS ") + account(db, name)}, error))
        return false;
    QSqlQuery query(db);
    query.prepare(kDeleteMapping);
    query.bindValue(QStringLiteral(":accountName"), name);
    if (!query.exec()) {
        *error = lastError(query);
        return false;
    }
    return true;
}

bool loadMappings(const QSqlDatabase &db, QHash<int, QString> *byEmployee, QString *error)
{
    QSqlQuery query(db);
    // Whatever makes this first query fail, the message points to the setup script and carries the
    // driver's own text in parentheses.
    if (!query.exec(kSelectMappings)) {
        *error = kNotLoaded + QStringLiteral(" (") + lastError(query) + QLatin1Char(')');
        return false;
    }
    while (query.next())
        byEmployee->insert(query.value(1).toInt(), query.value(0).toString());
    return true;
}

// An empty `only` selects every employee in id order. Otherwise the match is by name, and if
// several employees share it, all of them are returned.
bool loadEmployees(const QSqlDatabase &db, const QString &only, QList<Employee> *out, QString *error)
{
    QSqlQuery query(db);
    if (only.isEmpty()) {
        query.prepare(kSelectEmployees);
    } else {
        query.prepare(kSelectEmployee);
        query.bindValue(QStringLiteral(":employeeName"), only);
    }
    if (!query.exec()) {
        *error = lastError(query);
        return false;
    }
    while (query.next())
        out->append({query.value(0).toInt(), query.value(1).toString()});
    // An empty table is a valid result for a full run, but a name that matches nobody is an error,
    // so a mistyped name does not pass as success.
    if (!only.isEmpty() && out->isEmpty()) {
        *error = QStringLiteral("no employee named '%1'").arg(only);
        return false;
    }
    return true;
}

// The password changes only once its new file is written; the file replaces the old
// one only once the server took the password, so a failure leaves a working pair.
bool provisionOne(const QSqlDatabase &db, const Employee &employee, const QString &name, bool newMapping,
                  const ProvisionRequest &request, ProvisionedAccount *done, QString *error)
{
    const QString password = generatePassword();
    const QString folder = QDir(request.outputDirectory).filePath(name);
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    const QString path = QDir(folder).filePath(QStringLiteral("setting.json"));
    // QSaveFile writes to a temporary file and leaves an existing setting.json untouched until
    // commit(). Each early return below cancels the writing, so the old file survives.
    QSaveFile file(path);
    const QByteArray document =
        serializeConnectionSettings(request.clientHost, password, request.clientPort, name, request.tls);
    // A short write counts as a failure too. The permissions are narrowed to the owner before
    // commit(), so the file holding the password never appears under its final name with wider
    // ones.
    if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size()
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        *error = QStringLiteral("cannot write %1").arg(path);
        file.cancelWriting();
        return false;
    }

    // The row is stored before the account exists. If a later statement fails, the next run finds
    // the mapping and takes the existing-account path; in the other order a failed insert would
    // leave an account that no mapping leads to.
    if (newMapping) {
        QSqlQuery mapping(db);
        mapping.prepare(kInsertMapping);
        mapping.bindValue(QStringLiteral(":accountName"), name);
        mapping.bindValue(QStringLiteral(":employeeId"), employee.id);
        if (!mapping.exec()) {
            *error = lastError(mapping);
            file.cancelWriting();
            return false;
        }
    }
    const QString who = account(db, name);
    const QString secret = sqlLiteral(db, password);
    // Without a CA the account's TLS requirement is left as the administrator set it.
    const QString require = request.tls.enabled() ? QStringLiteral(" REQUIRE SSL") : QString();
    // CREATE does nothing to an account that already exists, so ALTER is what gives it the new
    // password; for a new account ALTER repeats the same one. The grant alone does not activate
    // the role at sign-in, which is why it is also made the default. The two-value arg() fills
    // both markers in one pass, so inserted text is not searched for markers.
    const QStringList statements = {
        QStringLiteral("CREATE USER IF NOT EXISTS %1 IDENTIFIED BY %2").arg(who, secret) + require,
        QStringLiteral("ALTER USER %1 IDENTIFIED BY %2").arg(who, secret) + require,
        QStringLiteral("GRANT %1 TO %2").arg(kRole, who),
        QStringLiteral("SET DEFAULT ROLE %1 FOR %2").arg(kRole, who),
    };
    if (!execAll(db, statements, error)) {
        error->prepend(name + QStringLiteral(": "));
        file.cancelWriting();
        return false;
    }
    // By now the server holds the new password while the old file still has the previous one. The
    // message asks for another run because that generates a new password and replaces both.
    if (!file.commit()) {
        *error = QStringLiteral("the password of %1 changed but %2 could not be replaced; run again").arg(name, path);
        return false;
    }
    *done = {employee.name, name, path, password};
    return true;
}
} // namespace

QString generatePassword()
{
    // 62 characters, so 24 of them give about 143 bits. None is a quote or backslash, so the
    // password needs no escaping in an SQL literal.
    static const QString alphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString password;
    // bounded(62) returns 0 to 61, which are exactly the valid indexes of the alphabet.
    for (int i = 0; i < 24; ++i)
        password.append(alphabet.at(QRandomGenerator::system()->bounded(int(alphabet.size()))));
    return password;
}

ProvisionResult provisionEmployeeAccounts(const QSqlDatabase &admin, const ProvisionRequest &request)
{
    ProvisionResult result;
    QHash<int, QString> mapped;
    QList<Employee> employees;
    if (!loadMappings(admin, &mapped, &result.error)
        || !loadEmployees(admin, request.employeeName, &employees, &result.error))
        return result;

    // A run for one named employee leaves other accounts alone, so stale ones are looked for only
    // in a full run.
    if (request.employeeName.isEmpty()) {
        // Employees removed since the last run lose their accounts.
        QSqlQuery stale(admin);
        if (!stale.exec(kSelectStale)) {
            result.error = lastError(stale);
            return result;
        }
        // The names are read out completely first, so no account is dropped while this result is
        // still being fetched.
        QStringList names;
        while (stale.next())
            names << stale.value(0).toString();
        for (const QString &name : std::as_const(names)) {
            if (!dropAccount(admin, name, &result.error))
                return result;
            result.removedAccounts << name;
        }
    }

    for (const Employee &employee : std::as_const(employees)) {
        const bool newMapping = !mapped.contains(employee.id);
        // A mapped employee keeps the stored account name even after a change of name: with 7
        // mapped to qe_ana_7, employee 7 renamed to Maria still gets qe_ana_7. Only a new mapping
        // derives the name from the current one.
        const QString name = newMapping ? employeeAccountName(employee.id, employee.name) : mapped.value(employee.id);
        // Covers stored names as well as derived ones, before provisionOne uses the name as a
        // folder and in account statements.
        if (!isEmployeeAccountName(name)) {
            result.error = QStringLiteral("the account '%1' of employee %2 does not follow the naming rule")
                               .arg(name)
                               .arg(employee.id);
            return result;
        }
        ProvisionedAccount done;
        if (!provisionOne(admin, employee, name, newMapping, request, &done, &result.error))
            return result;
        result.accounts << done;
    }
    result.ok = true;
    return result;
}

ProvisionResult removeEmployeeAccounts(const QSqlDatabase &admin)
{
    ProvisionResult result;
    QHash<int, QString> mapped;
    if (!loadMappings(admin, &mapped, &result.error))
        return result;
    // Only accounts and mapping rows go; settings files written earlier stay on disk.
    for (const QString &name : std::as_const(mapped)) {
        if (!dropAccount(admin, name, &result.error))
            return result;
        result.removedAccounts << name;
    }
    // QHash iterates in no fixed order, so sorting makes the reported list repeatable.
    result.removedAccounts.sort();
    result.ok = true;
    return result;
}

} // namespace quillon::identity
