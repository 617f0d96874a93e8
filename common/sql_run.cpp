/*
 * Runs a prepared statement and turns its outcome into a value that is either fine, a server error
 * or a missing row. runSql prepares, binds and executes; a write that must hit one row may then
 * need a second query to tell an unchanged row from an absent one. Failures are logged here, and
 * sqlFailureText later words them for the user.
 */
#include "sql_run.h"

#include <QRegularExpression>
#include <QSqlError>

Q_LOGGING_CATEGORY(lcSql, "quillon.sql")

namespace quillon {

namespace {

// Binds the values whose placeholders the statement names; the rest belong to another one.
void bindNamed(QSqlQuery &query, const QString &text, const QVariantMap &values)
{
    // The match keeps its colon, so the keys of `values` must carry it too, as in ":id".
    static const QRegularExpression placeholder(QStringLiteral(":(\\w+)"));
    for (auto match = placeholder.globalMatch(text); match.hasNext();) {
        const QString name = match.next().captured(0);
        if (values.contains(name))
            query.bindValue(name, values.value(name));
    }
}

bool exec(QSqlQuery &query, const QString &text, const QVariantMap &values)
{
    // Binding comes after prepare, which is what gives the query its placeholders.
    if (!query.prepare(text))
        return false;
    bindNamed(query, text, values);
    return query.exec();
}

SqlError failure(const QString &name, const QSqlError &error)
{
    // The server's own words for the user; the driver's note only where the server said nothing.
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.text().trimmed();
    // The text is never left empty, so SqlError::failed() holds even when the driver gives no
    // error code.
    if (text.isEmpty())
        text = QStringLiteral("unknown error");
    qCWarning(lcSql).noquote() << QStringLiteral("%1 failed: [%2] %3").arg(name, error.nativeErrorCode(), error.text());
    return {name, error.nativeErrorCode(), text, false};
}

} // namespace

QString SqlError::reason(const QString &subject) const
{
    if (missingRow)
        return (subject.isEmpty() ? QStringLiteral("It") : QStringLiteral("\"%1\"").arg(subject))
               + QStringLiteral(" is no longer there: someone may have removed it meanwhile.");
    return code.isEmpty() ? QStringLiteral("The server said: %1").arg(text)
                          : QStringLiteral("The server said: %1 (error %2)").arg(text, code);
}

SqlRun runSql(const SqlStatement &statement, const QVariantMap &values, SqlRows rows, const QString &stillThere,
              const QString &connection)
{
    SqlRun run{{}, QSqlQuery(QSqlDatabase::database(connection, false))};
    // Set before the query runs, as Qt requires; callers can only step forward through the rows.
    run.query.setForwardOnly(true);
    if (!exec(run.query, statement.text, values)) {
        run.error = failure(statement.name, run.query.lastError());
        return run;
    }
    // Zero rows, or the -1 Qt gives when the count is unknown, goes on to the check below.
    if (rows != SqlRows::One || run.query.numRowsAffected() > 0)
        return run;
    if (!stillThere.isEmpty()) {
        QSqlQuery check(QSqlDatabase::database(connection, false));
        if (!exec(check, stillThere, values)) {
            run.error = failure(statement.name + QStringLiteral(" (its check)"), check.lastError());
            return run;
        }
        if (check.next())
            return run;
    }
    // Code and text stay empty here; missingRow alone marks the failure and selects the other
    // sentence in reason().
    run.error = {statement.name, QString(), QString(), true};
    qCWarning(lcSql).noquote() << QStringLiteral("%1 changed no row: the row is not there").arg(statement.name);
    return run;
}

QString sqlFailureText(const QString &failed, const SqlError &error, const QString &subject)
{
    return failed + QLatin1Char('\n') + error.reason(subject);
}

} // namespace quillon
