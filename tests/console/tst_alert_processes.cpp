// Ten consoles and a client as separate processes on one server: every case is told to
// every console exactly once, a burst counts each case once, and a console whose link is
// cut for 30 s catches up with one merged alert. The delays are printed, not judged.
#include "connection_settings.h"
#include "test_database.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// The test needs cases inserted while the link is cut, so these values depend on each other: the
// cut, from about 15 s to 45 s, has to lie within the 60 s in which the client inserts. Moving it
// past the span would leave no case for the outage check.
constexpr int kConsoles = 10;
constexpr int kCases = 1000;
constexpr int kSpanMs = 60000;
constexpr int kCutAfterMs = 15000;
constexpr int kCutForMs = 30000;

// One line of a process's output, split at spaces. "ALERT 5000 12,13" becomes kind "ALERT", at
// 5000 and rest "12,13"; a line of two words leaves rest empty.
struct Line {
    QString kind;
    qint64 at = 0;
    QString rest;
};

// Takes everything buffered on standard output, so a second call returns only what arrived since.
// Lines with fewer than two words are skipped, among them the empty piece after the last line
// break. Words after the third are dropped, which is why the case ids of an alert must be joined
// by commas without spaces.
QList<Line> linesOf(QProcess *process)
{
    QList<Line> lines;
    const QList<QByteArray> raw = process->readAllStandardOutput().split('\n');
    for (const QByteArray &text : raw) {
        const QList<QByteArray> parts = text.trimmed().split(' ');
        if (parts.size() >= 2)
            lines.append({QString::fromLatin1(parts.at(0)), parts.at(1).toLongLong(),
                          parts.size() > 2 ? QString::fromLatin1(parts.at(2)) : QString()});
    }
    return lines;
}

double percentile(QList<qint64> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype index = qMin(values.size() - 1, qsizetype(p * double(values.size() - 1) + 0.5));
    return double(values.at(index));
}

// Listening on port 0 lets the system choose an unused port. The probe closes when the function
// returns, which frees the port for the relay process to listen on.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

class TestAlertProcesses : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // The same program plays every part, and its first argument chooses between relay, console and
    // client. Keeping the channels separate stops error text from mixing with the lines that
    // linesOf parses. The process belongs to the returned pointer, so a test that ends early also
    // ends the processes it started.
    std::unique_ptr<QProcess> start(const QStringList &args)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start(QStringLiteral(ALERT_PROBE), args);
        return process;
    }

private slots:
    // Starts the relay, then the consoles, then the client, each once the one before is ready, and
    // reads the output after they have ended. The client's lines say when each case was inserted;
    // each console's alerts are then matched against them by case id.
    void tenConsolesAndAClient()
    {
        QVERIFY(dir.isValid());
        testsupport::resetTables({QStringLiteral("Ticket")});
        const testsupport::DbEnv &env = testsupport::dbEnv();
        const QString consoleSettings = testsupport::writeSettingsFolder(dir.path() + QStringLiteral("/console"),
                                                                         testsupport::Account::Console);
        const QString clientSettings = testsupport::writeSettingsFolder(dir.path() + QStringLiteral("/client"),
                                                                        testsupport::Account::Client);
        // The last console reaches the server through a relay that will be cut.
        const quint16 relayPort = freePort();
        const QString cutSettings = dir.path() + QStringLiteral("/cut/setting");
        // Opening a file does not create its folder, so the path is made first. This settings file
        // is written by hand because it differs from the other consoles' in its port, which is the
        // relay's.
        QVERIFY(QDir().mkpath(cutSettings));
        QFile cutFile(cutSettings + QStringLiteral("/setting.json"));
        QVERIFY(cutFile.open(QIODevice::WriteOnly));
        cutFile.write(quillon::serializeConnectionSettings(env.host, env.consolePassword, QString::number(relayPort),
                                                           env.consoleUser, testsupport::tlsSettings()));
        cutFile.close();

        // The consoles start before the client, so they run longer than the insert span: 60000 +
        // 25000 = 85000 ms. The surplus covers the client's start and the checks that tell the
        // last cases.
        const int runMs = kSpanMs + 25000;
        auto relay = start({QStringLiteral("relay"), QString::number(relayPort), QString::number(env.port),
                            QString::number(kCutAfterMs), QString::number(kCutForMs)});
        // The relay must be listening before the last console connects through it. Reading the
        // READY line here also takes it out of the buffer, so that linesOf later sees only timed
        // lines.
        QVERIFY(relay->waitForReadyRead(30000));
        QCOMPARE(relay->readLine().trimmed(), QByteArray("READY"));

        std::vector<std::unique_ptr<QProcess>> consoles;
        for (int i = 0; i < kConsoles; ++i)
            consoles.push_back(start({QStringLiteral("console"), i + 1 < kConsoles ? consoleSettings : cutSettings,
                                      QStringLiteral("eng%1").arg(i), QString::number(runMs)}));
        // Every console has to be watching before the first insert, because a case that exists
        // when a console begins its watch is not told and would be missing from its count.
        for (auto &console : consoles) {
            QVERIFY2(console->waitForReadyRead(60000), console->readAllStandardError().constData());
            QCOMPARE(console->readLine().trimmed(), QByteArray("READY"));
        }
        auto client = start({QStringLiteral("client"), clientSettings, QString::number(kCases),
                             QString::number(kSpanMs), QStringLiteral("17")});
        QVERIFY2(client->waitForFinished(kSpanMs + 120000), client->readAllStandardError().constData());
        QCOMPARE(client->exitCode(), 0);

        // Case id to insert time, the reference for all the checks below. As ids are keys, a size
        // of 1000 means 1000 different cases.
        QHash<qint64, qint64> inserted;
        for (const Line &line : linesOf(client.get()))
            if (line.kind == QLatin1String("CASE"))
                inserted.insert(line.rest.toLongLong(), line.at);
        QCOMPARE(inserted.size(), kCases);

        for (auto &console : consoles)
            QVERIFY(console->waitForFinished(runMs + 60000));
        // The consoles and the client end by themselves, while the relay is stopped here. What it
        // printed before that can still be read from the process object.
        relay->kill();
        relay->waitForFinished();
        qint64 cutAt = 0, backAt = 0;
        for (const Line &line : linesOf(relay.get())) {
            if (line.kind == QLatin1String("CUT"))
                cutAt = line.at;
            else if (line.kind == QLatin1String("BACK"))
                backAt = line.at;
        }
        QVERIFY(cutAt > 0 && backAt > cutAt);

        QList<qint64> delays, cutDelays;
        int alerts = 0, merged = 0;
        for (int i = 0; i < kConsoles; ++i) {
            const bool cut = i + 1 == kConsoles;
            QHash<qint64, int> told;
            QList<Line> lines = linesOf(consoles[i].get());
            // Carries three states: 0 while no check has failed, a time after a failure, and -1
            // once the first alert after the outage has been examined. A failure later than that
            // sets a time again, which the comparison at the end of the loop would reject.
            qint64 lastFail = 0;
            int fails = 0;
            for (const Line &line : lines) {
                if (line.kind == QLatin1String("FAIL")) {
                    lastFail = line.at;
                    ++fails;
                    continue;
                }
                if (line.kind != QLatin1String("ALERT"))
                    continue;
                const QStringList ids = line.rest.split(QLatin1Char(','));
                ++alerts;
                merged += ids.size() > 1;
                for (const QString &text : ids) {
                    const qint64 id = text.toLongLong();
                    // Counts how often this console told the case. An id the client never reported
                    // gets a delay of 0 here, but it does not pass unnoticed, as the loop over
                    // told checks every id against inserted.
                    ++told[id];
                    (cut ? cutDelays : delays) << line.at - inserted.value(id, line.at);
                }
                // The first alert after the link came back holds every case of the outage.
                if (cut && lastFail > 0 && line.at > lastFail && line.at >= backAt) {
                    // Gathers the cases inserted more than 2 s after the cut and before the link
                    // returned. With the cut at 15000 and the return at 45000, a case at 16500 is
                    // left out and one at 20000 must be in this alert. The margin keeps cases
                    // close to the moment of the cut out of the demand.
                    QList<qint64> during;
                    for (auto it = inserted.cbegin(); it != inserted.cend(); ++it)
                        if (it.value() > cutAt + 2000 && it.value() < backAt)
                            during << it.key();
                    QVERIFY(!during.isEmpty());
                    for (const qint64 id : during)
                        QVERIFY2(ids.contains(QString::number(id)), qPrintable(QString::number(id)));
                    lastFail = -1;
                }
            }
            // The size, the lookup and the count of 1 work together: as many cases as were
            // inserted, each of them known to the client, none told twice. So no case can be
            // missing either.
            QCOMPARE(told.size(), kCases);
            for (auto it = told.cbegin(); it != told.cend(); ++it) {
                QVERIFY2(inserted.contains(it.key()), qPrintable(QString::number(it.key())));
                QVERIFY2(it.value() == 1, qPrintable(QStringLiteral("console %1 told case %2 %3 times")
                                                         .arg(i).arg(it.key()).arg(it.value())));
            }
            // Without a failed check the relay would not have disturbed this console at all, and
            // the outage test would prove nothing. The value -1 shows that the merged alert was in
            // fact examined.
            if (cut) {
                QVERIFY2(fails > 0, "the cut console never failed a check");
                QCOMPARE(lastFail, qint64(-1));
            }
        }
        qInfo("%d cases, %d consoles: %d alerts (%d merged); delay from insert to alert over %lld told cases: "
              "p50 %.0f ms, p99 %.0f ms, max %.0f ms; the cut console: p50 %.0f ms, max %.0f ms (its outage)",
              kCases, kConsoles, alerts, merged, qlonglong(delays.size()), percentile(delays, 0.5),
              percentile(delays, 0.99), percentile(delays, 1.0), percentile(cutDelays, 0.5), percentile(cutDelays, 1.0));
    }
};

// The processes are driven without any widget, so a core application is enough and the test needs
// no display.
QTEST_GUILESS_MAIN(TestAlertProcesses)
#include "tst_alert_processes.moc"
