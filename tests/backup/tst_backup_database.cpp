/*
 * Runs the backup code against a live test database, both by direct calls and through the admin
 * tool as a separate process. The usual path is to fill the HelpDesk schema, write a backup as the
 * console account, restore it as admin into another schema and compare the two by queries. The
 * helpers in front make the rows, pack and unpack gzip text and start the tool. The tests share
 * the live schema and one temporary folder, so they must run one after another, with init clearing
 * up before each.
 */
#include "database_backup.h"
#include "gzip_stream.h"
#include "hostile_text.h"
#include "server_tls.h"
#include "test_database.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace quillon::backup;
using testsupport::adminExec;
using testsupport::adminRows;
using testsupport::adminScalar;

namespace {

// CaseHistory, the dashboard's four kept counts and the reports' four tables of kept days:
// written by the server alone, backed up like the rest (the kept days with the history they
// stand on, from the same snapshot).
constexpr int kTriggerWrittenTables = 9;
// EmployeeAccount: which per-employee account is whose; backed up so a restore never maps an
// account to another person.
constexpr int kAccountTables = 1;

// Handed to resetTables before each test. The two fill functions below insert into these eleven
// tables, so a table added to them has to be added here as well.
const QStringList kFilledTables = {
    QStringLiteral("Ticket"), QStringLiteral("HelpDesk_Team"), QStringLiteral("Employee"), QStringLiteral("Department"),
    QStringLiteral("Title"),  QStringLiteral("Level"),         QStringLiteral("issueType"), QStringLiteral("ChatList"),
    QStringLiteral("News"),   QStringLiteral("Training"), QStringLiteral("KnowledgeArticle"),
};

// An account other than Console gets the admin user; the TLS options are built from the
// environment's CA.
DbLogin login(testsupport::Account account, const QString &database = QStringLiteral("HelpDesk"))
{
    const testsupport::DbEnv &env = testsupport::dbEnv();
    DbLogin l;
    l.host = env.host;
    l.port = env.port;
    l.user = account == testsupport::Account::Console ? env.consoleUser : env.adminUser;
    l.password = account == testsupport::Account::Console ? env.consolePassword : env.adminPassword;
    l.database = database;
    QString why;
    quillon::tlsConnectOptions({env.tlsCa, false}, &l.connectOptions, &why);
    return l;
}

bool schemaExists(const QString &schema)
{
    return adminScalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?"), {schema})
               .toInt() > 0;
}

// A schema name cannot be a bound parameter, so it goes into the text between backticks. IF EXISTS
// lets the call pass on a first run.
void dropSchema(const QString &schema)
{
    adminExec(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(schema));
}

// Rows as text with NULL told apart from '' (QVariant equality would not).
QStringList rowTexts(const QList<QVariantList> &rows)
{
    // A value gets `=` in front and NULL becomes a marker without it, so text that spells out the
    // marker still differs. The row ('', 5) gives `=` and `=5`, joined by the unit separator 0x1f.
    QStringList out;
    for (const QVariantList &row : rows) {
        QStringList cells;
        for (const QVariant &v : row)
            cells << (v.isNull() ? QStringLiteral("<NULL>") : QLatin1Char('=') + v.toString());
        out << cells.join(QChar(0x1f));
    }
    return out;
}

// Gives NULL at index 0 and at each multiple of `every`: with 3, rows 0, 3, 6. The NULL keeps the
// value's type. `every` must not be zero.
QVariant orNull(int i, int every, const QVariant &value)
{
    return i % every == 0 ? QVariant(QMetaType(value.metaType())) : value;
}

// The hostile payloads in every text column of every table, NULLs among them.
void fillLookupsAndPeople()
{
    const QList<hostiletext::Payload> p = hostiletext::payloads(191);
    for (int i = 0; i < p.size(); ++i) {
        const QString t = p.at(i).text;
        for (const char *table : {"Department", "Title", "Level", "issueType"}) {
            const QString column = QLatin1String(table) == QLatin1String("Department") ? QStringLiteral("departmentName")
                                   : QLatin1String(table) == QLatin1String("Title")   ? QStringLiteral("employeeTitle")
                                   : QLatin1String(table) == QLatin1String("Level")   ? QStringLiteral("employeeLevel")
                                                                                      : QStringLiteral("issueType");
            // IGNORE drops a payload the table counts as a duplicate, where a plain INSERT would
            // fail.
            adminExec(QStringLiteral("INSERT IGNORE INTO `%1` (`%2`) VALUES (?)").arg(QLatin1String(table), column), {t});
        }
        // The row number in front keeps names apart when payloads share their first 180
        // characters; cutting there leaves room for it.
        adminExec(QStringLiteral("INSERT INTO Employee (employeeName, workNumber, employeeDepartment, employeeLevel, "
                                 "employeeTitle) VALUES (?, ?, ?, ?, ?)"),
                  {QString::number(i) + t.left(180), orNull(i, 3, t), t, orNull(i, 4, t), t});
        adminExec(QStringLiteral("INSERT INTO HelpDesk_Team (userName, password, roleTitle, isActive) VALUES (?, ?, ?, ?)"),
                  {QString::number(i) + t.left(180), t, orNull(i, 2, t.left(64)), i % 2});
        adminExec(QStringLiteral("INSERT INTO ChatList (employeeName, ipAddress, computerName, Level) VALUES (?, ?, ?, ?)"),
                  {QString::number(i) + t.left(180), orNull(i, 5, t.left(64)), t, orNull(i, 3, i)});
        for (const char *table : {"News", "Training"}) {
            const QString prefix = QLatin1String(table) == QLatin1String("News") ? QStringLiteral("news") : QStringLiteral("training");
            adminExec(QStringLiteral("INSERT INTO %1 (%2Title, %2LinkAddress, %2ReleaseBy, %2ReleaseDate) VALUES (?, ?, ?, ?)")
                          .arg(QLatin1String(table), prefix),
                      {t, orNull(i, 2, t), orNull(i, 3, t), orNull(i, 4, QDateTime(QDate(2020, 1, 1 + i), QTime(12, 0)))});
        }
        adminExec(QStringLiteral("INSERT INTO KnowledgeArticle (title, problem, solution, caseType, tags, sourceCaseId, "
                                 "author, created, updated, published, titleGrams, searchGrams) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, NOW(), NOW(), ?, ?, ?)"),
                  {t, t, t, orNull(i, 2, t), t, orNull(i, 3, i), orNull(i, 4, t), i % 2, t, t});
    }
    // Their terms, as a console keeps them: the index travels with the articles.
    QVERIFY(testsupport::indexKnowledge());
}

// `count` cases whose every text column holds a hostile payload (columns shifted
// so rows differ), NULLs in every nullable column now and then, and a
// 60,000-character remark in one case of 500.
bool fillCases(int count)
{
    const QList<hostiletext::Payload> p = hostiletext::payloads(191);
    const QString longRemark = hostiletext::longText(60000);
    const QString columns = QStringLiteral("(employeeName, employeeDepartment, issueType, issueLevel, issueDescription, "
                                           "issueCreateTime, issueStatus, solutionDescription, issueSolvedTime, "
                                           "attachedFile, itEngineer, remarkInformation)");
    // One INSERT carries up to 400 rows of 12 placeholders, 4,800 in all, which stays under the
    // 65,535 a prepared MySQL statement takes.
    constexpr int kBatch = 400;
    QSqlDatabase db = testsupport::adminDb();
    for (int start = 0; start < count; start += kBatch) {
        const int n = qMin(kBatch, count - start);
        QString sql = QStringLiteral("INSERT INTO Ticket ") + columns + QStringLiteral(" VALUES ");
        for (int r = 0; r < n; ++r)
            sql += (r ? QStringLiteral(",") : QString()) + QStringLiteral("(?,?,?,?,?,?,?,?,?,?,?,?)");
        QSqlQuery q(db);
        if (!q.prepare(sql))
            return false;
        for (int r = 0; r < n; ++r) {
            const int i = start + r;
            // Neighbouring columns lie three payloads apart, wrapping at the list's end: row 2
            // takes payload 2 in the first column and 5 in the second.
            auto text = [&](int column) { return p.at((i + column * 3) % p.size()).text; };
            // Cases are 677 seconds apart: row 100 is created 67,700 seconds in, at 18:48:20 on 1
            // January 2021, and row 99,999 falls in February 2023.
            const QDateTime created = QDateTime(QDate(2021, 1, 1), QTime(0, 0)).addSecs(qint64(i) * 677);
            // The twelve values must follow the order of the column list. Each column has its own
            // prime, so NULLs meet in changing combinations: row 15 lacks solutionDescription (5)
            // and issueSolvedTime (3) alone, and row 0 is NULL throughout.
            q.addBindValue(orNull(i, 11, text(0)));
            q.addBindValue(orNull(i, 13, text(1)));
            q.addBindValue(orNull(i, 17, text(2)));
            q.addBindValue(orNull(i, 19, text(3)));
            q.addBindValue(orNull(i, 7, text(4)));
            q.addBindValue(orNull(i, 23, created));
            q.addBindValue(orNull(i, 29, text(6).left(64)));
            q.addBindValue(orNull(i, 5, text(7)));
            q.addBindValue(orNull(i, 3, created.addSecs(7200)));
            q.addBindValue(orNull(i, 31, text(9)));
            q.addBindValue(orNull(i, 37, text(10)));
            // Rows 1, 501, 1001 and so on carry the long remark, 200 of them in 100,000 cases; the
            // round trip counts them. Other remarks join two payloads with a newline, so line
            // breaks inside a value are covered.
            q.addBindValue(i % 500 == 1 ? QVariant(longRemark) : orNull(i, 41, text(11) + QLatin1Char('\n') + text(5)));
        }
        if (!q.exec()) {
            qWarning("%s", qPrintable(q.lastError().text()));
            return false;
        }
    }
    return true;
}

// Turns a backup into its SQL text with the backup code's own reader; with gzip below, a test can
// edit the text and pack it again.
QByteArray gunzip(const QByteArray &bytes)
{
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    GzipReader reader(&in);
    QByteArray out;
    while (!reader.atEnd())
        out += reader.read();
    return out;
}

QByteArray gzip(const QByteArray &text)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    GzipWriter writer(&out);
    writer.write(text);
    // A gzip stream ends with a checksum and a length, known once all text is in, so finish has to
    // come before the buffer is taken.
    writer.finish();
    return out.data();
}

// A file that cannot be opened gives the same empty bytes as an empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces what the path held and counts a short write as failure.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// What one run of the admin tool left behind; exitCode is -1 for a run that crashed.
struct Run {
    int exitCode = -1;
    QString out, err;
};

// Runs the tool with `stdinText` as the whole of its input. Closing the write channel marks the
// end, so a read past the text does not wait for more. The wait for the tool is cut off after
// 600,000 ms, ten minutes.
Run adminTool(const QStringList &args, const QByteArray &stdinText = {})
{
    QProcess p;
    p.start(QStringLiteral(QUILLON_ADMIN_TOOL), args);
    p.write(stdinText);
    p.closeWriteChannel();
    p.waitForFinished(600000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// No password here: callers send it with a newline on standard input, which keeps it out of the
// process's argument list.
QStringList adminLoginArgs()
{
    const testsupport::DbEnv &env = testsupport::dbEnv();
    return {QStringLiteral("--host"), env.host, QStringLiteral("--port"), QString::number(env.port),
            QStringLiteral("--user"), env.adminUser, QStringLiteral("--tls-ca"), env.tlsCa};
}

} // namespace

// Qt Test calls init before each test function and before each data row, and cleanupTestCase once
// at the end. Backup files go to m_dir, which lasts as long as the object, so a test that reuses a
// name there overwrites the earlier file.
class TestBackupDatabase : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();
    void roundTripOfHostileCases();
    void backupUnderConcurrentWritersRestoresOneInstant();
    void cancelLeavesNoFile();
    void folderBackupKeepsOnlyTheNewest();
    void damagedFilesAreRefused_data();
    void damagedFilesAreRefused();
    void adminToolBacksUpVerifiesAndReplaces();
    void adminToolRefusesTheLiveSchemaAsTarget();

private:
    QTemporaryDir m_dir;
};

// Clears the filled tables and drops the four schemas the tests restore into, so no test meets a
// restore target left by an earlier or broken run.
void TestBackupDatabase::init()
{
    testsupport::resetTables(kFilledTables);
    for (const QString &schema : {QStringLiteral("HelpDesk_roundtrip"), QStringLiteral("HelpDesk_instant"),
                                  QStringLiteral("HelpDesk_damaged"), QStringLiteral("HelpDesk_swap")})
        dropSchema(schema);
}

// No init follows the last test, so this call clears what that test left behind.
void TestBackupDatabase::cleanupTestCase()
{
    init();
}

// Backs up 100,000 cases and the other filled tables, restores them into a new schema and runs the
// same query on both sides. Rows are compared as text, so a changed character, a lost NULL or a
// missing row shows up.
void TestBackupDatabase::roundTripOfHostileCases()
{
    fillLookupsAndPeople();
    QVERIFY(fillCases(100000));
    const QString path = m_dir.filePath(QStringLiteral("roundtrip.sql.gz"));

    // The console's own account: its grants must be enough to read every table.
    const Outcome written = writeBackup(login(testsupport::Account::Console), path);
    QVERIFY2(written.ok, qPrintable(written.error));
    // A table the backup gains has to be counted in these numbers, or this check fails.
    QCOMPARE(written.manifest.tables.size(), hostiletext::allTables().size() + kTriggerWrittenTables + kAccountTables);

    const Outcome restored = restoreBackup(login(testsupport::Account::Admin), path, QStringLiteral("HelpDesk_roundtrip"));
    QVERIFY2(restored.ok, qPrintable(restored.error));

    for (const QString &table : hostiletext::allTables()) {
        if (table == QLatin1String("Ticket"))
            continue;
        const QString sql = QStringLiteral("SELECT * FROM `%1`.`%2` ORDER BY %3");
        // Both sides need one fixed order: SQL promises none without ORDER BY, and equal rows in
        // another order would compare as different.
        const QString order = hostiletext::rowOrder(table);
        const QStringList source = rowTexts(adminRows(sql.arg(QStringLiteral("HelpDesk"), table, order)));
        // Two empty tables would compare equal and prove nothing.
        QVERIFY2(!source.isEmpty(), qPrintable(table));
        QCOMPARE(rowTexts(adminRows(sql.arg(QStringLiteral("HelpDesk_roundtrip"), table, order))), source);
    }
    // The cases in slices, so two copies of 100,000 never sit in memory at once.
    const QString slice = QStringLiteral("SELECT * FROM `%1`.Ticket WHERE id BETWEEN ? AND ? ORDER BY id");
    // Ten slices, from 1 to 10,000 up to 90,001 to 100,000. The size check holds while ids run
    // from 1 without a gap, so the inserts must start on a reset counter.
    for (int from = 1; from <= 100000; from += 10000) {
        const QVariantList range = {from, from + 9999};
        const QStringList source = rowTexts(adminRows(slice.arg(QStringLiteral("HelpDesk")), range));
        QCOMPARE(source.size(), 10000);
        QCOMPARE(rowTexts(adminRows(slice.arg(QStringLiteral("HelpDesk_roundtrip")), range)), source);
    }
    // One long remark in 500 cases makes 200 in 100,000. CHAR_LENGTH counts characters and not
    // bytes, and a remark cut short on the way would drop out of the count.
    QCOMPARE(adminScalar(QStringLiteral("SELECT COUNT(*) FROM HelpDesk_roundtrip.Ticket WHERE CHAR_LENGTH(remarkInformation) = 60000")).toInt(),
             200);
    // The next case gets the id it would have had.
    QCOMPARE(adminScalar(QStringLiteral("SELECT AUTO_INCREMENT FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                                        "'HelpDesk_roundtrip' AND TABLE_NAME = 'Ticket'")),
             adminScalar(QStringLiteral("SELECT AUTO_INCREMENT FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                                        "'HelpDesk' AND TABLE_NAME = 'Ticket'")));
}

// Backs up while two writers commit, then looks for traces of a transaction caught halfway. Each
// transaction leaves marks that must agree, a case with its news item and an engineer with a take
// line, so a backup that read its tables at different moments could show a mismatch.
void TestBackupDatabase::backupUnderConcurrentWritersRestoresOneInstant()
{
    // The remark starts as '' because CONCAT with NULL gives NULL, which would swallow the
    // writers' take lines. seq_1_to_20000 is a MariaDB sequence table that yields the numbers.
    QVERIFY(adminExec(QStringLiteral("INSERT INTO Ticket (employeeName, remarkInformation) "
                                     "SELECT CONCAT('user', seq), '' FROM seq_1_to_20000")));
    // Each writer takes a case (engineer and remark line, two statements) and files
    // a case with its news item, all in one transaction.
    std::atomic_bool stop{false};
    std::atomic_int commits{0};
    std::atomic_int failures{0};
    // A Qt database connection belongs to the thread that opened it, so each writer opens its own
    // under its own name. The inner block ends the connection object and its query before
    // removeDatabase, which must not find them in use.
    auto writer = [&](int w) {
        const QString name = QStringLiteral("writer%1").arg(w);
        {
            const testsupport::DbEnv &env = testsupport::dbEnv();
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
            db.setHostName(env.host);
            db.setPort(env.port);
            db.setDatabaseName(QStringLiteral("HelpDesk"));
            db.setUserName(env.adminUser);
            db.setPassword(env.adminPassword);
            if (!db.open()) {
                ++failures;
                return;
            }
            for (int i = 0; !stop; ++i) {
                const QString engineer = QStringLiteral("w%1-%2").arg(w).arg(i);
                // Spreads the work over ids 1 to 20,000: writer 1 starts with 4,730 and goes on
                // with 12,649, writer 2 starts with 9,459.
                const int id = 1 + (i * 7919 + w * 104729) % 20000;
                db.transaction();
                QSqlQuery q(db);
                // After a failed step `&&` skips the later prepare and exec calls, so lastError
                // still holds the error that is looked at below.
                bool ok = q.prepare(QStringLiteral("UPDATE Ticket SET itEngineer = ? WHERE id = ?"));
                q.addBindValue(engineer);
                q.addBindValue(id);
                ok = ok && q.exec();
                // The remark gets the same name as itEngineer. The final check cuts out the text
                // after the last '|take ', so '|take w1-0|take w2-5' must go with engineer w2-5.
                ok = ok && q.prepare(QStringLiteral("UPDATE Ticket SET remarkInformation = CONCAT(remarkInformation, '|take ', ?) WHERE id = ?"));
                q.addBindValue(engineer);
                q.addBindValue(id);
                ok = ok && q.exec();
                ok = ok && q.prepare(QStringLiteral("INSERT INTO Ticket (issueDescription, remarkInformation) VALUES (?, '')"));
                q.addBindValue(QStringLiteral("pair ") + engineer);
                ok = ok && q.exec();
                ok = ok && q.prepare(QStringLiteral("INSERT INTO News (newsTitle) VALUES (?)"));
                q.addBindValue(QStringLiteral("pair ") + engineer);
                ok = ok && q.exec();
                if (ok && db.commit()) {
                    ++commits;
                    continue;
                }
                // Two writers on the kept counts may deadlock; the server rolls one back and
                // a program tries again, so only other errors count.
                const QString code = q.lastError().isValid() ? q.lastError().nativeErrorCode()
                                                             : db.lastError().nativeErrorCode();
                // Undoes the whole attempt; the loop then goes on with the next `i`, so this pair
                // is not filed.
                db.rollback();
                if (code != QLatin1String("1213"))
                    ++failures;
            }
        }
        QSqlDatabase::removeDatabase(name);
    };
    std::thread first(writer, 1), second(writer, 2);
    // More than 20 commits must be in before the backup starts, so its snapshot holds pairs to
    // check.
    QTRY_VERIFY_WITH_TIMEOUT(commits > 20, 60000);

    // Slow pages give the writers time to commit while the backup reads.
    int commitsAtStart = -1;
    Observer observer;
    observer.progress = [&](const Progress &) {
        // -1 means no progress call has come yet; the first one notes the commit count that
        // commitsDuring is measured from.
        if (commitsAtStart < 0)
            commitsAtStart = commits;
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    };
    const QString path = m_dir.filePath(QStringLiteral("instant.sql.gz"));
    const Outcome written = writeBackup(login(testsupport::Account::Console), path, observer);
    const int commitsDuring = commits - commitsAtStart;
    // Both threads are joined before the checks below, because a failing check returns, and
    // destroying a thread that is still joinable ends the program.
    stop = true;
    first.join();
    second.join();
    QVERIFY2(written.ok, qPrintable(written.error));
    QCOMPARE(failures.load(), 0);
    // Without commits during the read, even a backup that takes no snapshot would pass.
    QVERIFY2(commitsDuring > 5, qPrintable(QString::number(commitsDuring)));

    const Outcome restored = restoreBackup(login(testsupport::Account::Admin), path, QStringLiteral("HelpDesk_instant"));
    QVERIFY2(restored.ok, qPrintable(restored.error));
    const int pairs = adminScalar(QStringLiteral("SELECT COUNT(*) FROM HelpDesk_instant.Ticket WHERE issueDescription LIKE 'pair %'")).toInt();
    QVERIFY(pairs > 0);
    // Each commit files one pair, so fewer pairs than commits shows that the backup stands at an
    // earlier moment than the last commit.
    QVERIFY(pairs < commits);
    // No transaction half in: every filed case has its news item and the other way round...
    QCOMPARE(adminScalar(QStringLiteral("SELECT COUNT(*) FROM HelpDesk_instant.News WHERE newsTitle LIKE 'pair %'")).toInt(), pairs);
    // Equal counts could hide an unmatched case and an unmatched item; the left join finds a case
    // whose text has no news item.
    QCOMPARE(adminScalar(QStringLiteral("SELECT COUNT(*) FROM HelpDesk_instant.Ticket t LEFT JOIN HelpDesk_instant.News n "
                                        "ON n.newsTitle = t.issueDescription WHERE t.issueDescription LIKE 'pair %' AND n.id IS NULL"))
                 .toInt(),
             0);
    // ...and every taken case's engineer is the one its last take line names.
    QCOMPARE(adminScalar(QStringLiteral("SELECT COUNT(*) FROM HelpDesk_instant.Ticket WHERE "
                                        "(remarkInformation LIKE '%|take %' OR itEngineer IS NOT NULL) AND "
                                        "NOT (SUBSTRING_INDEX(remarkInformation, '|take ', -1) <=> itEngineer)"))
                 .toInt(),
             0);
}

// Cancels once the first rows are reported, when the backup is already under way, and expects no
// trace of the file.
void TestBackupDatabase::cancelLeavesNoFile()
{
    QVERIFY(adminExec(QStringLiteral("INSERT INTO Ticket (employeeName) SELECT CONCAT('user', seq) FROM seq_1_to_5000")));
    QTemporaryDir dir;
    std::atomic_bool cancel{false};
    Observer observer;
    observer.cancel = &cancel;
    observer.progress = [&](const Progress &p) {
        if (p.rows > 0)
            cancel = true;
    };
    const QString path = dir.filePath(QStringLiteral("cancelled.sql.gz"));
    const Outcome out = writeBackup(login(testsupport::Account::Console), path, observer);
    QVERIFY(!out.ok);
    QVERIFY(out.cancelled);
    QVERIFY(out.error.contains(QStringLiteral("cancelled")));
    // The folder belongs to this test alone, so the list must be empty. Hidden files are included,
    // so a temporary file under a dotted name would be noticed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// Two old files and the new one make three with a limit of 2, so exactly one has to go: the oldest
// by the date in its name.
void TestBackupDatabase::folderBackupKeepsOnlyTheNewest()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("nested/backups"));
    QVERIFY(QDir().mkpath(folder));
    for (const char *old : {"HelpDesk-20200101-000000.sql.gz", "HelpDesk-20200102-000000.sql.gz"})
        QVERIFY(writeAll(QDir(folder).filePath(QLatin1String(old)), "old"));
    const Outcome out = backupToFolder(login(testsupport::Account::Console), folder, 2);
    QVERIFY2(out.ok, qPrintable(out.error));
    QCOMPARE(out.removed, QStringList({QDir(folder).filePath(QStringLiteral("HelpDesk-20200101-000000.sql.gz"))}));
    // Sorted by name, the 2020 file comes first and the new backup last, since the date in the
    // name runs year, month, day.
    const QStringList left = QDir(folder).entryList(QDir::Files, QDir::Name);
    QCOMPARE(left.size(), 2);
    QCOMPARE(left.first(), QStringLiteral("HelpDesk-20200102-000000.sql.gz"));
    QVERIFY(isBackupFileName(left.last()));
    QVERIFY(verifyBackup(QDir(folder).filePath(left.last())).ok);
}

// `damage` picks the branch in the test, and `expected` is a piece of the error it must cause. For
// `rows` and `row` the test puts in a longer text that names the table as well.
void TestBackupDatabase::damagedFilesAreRefused_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("expected");
    QTest::newRow("flipped byte") << "flip" << "damaged";
    QTest::newRow("truncated end") << "truncate" << "ends early";
    QTest::newRow("cut in half") << "half" << "ends early";
    QTest::newRow("empty file") << "empty" << "empty";
    QTest::newRow("not compressed") << "plain" << "not a gzip file";
    QTest::newRow("manifest row count") << "rows" << "the manifest says 3 rows, the file holds 2";
    QTest::newRow("manifest checksum") << "checksum" << "do not match the manifest's checksum";
    QTest::newRow("a value changed") << "value" << "do not match the manifest's checksum";
    QTest::newRow("a row removed") << "row" << "the manifest says 2 rows, the file holds 1";
    QTest::newRow("manifest missing") << "nomanifest" << "the manifest is missing";
    QTest::newRow("table left out of the manifest") << "unlisted" << "does not list table News";
    QTest::newRow("table definition changed") << "schema" << "schema version does not match";
    QTest::newRow("statement smuggled in") << "grant" << "holds a statement no backup holds: GRANT ALL";
    QTest::newRow("drop smuggled in") << "drop" << "holds a statement no backup holds: DROP DATABASE";
    QTest::newRow("statement after the manifest") << "after" << "a statement follows the manifest";
    QTest::newRow("rows for a table never created") << "orphan" << "which the file never creates";
}

// Makes one good backup, damages a copy in one way and expects three refusals with the same
// reason: from verifyBackup, from restoreBackup and from the tool's restore with --replace. The
// live tables must come out unchanged.
void TestBackupDatabase::damagedFilesAreRefused()
{
    QFETCH(QString, damage);
    QFETCH(QString, expected);
    // The doubled quotes are SQL for O'Brien's. The `value` damage looks for the same text with
    // backslashes, the form it has in the dump.
    QVERIFY(adminExec(QStringLiteral("INSERT INTO News (newsTitle, newsReleaseBy) VALUES ('O''Brien''s', NULL), ('张伟', 'x'), ('50%_off', 'y')")));
    QVERIFY(adminExec(QStringLiteral("INSERT INTO Department (departmentName) VALUES ('Finance'), ('Sales')")));
    const QString good = m_dir.filePath(QStringLiteral("good.sql.gz"));
    const Outcome written = writeBackup(login(testsupport::Account::Console), good);
    QVERIFY2(written.ok, qPrintable(written.error));
    const QByteArray bytes = readAll(good);
    const QByteArray text = gunzip(bytes);
    QVERIFY(text.contains("-- quillon-backup manifest"));
    // Points at the newline before the manifest, so text put in here follows the data; `manifestAt
    // + 1` keeps that newline.
    const qsizetype manifestAt = text.indexOf("\n-- quillon-backup manifest");

    QByteArray damaged;
    // Swaps the first match and packs the text again. When `from` is not found it gives empty
    // bytes, so a change in the dump's format fails at the check below and does not pass as a
    // refusal for another reason.
    auto edited = [&](const QByteArray &from, const QByteArray &to) {
        QByteArray t = text;
        const qsizetype at = t.indexOf(from);
        if (at < 0)
            return QByteArray();
        t.replace(at, from.size(), to);
        return gzip(t);
    };
    const QByteArray newsLine = text.mid(text.indexOf("-- table: `News`"), text.indexOf('\n', text.indexOf("-- table: `News`")) - text.indexOf("-- table: `News`"));
    if (damage == QLatin1String("flip")) {
        damaged = bytes;
        damaged[damaged.size() / 2] = char(damaged.at(damaged.size() / 2) ^ 0x10);
    } else if (damage == QLatin1String("truncate")) {
        // A gzip file ends in 8 bytes of checksum and length. Cutting 6 leaves the packed text
        // whole, so the missing trailer alone gives it away.
        damaged = bytes.left(bytes.size() - 6);
    } else if (damage == QLatin1String("half")) {
        damaged = bytes.left(bytes.size() / 2);
    } else if (damage == QLatin1String("empty")) {
        damaged = QByteArray();
    } else if (damage == QLatin1String("plain")) {
        damaged = text;
    } else if (damage == QLatin1String("rows")) {
        damaged = edited("`Department` rows=2", "`Department` rows=3");
        expected = QStringLiteral("table Department: the manifest says 3 rows, the file holds 2");
    } else if (damage == QLatin1String("checksum")) {
        QByteArray line = newsLine;
        // A last character 0 becomes 1 and others become 0, so the line differs whatever it was.
        line[line.size() - 1] = line.endsWith('0') ? '1' : '0';
        damaged = edited(newsLine, line);
    } else if (damage == QLatin1String("value")) {
        // One letter for another keeps length and row count, so the checksum has to catch it.
        damaged = edited("'O\\'Brien\\'s'", "'O\\'Brien\\'z'");
    } else if (damage == QLatin1String("row")) {
        damaged = edited("('Finance'),", "");
        expected = QStringLiteral("table Department: the manifest says 2 rows, the file holds 1");
    } else if (damage == QLatin1String("nomanifest")) {
        damaged = gzip(text.left(manifestAt + 1));
    } else if (damage == QLatin1String("unlisted")) {
        // The News rows stay in the file while their manifest line goes, newline included.
        damaged = edited(newsLine + '\n', "");
    } else if (damage == QLatin1String("schema")) {
        damaged = edited("`newsTitle` varchar(500)", "`newsTitle` varchar(501)");
    } else if (damage == QLatin1String("grant")) {
        // Placed ahead of the manifest, where statements may stand, so the refusal rests on the
        // statement's kind and not on its position.
        damaged = gzip(text.left(manifestAt) + "\nGRANT ALL ON *.* TO 'x'@'%';" + text.mid(manifestAt));
    } else if (damage == QLatin1String("drop")) {
        damaged = gzip(text.left(manifestAt) + "\nDROP DATABASE HelpDesk;" + text.mid(manifestAt));
    } else if (damage == QLatin1String("after")) {
        // Here the place is what counts: nothing may follow the manifest, not even a plain SET
        // NAMES.
        damaged = gzip(text + "SET NAMES utf8mb4;\n");
    } else if (damage == QLatin1String("orphan")) {
        damaged = gzip(text.left(manifestAt) + "\nINSERT INTO `Ghost` (`a`) VALUES (1);" + text.mid(manifestAt));
    }
    QVERIFY2(damage == QLatin1String("empty") || !damaged.isEmpty(), "the damage was not made");
    const QString path = m_dir.filePath(QStringLiteral("damaged.sql.gz"));
    QVERIFY(writeAll(path, damaged));

    const Outcome checked = verifyBackup(path);
    QVERIFY(!checked.ok);
    QVERIFY2(checked.error.contains(expected), qPrintable(checked.error));

    // Neither the restore nor the swap after it touches anything.
    const hostiletext::Snapshot before = hostiletext::snapshot();
    const Outcome restored = restoreBackup(login(testsupport::Account::Admin), path, QStringLiteral("HelpDesk_damaged"));
    QVERIFY(!restored.ok);
    QVERIFY2(restored.error.contains(expected), qPrintable(restored.error));
    // A refusal means no schema at all, not even an empty one.
    QVERIFY(!schemaExists(QStringLiteral("HelpDesk_damaged")));

    // With --replace a good file would go on to swap the live tables, so this run shows that the
    // refusal comes before that step.
    const Run run = adminTool(QStringList{QStringLiteral("restore"), path, QStringLiteral("--into"),
                                          QStringLiteral("HelpDesk_damaged"), QStringLiteral("--replace")} +
                                  adminLoginArgs(),
                              testsupport::dbEnv().adminPassword.toUtf8() + '\n');
    // The tests here expect 1 when the work itself failed and 2 when the arguments were refused.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("HelpDesk was not changed")) && run.err.contains(expected), qPrintable(run.err));
    QVERIFY(!schemaExists(QStringLiteral("HelpDesk_damaged")));
    const hostiletext::Changes afterwards = hostiletext::changes(before, hostiletext::snapshot());
    QVERIFY2(afterwards.isEmpty(), qPrintable(afterwards.keys().join(QLatin1Char(' '))));
}

// Takes one backup through the tool, changes the live tables, then restores with --replace. It
// expects the backup's rows under the live names, the changed rows under the kept names and the
// triggers on the live tables.
void TestBackupDatabase::adminToolBacksUpVerifiesAndReplaces()
{
    fillLookupsAndPeople();
    QVERIFY(fillCases(300));
    const QString settings = testsupport::writeSettingsFolder(m_dir.filePath(QStringLiteral("tool")), testsupport::Account::Console);
    const QString path = m_dir.filePath(QStringLiteral("tool.sql.gz"));
    const testsupport::DbEnv &env = testsupport::dbEnv();
    const QStringList manager{QStringLiteral("--user"), env.consoleUser};
    const QByteArray managerPassword = env.consolePassword.toUtf8() + '\n';
    // The settings name the server only: without an account of its own the tool does not sign in.
    Run run = adminTool({QStringLiteral("backup"), path, QStringLiteral("--settings"), settings}, managerPassword);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(QStringLiteral("--user NAME")), qPrintable(run.err));
    QVERIFY(!QFile::exists(path));
    run = adminTool(QStringList{QStringLiteral("backup"), path, QStringLiteral("--settings"), settings} + manager,
                    "wrong\n");
    QCOMPARE(run.exitCode, 1);
    QVERIFY(!QFile::exists(path));
    run = adminTool(QStringList{QStringLiteral("backup"), path, QStringLiteral("--settings"), settings} + manager,
                    managerPassword);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    run = adminTool({QStringLiteral("verify"), path});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.out.contains(QStringLiteral("good; format 1, database HelpDesk")), qPrintable(run.out));
    // No test data has been changed since the backup, so this snapshot is what the restore has to
    // bring back.
    const hostiletext::Snapshot original = hostiletext::snapshot();

    // Work after the backup, and a trigger the live table carries.
    QVERIFY(adminExec(QStringLiteral("DELETE FROM Ticket WHERE id > 100")));
    QVERIFY(adminExec(QStringLiteral("UPDATE News SET newsTitle = 'changed'")));
    QVERIFY(adminExec(QStringLiteral("CREATE TRIGGER News_stamp BEFORE INSERT ON News FOR EACH ROW SET NEW.newsReleaseBy = 'stamped'")));
    const hostiletext::Snapshot changed = hostiletext::snapshot();
    const QString triggers = QStringLiteral("SELECT TRIGGER_NAME, EVENT_OBJECT_TABLE FROM information_schema.TRIGGERS "
                                            "WHERE TRIGGER_SCHEMA = 'HelpDesk' ORDER BY 1");
    const QList<QVariantList> triggersBefore = adminRows(triggers);
    // Without this, two lists that both lack the new trigger would compare equal later.
    QVERIFY(triggersBefore.contains(QVariantList{QStringLiteral("News_stamp"), QStringLiteral("News")}));

    run = adminTool(QStringList{QStringLiteral("restore"), path, QStringLiteral("--into"), QStringLiteral("HelpDesk_swap"),
                                QStringLiteral("--replace")} +
                        adminLoginArgs(),
                    testsupport::dbEnv().adminPassword.toUtf8() + '\n');
    // Collected before the exit code is checked, so the guard below knows what to drop even when
    // the restore failed partway. The backslash makes the underscore literal; bare, LIKE takes it
    // for any one character.
    QStringList kept;
    for (const QVariantList &r : adminRows(QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE "
                                                          "TABLE_SCHEMA = 'HelpDesk' AND TABLE_NAME LIKE '%\\_old\\_%'")))
        kept << r.first().toString();
    // Runs on every return from here on, a failed check included. init names neither the trigger
    // nor the kept tables, so they are removed here.
    auto cleanup = qScopeGuard([&] {
        adminExec(QStringLiteral("DROP TRIGGER IF EXISTS HelpDesk.News_stamp"));
        for (const QString &table : kept)
            adminExec(QStringLiteral("DROP TABLE IF EXISTS HelpDesk.`%1`").arg(table));
    });
    QVERIFY2(run.exitCode == 0, qPrintable(run.err + run.out));
    QVERIFY2(run.out.contains(QStringLiteral("restored")) && run.out.contains(QStringLiteral("verified")), qPrintable(run.out));
    QCOMPARE(kept.size(), hostiletext::allTables().size() + kTriggerWrittenTables + kAccountTables);

    // The live tables hold the backup again; the replaced ones are kept beside them.
    const hostiletext::Changes differences = hostiletext::changes(original, hostiletext::snapshot());
    QVERIFY2(differences.isEmpty(), qPrintable(differences.keys().join(QLatin1Char(' '))));
    const QString keptNews = *std::find_if(kept.begin(), kept.end(), [](const QString &t) { return t.startsWith(QLatin1String("News_old_")); });
    QCOMPARE(rowTexts(adminRows(QStringLiteral("SELECT * FROM HelpDesk.`%1` ORDER BY 1").arg(keptNews))),
             rowTexts(changed.value(QStringLiteral("News"))));
    // Every trigger moved with the name: it fires on the restored table, not on the kept copy.
    QCOMPARE(adminRows(triggers), triggersBefore);
    QVERIFY(adminExec(QStringLiteral("INSERT INTO News (newsTitle) VALUES ('after the swap')")));
    // The INSERT gave a title alone, so `stamped` has to come from the trigger.
    QCOMPARE(adminScalar(QStringLiteral("SELECT newsReleaseBy FROM News WHERE newsTitle = 'after the swap'")).toString(),
             QStringLiteral("stamped"));
    // The console still reaches its tables under their names.
    testsupport::useAccount(testsupport::Account::Console);
    run = adminTool(QStringList{QStringLiteral("backup"), m_dir.filePath(QStringLiteral("after.sql.gz")),
                                QStringLiteral("--settings"), settings} + manager,
                    managerPassword);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // The kept copies are still in the schema, since the guard has not run yet; the unchanged
    // count shows that the backup leaves them out.
    QVERIFY2(run.out.contains(QStringLiteral("%1 tables").arg(hostiletext::allTables().size() + kTriggerWrittenTables + kAccountTables)),
             qPrintable(run.out));
}

// The name differs from HelpDesk in case alone and must still be refused. No test writes
// any.sql.gz and the password is made up, so the refusal has to rest on the arguments.
void TestBackupDatabase::adminToolRefusesTheLiveSchemaAsTarget()
{
    const Run run = adminTool(QStringList{QStringLiteral("restore"), m_dir.filePath(QStringLiteral("any.sql.gz")),
                                          QStringLiteral("--into"), QStringLiteral("helpdesk")} +
                                  adminLoginArgs(),
                              "x\n");
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(QStringLiteral("other than HelpDesk")), qPrintable(run.err));
}

// Starts without a GUI application, so the tests need no display.
QTEST_GUILESS_MAIN(TestBackupDatabase)
#include "tst_backup_database.moc"
