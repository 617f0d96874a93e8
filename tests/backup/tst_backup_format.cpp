/*
 * Checks that what the backup writer puts out is what the reader accepts back, using in-memory
 * data and temporary folders and no database connection. Values go through appendLiteral into
 * INSERT text, which scanInsert takes apart into rows and ScriptSplitter cuts out of a longer
 * script. Manifests go through formatManifest and parseManifest in the same way, and are then
 * damaged one detail at a time to see them refused. The remaining tests cover the schema
 * fingerprint, the pruning of old backup files and the settings file. Each test builds its own
 * input, so none depends on another having run first.
 */
#include "backup_format.h"
#include "database_backup.h"
#include "hostile_text.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace quillon::backup;

class TestBackupFormat : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs slots by name: the one ending in _data fills a table, and its partner then
    // runs once per row. Renaming one without the other breaks the pair, and QFETCH then finds no
    // data.
    void literals_data();
    void literals();
    void hostileRowsReadBackAsWritten();
    void malformedInserts_data();
    void malformedInserts();
    void splitterIgnoresSemicolonsInsideQuotesAndComments();
    void splitterGivesTheSameStatementsWhateverThePieces();
    void splitterRefusesAnUnfinishedScript_data();
    void splitterRefusesAnUnfinishedScript();
    void manifestRoundTrip();
    void wrongManifests_data();
    void wrongManifests();
    void fingerprintIgnoresTheCounter();
    void retentionRemovesOnlyTheOldestBackups_data();
    void retentionRemovesOnlyTheOldestBackups();
    void settingsDefaultsAndValues();
};

void TestBackupFormat::literals_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("literal");
    // The enum travels through the table as a plain int, and literals() casts it back to
    // ValueKind.
    const int text = int(ValueKind::Text), integer = int(ValueKind::Integer), binary = int(ValueKind::Binary);
    // A QVariant built from a type alone is null but still typed, as a NULL database column would
    // be. It must become the bare word NULL, without quotes.
    QTest::newRow("null text") << text << QVariant(QMetaType(QMetaType::QString)) << QByteArray("NULL");
    QTest::newRow("null integer") << integer << QVariant(QMetaType(QMetaType::Int)) << QByteArray("NULL");
    // Built from "" so that the string is empty but not null. A default QString() would be null
    // and blur the difference from the rows above.
    QTest::newRow("empty text is not null") << text << QVariant(QString(QLatin1String(""))) << QByteArray("''");
    QTest::newRow("integer") << integer << QVariant(42) << QByteArray("42");
    // This value and the next do not fit in 32 bits, and the next exceeds signed 64 bits too, so a
    // conversion through int or qlonglong would show up here.
    QTest::newRow("negative") << integer << QVariant(qlonglong(-9000000000LL)) << QByteArray("-9000000000");
    QTest::newRow("largest unsigned") << integer << QVariant(qulonglong(18446744073709551615ULL))
                                      << QByteArray("18446744073709551615");
    QTest::newRow("quote and backslash") << text << QVariant(QStringLiteral("O'Br\\en")) << QByteArray("'O\\'Br\\\\en'");
    QTest::newRow("line breaks and ctrl-Z") << text << QVariant(QStringLiteral("a\r\nb\x1a"))
                                            << QByteArray("'a\\r\\nb\\Z'");
    // The NUL is added as a QChar because text built from a C string would end at it. The literal
    // must hold a backslash and the digit 0, not a raw zero byte.
    QTest::newRow("NUL") << text << QVariant(QString(QChar(0)) + QLatin1Char('x')) << QByteArray("'\\0x'");
    QTest::newRow("chinese stays UTF-8") << text << QVariant(QStringLiteral("张伟")) << QStringLiteral("'张伟'").toUtf8();
    // The length 3 is given because the first byte is zero and would otherwise end the array at
    // once. The bytes 00, ff and 27 (the quote) become X'00ff27', so binary data needs no
    // escaping.
    QTest::newRow("binary as hex") << binary << QVariant(QByteArray("\x00\xff'", 3)) << QByteArray("X'00ff27'");
    QTest::newRow("empty binary") << binary << QVariant(QByteArray("")) << QByteArray("X''");
}

void TestBackupFormat::literals()
{
    QFETCH(int, kind);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, literal);
    QByteArray out;
    appendLiteral(out, ValueKind(kind), value);
    QCOMPARE(out, literal);
}

void TestBackupFormat::hostileRowsReadBackAsWritten()
{
    // Every hostile payload, NULL beside it, through the writer's encoding and the reader's scan.
    QList<QByteArray> written;
    // The backtick in the table name is doubled inside the quoting, so scanInsert has to report
    // the name as T`x.
    QByteArray statement = "INSERT INTO `T``x` (`id`,`text`,`other`) VALUES ";
    int id = 0;
    for (const hostiletext::Payload &p : hostiletext::payloads(60000)) {
        QByteArray row = "(";
        appendLiteral(row, ValueKind::Integer, ++id);
        row += ',';
        appendLiteral(row, ValueKind::Text, p.text);
        row += ',';
        // Odd ids get NULL and even ids get the payload with a semicolon added, starting with NULL
        // for id 1. The semicolon sits inside the quotes, so a splitter that lost track of quoting
        // would cut the statement there.
        appendLiteral(row, ValueKind::Text, id % 2 ? QVariant(QMetaType(QMetaType::QString)) : QVariant(p.text + QLatin1Char(';')));
        row += ')';
        statement += (written.isEmpty() ? "" : ",") + row;
        written << row;
    }
    QString table, error;
    QStringList columns;
    QList<QByteArray> read;
    // The callback gets each row as a pointer and a length, parentheses included, which is why the
    // rows in written keep theirs. The bytes are copied into read so the list does not depend on
    // the scanned buffer.
    QVERIFY2(scanInsert(statement, &table, &columns, [&](const char *r, qsizetype n) { read << QByteArray(r, n); }, &error),
             qPrintable(error));
    QCOMPARE(table, QStringLiteral("T`x"));
    QCOMPARE(columns, QStringList({QStringLiteral("id"), QStringLiteral("text"), QStringLiteral("other")}));
    QCOMPARE(read, written);

    // The same statement survives the splitter whole, fed in awkward pieces.
    QList<QByteArray> statements;
    ScriptSplitter splitter;
    splitter.onStatement = [&](const QByteArray &s, qint64) { statements << s; return true; };
    const QByteArray script = statement + ";\n";
    // Seven bytes is short enough for cuts to land inside escapes, quotes and multi-byte
    // characters. The last mid() simply returns what is left.
    for (qsizetype at = 0; at < script.size(); at += 7)
        splitter.feed(script.mid(at, 7));
    QVERIFY(splitter.finish(&error));
    // The statement arrives without its closing semicolon and without the line break after it.
    QCOMPARE(statements, QList<QByteArray>({statement}));
}

void TestBackupFormat::malformedInserts_data()
{
    QTest::addColumn<QByteArray>("statement");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no table") << QByteArray("INSERT INTO (`a`) VALUES (1)") << QStringLiteral("names no table");
    QTest::newRow("unquoted value") << QByteArray("INSERT INTO `t` (`a`) VALUES (abc)") << QStringLiteral("malformed value");
    QTest::newRow("function call") << QByteArray("INSERT INTO `t` (`a`) VALUES (SLEEP(5))") << QStringLiteral("malformed value");
    QTest::newRow("too few values") << QByteArray("INSERT INTO `t` (`a`,`b`) VALUES (1)") << QStringLiteral("too few values");
    QTest::newRow("too many values") << QByteArray("INSERT INTO `t` (`a`) VALUES (1,2)") << QStringLiteral("too many values");
    // The missing quote makes the closing parenthesis part of the text, so the value never ends.
    QTest::newRow("open quote") << QByteArray("INSERT INTO `t` (`a`) VALUES ('abc)") << QStringLiteral("malformed value");
    QTest::newRow("odd hex") << QByteArray("INSERT INTO `t` (`a`) VALUES (X'abc')") << QStringLiteral("malformed value");
    QTest::newRow("text after rows") << QByteArray("INSERT INTO `t` (`a`) VALUES (1) ON DUPLICATE KEY UPDATE a=2")
                                     << QStringLiteral("text follows row 1");
    // Rows are counted from 1 in messages, so the intact first row must not be the one blamed.
    QTest::newRow("second row broken") << QByteArray("INSERT INTO `t` (`a`) VALUES (1),(")
                                       << QStringLiteral("row 2");
}

void TestBackupFormat::malformedInserts()
{
    QFETCH(QByteArray, statement);
    QFETCH(QString, expected);
    QString table, error;
    QStringList columns;
    // Rows are discarded here; only the refusal and its message are checked, not whether good rows
    // were handed over before the error was found.
    QVERIFY(!scanInsert(statement, &table, &columns, [](const char *, qsizetype) {}, &error));
    QVERIFY2(error.contains(expected), qPrintable(error));
}

void TestBackupFormat::splitterIgnoresSemicolonsInsideQuotesAndComments()
{
    // In the script itself the second line reads 'x;y\';z', where the escaped quote does not end
    // the string. Semicolons also sit in backticks, double quotes, a block comment and both kinds
    // of line comment; only the three that end a statement may count.
    const QByteArray script = "-- first; comment\n"
                              "SET a = 'x;y\\';z';\n"
                              "CREATE TABLE `a;b` (c int COMMENT \"d;e\") /* f; g */;\n"
                              "# hash; comment\n"
                              "INSERT INTO `t` (`a`) VALUES ('--;'), ('#;');\n"
                              "-- trailing\n";
    QList<QByteArray> statements, comments;
    QList<qint64> lines;
    ScriptSplitter splitter;
    splitter.onStatement = [&](const QByteArray &s, qint64 line) {
        statements << s;
        lines << line;
        return true;
    };
    splitter.onComment = [&](const QByteArray &c) { comments << c; };
    QVERIFY(splitter.feed(script));
    QString error;
    QVERIFY2(splitter.finish(&error), qPrintable(error));
    // A block comment inside a statement stays part of it, while line comments between statements
    // go to onComment instead.
    QCOMPARE(statements, QList<QByteArray>({"SET a = 'x;y\\';z'", "CREATE TABLE `a;b` (c int COMMENT \"d;e\") /* f; g */",
                                            "INSERT INTO `t` (`a`) VALUES ('--;'), ('#;')"}));
    QCOMPARE(lines, QList<qint64>({2, 3, 5}));
    QCOMPARE(comments, QList<QByteArray>({"-- first; comment", "# hash; comment", "-- trailing"}));
}

void TestBackupFormat::splitterGivesTheSameStatementsWhateverThePieces()
{
    const QByteArray script = "SET x = 'a\\\\';\n-- c\nINSERT INTO `t` (`a`) VALUES ('-'),('/*'),(X'00');\n"
                              "CREATE TABLE `u` (a int) /* * / */;\n";
    // Statements, comments and a final error share one list, so their relative order is compared
    // as well. The error becomes an entry because the QVERIFY macros return without a value and
    // cannot be used in a lambda that returns a list.
    auto split = [&](int piece) {
        QList<QByteArray> out;
        ScriptSplitter splitter;
        splitter.onStatement = [&](const QByteArray &s, qint64) { out << s; return true; };
        splitter.onComment = [&](const QByteArray &c) { out << "comment:" + c; };
        for (qsizetype at = 0; at < script.size(); at += piece)
            splitter.feed(script.mid(at, piece));
        QString error;
        if (!splitter.finish(&error))
            out << "error:" + error.toUtf8();
        return out;
    };
    const QList<QByteArray> whole = split(int(script.size()));
    // Three statements and one comment. Without this count, a splitter that was wrong in the same
    // way for every piece size would pass.
    QCOMPARE(whole.size(), 4);
    for (int piece = 1; piece < 12; ++piece)
        QCOMPARE(split(piece), whole);
}

void TestBackupFormat::splitterRefusesAnUnfinishedScript_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no semicolon") << QByteArray("SET a = 1;\nSET b = 2") << QStringLiteral("line 2 has no closing semicolon");
    QTest::newRow("open quote") << QByteArray("SET a = 'x;\n") << QStringLiteral("never closes");
    QTest::newRow("open comment") << QByteArray("SET a = 1 /* x;\n") << QStringLiteral("never closes");
}

void TestBackupFormat::splitterRefusesAnUnfinishedScript()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, expected);
    ScriptSplitter splitter;
    splitter.onStatement = [](const QByteArray &, qint64) { return true; };
    splitter.feed(script);
    QString error;
    // Running out of input is an error only once finish() is called, since until then another
    // piece could still supply the ending.
    QVERIFY(!splitter.finish(&error));
    QVERIFY2(error.contains(expected), qPrintable(error));
}

namespace {
Manifest sampleManifest()
{
    // Fixed values keep the formatted text predictable, which wrongManifests_data() relies on: its
    // search strings are pieces of this manifest. The second table adds a backtick in the name and
    // a row count of zero.
    Manifest m;
    m.format = kFormatVersion;
    m.database = QStringLiteral("HelpDesk");
    m.created = QStringLiteral("2026-12-15T05:00:00Z");
    m.schemaVersion = QStringLiteral("0123456789abcdef");
    m.tables = {{QStringLiteral("Ticket"), 100000, QByteArray(64, 'a')},
                {QStringLiteral("odd`name"), 0, QByteArray(64, '0')}};
    return m;
}

QList<QByteArray> lines(const QByteArray &text)
{
    QList<QByteArray> out = text.split('\n');
    // Text ending in a line break splits into one extra empty piece: "a\nb\n" gives a, b and an
    // empty entry. Only that one is dropped, so blank lines elsewhere would still reach the
    // parser.
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}
} // namespace

void TestBackupFormat::manifestRoundTrip()
{
    const Manifest m = sampleManifest();
    Manifest read;
    QString error;
    QVERIFY2(parseManifest(lines(formatManifest(m)), read, &error), qPrintable(error));
    QCOMPARE(read.format, m.format);
    QCOMPARE(read.database, m.database);
    QCOMPARE(read.created, m.created);
    QCOMPARE(read.schemaVersion, m.schemaVersion);
    QCOMPARE(read.tables, m.tables);
}

void TestBackupFormat::wrongManifests_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no end line") << QByteArray("-- end of manifest") << QByteArray("-- the end")
                                 << QStringLiteral("incomplete");
    // Only the first table's checksum is made of the letter a, so a single line loses one of its
    // 64 characters.
    QTest::newRow("short checksum") << QByteArray(64, 'a') << QByteArray(63, 'a') << QStringLiteral("unreadable line");
    QTest::newRow("negative rows") << QByteArray("rows=100000") << QByteArray("rows=-1") << QStringLiteral("unreadable line");
    // The search text has the backtick doubled, as the manifest writes it. After the change both
    // lines name Ticket.
    QTest::newRow("table twice") << QByteArray("`odd``name`") << QByteArray("`Ticket`") << QStringLiteral("twice");
    QTest::newRow("newer format") << QByteArray("-- format: 1") << QByteArray("-- format: 2") << QStringLiteral("newer");
    // The line break is part of the search text, so the whole line goes and no blank line is left
    // behind.
    QTest::newRow("no format") << QByteArray("-- format: 1\n") << QByteArray() << QStringLiteral("no format version");
    QTest::newRow("not a manifest") << QByteArray("-- quillon-backup manifest") << QByteArray("-- a manifest")
                                    << QStringLiteral("missing");
}

void TestBackupFormat::wrongManifests()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QString, expected);
    QByteArray text = formatManifest(sampleManifest());
    // Stops a row whose search text no longer occurs in the manifest, for instance after a change
    // of format; otherwise an undamaged manifest would be parsed and the failure would point at
    // the parser.
    QVERIFY(text.contains(from));
    text.replace(from, to);
    Manifest read;
    QString error;
    QVERIFY(!parseManifest(lines(text), read, &error));
    QVERIFY2(error.contains(expected), qPrintable(error));
}

void TestBackupFormat::fingerprintIgnoresTheCounter()
{
    // a and b differ only in AUTO_INCREMENT, which moves as rows are inserted and says nothing
    // about the structure. c has the counter of a but another column type, so its fingerprint must
    // differ.
    const QByteArray a = "CREATE TABLE `t` (id int) ENGINE=InnoDB AUTO_INCREMENT=5 DEFAULT CHARSET=utf8mb4";
    const QByteArray b = "CREATE TABLE `t` (id int) ENGINE=InnoDB AUTO_INCREMENT=90210 DEFAULT CHARSET=utf8mb4";
    const QByteArray c = "CREATE TABLE `t` (id bigint) ENGINE=InnoDB AUTO_INCREMENT=5 DEFAULT CHARSET=utf8mb4";
    QCOMPARE(schemaFingerprint({a}), schemaFingerprint({b}));
    QVERIFY(schemaFingerprint({a}) != schemaFingerprint({c}));
    QCOMPARE(schemaFingerprint({a}).size(), 16);
}

void TestBackupFormat::retentionRemovesOnlyTheOldestBackups_data()
{
    QTest::addColumn<int>("keep");
    QTest::addColumn<QString>("keepAlways");
    QTest::addColumn<QStringList>("left");
    // The timestamps run from year to second at fixed width, so sorting by name is sorting by age.
    // The same four names are created in the test function, and the two lists must stay in step.
    const QStringList all = {QStringLiteral("HelpDesk-20261201-010000.sql.gz"), QStringLiteral("HelpDesk-20261202-010000.sql.gz"),
                             QStringLiteral("HelpDesk-20261203-010000.sql.gz"), QStringLiteral("HelpDesk-20261204-010000.sql.gz")};
    QTest::newRow("keep two") << 2 << all.at(3) << QStringList({all.at(2), all.at(3)});
    QTest::newRow("keep one") << 1 << all.at(3) << QStringList({all.at(3)});
    QTest::newRow("keep more than there are") << 9 << all.at(3) << all;
    QTest::newRow("zero keeps all") << 0 << all.at(3) << all;
    // A clock set back makes the new file sort first; it still stays.
    QTest::newRow("new file sorts oldest") << 1 << all.at(0) << QStringList({all.at(0), all.at(3)});
}

void TestBackupFormat::retentionRemovesOnlyTheOldestBackups()
{
    QFETCH(int, keep);
    QFETCH(QString, keepAlways);
    QFETCH(QStringList, left);
    QTemporaryDir dir;
    const QStringList names = {QStringLiteral("HelpDesk-20261201-010000.sql.gz"), QStringLiteral("HelpDesk-20261202-010000.sql.gz"),
                               QStringLiteral("HelpDesk-20261203-010000.sql.gz"), QStringLiteral("HelpDesk-20261204-010000.sql.gz")};
    // Files that are not the program's backups are never touched.
    const QStringList others = {QStringLiteral("HelpDesk-20261130-010000.sql.gz.Ab12Cd"), QStringLiteral("HelpDesk-notes.sql.gz"),
                                QStringLiteral("other.sql.gz")};
    for (const QString &n : names + others) {
        QFile f(dir.filePath(n));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QString error;
    applyRetention(dir.path(), keep, keepAlways, &error);
    QVERIFY(error.isEmpty());
    QStringList expected = left + others;
    // Both lists get the same plain string sort, so neither the order of joining nor the
    // directory's own sort order affects the comparison.
    expected.sort();
    QStringList found = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    found.sort();
    QCOMPARE(found, expected);
}

void TestBackupFormat::settingsDefaultsAndValues()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("settingsparameter.ini"));
    // The file does not exist yet, so this load has to supply both defaults.
    BackupSettings s = loadBackupSettings(ini);
    QCOMPARE(s.folder, QDir::homePath() + QStringLiteral("/quillon-backups"));
    QCOMPARE(s.keep, 7);
    QVERIFY(saveBackupSettings(ini, {QStringLiteral("/srv/backups"), 30}));
    s = loadBackupSettings(ini);
    QCOMPARE(s.folder, QStringLiteral("/srv/backups"));
    QCOMPARE(s.keep, 30);
    QFile f(ini);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A keep value that is not a number must give the default 7, not 0, which would switch pruning
    // off. Truncating first removes the saved 30, so that value cannot be what is read.
    f.write("[backup]\nkeep=lots\n");
    // Closing writes out the buffered text before the settings are loaded again.
    f.close();
    QCOMPARE(loadBackupSettings(ini).keep, 7);
}

// Runs the tests with a core application only, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestBackupFormat)
#include "tst_backup_format.moc"
