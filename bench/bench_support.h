#pragma once

// Small helpers shared by the benchmark programs: timing, resident memory, the
// private server's credentials and the command-line client used as the reference.

#include "connection_settings.h"
#include "platform_seams.h"

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace bench {

// No box may wait for a click during a measurement: each is told on stderr and answered OK.
inline void reportMessageBoxes()
{
    quillon::setMessageHook([](quillon::BoxKind, QWidget *, const QString &title, const QString &text,
                               QMessageBox::StandardButtons) {
        std::fprintf(stderr, "bench: message box %s: %s\n", qPrintable(title), qPrintable(text));
        return QMessageBox::Ok;
    });
}

// The value after `name` on the command line, or `fallback`.
inline QString option(const QStringList &args, const QString &name, const QString &fallback)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
}

inline double msSince(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

inline double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype mid = values.size() / 2;
    return values.size() % 2 ? values.at(mid) : (values.at(mid - 1) + values.at(mid)) / 2;
}

// Resident set in KiB. Freed heap is handed back first (unless `trim` is false, for
// sampling while work runs), so the figure follows what is alive rather than what
// the allocator happens to keep.
inline qint64 residentKiB(bool trim = true)
{
    if (trim)
        malloc_trim(0);
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// KEY=VALUE lines: a server folder's credentials.env, or the test fixture's env file.
inline QMap<QString, QString> readEnvFile(const QString &path)
{
    QMap<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1));
    }
    return values;
}

inline QMap<QString, QString> readCredentials(const QString &dir)
{
    return readEnvFile(dir + QStringLiteral("/credentials.env"));
}

// The settings a program of `account` (CLIENT or CONSOLE) would load to reach that server.
inline quillon::ConnectionSettings programSettings(const QMap<QString, QString> &credentials, const QString &account)
{
    quillon::ConnectionSettings settings;
    settings.host = credentials.value(QStringLiteral("QUILLON_DB_HOST"));
    settings.port = credentials.value(QStringLiteral("QUILLON_DB_PORT")).toInt();
    settings.portText = QString::number(settings.port);
    settings.userName = credentials.value(QStringLiteral("QUILLON_DB_%1_USER").arg(account));
    settings.password = credentials.value(QStringLiteral("QUILLON_DB_%1_PASSWORD").arg(account));
    settings.tls.caFile = credentials.value(QStringLiteral("QUILLON_DB_TLS_CA"));
    return settings;
}

// An administrator connection to the server of `credentials` under `name`; closed when it
// failed (told on stderr).
inline QSqlDatabase adminConnection(const QMap<QString, QString> &credentials, const QString &name)
{
    QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
    admin.setHostName(credentials.value(QStringLiteral("QUILLON_DB_HOST")));
    admin.setPort(credentials.value(QStringLiteral("QUILLON_DB_PORT")).toInt());
    admin.setUserName(credentials.value(QStringLiteral("QUILLON_DB_ADMIN_USER")));
    admin.setPassword(credentials.value(QStringLiteral("QUILLON_DB_ADMIN_PASSWORD")));
    admin.setDatabaseName(QStringLiteral("HelpDesk"));
    if (!admin.open())
        std::fprintf(stderr, "bench: no administrator connection: %s\n", qPrintable(admin.lastError().text()));
    return admin;
}

// An option file for the command-line client, readable by its owner only.
inline bool writeClientOptions(const QString &path, const QMap<QString, QString> &credentials,
                               const QString &account)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QTextStream(&file) << "[client]\nhost=" << credentials.value(QStringLiteral("QUILLON_DB_HOST"))
                       << "\nport=" << credentials.value(QStringLiteral("QUILLON_DB_PORT"))
                       << "\nuser=" << credentials.value(QStringLiteral("QUILLON_DB_%1_USER").arg(account))
                       << "\npassword=" << credentials.value(QStringLiteral("QUILLON_DB_%1_PASSWORD").arg(account))
                       << "\nprotocol=tcp\ndatabase=HelpDesk\n"
                       // As the programs talk: the lists name utf8mb4 collations.
                       << "default-character-set=utf8mb4\n";
    // The program accounts are refused without TLS; check the server as the programs do.
    const QString ca = credentials.value(QStringLiteral("QUILLON_DB_TLS_CA"));
    if (!ca.isEmpty())
        QTextStream(&file) << "ssl-ca=" << ca << "\nssl-verify-server-cert\n";
    return true;
}

inline QString oneLine(QString statement)
{
    statement = statement.simplified();
    if (!statement.endsWith(QLatin1Char(';')))
        statement += QLatin1Char(';');
    return statement;
}

// Wall time of one command-line client process running `script`, output discarded.
inline double clientWallMs(const QString &optionFile, const QString &script)
{
    QProcess client;
    client.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    client.start(QStringLiteral("mariadb"), {QStringLiteral("--defaults-file=") + optionFile, QStringLiteral("--batch"),
                                             QStringLiteral("--skip-column-names"), QStringLiteral("-e"), script});
    if (!client.waitForFinished(300000) || client.exitCode() != 0) {
        std::fprintf(stderr, "bench: mariadb client failed: %s\n", client.readAllStandardError().constData());
        return -1;
    }
    return msSince(timer);
}

// The command-line client's time for `statements`: the wall time of a process running
// them, less that of a process running "SELECT 1" just before (start, connection and
// sign-in), divided by how often the statements were repeated in the one process.
// Short statements are repeated (up to 20 times) so the difference stands above the noise.
// Median of `runs` after one unmeasured pair. Negative when the client fails.
inline double rawClientMs(const QString &optionFile, const QStringList &statements, int runs)
{
    QString once;
    for (const QString &statement : statements)
        once += oneLine(statement) + QLatin1Char('\n');
    const QString baseline = QStringLiteral("SELECT 1;");
    const double warmBase = clientWallMs(optionFile, baseline);
    const double warm = clientWallMs(optionFile, once);
    if (warmBase < 0 || warm < 0)
        return -1;
    const int repeat = std::clamp(int(200 / std::max(0.1, warm - warmBase)), 1, 20);
    const QString script = once.repeated(repeat);
    QList<double> samples;
    for (int run = 0; run < runs; ++run) {
        const double base = clientWallMs(optionFile, baseline);
        const double total = clientWallMs(optionFile, script);
        if (base < 0 || total < 0)
            return -1;
        samples << std::max(0.0, (total - base) / repeat);
    }
    return median(samples);
}

// One line of the report, tab-separated: measurement, cases, ours (ms), reference (ms),
// added memory (KiB, empty when not measured), notes.
inline void reportRow(const QString &measurement, const QString &cases, double oursMs, double referenceMs,
                      qint64 addedKiB, const QString &notes)
{
    std::printf("ROW\t%s\t%s\t%.2f\t%.2f\t%s\t%s\n", qPrintable(measurement), qPrintable(cases), oursMs,
                referenceMs, addedKiB < 0 ? "" : qPrintable(QString::number(addedKiB)), qPrintable(notes));
    std::fflush(stdout);
}

} // namespace bench
