/*
 * Runs the command-line client once per call with the address and CA from dbEnv(), blocks until it
 * ends and turns its exit state and two output streams into a CliRun.
 */
#include "mariadb_cli.h"

#include "test_database.h"

#include <QProcess>

namespace testsupport {

CliRun runMariadb(const CliLogin &who, const QString &statements)
{
    const DbEnv &env = dbEnv();
    QProcess process;
    // --no-defaults counts only as the first option; it keeps the machine's own option files from
    // changing the result.
    process.start(QStringLiteral("mariadb"),
                  {QStringLiteral("--no-defaults"), QStringLiteral("--protocol=tcp"), QStringLiteral("-h"), env.host,
                   QStringLiteral("-P"), QString::number(env.port), QStringLiteral("--ssl-ca=") + env.tlsCa,
                   QStringLiteral("--ssl-verify-server-cert"), QStringLiteral("-u"), who.user,
                   QStringLiteral("--password=") + who.password, QStringLiteral("-N"), QStringLiteral("-B"),
                   who.database, QStringLiteral("-e"), statements});
    CliRun run;
    // Also false when the client could not be started. The kill and the second wait end a hung one
    // before the QProcess is destroyed.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        run.error = QStringLiteral("the mariadb client did not finish");
        return run;
    }
    run.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    run.output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    run.error = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return run;
}

} // namespace testsupport
