// Stand-ins for the processes of the alert load test, each a few lines around the
// programs' own code:
//   alert_probe console SETTINGS_DIR USER DURATION_MS   a console's alert check (same class,
//                                                       same statement, same period), headless
//   alert_probe client SETTINGS_DIR CASES SPAN_MS SEED  an employee's client submitting cases in bursts
//   alert_probe relay LISTEN_PORT TARGET_PORT CUT_AFTER_MS CUT_FOR_MS
//                                                       a TCP relay on 127.0.0.1 whose link is cut a while
// Output lines: READY, ALERT <epoch ms> <ids>, FAIL <epoch ms>, CASE <epoch ms> <id>, CUT/BACK <epoch ms>.
#include "alert_checker.h"
#include "connection_settings.h"
#include "database_connection.h"
#include "platform_seams.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

// Flushed after each line, because output into a pipe is otherwise held back in a buffer and a
// reader would get READY or ALERT late.
void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Wall-clock time and not a timer's reading, so that lines printed by separate probe processes can
// be compared.
qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }

// The order matters: the directory override must be in place before the settings are loaded, and
// the settings before the connection is opened.
bool connect(quillon::Program program, const QString &settingsDir)
{
    quillon::setSettingsDirectoryOverride(settingsDir);
    quillon::loadConnectionSettings(program);
    return quillon::connectDatabase(program);
}

// Exits with 2 for missing arguments or no connection and with 3 when the first check fails;
// otherwise it runs until the duration is over.
int runConsole(const QStringList &args)
{
    if (args.size() < 3 || !connect(quillon::Program::Console, args.at(0)))
        return 2;
    const quillon::alerts::AlertPreferences preferences;
    quillon::alerts::AlertChecker checker(args.at(1));
    QElapsedTimer clock;
    clock.start();
    // One check must succeed before READY is printed. Its events are not reported.
    if (!checker.check(QSqlDatabase::database(), clock.elapsed()).ok)
        return 3;
    say(QStringLiteral("READY"));
    QTimer timer;
    // The lambda uses this function's locals by reference; they stay alive because exec() below
    // does not return until the run ends.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // The false argument returns the connection as it is; by default database() would try to
        // open a closed one.
        const auto result = checker.check(QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false),
                                          clock.elapsed());
        // A failed check is printed and the timer keeps running, so the next period tries again.
        if (!result.ok) {
            say(QStringLiteral("FAIL %1").arg(now()));
            return;
        }
        // All events of one check become one alert, so a burst of cases shows as a single line
        // with its ids separated by commas. Without case ids nothing is printed.
        const quillon::alerts::Alert alert = quillon::alerts::mergeCaseEvents(result.events, preferences);
        if (alert.caseIds.isEmpty())
            return;
        QStringList ids;
        for (const qint64 id : alert.caseIds)
            ids << QString::number(id);
        say(QStringLiteral("ALERT %1 %2").arg(now()).arg(ids.join(QLatin1Char(','))));
    });
    timer.start(int(preferences.checkPeriodMs));
    QTimer::singleShot(args.at(2).toInt(), qApp, &QCoreApplication::quit);
    return QCoreApplication::exec();
}

// The client's own submission statement, as the service page sends it.
const QString kInsertTicket = QStringLiteral(
    "INSERT INTO Ticket (employeeName,employeeDepartment,issueType,issueLevel,issueDescription,issueStatus,"
    "issueCreateTime,itEngineer) VALUES (:employeeName, :employeeDepartment, :issueType, :issueLevel, "
    ":issueDescription, :issueStatus, :issueCreateTime, :itEngineer)");

// Exits with 2 for missing arguments or no connection, 4 when the statement cannot be prepared and
// 5 when an insert fails.
int runClient(const QStringList &args)
{
    if (args.size() < 4 || !connect(quillon::Program::Client, args.at(0)))
        return 2;
    const int cases = args.at(1).toInt();
    const qint64 span = args.at(2).toLongLong();
    // The same seed and case count give the same burst sizes again.
    QRandomGenerator random(args.at(3).toUInt());
    // Bursts of 1 to 60 cases at random moments over the span.
    QList<int> bursts;
    for (int left = cases; left > 0;) {
        // The upper bound is exclusive, so 61 allows sizes up to 60. The last burst is cut to what
        // is left, which makes the sizes add up to exactly the number of cases.
        const int size = qMin(left, int(random.bounded(1, 61)));
        bursts << size;
        left -= size;
    }
    // qMax keeps the division valid when no cases are asked for and the list is empty.
    const qint64 gap = span / qMax<qsizetype>(1, bursts.size());
    QSqlQuery query;
    if (!query.prepare(kInsertTicket))
        return 4;
    int number = 0;
    QElapsedTimer clock;
    clock.start();
    for (int burst = 0; burst < bursts.size(); ++burst) {
        // Each burst starts within the first half of its own slot, so bursts stay in order. With a
        // gap of 3000 ms, burst 2 is due between 6000 and 7500 ms. The + 1 includes the upper end
        // and keeps the bound above zero.
        const qint64 due = burst * gap + random.bounded(gap / 2 + 1);
        // If earlier inserts took longer than planned, the due time has already passed and the
        // burst starts at once.
        while (clock.elapsed() < due)
            QThread::msleep(5);
        for (int i = 0; i < bursts.at(burst); ++i) {
            // Names repeat after 17 cases and levels run from 1 to 4, while the description
            // carries the running number.
            query.bindValue(QStringLiteral(":employeeName"), QStringLiteral("load-emp%1").arg(number % 17));
            query.bindValue(QStringLiteral(":employeeDepartment"), QStringLiteral("IT"));
            query.bindValue(QStringLiteral(":issueType"), QStringLiteral("Printer"));
            query.bindValue(QStringLiteral(":issueLevel"), QString::number(1 + number % 4));
            query.bindValue(QStringLiteral(":issueDescription"), QStringLiteral("load case %1").arg(number));
            query.bindValue(QStringLiteral(":issueStatus"), QStringLiteral("Open"));
            query.bindValue(QStringLiteral(":issueCreateTime"), QDateTime::currentDateTime());
            query.bindValue(QStringLiteral(":itEngineer"), QStringLiteral("UnOwned"));
            if (!query.exec()) {
                std::fprintf(stderr, "insert failed: %s\n", qPrintable(query.lastError().text()));
                return 5;
            }
            // Printed once the insert has returned. The id is the one a console lists in its ALERT
            // line, so the two times can be matched.
            say(QStringLiteral("CASE %1 %2").arg(now()).arg(query.lastInsertId().toLongLong()));
            ++number;
        }
    }
    return 0;
}

int runRelay(const QStringList &args)
{
    if (args.size() < 4)
        return 2;
    const quint16 listenPort = quint16(args.at(0).toUInt());
    const quint16 targetPort = quint16(args.at(1).toUInt());
    QTcpServer server;
    // A QPointer turns null when its socket is deleted, so the cut below can pass over connections
    // that have already ended.
    QList<QPointer<QTcpSocket>> open;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *inside = server.nextPendingConnection()) {
            // The outside socket is a child of the inside one, so deleting the inside socket
            // removes both.
            auto *outside = new QTcpSocket(inside);
            open << inside << outside;
            QObject::connect(inside, &QTcpSocket::readyRead, outside, [inside, outside] { outside->write(inside->readAll()); });
            QObject::connect(outside, &QTcpSocket::readyRead, inside, [inside, outside] { inside->write(outside->readAll()); });
            // Passes on bytes that arrived before the outside link was up and are still waiting;
            // readyRead is not repeated for them.
            QObject::connect(outside, &QTcpSocket::connected, outside, [inside, outside] { outside->write(inside->readAll()); });
            // When the target hangs up, the inside connection is closed after its pending data is
            // written. Its own disconnected signal then deletes the pair.
            QObject::connect(outside, &QTcpSocket::disconnected, inside, &QTcpSocket::disconnectFromHost);
            QObject::connect(inside, &QTcpSocket::disconnected, inside, [inside] { inside->deleteLater(); });
            outside->connectToHost(QHostAddress::LocalHost, targetPort);
        }
    });
    if (!server.listen(QHostAddress::LocalHost, listenPort))
        return 3;
    say(QStringLiteral("READY"));
    QTimer::singleShot(args.at(2).toInt(), [&] {
        // Listening stops before the open links are dropped, so nobody can reconnect during the
        // cut. abort() then closes each socket at once and discards unsent data.
        server.close();
        for (const QPointer<QTcpSocket> &socket : open)
            if (socket)
                socket->abort();
        open.clear();
        say(QStringLiteral("CUT %1").arg(now()));
        QTimer::singleShot(args.at(3).toInt(), [&] {
            if (!server.listen(QHostAddress::LocalHost, listenPort))
                QCoreApplication::exit(4);
            say(QStringLiteral("BACK %1").arg(now()));
        });
    });
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Set before any mode runs, since messages from the shared connection code cannot open a box
    // without a GUI application. They go to stderr, which keeps stdout for the probe's own lines,
    // and are answered with Ok.
    quillon::setMessageHook([](quillon::BoxKind, QWidget *, const QString &title, const QString &text,
                               QMessageBox::StandardButtons) {
        std::fprintf(stderr, "alert_probe: %s: %s\n", qPrintable(title), qPrintable(text));
        return QMessageBox::Ok;
    });
    QStringList args = app.arguments().mid(1);
    // The mode is taken off the front, so each run function counts its arguments from 0.
    const QString mode = args.isEmpty() ? QString() : args.takeFirst();
    if (mode == QLatin1String("console"))
        return runConsole(args);
    if (mode == QLatin1String("client"))
        return runClient(args);
    if (mode == QLatin1String("relay"))
        return runRelay(args);
    std::fprintf(stderr, "usage: alert_probe console|client|relay ...\n");
    return 2;
}
