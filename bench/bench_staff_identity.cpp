// Staff signing in as themselves: the console's sign-in (its own TLS session, name checked, and
// the role read) beside the client library's plain TLS connect as the mariadb client makes it,
// and a case write with the history's actor and time taken from the session beside the same
// write under the former triggers (actor from a session variable), in one run, same account.
//
//   bench_staff_identity --dir DIR [--runs R]   (DIR: a server made by scripts/db.sh start)
#include "bench_support.h"

#include "connection_settings.h"
#include "database_session.h"
#include "staff_login.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>

#include <mysql.h>

#include <cstdio>

using namespace bench;

namespace {
// main() drops and recreates this account on the server, so the name must not belong to an account
// worth keeping. Name and password are pasted between single quotes in SQL text, so neither may
// contain a quote.
const QString kUser = QStringLiteral("bench.eng");
const QString kPassword = QStringLiteral("bench-staff-pw-1");

// The former actor: a session variable, else the account.
const QString kFormerActor = QStringLiteral(
    "CREATE OR REPLACE FUNCTION HistoryActor() RETURNS VARCHAR(191) NOT DETERMINISTIC READS SQL DATA "
    "SQL SECURITY DEFINER RETURN COALESCE(NULLIF(@quillon_actor, ''), SessionAccount())");
// The session variable counts only when SessionIsAdministrator() holds and the variable is not
// empty; otherwise the actor is SessionAccount(). This is the definition the run leaves on the
// server.
const QString kActor = QStringLiteral(
    "CREATE OR REPLACE FUNCTION HistoryActor() RETURNS VARCHAR(191) NOT DETERMINISTIC READS SQL DATA "
    "SQL SECURITY DEFINER RETURN IF(SessionIsAdministrator() AND COALESCE(@quillon_actor, '') <> '', "
    "@quillon_actor, SessionAccount())");

// Times mysql_real_connect() alone: the handle, the options and the close stay outside the timer.
// Returns milliseconds, or -1 when the connection fails.
double libraryConnectMs(const QMap<QString, QString> &credentials)
{
    MYSQL *mysql = mysql_init(nullptr);
    const my_bool yes = 1;
    const QByteArray ca = credentials.value(QStringLiteral("QUILLON_DB_TLS_CA")).toLocal8Bit();
    // Options take effect only if set before the connect. Enforcing TLS makes the connect fail
    // rather than go on in clear, so a figure always stands for an encrypted session.
    mysql_optionsv(mysql, MYSQL_OPT_SSL_ENFORCE, &yes);
    mysql_optionsv(mysql, MYSQL_OPT_SSL_CA, ca.constData());
    mysql_optionsv(mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &yes);
    // Named byte arrays keep the text alive while the connect reads the raw pointers.
    const QByteArray host = credentials.value(QStringLiteral("QUILLON_DB_HOST")).toUtf8();
    const QByteArray user = kUser.toUtf8(), password = kPassword.toUtf8();
    QElapsedTimer timer;
    timer.start();
    const bool ok = mysql_real_connect(mysql, host.constData(), user.constData(), password.constData(), "HelpDesk",
                                       credentials.value(QStringLiteral("QUILLON_DB_PORT")).toUInt(), nullptr, 0);
    // Taken before the error output and the close, so neither is counted.
    const double ms = msSince(timer);
    if (!ok)
        std::fprintf(stderr, "bench: library connect: %s\n", mysql_error(mysql));
    mysql_close(mysql);
    return ok ? ms : -1;
}

// One take-back-and-forth round of case writes on the signed-in session: status and remark.
double caseWritesMs(qlonglong id, int writes)
{
    // Without a database argument the query uses Qt's default connection, so the staff sign-in
    // must have come first.
    QSqlQuery query;
    // Prepared once, outside the timer. IFNULL is needed because CONCAT with a NULL remark gives
    // NULL, and the text would never grow.
    query.prepare(QStringLiteral("UPDATE Ticket SET issueStatus = :status, remarkInformation = "
                                 "CONCAT(IFNULL(remarkInformation, ''), :line) WHERE id = :id"));
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < writes; ++i) {
        // Even turns write Hold, odd ones Open, so each write changes the status. With 50 writes
        // the last turn is 49, which leaves Open, and the next batch starts with a change again.
        query.bindValue(QStringLiteral(":status"), i % 2 ? QStringLiteral("Open") : QStringLiteral("Hold"));
        query.bindValue(QStringLiteral(":line"), QStringLiteral("r"));
        query.bindValue(QStringLiteral(":id"), id);
        if (!query.exec())
            std::fprintf(stderr, "bench: case write: %s\n", qPrintable(query.lastError().text()));
    }
    return msSince(timer) / writes;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString dir = option(args, QStringLiteral("--dir"), QString());
    const int runs = option(args, QStringLiteral("--runs"), QStringLiteral("15")).toInt();
    const QMap<QString, QString> credentials = readCredentials(dir);
    QSqlDatabase admin = adminConnection(credentials, QStringLiteral("bench-admin"));
    if (!admin.isOpen())
        return 1;
    // Bound to the administrator connection: set-up, function swaps and clean-up run here, while
    // the timed writes run on the staff session.
    QSqlQuery setUp(admin);
    // Clears an account left by an earlier run. The result is ignored, since there may be none to
    // drop.
    setUp.exec(QStringLiteral("CALL DropStaffAccount('%1')").arg(kUser));
    if (!setUp.exec(QStringLiteral("CALL CreateStaffAccount('%1', '%2', 'Engineer', 1, 0)").arg(kUser, kPassword))
        || !setUp.exec(QStringLiteral("INSERT INTO Ticket (employeeName, issueStatus, itEngineer, issueCreateTime) "
                                      "VALUES ('bench', 'Open', 'UnOwned', NOW())"))) {
        std::fprintf(stderr, "bench: set-up: %s\n", qPrintable(setUp.lastError().text()));
        return 1;
    }
    // Must be read before setUp runs another statement, as it belongs to the ticket insert.
    const qlonglong id = setUp.lastInsertId().toLongLong();

    // A reference to the shared settings. signInStaff() is handed only name and password, so
    // server address and CA must be in place here first.
    quillon::ConnectionSettings &settings = quillon::connectionSettings();
    settings.host = credentials.value(QStringLiteral("QUILLON_DB_HOST"));
    settings.port = credentials.value(QStringLiteral("QUILLON_DB_PORT")).toInt();
    settings.tls.caFile = credentials.value(QStringLiteral("QUILLON_DB_TLS_CA"));

    // Turns about, so a busy moment of the machine falls on both.
    QList<double> signIn, library;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const quillon::SignInOutcome outcome = quillon::signInStaff(kUser, kPassword).outcome;
        signIn << msSince(timer);
        // The account was created as Engineer, so another outcome means the sign-in failed or the
        // role was read differently, and the run stops.
        if (outcome != quillon::SignInOutcome::Engineer) {
            std::fprintf(stderr, "bench: sign-in refused: %s\n", qPrintable(quillon::lastConnectionRefusal()));
            return 1;
        }
        library << libraryConnectMs(credentials);
    }
    reportRow(QStringLiteral("console: staff sign-in (own account, TLS)"), QStringLiteral("-"), median(signIn),
              median(library), -1,
              QStringLiteral("reference: the client library's TLS connect as the mariadb client makes it, same account"));

    // Writes in one batch; caseWritesMs() divides by it, so both medians are per single write.
    const int writes = 50;
    QList<double> now, before;
    for (int run = 0; run < runs; ++run) {
        // The function belongs to the database, not to a session, so replacing it from the
        // administrator connection also changes what the staff session's next writes call.
        setUp.exec(kFormerActor);
        before << caseWritesMs(id, writes);
        setUp.exec(kActor);
        now << caseWritesMs(id, writes);
    }
    setUp.exec(kActor);
    reportRow(QStringLiteral("console: case write, actor from the account"), QStringLiteral("-"), median(now),
              median(before), -1,
              QStringLiteral("reference: the same write under the former actor (a session variable); one write of %1")
                  .arg(writes));
    setUp.exec(QStringLiteral("DELETE FROM Ticket WHERE id = %1").arg(id));
    setUp.exec(QStringLiteral("CALL DropStaffAccount('%1')").arg(kUser));
    return 0;
}
