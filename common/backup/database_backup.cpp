/*
 * Writes a database into a compressed SQL file, checks such a file, restores it into a separate
 * schema and swaps restored tables into the live database. Writing and restoring read rows through
 * the same readRows, and the file check sums the same tuple text, so the three checksums can be
 * compared directly. backupToFolder chains writing, checking and retention in that order;
 * restoreBackup checks the file before it touches the server. Each job opens its own Connection
 * and reports failure in its outcome's error text.
 */
#include "database_backup.h"

#include "gzip_stream.h"
#include "mariadb_driver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <map>
#include <memory>

namespace quillon::backup {

namespace {

// A statement is closed by the first row that brings it to this size, so it can be longer by part
// of that row. The two limits below size the pages of readRows, not the statements.
constexpr qsizetype kStatementBytes = 1024 * 1024;
constexpr qint64 kPageBytes = 8 * 1024 * 1024;
constexpr int kMaxPageRows = 5000;

// What a backup file may hold besides CREATE TABLE and INSERT: the session set-up it starts with.
const QList<QByteArray> &headerStatements()
{
    // Written at the top of each backup and run again by a restore. The sql_mode replaces the
    // server's own and leaves out NO_BACKSLASH_ESCAPES, without which the backslashes of
    // appendQuoted are read as escapes. Foreign key checks are off because tables come in name
    // order, so a child may be created before its parent. The fixed time zone keeps TIMESTAMP text
    // the same on both sides.
    static const QList<QByteArray> statements = {
        QByteArrayLiteral("SET NAMES utf8mb4"),
        QByteArrayLiteral("SET SESSION time_zone = '+00:00'"),
        QByteArrayLiteral("SET SESSION sql_mode = 'NO_AUTO_VALUE_ON_ZERO,STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION'"),
        QByteArrayLiteral("SET SESSION foreign_key_checks = 0"),
        QByteArrayLiteral("SET SESSION unique_checks = 0"),
    };
    return statements;
}

// Jobs may run on several threads at once, and Qt would replace a connection opened under a name
// already in use.
std::atomic_int connectionCounter{0};

// One named connection for the life of a job, removed when it ends.
class Connection
{
public:
    // A failed open does not throw; it leaves a text in m_error, so callers must test ok() before
    // using db().
    explicit Connection(const DbLogin &login)
        : m_name(QStringLiteral("quillon_backup_%1").arg(connectionCounter.fetch_add(1)))
    {
        QSqlDatabase db = quillon::sql::addDatabase(m_name);
        db.setHostName(login.host);
        db.setPort(login.port);
        db.setUserName(login.user);
        db.setPassword(login.password);
        db.setDatabaseName(login.database);
        // A table's rows or a restore's statement may take long between two packets.
        QStringList options{QStringLiteral("%1=3600").arg(QLatin1String(quillon::sql::kOptReadTimeout)),
                            QStringLiteral("%1=3600").arg(QLatin1String(quillon::sql::kOptWriteTimeout))};
        if (!login.socket.isEmpty())
            options << QStringLiteral("UNIX_SOCKET=") + login.socket;
        if (!login.connectOptions.isEmpty())
            options << login.connectOptions;
        db.setConnectOptions(options.join(QLatin1Char(';')));
        if (!db.open()) {
            // The refusal in words (a stripped TLS offer, a wrong password), with the driver's text.
            const QSqlError e = db.lastError();
            const QString words = quillon::sql::refusalInWords(e.nativeErrorCode().toInt(), e.databaseText(),
                                                               login.socket.isEmpty() ? login.host : login.socket,
                                                               login.port);
            m_error = QStringLiteral("cannot connect to the database server: %1").arg(e.text());
            // The plain words come first and the driver's text follows in brackets, unless that
            // text already contains them.
            if (!words.isEmpty() && !e.text().contains(words))
                m_error = QStringLiteral("cannot connect to the database server: %1 (%2)").arg(words, e.text());
        }
    }
    ~Connection()
    {
        {
            // The inner block destroys this handle before removeDatabase runs, as Qt requires. For
            // the same reason users declare the Connection before any handle or query, so that it
            // is destroyed last.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }
    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

private:
    QString m_name;
    QString m_error;
};

// Without values the text is executed directly; with values it is prepared and they are bound in
// order. `error` may be null when the caller does not care, as with a clean-up statement.
bool run(const QSqlDatabase &db, const QString &sql, QString *error, const QVariantList &values = {})
{
    QSqlQuery q(db);
    bool ok;
    if (values.isEmpty()) {
        ok = q.exec(sql);
    } else {
        ok = q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        ok = ok && q.exec();
    }
    if (!ok && error)
        *error = q.lastError().text();
    return ok;
}

struct Column {
    QString name;
    ValueKind kind = ValueKind::Text;
    bool asText = false;
};

struct TableInfo {
    QString name;
    // The server's row estimate, used only for the progress total and never compared with
    // anything.
    qint64 estimate = 0;
    QList<Column> columns; // stored columns only: generated ones are the server's to fill
    QList<int> keyColumns; // positions in `columns` of the primary key, in key order
};

// An empty schema leaves the name bare, so it resolves in the database the connection has
// selected. The backup reads that way, the restore names its schema.
QByteArray qualified(const QString &schema, const QString &table)
{
    return schema.isEmpty() ? quoteIdentifier(table) : quoteIdentifier(schema) + '.' + quoteIdentifier(table);
}

// A catalogue query about one table; inactive when it failed.
QSqlQuery aboutTable(const QSqlDatabase &db, const QString &sql, const QString &schema, const QString &table)
{
    QSqlQuery q(db);
    q.prepare(sql);
    q.addBindValue(schema);
    q.addBindValue(table);
    q.exec();
    return q;
}

// Fills `tables` in name order with columns in table order and the key's positions. The name order
// becomes the order of the file and so enters the schema fingerprint.
bool readTables(const QSqlDatabase &db, const QString &schema, QList<TableInfo> *tables, QString *error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT TABLE_NAME, TABLE_ROWS FROM information_schema.TABLES "
                             "WHERE TABLE_SCHEMA = ? AND TABLE_TYPE = 'BASE TABLE' ORDER BY TABLE_NAME"));
    q.addBindValue(schema);
    if (!q.exec()) {
        *error = QStringLiteral("cannot list the tables: %1").arg(q.lastError().text());
        return false;
    }
    tables->clear();
    while (q.next())
        tables->append({q.value(0).toString(), q.value(1).toLongLong(), {}, {}});
    // The catalogue leaves out, without a word, the tables the account may not read: the
    // database's own list of all its tables names them (a database older than the list has none).
    if (schema == QLatin1String("HelpDesk")) {
        QSqlQuery all(db);
        if (all.exec(QStringLiteral("SELECT tableName FROM HelpDesk.BackupTable ORDER BY tableName"))) {
            QStringList unread;
            while (all.next()) {
                const QString name = all.value(0).toString();
                // A name in the database's own list but not in the catalogue stops the backup,
                // since leaving the table out silently would give a file that looks complete.
                if (std::none_of(tables->cbegin(), tables->cend(), [&name](const TableInfo &t) { return t.name == name; }))
                    unread << name;
            }
            if (!unread.isEmpty()) {
                *error = QStringLiteral("cannot read the table%1 %2: the account may not read %3")
                             .arg(unread.size() > 1 ? QStringLiteral("s") : QString(), unread.join(QStringLiteral(", ")),
                                  unread.size() > 1 ? QStringLiteral("them") : QStringLiteral("it"));
                return false;
            }
        } else if (all.lastError().nativeErrorCode() != QLatin1String("1146")) {
            *error = QStringLiteral("cannot list every table: %1").arg(all.lastError().text());
            return false;
        }
    }
    for (TableInfo &t : *tables) {
        // The manifest gives each table one line, and such a name would split it in two.
        if (t.name.contains(QLatin1Char('\n'))) {
            *error = QStringLiteral("a table name holds a line break");
            return false;
        }
        QSqlQuery c = aboutTable(db, QStringLiteral("SELECT COLUMN_NAME, DATA_TYPE, IS_GENERATED FROM information_schema.COLUMNS "
                                                    "WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? ORDER BY ORDINAL_POSITION"),
                                 schema, t.name);
        if (!c.isActive()) {
            *error = QStringLiteral("cannot read the columns of %1: %2").arg(t.name, c.lastError().text());
            return false;
        }
        while (c.next()) {
            // An INSERT must not supply generated columns, so they are left out of the rows, the
            // column list and the checksum alike.
            if (c.value(2).toString() != QLatin1String("NEVER"))
                continue;
            const QString type = c.value(1).toString();
            t.columns.append({c.value(0).toString(), kindOfDataType(type), readAsText(type)});
        }
        QSqlQuery k = aboutTable(db, QStringLiteral("SELECT COLUMN_NAME FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = ? "
                                                    "AND TABLE_NAME = ? AND INDEX_NAME = 'PRIMARY' ORDER BY SEQ_IN_INDEX"),
                                 schema, t.name);
        if (!k.isActive()) {
            *error = QStringLiteral("cannot read the key of %1: %2").arg(t.name, k.lastError().text());
            return false;
        }
        while (k.next()) {
            const QString key = k.value(0).toString();
            int at = -1;
            for (int i = 0; i < t.columns.size(); ++i)
                if (t.columns.at(i).name == key)
                    at = i;
            if (at < 0) { // a generated key column: read the table in one piece
                // Half a key must not be used for paging. With keys (1,1) and (1,2) and only the
                // first column known, a page ending at the first row would go on after 1 and lose
                // the second.
                t.keyColumns.clear();
                break;
            }
            t.keyColumns << at;
        }
    }
    return true;
}

enum class ReadStatus { Done, Failed, Cancelled };

// Every row of `t` in primary-key order as the tuple text a backup file holds.
// Keyed tables are read in pages after the last key seen, so memory stays bounded
// however large the table; both the backup and the restore's check read this way.
ReadStatus readRows(const QSqlDatabase &db, const QString &schema, const TableInfo &t, const Observer &observer,
                    Progress &progress, const std::function<void(const QByteArray &tuple)> &onRow, QString *error)
{
    QByteArray list;
    for (const Column &c : t.columns) {
        if (!list.isEmpty())
            list += ", ";
        // The cast has no alias, so ORDER BY and WHERE with the bare name still work on the
        // column's own value, not on its text.
        list += c.asText ? "CAST(" + quoteIdentifier(c.name) + " AS CHAR CHARACTER SET utf8mb4)"
                         : quoteIdentifier(c.name);
    }
    QByteArray order, keyTuple, marks;
    // The checksum depends on row order, so a table without a usable key is sorted by all its
    // columns, named by position as 1,2,3.
    if (t.keyColumns.isEmpty()) {
        for (int i = 1; i <= t.columns.size(); ++i)
            order += (i > 1 ? "," : "") + QByteArray::number(i);
    } else {
        for (int i : t.keyColumns) {
            const QByteArray sep = order.isEmpty() ? "" : ", ";
            order += sep + quoteIdentifier(t.columns.at(i).name);
            keyTuple += sep + quoteIdentifier(t.columns.at(i).name);
            marks += sep + "?";
        }
    }
    const QByteArray from = "SELECT " + list + " FROM " + qualified(schema, t.name);
    // Without a key there is nothing to continue from, so the table is read by a single query.
    const bool paged = !t.keyColumns.isEmpty();
    QVariantList lastKey;
    int pageRows = 1000;
    QByteArray tuple;
    for (;;) {
        // Tested once per page. A table read in one piece is therefore not interrupted once its
        // query has started.
        if (observer.cancelled())
            return ReadStatus::Cancelled;
        QByteArray sql = from;
        // Rows compare column by column: after a last key of (3,9) come (3,10) and (4,1). The
        // first page has no last key and so no condition.
        if (paged && !lastKey.isEmpty())
            sql += " WHERE (" + keyTuple + ") > (" + marks + ")";
        sql += " ORDER BY " + order;
        if (paged)
            sql += " LIMIT " + QByteArray::number(pageRows);
        QSqlQuery q(db);
        // Rows already passed are not kept by the query object, which matters most for a table
        // read in one piece.
        q.setForwardOnly(true);
        bool ok = q.prepare(QString::fromUtf8(sql));
        for (const QVariant &v : std::as_const(lastKey))
            q.addBindValue(v);
        ok = ok && q.exec();
        if (!ok) {
            *error = QStringLiteral("cannot read table %1: %2").arg(t.name, q.lastError().text());
            return ReadStatus::Failed;
        }
        int rows = 0;
        qint64 bytes = 0;
        const int n = int(t.columns.size());
        while (q.next()) {
            tuple.clear();
            tuple += '(';
            for (int i = 0; i < n; ++i) {
                if (i)
                    tuple += ',';
                // The tuple must have the very shape scanInsert accepts, with bare commas and no
                // spaces, since its text is both stored and hashed.
                appendLiteral(tuple, t.columns.at(i).kind, q.value(i));
            }
            tuple += ')';
            onRow(tuple);
            bytes += tuple.size();
            ++rows;
            // The key is taken while the query still stands on the page's last row. A shorter page
            // ends the table and needs none.
            if (paged && rows == pageRows) {
                lastKey.clear();
                for (int i : t.keyColumns)
                    lastKey << q.value(i);
            }
        }
        // next() returns false at the end and on a lost connection alike. Without this test a
        // broken read would pass for a short last page and the table would be cut off.
        if (q.lastError().isValid()) {
            *error = QStringLiteral("reading table %1 failed: %2").arg(t.name, q.lastError().text());
            return ReadStatus::Failed;
        }
        progress.rows += rows;
        if (observer.progress)
            observer.progress(progress);
        // Fewer rows than asked for means the table is exhausted. If the last page happened to be
        // full, one more query returns none and ends here. Past this line `rows` equals pageRows,
        // which is at least 1, so the division below is defined.
        if (!paged || rows < pageRows)
            return ReadStatus::Done;
        // Keep a page near kPageBytes whatever the rows weigh.
        const qint64 average = qMax<qint64>(1, bytes / rows);
        // 1000 rows of 4194304 bytes average 4194, so the next page asks for 8388608 / 4194 = 2000
        // rows. Rows of 100 bytes would give 83886 and are held to 5000; rows larger than the page
        // target give 0 and are raised to 1.
        pageRows = int(qBound<qint64>(1, kPageBytes / average, qint64(kMaxPageRows)));
    }
}

// Row count and running hash of one table. The writer, the file check and the restore's check all
// add tuple texts through add, so their results agree only if texts and order do.
struct RowSum {
    qint64 rows = 0;
    QCryptographicHash hash{QCryptographicHash::Sha256};
    void add(const char *row, qsizetype size)
    {
        hash.addData(QByteArrayView(row, size));
        // Marks the end of a row. appendQuoted escapes line breaks, so a written tuple never
        // contains one itself.
        hash.addData(QByteArrayView("\n", 1));
        ++rows;
    }
};

// Returns an empty text when both agree. The row count is compared first because it says more than
// a checksum that differs; `where` names the side that was read.
QString tableDifference(const TableEntry &expected, qint64 rows, const QByteArray &sha, const QString &where)
{
    if (rows != expected.rows)
        return QStringLiteral("table %1: the manifest says %2 rows, %3 holds %4")
            .arg(expected.name)
            .arg(expected.rows)
            .arg(where)
            .arg(rows);
    if (sha != expected.sha256)
        return QStringLiteral("table %1: the rows %2 holds do not match the manifest's checksum")
            .arg(expected.name, where);
    return {};
}

// One pass through a file: every statement checked, rows summed per table.
struct FileScan {
    QStringList tables; // in the order the file creates them
    QList<QByteArray> definitions;
    // A std::map does not move its elements when others are added, so the pointer statement()
    // holds into it stays good.
    std::map<QString, RowSum> sums;
    QList<QByteArray> manifestLines;
    // Set by the comment handler in verifyBackup when the manifest's opening line comes by.
    bool inManifest = false;
    QString problem;

    // Handles one statement from the splitter. Returning false stops the splitting, with the
    // reason left in `problem`; only the first problem is kept.
    bool statement(const QByteArray &s, qint64 line)
    {
        if (inManifest) {
            problem = QStringLiteral("a statement follows the manifest (line %1)").arg(line);
            return false;
        }
        if (s.startsWith("INSERT INTO ")) {
            QString table, error;
            QStringList columns;
            RowSum *sum = nullptr;
            const bool ok = scanInsert(
                s, &table, &columns,
                [&](const char *row, qsizetype size) {
                    // The table's name is known only once scanInsert has read it, so the sum is
                    // looked up at the first row and reused for the rest of the statement.
                    if (!sum)
                        sum = &sums[table];
                    sum->add(row, size);
                },
                &error);
            if (!ok) {
                problem = QStringLiteral("line %1: %2").arg(line).arg(error);
                return false;
            }
            // Rows may have been summed by now, but the file is refused as a whole, so that sum is
            // never used.
            if (!tables.contains(table)) {
                problem = QStringLiteral("line %1: rows for table %2, which the file never creates").arg(line).arg(table);
                return false;
            }
            return true;
        }
        const QString created = createdTable(s);
        if (!created.isEmpty()) {
            if (tables.contains(created)) {
                problem = QStringLiteral("line %1: table %2 is created twice").arg(line).arg(created);
                return false;
            }
            tables << created;
            definitions << s;
            // Makes an entry with 0 rows. An empty table has no INSERT, and without this its
            // manifest entry would seem to name a table the file lacks.
            sums[created];
            return true;
        }
        // Compared byte for byte with the header list. Anything that is not an INSERT, a CREATE
        // TABLE or one of these is refused here, before a restore would run it.
        if (headerStatements().contains(s))
            return true;
        problem = QStringLiteral("line %1 holds a statement no backup holds: %2")
                      .arg(line)
                      .arg(QString::fromUtf8(s.left(60)).simplified());
        return false;
    }
};

} // namespace

// Reads all tables in one transaction and streams them through the gzip writer, one table after
// another, with the manifest last because its sums are known only then. Nothing appears under
// `path` unless the final commit succeeds.
Outcome writeBackup(const DbLogin &login, const QString &path, const Observer &observer, int level)
{
    Outcome out;
    out.path = path;
    Connection connection(login);
    if (!connection.ok()) {
        out.error = connection.error();
        return out;
    }
    const QSqlDatabase db = connection.db();
    QString error;
    // One snapshot for every table: rows committed during the backup are wholly in or wholly out.
    if (!run(db, QStringLiteral("SET SESSION time_zone = '+00:00'"), &error) ||
        !run(db, QStringLiteral("SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ"), &error) ||
        !run(db, QStringLiteral("START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY"), &error)) {
        out.error = QStringLiteral("cannot start a consistent read: %1").arg(error);
        return out;
    }
    QList<TableInfo> tables;
    if (!readTables(db, login.database, &tables, &error)) {
        out.error = error;
        return out;
    }
    if (tables.isEmpty()) {
        out.error = QStringLiteral("database %1 holds no tables this account may read").arg(login.database);
        return out;
    }

    // QSaveFile writes to a temporary file and puts it in place on commit, so an earlier file
    // under this name survives a failed backup.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        out.error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return out;
    }
    GzipWriter gz(&file, level);
    // For every failure once the file is open: drops the temporary file and returns the outcome
    // with `ok` still false.
    auto fail = [&](const QString &text) {
        file.cancelWriting();
        out.error = text;
        return out;
    };

    // These lines reach the comment handler of verifyBackup too, which passes over them because
    // the manifest has not started.
    QByteArray head = "-- Quillon backup of database " + login.database.toUtf8() +
                      ".\n-- Load it into an empty schema (mariadb SCHEMA < file) or with quillon_admin restore;\n"
                      "-- the manifest at the end lists every table's rows and checksum.\n";
    for (const QByteArray &s : headerStatements())
        head += s + ";\n";
    if (!gz.write(head))
        return fail(gz.error());

    Manifest manifest;
    manifest.format = kFormatVersion;
    manifest.database = login.database;
    manifest.created = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    QList<QByteArray> definitions;
    Progress progress;
    progress.tablesTotal = int(tables.size());
    // The total is built from estimates, so the rows counted later may end above or below it.
    for (const TableInfo &t : std::as_const(tables))
        progress.rowsTotal += t.estimate;

    for (const TableInfo &t : std::as_const(tables)) {
        progress.table = t.name;
        QSqlQuery show(db);
        if (!show.exec(QStringLiteral("SHOW CREATE TABLE ") + QString::fromUtf8(quoteIdentifier(t.name))) ||
            !show.next())
            return fail(QStringLiteral("cannot read the definition of %1: %2").arg(t.name, show.lastError().text()));
        // The second column holds the statement. The same bytes go into the file and into the
        // fingerprint, and the splitter gives them back unchanged, so verifyBackup arrives at the
        // same value.
        const QByteArray create = show.value(1).toString().toUtf8();
        definitions << create;
        if (!gz.write("\n" + create + ";\n"))
            return fail(gz.error());

        // The columns are named because generated ones are missing from the rows; values alone
        // would not line up with the table.
        QByteArray insertHead = "INSERT INTO " + quoteIdentifier(t.name) + " (";
        for (int i = 0; i < t.columns.size(); ++i)
            insertHead += (i ? "," : "") + quoteIdentifier(t.columns.at(i).name);
        insertHead += ") VALUES ";
        QByteArray statement;
        RowSum sum;
        bool writeFailed = false;
        const ReadStatus status = readRows(
            db, QString(), t, observer, progress,
            [&](const QByteArray &tuple) {
                // The first row of a statement brings the INSERT head with it, each later row only
                // a comma.
                statement += statement.isEmpty() ? insertHead : QByteArray(",");
                statement += tuple;
                sum.add(tuple.constData(), tuple.size());
                if (statement.size() >= kStatementBytes) {
                    statement += ";\n";
                    // The row callback cannot stop readRows, so a failed write is remembered,
                    // later writes are skipped, and the failure is reported after the table.
                    writeFailed = writeFailed || !gz.write(statement);
                    statement.clear();
                }
            },
            &error);
        if (status == ReadStatus::Cancelled) {
            out.cancelled = true;
            return fail(QStringLiteral("the backup was cancelled; no file was written"));
        }
        if (status == ReadStatus::Failed)
            return fail(error);
        // Writes the rows left below the size limit. An empty table leaves nothing here and gets
        // no INSERT at all.
        if (!statement.isEmpty())
            writeFailed = writeFailed || !gz.write(statement + ";\n");
        if (writeFailed)
            return fail(gz.error());
        manifest.tables.append({t.name, sum.rows, sum.hash.result().toHex()});
        ++progress.tablesDone;
        if (observer.progress)
            observer.progress(progress);
    }
    // The transaction only read, so its result is not needed and a failure here does not spoil the
    // file.
    run(db, QStringLiteral("COMMIT"), nullptr);

    manifest.schemaVersion = schemaFingerprint(definitions);
    // finish has to come before pos() so that the size includes the end of the compressed stream,
    // and both before commit, which closes the file.
    if (!gz.write("\n" + formatManifest(manifest)) || !gz.finish())
        return fail(gz.error());
    out.bytes = file.pos();
    if (!file.commit()) {
        out.error = QStringLiteral("cannot finish %1: %2").arg(path, file.errorString());
        return out;
    }
    out.manifest = manifest;
    out.ok = true;
    return out;
}

// Needs no server. It reads the whole file once, sums the rows as they pass, then compares the
// sums, the table list and the definitions with the manifest. `ok` is set only after all of them
// agree, though `manifest` may be filled in a failed outcome.
Outcome verifyBackup(const QString &path, const Observer &observer)
{
    Outcome out;
    out.path = path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return out;
    }
    out.bytes = file.size();
    GzipReader gz(&file);
    FileScan scan;
    ScriptSplitter splitter;
    splitter.onStatement = [&scan](const QByteArray &s, qint64 line) { return scan.statement(s, line); };
    splitter.onComment = [&scan](const QByteArray &line) {
        if (isManifestStart(line)) {
            // From the opening line on, every comment is collected. A later opening line starts
            // the list afresh, and a comment after the end line makes parseManifest refuse the
            // file, because the last line is no longer the end mark.
            scan.inManifest = true;
            scan.manifestLines.clear();
        }
        if (scan.inManifest)
            scan.manifestLines << line;
    };
    Progress progress;
    while (!gz.atEnd()) {
        const QByteArray piece = gz.read();
        if (!gz.error().isEmpty())
            break;
        if (!splitter.feed(piece))
            break;
        if (observer.cancelled()) {
            out.cancelled = true;
            out.error = QStringLiteral("the check was cancelled");
            return out;
        }
        if (observer.progress) {
            // Progress here is counted in compressed bytes read against the file's size, not in
            // rows.
            progress.rows = file.pos();
            progress.rowsTotal = out.bytes;
            observer.progress(progress);
        }
    }
    // A flipped byte usually garbles the text before the checksum at the end is reached:
    // read on, so the message names the damage rather than the garbled statement.
    while (gz.error().isEmpty() && !gz.atEnd())
        gz.read();
    QString error;
    // The order picks the most telling cause: damage to the file first, then the first bad
    // statement, then an unclosed end, then the manifest. finish runs only if no statement was
    // refused, and parseManifest only if finish passed.
    if (!gz.error().isEmpty())
        out.error = QStringLiteral("the file is damaged: %1").arg(gz.error());
    else if (!scan.problem.isEmpty())
        out.error = QStringLiteral("the file is not a well-formed backup: %1").arg(scan.problem);
    else if (!splitter.finish(&error))
        out.error = QStringLiteral("the file is not a well-formed backup: %1").arg(error);
    else if (!parseManifest(scan.manifestLines, out.manifest, &error))
        out.error = QStringLiteral("the manifest is wrong: %1").arg(error);
    if (!out.error.isEmpty())
        return out;

    const Manifest &m = out.manifest;
    // This direction finds tables the manifest lists but the file lacks or holds differently; the
    // loop after it finds tables the file holds but the manifest omits.
    for (const TableEntry &entry : m.tables) {
        const auto found = scan.sums.find(entry.name);
        if (found == scan.sums.end()) {
            out.error = QStringLiteral("the manifest is wrong: it lists table %1, which the file does not hold")
                            .arg(entry.name);
            return out;
        }
        const QString difference =
            tableDifference(entry, found->second.rows, found->second.hash.result().toHex(), QStringLiteral("the file"));
        if (!difference.isEmpty()) {
            out.error = QStringLiteral("the file does not match its manifest: %1").arg(difference);
            return out;
        }
    }
    for (const QString &table : std::as_const(scan.tables)) {
        const bool listed = std::any_of(m.tables.begin(), m.tables.end(),
                                        [&](const TableEntry &e) { return e.name == table; });
        if (!listed) {
            out.error = QStringLiteral("the manifest is wrong: it does not list table %1, which the file holds").arg(table);
            return out;
        }
    }
    // The definitions are in file order, the order in which writeBackup hashed them.
    if (schemaFingerprint(scan.definitions) != m.schemaVersion) {
        out.error = QStringLiteral("the manifest is wrong: its schema version does not match the table definitions");
        return out;
    }
    out.ok = true;
    return out;
}

DbLogin liveLogin(const QString &host, int port, const QString &user, const QString &password)
{
    DbLogin login;
    login.host = host;
    login.port = port;
    login.user = user;
    login.password = password;
    login.database = kLiveDatabase;
    return login;
}

bool isRestoreSchemaName(const QString &name)
{
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_]{1,64}$"));
    // Case is ignored because some servers treat names that differ only in case as the same
    // schema.
    return valid.match(name).hasMatch() && name.compare(kLiveDatabase, Qt::CaseInsensitive) != 0;
}

// Checks the file, creates the schema, runs the file's statements in it, then reads every table
// back and compares it with the manifest. The live database's name is refused before anything else
// is done.
Outcome restoreBackup(const DbLogin &admin, const QString &path, const QString &schema, const Observer &observer)
{
    Outcome out;
    out.path = path;
    if (!isRestoreSchemaName(schema)) {
        out.error = QStringLiteral("cannot restore into \"%1\": choose a schema name of letters, digits and _ "
                                   "other than %2")
                        .arg(schema, kLiveDatabase);
        return out;
    }
    Outcome checked = verifyBackup(path, observer);
    if (!checked.ok) {
        checked.error = QStringLiteral("nothing was restored: %1").arg(checked.error);
        return checked;
    }
    out.manifest = checked.manifest;
    out.bytes = checked.bytes;

    DbLogin login = admin;
    // Connects without a default database, since the target schema may not exist yet.
    login.database.clear();
    Connection connection(login);
    if (!connection.ok()) {
        out.error = connection.error();
        return out;
    }
    const QSqlDatabase db = connection.db();
    QSqlQuery probe(db);
    probe.prepare(QStringLiteral("SELECT (SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?), "
                                 "(SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?)"));
    probe.addBindValue(schema);
    probe.addBindValue(schema);
    if (!probe.exec() || !probe.next()) {
        out.error = QStringLiteral("cannot look at schema %1: %2").arg(schema, probe.lastError().text());
        return out;
    }
    // Remembered for `fail` below, which may drop the schema only if this call created it.
    const bool existed = probe.value(0).toInt() > 0;
    if (probe.value(1).toInt() > 0) {
        out.error = QStringLiteral("schema %1 already holds tables: drop it or restore into another schema").arg(schema);
        return out;
    }
    const QString quoted = QString::fromUtf8(quoteIdentifier(schema));
    QString error;
    // The file names its tables without a schema, so USE decides where they land and must succeed
    // before the first statement runs.
    if (!run(db, QStringLiteral("CREATE DATABASE IF NOT EXISTS %1 CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci").arg(quoted), &error) ||
        !run(db, QStringLiteral("USE %1").arg(quoted), &error)) {
        out.error = QStringLiteral("cannot create schema %1: %2").arg(schema, error);
        return out;
    }
    auto fail = [&](const QString &text) {
        if (!existed)
            run(db, QStringLiteral("DROP DATABASE IF EXISTS %1").arg(quoted), nullptr);
        out.error = text;
        return out;
    };

    // The file passed its check; now it is loaded statement by statement.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    GzipReader gz(&file);
    ScriptSplitter splitter;
    Progress progress;
    progress.tablesTotal = int(out.manifest.tables.size());
    // The manifest's exact counts, not estimates. Loading does not raise progress.rows; only the
    // reading back does.
    for (const TableEntry &t : std::as_const(out.manifest.tables))
        progress.rowsTotal += t.rows;
    QString loadError;
    splitter.onStatement = [&](const QByteArray &s, qint64 line) {
        const QString created = createdTable(s);
        if (!created.isEmpty()) {
            progress.table = created;
            if (observer.progress)
                observer.progress(progress);
        }
        // The header statements run here as well, which sets this session's time zone to the one
        // the backup was read in. The comparison of TIMESTAMP columns below depends on it.
        QSqlQuery q(db);
        if (!q.exec(QString::fromUtf8(s))) {
            loadError = QStringLiteral("the server refused the statement on line %1: %2").arg(line).arg(q.lastError().text());
            return false;
        }
        // A false return means either a refusal or a cancel. Only a refusal fills loadError, and
        // the cancel is asked about first after the loop.
        return !observer.cancelled();
    };
    while (!gz.atEnd()) {
        const QByteArray piece = gz.read();
        if (!gz.error().isEmpty())
            return fail(QStringLiteral("the file is damaged: %1").arg(gz.error()));
        if (!splitter.feed(piece))
            break;
    }
    if (observer.cancelled()) {
        out.cancelled = true;
        return fail(QStringLiteral("the restore was cancelled; schema %1 was removed again").arg(schema));
    }
    if (!loadError.isEmpty())
        return fail(loadError);
    if (!splitter.finish(&error))
        return fail(error);

    // Read back what the server now holds, the way the backup read it.
    QList<TableInfo> tables;
    if (!readTables(db, schema, &tables, &error))
        return fail(error);
    for (const TableEntry &entry : std::as_const(out.manifest.tables)) {
        // Only the manifest's tables are looked up. The schema held none before the load, so there
        // are no others to account for.
        const auto t = std::find_if(tables.cbegin(), tables.cend(), [&](const TableInfo &i) { return i.name == entry.name; });
        if (t == tables.cend())
            return fail(QStringLiteral("table %1 is missing after the restore").arg(entry.name));
        progress.table = entry.name;
        RowSum sum;
        // Reads what the server stored rather than what was sent, so a value changed on the way in
        // shows up as a different checksum.
        const ReadStatus status = readRows(
            db, schema, *t, observer, progress,
            [&sum](const QByteArray &tuple) { sum.add(tuple.constData(), tuple.size()); }, &error);
        if (status == ReadStatus::Cancelled) {
            out.cancelled = true;
            return fail(QStringLiteral("the restore was cancelled; schema %1 was removed again").arg(schema));
        }
        if (status == ReadStatus::Failed)
            return fail(error);
        const QString difference =
            tableDifference(entry, sum.rows, sum.hash.result().toHex(), QStringLiteral("the restored schema"));
        if (!difference.isEmpty())
            return fail(QStringLiteral("the restore does not match the backup: %1").arg(difference));
        ++progress.tablesDone;
        if (observer.progress)
            observer.progress(progress);
    }
    out.ok = true;
    return out;
}

// Moves the restored tables into the live database with one RENAME TABLE and keeps each replaced
// table under a new name. Names and triggers are read beforehand, so a problem found there leaves
// the server unchanged. Live tables that the manifest does not list stay where they are.
SwapOutcome swapIntoLive(const DbLogin &admin, const QString &schema, const Manifest &manifest, const QDateTime &stamp)
{
    SwapOutcome out;
    if (!isRestoreSchemaName(schema)) {
        out.error = QStringLiteral("\"%1\" is not a restore schema").arg(schema);
        return out;
    }
    DbLogin login = admin;
    login.database.clear();
    Connection connection(login);
    if (!connection.ok()) {
        out.error = connection.error();
        return out;
    }
    const QSqlDatabase db = connection.db();
    auto namesIn = [&db](const QString &s, QStringList *names, QString *error) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?"));
        q.addBindValue(s);
        if (!q.exec()) {
            *error = q.lastError().text();
            return false;
        }
        while (q.next())
            *names << q.value(0).toString();
        return true;
    };
    QStringList live, restored;
    QString error;
    if (!namesIn(kLiveDatabase, &live, &error) || !namesIn(schema, &restored, &error)) {
        out.error = QStringLiteral("cannot list the tables: %1").arg(error);
        return out;
    }
    const QString suffix = QStringLiteral("_old_") + stamp.toUTC().toString(QStringLiteral("yyyyMMddhhmmss"));
    const QByteArray liveDb = quoteIdentifier(kLiveDatabase);
    QByteArray rename = "RENAME TABLE ";
    QStringList replaced;
    for (const TableEntry &t : manifest.tables) {
        if (!restored.contains(t.name)) {
            out.error = QStringLiteral("table %1 is not in schema %2; nothing was swapped").arg(t.name, schema);
            return out;
        }
        if (live.contains(t.name)) {
            const QString kept = t.name + suffix;
            // The suffix has 19 characters, so a table name of more than 45 would pass the
            // server's limit of 64 and is refused.
            if (kept.size() > 64 || live.contains(kept)) {
                out.error = QStringLiteral("cannot keep table %1 as %2; nothing was swapped").arg(t.name, kept);
                return out;
            }
            // The server carries out the pairs from left to right, so the live table has to step
            // aside before the restored one takes its name.
            rename += liveDb + '.' + quoteIdentifier(t.name) + " TO " + liveDb + '.' + quoteIdentifier(kept) + ", ";
            replaced << t.name;
            out.keptTables << kept;
        }
        rename += quoteIdentifier(schema) + '.' + quoteIdentifier(t.name) + " TO " + liveDb + '.' +
                  quoteIdentifier(t.name) + ", ";
    }
    rename.chop(2);

    // A live table's triggers would stay on its kept copy; they move to the restored table.
    struct Trigger {
        QString name, sqlMode, statement;
    };
    QList<Trigger> triggers;
    {
        QSqlQuery q(db);
        // Triggers for the same event and time fire in the order they were created, so they are
        // listed, and later created again, in that order.
        q.prepare(QStringLiteral("SELECT TRIGGER_NAME, EVENT_OBJECT_TABLE FROM information_schema.TRIGGERS "
                                 "WHERE TRIGGER_SCHEMA = ? ORDER BY EVENT_OBJECT_TABLE, ACTION_TIMING, "
                                 "EVENT_MANIPULATION, ACTION_ORDER"));
        q.addBindValue(kLiveDatabase);
        if (!q.exec()) {
            out.error = QStringLiteral("cannot list the triggers: %1").arg(q.lastError().text());
            return out;
        }
        while (q.next()) {
            // Triggers on tables that are not replaced stay with their table and need no move.
            if (!replaced.contains(q.value(1).toString()))
                continue;
            const QString name = q.value(0).toString();
            QSqlQuery show(db);
            if (!show.exec(QStringLiteral("SHOW CREATE TRIGGER %1.%2")
                               .arg(QString::fromUtf8(liveDb), QString::fromUtf8(quoteIdentifier(name)))) ||
                !show.next()) {
                out.error = QStringLiteral("cannot read trigger %1: %2").arg(name, show.lastError().text());
                return out;
            }
            triggers.append({name, show.value(1).toString(), show.value(2).toString()});
        }
    }
    // A RENAME TABLE of several tables takes effect as a whole or not at all, so after a failure
    // no kept copies exist and their list is emptied.
    if (!run(db, QString::fromUtf8(rename), &error)) {
        out.keptTables.clear();
        out.error = QStringLiteral("the swap failed and nothing changed: %1").arg(error);
        return out;
    }
    out.ok = true;
    // From here on the tables are already swapped, and a failure is reported without undoing that.
    // The live database is selected so that bare names in the trigger statements resolve to it.
    if (!run(db, QStringLiteral("USE %1").arg(QString::fromUtf8(liveDb)), &error)) {
        out.error = QStringLiteral("the tables were swapped but the triggers were not moved: %1").arg(error);
        out.ok = false;
        return out;
    }
    for (const Trigger &t : std::as_const(triggers)) {
        const QString quotedName = QString::fromUtf8(liveDb + '.' + quoteIdentifier(t.name));
        // A trigger keeps the sql_mode in force when it is created, so its old mode is set first.
        // The old trigger followed its table to the kept name, and trigger names are unique in a
        // schema, so it must go before the new one is made.
        if (!run(db, QStringLiteral("SET SESSION sql_mode = ?"), &error, {t.sqlMode}) ||
            !run(db, QStringLiteral("DROP TRIGGER %1").arg(quotedName), &error) || !run(db, t.statement, &error)) {
            out.ok = false;
            // The loop goes on, so one trigger that cannot be moved does not hold back the others;
            // each adds its own line.
            out.error += QStringLiteral("the tables were swapped but trigger %1 could not be moved: %2\n").arg(t.name, error);
        }
    }
    out.error = out.error.trimmed();
    return out;
}

BackupSettings loadBackupSettings(const QString &iniPath)
{
    QSettings ini(iniPath, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("backup"));
    BackupSettings settings;
    settings.folder = ini.value(QStringLiteral("folder")).toString().trimmed();
    // A missing entry and one of blanks alone both lead to the default folder.
    if (settings.folder.isEmpty())
        settings.folder = QDir::homePath() + QStringLiteral("/quillon-backups");
    bool ok = false;
    const int keep = ini.value(QStringLiteral("keep")).toString().trimmed().toInt(&ok);
    // Text that is not a number and negative values leave the default of BackupSettings in place.
    // Zero is accepted and makes applyRetention remove nothing.
    if (ok && keep >= 0)
        settings.keep = qMin(keep, kMaxKeep);
    return settings;
}

bool saveBackupSettings(const QString &iniPath, const BackupSettings &settings)
{
    QSettings ini(iniPath, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("backup"));
    ini.setValue(QStringLiteral("folder"), settings.folder);
    ini.setValue(QStringLiteral("keep"), settings.keep);
    ini.endGroup();
    // Writes the file now, so that the status below covers the write itself.
    ini.sync();
    return ini.status() == QSettings::NoError;
}

// UTC and fixed-width fields make the order of names the order of time, which applyRetention
// relies on.
QString backupFileName(const QDateTime &utc)
{
    return QStringLiteral("HelpDesk-%1.sql.gz").arg(utc.toUTC().toString(QStringLiteral("yyyyMMdd-hhmmss")));
}

// Narrower than the wildcard in applyRetention, which would also take HelpDesk-old.sql.gz. Only
// names that pass here are ever deleted.
bool isBackupFileName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^HelpDesk-\\d{8}-\\d{6}\\.sql\\.gz$"));
    return pattern.match(name).hasMatch();
}

// Deletes all but the newest `keep` backups and returns the paths removed. `keepAlways` is a bare
// file name, not a path; that file stays whatever its place in the order.
QStringList applyRetention(const QString &folder, int keep, const QString &keepAlways, QString *error)
{
    QStringList removed;
    if (keep <= 0)
        return removed;
    QStringList names = QDir(folder).entryList({QStringLiteral("HelpDesk-*.sql.gz")}, QDir::Files, QDir::Name);
    names.erase(std::remove_if(names.begin(), names.end(), [](const QString &n) { return !isBackupFileName(n); }),
                names.end());
    std::sort(names.begin(), names.end(), std::greater<QString>());
    int kept = 0;
    for (const QString &name : std::as_const(names)) {
        // With keep = 2 and three files, the two newest raise `kept` to 2 and the third is
        // removed. Should the clock have gone back, so that keepAlways sorts last, it is kept as
        // well and three remain.
        if (name == keepAlways || kept < keep) {
            ++kept;
            continue;
        }
        const QString path = QDir(folder).filePath(name);
        if (QFile::remove(path))
            removed << path;
        else if (error)
            *error = QStringLiteral("cannot remove the old backup %1").arg(path);
    }
    return removed;
}

// Writes, checks, then thins out older backups, in that order: a backup that fails its check must
// not cost any of the older ones.
Outcome backupToFolder(const DbLogin &login, const QString &folder, int keep, const Observer &observer)
{
    Outcome out;
    if (!QDir().mkpath(folder)) {
        out.error = QStringLiteral("cannot create the backup folder %1").arg(folder);
        return out;
    }
    const QString name = backupFileName(QDateTime::currentDateTimeUtc());
    const QString path = QDir(folder).filePath(name);
    // Names are exact to the second, and the commit in writeBackup would replace a file of the
    // same name.
    if (QFileInfo::exists(path)) {
        out.error = QStringLiteral("%1 already exists; try again in a second").arg(path);
        return out;
    }
    out = writeBackup(login, path, observer);
    if (!out.ok)
        return out;
    // Reads the finished file back from the disk, so errors made while writing or compressing are
    // found now and not at a restore.
    const Outcome check = verifyBackup(path, observer);
    if (!check.ok) {
        out.ok = false;
        out.cancelled = check.cancelled;
        // Every row is in the file by now: a cancel stops only its check, and removing a
        // complete backup would surprise more than keeping it, said to be unchecked.
        out.unchecked = check.cancelled;
        out.error = check.cancelled
                        ? QStringLiteral("the check of the new backup %1 was cancelled; the complete file was kept, "
                                         "unchecked; no older backup was removed")
                              .arg(path)
                        : QStringLiteral("the new backup %1 failed its check (%2); no older backup was removed")
                              .arg(path, check.error);
        return out;
    }
    QString error;
    out.removed = applyRetention(folder, keep, name, &error);
    if (!error.isEmpty())
        out.error = error; // the backup itself is good; the note says what stayed
    return out;
}

} // namespace quillon::backup
