/*
 * Holds the process-wide identity mode and the rule for employee account names. The mode decides
 * which table takes chat address writes and whether the client's user name comes from the database
 * or from the desktop session. Account names are built from an employee's name and id, and a
 * separate check accepts only names of that shape.
 */
#include "employee_identity.h"

#include "system_seams.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace quillon::identity {

namespace {
Mode modeFlag = Mode::Shared;

const QString kSelectSignedIn = QStringLiteral("select employeeName from Account");
const QString kAccountPrefix = QStringLiteral("qe_");
constexpr qsizetype kNamePartLength = 18;
} // namespace

ModeTables tablesFor(Mode mode)
{
    // A console's chat row carries the desktop's login name, not the staff account's: it writes
    // ChatList, whose triggers keep other staff members' rows from it.
    return {mode == Mode::PerEmployee ? QStringLiteral("OwnChatList") : QStringLiteral("ChatList")};
}

Mode currentMode() { return modeFlag; }

void setCurrentMode(Mode mode) { modeFlag = mode; }

bool isDatabaseAccessDenied(const QString &nativeErrorCode) { return nativeErrorCode == QLatin1String("1044"); }

QString signedInEmployee(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    // A failed query and a missing row both give an empty name, so the caller cannot tell them
    // apart.
    if (!query.exec(kSelectSignedIn) || !query.next())
        return {};
    return query.value(0).toString();
}

QString clientUserName()
{
    // The `false` keeps this lookup from opening the default connection if it is closed.
    if (currentMode() == Mode::PerEmployee)
        return signedInEmployee(QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false));
    return accountUserName();
}

QString employeeAccountName(int employeeId, const QString &employeeName)
{
    // Accented Latin letters keep their base letter; everything else becomes a separator.
    const QString decomposed = employeeName.normalized(QString::NormalizationForm_KD);
    QString part;
    // A run of other characters gives one separator, and none at the start: "José Núñez-Paz" with
    // id 7 becomes jose_nunez_paz, then qe_jose_nunez_paz_7.
    for (const QChar c : decomposed) {
        if (c.isMark())
            continue;
        const char16_t u = c.toLower().unicode();
        const bool keep = (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
        if (keep)
            part.append(QChar(u));
        else if (!part.isEmpty() && !part.endsWith(QLatin1Char('_')))
            part.append(QLatin1Char('_'));
    }
    part.truncate(kNamePartLength);
    // The cut can land just after a separator: "Christopher Robin Hood" is cut to
    // christopher_robin_ and loses the last underscore, which would otherwise double up before the
    // id.
    while (part.endsWith(QLatin1Char('_')))
        part.chop(1);
    const QString id = QString::number(employeeId);
    return part.isEmpty() ? kAccountPrefix + id : kAccountPrefix + part + QLatin1Char('_') + id;
}

bool isEmployeeAccountName(const QString &accountName)
{
    static const QRegularExpression rule(QStringLiteral("^qe_(?:[a-z0-9]+(?:_[a-z0-9]+)*_)?[1-9][0-9]{0,9}$"));
    // The longest name is 3 + 18 + 1 + 10 = 32 characters: prefix, name part, underscore and a
    // ten-digit id. An id of 0 or below does not match.
    return accountName.size() <= 32 && rule.match(accountName).hasMatch();
}

} // namespace quillon::identity
