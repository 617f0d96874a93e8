#pragma once

#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantMap>

Q_DECLARE_LOGGING_CATEGORY(lcSql)

// One way to run a bound statement and hear about its failure: the failure is logged
// once here with the statement's name and the server's own words, and comes back as a
// value the caller shows to the user.
namespace quillon {

// A statement and the short name the log gives it ("update account").
struct SqlStatement {
    QString name;
    QString text;
};

// What a write must do to count as done.
enum class SqlRows {
    Any,
    One, // a row that is not there (any more) is a failure, not a success
};

struct SqlError {
    QString statement;  // the statement's name
    QString code;       // the server's error code; empty for a missing row
    QString text;       // the server's text
    bool missingRow = false;

    bool failed() const { return missingRow || !text.isEmpty() || !code.isEmpty(); }
    // Why, in words for the user: the server's text with its code, or that `subject`
    // (the row's name) is gone.
    QString reason(const QString &subject = QString()) const;
};

struct SqlRun {
    SqlError error;
    QSqlQuery query;  // a select's rows, before the first

    bool ok() const { return !error.failed(); }
};

// Prepares `statement` on `connection`, binds those of `values` (by placeholder, ":name")
// that it names and runs it. With SqlRows::One a run that changed no row is checked with
// `stillThere` (bound the same way): a row found there already held the values, the
// server counting only rows it changed; without it, or with no row found, the row is
// missing.
SqlRun runSql(const SqlStatement &statement, const QVariantMap &values = {}, SqlRows rows = SqlRows::Any,
              const QString &stillThere = QString(),
              const QString &connection = QLatin1String(QSqlDatabase::defaultConnection));

// What the user reads: `failed` (what could not be done) and the reason on its own line.
QString sqlFailureText(const QString &failed, const SqlError &error, const QString &subject = QString());

} // namespace quillon
