// The knowledge library over many articles: the consoles' search and the client's
// suggestion search (99th percentile over typical queries) beside the mariadb client
// running the same statements, and the longest stall of the client's GUI thread while
// an employee types a description with suggestions on (off as the reference).
//
//   bench_knowledge --dir DIR [--articles N] [--runs R] [--search-only | --typing-only]
//   DIR: a private server started by scripts/db.sh
#include "bench_support.h"
#include "connection_settings.h"
#include "database_connection.h"
#include "knowledge_index.h"
#include "knowledge_search.h"
#include "knowledge_text.h"
#include "chat_endpoint.h"
#include "quillonclientdialog.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>

using namespace quillon;
using namespace quillon::knowledge;

namespace {

// Filled once in main, before anything else here reads it; useAccount and measureSearch take the
// logins from it.
QMap<QString, QString> credentials;
// The administrator's connection has a name of its own, so it stays open beside the default
// connection, which measureSearch opens as the console or the client.
const QString kAdmin = QStringLiteral("bench_knowledge_admin");

const QStringList kItWords = {
    "printer", "jams", "paper", "tray", "toner", "vpn", "certificate", "expired", "outlook", "crashes", "start",
    "profile", "password", "reset", "account", "locked", "wifi", "network", "drops", "slow", "laptop", "screen",
    "black", "update", "driver", "monitor", "keyboard", "mouse", "share", "folder", "access", "denied", "email",
    "mailbox", "full", "calendar", "teams", "meeting", "camera", "microphone", "headset", "docking", "station",
    "battery", "charger", "blue", "error", "install", "license", "excel", "macro", "database", "backup", "restore",
    "virus", "phishing", "browser", "proxy", "dns", "router"};
const QStringList kChineseWords = {"打印机", "卡纸", "网络", "连接", "失败", "邮箱", "密码", "重置", "蓝屏", "显示器",
                                   "键盘", "鼠标", "无线", "共享", "文件夹", "权限", "病毒", "更新", "系统", "启动",
                                   "很慢", "黑屏", "驱动", "证书", "过期", "账户", "锁定", "会议", "摄像头", "耳机"};

// What people search for: single words, phrases, a pasted description, Chinese words.
const QStringList kQueries = {
    "printer", "printer jams", "vpn certificate expired", "outlook crashes at start", "password reset",
    "wifi", "blue screen error", "my laptop screen stays black after the update", "excel macro", "docking station",
    "access denied share folder", "toner", "calendar meeting camera", "kolimar", "tesuvo pradi", "restore backup",
    "打印机", "网络连接失败", "密码", "蓝屏", "打印机卡纸 printer", "账户锁定", "显", "proxy dns", "license install"};

// Joins two or three of the 20 syllables, such as "ka" and "lo" to "kalo". That gives at most 400
// + 8000 = 8400 different words, so each of them recurs in many articles once the library is
// large.
QString pseudoWord(QRandomGenerator &random)
{
    static const QStringList syllables = {"ka", "lo", "mi", "ter", "su", "vo", "pra", "di", "nel", "qua", "ri",
                                          "zen", "bo", "tu", "mar", "shi", "fe", "gol", "ne", "xu"};
    QString word;
    const int parts = 2 + int(random.bounded(2));
    for (int i = 0; i < parts; ++i)
        word += syllables.at(int(random.bounded(quint32(syllables.size()))));
    return word;
}

// In the non-Chinese text about one word in twelve comes from the IT list, so a problem of 36
// words holds around three that the queries can hit; the rest is filler. Chinese words are joined
// with a full-width comma, which keeps neighbours apart.
QString sentence(QRandomGenerator &random, int words, bool chinese)
{
    QStringList out;
    for (int i = 0; i < words; ++i) {
        if (chinese)
            out << kChineseWords.at(int(random.bounded(quint32(kChineseWords.size()))));
        else if (random.bounded(12) == 0)
            out << kItWords.at(int(random.bounded(quint32(kItWords.size()))));
        else
            out << pseudoWord(random);
    }
    return out.join(chinese ? QStringLiteral("，") : QStringLiteral(" "));
}

// Values are bound by position, so they must come in the order of the question marks. It needs the
// kAdmin connection to be open; a failure is printed and returned as false.
bool adminExec(const QString &sql, const QVariantList &values = {})
{
    QSqlQuery query(QSqlDatabase::database(kAdmin));
    query.prepare(sql);
    for (const QVariant &v : values)
        query.addBindValue(v);
    if (!query.exec()) {
        std::fprintf(stderr, "bench: %s\n", qPrintable(query.lastError().text()));
        return false;
    }
    return true;
}

// Fills KnowledgeArticle up to `count` articles; one in ten Chinese, nine in ten published.
bool generate(int count)
{
    QSqlQuery existing(QSqlDatabase::database(kAdmin));
    if (!existing.exec(QStringLiteral("SELECT COUNT(*) FROM KnowledgeArticle")) || !existing.next())
        return false;
    // Articles from an earlier run in the same folder are kept and only the difference is added. A
    // table that already holds `count` or more is left as it is.
    int have = existing.value(0).toInt();
    const bool added = have < count;
    // The seed depends on how many articles exist, so filling an empty table gives the same texts
    // each time, while topping up a partly filled one does not repeat the sequence it began with.
    QRandomGenerator random(have + 19);
    // Each row binds nine values, so a full batch sends 1800 in one statement, well below the
    // server's limit of 65535 placeholders.
    constexpr int kBatch = 200;
    const QString row = QStringLiteral("(?, ?, ?, 'Software', ?, NULL, 'bench', NOW() - INTERVAL ? MINUTE, "
                                       "NOW() - INTERVAL ? MINUTE, ?, ?, ?)");
    while (have < count) {
        const int n = std::min(kBatch, count - have);
        QStringList rows;
        QVariantList values;
        for (int i = 0; i < n; ++i) {
            const bool chinese = random.bounded(10) == 0;
            const QString title = sentence(random, chinese ? 2 : 4 + int(random.bounded(4)), chinese);
            const QString problem = sentence(random, chinese ? 12 : 30 + int(random.bounded(30)), chinese);
            const QString solution = sentence(random, chinese ? 12 : 30 + int(random.bounded(30)), chinese);
            const QString tags = sentence(random, 2, false);
            // Minutes back from now, up to five years (2,628,000). The same number is bound twice
            // below, so an article's created and updated times agree.
            const int age = int(random.bounded(5 * 365 * 24 * 60));
            rows << row;
            // The order has to follow the question marks in `row`; the literals there (case type,
            // source case, author) take no value. The second set of grams covers all four text
            // fields, joined by line breaks, while the first covers the title alone.
            values << title << problem << solution << tags << age << age << (random.bounded(10) != 0 ? 1 : 0)
                   << characterGrams(title) << characterGrams(QStringList{title, problem, solution, tags}.join('\n'));
        }
        if (!adminExec(QStringLiteral("INSERT INTO KnowledgeArticle (title, problem, solution, caseType, tags, "
                                      "sourceCaseId, author, created, updated, published, titleGrams, searchGrams) "
                                      "VALUES ") + rows.join(QStringLiteral(", ")),
                       values))
            return false;
        have += n;
        if (have % 10000 == 0)
            std::fprintf(stderr, "bench: %d articles\n", have);
    }
    // Skipped when nothing was inserted, so a second run on a filled folder does not pay for
    // rebuilding the table.
    if (added && !adminExec(QStringLiteral("OPTIMIZE TABLE KnowledgeArticle")))
        return false;
    // The articles went in as a bulk load does, without their terms: index them as a
    // console does before it searches.
    QElapsedTimer indexing;
    indexing.start();
    QString error;
    // Called even if no article was added. A failure makes main return 1 before anything is
    // measured.
    if (!indexPendingArticles(QSqlDatabase::database(kAdmin), &error)) {
        std::fprintf(stderr, "bench: indexing failed: %s\n", qPrintable(error));
        return false;
    }
    std::fprintf(stderr, "bench: term index written in %.0f s\n", indexing.elapsed() / 1000.0);
    return true;
}

// Overwrites the settings shared by the whole program, so it must run before connectDatabase and
// before setting.json is written. The account name is part of the key: "CLIENT" reads
// QUILLON_DB_CLIENT_USER and QUILLON_DB_CLIENT_PASSWORD.
void useAccount(const QString &account)
{
    ConnectionSettings &settings = connectionSettings();
    settings.host = credentials.value(QStringLiteral("QUILLON_DB_HOST"));
    settings.port = credentials.value(QStringLiteral("QUILLON_DB_PORT")).toInt();
    settings.portText = QString::number(settings.port);
    settings.userName = credentials.value(QStringLiteral("QUILLON_DB_%1_USER").arg(account));
    settings.password = credentials.value(QStringLiteral("QUILLON_DB_%1_PASSWORD").arg(account));
    settings.tls = {credentials.value(QStringLiteral("QUILLON_DB_TLS_CA")), true};
}

// A statement with its values written in as the driver would send them.
QString literalStatement(const SearchStatement &statement)
{
    // The default connection's driver does the quoting and escaping, so that connection must be
    // open when this is called.
    const QSqlDriver *driver = QSqlDatabase::database().driver();
    QString out;
    qsizetype next = 0;
    for (const QChar c : statement.sql) {
        // Values go in from left to right: "a = ? AND b = ?" with 7 and the text x becomes "a = 7
        // AND b = 'x'". The scan doesn't parse SQL, so the statements must not have a question
        // mark inside a quoted text. Once the values are used up, further question marks are
        // copied unchanged.
        if (c == QLatin1Char('?') && next < statement.values.size()) {
            const QVariant &value = statement.values.at(next++);
            // The field carries the value's own type, which decides whether the driver writes it
            // as a bare number or as quoted text.
            QSqlField field(QString(), value.metaType());
            field.setValue(value);
            out += driver->formatValue(field);
        } else {
            out += c;
        }
    }
    return out;
}

// Takes the list by value, so sorting leaves the caller's order alone. The result is a measured
// value, not an interpolated one: with 200 values and p = 0.99 the rank is 198, index 197, the
// third largest. p = 1.0 gives the maximum.
double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype at = std::min(values.size() - 1, qsizetype(std::ceil(p * values.size())) - 1);
    return values.at(std::max<qsizetype>(0, at));
}

void measureSearch(const QString &label, Source source, const QString &account, int articles, int runs)
{
    useAccount(account);
    if (!connectDatabase(account == QLatin1String("CLIENT") ? Program::Client : Program::Console)) {
        std::fprintf(stderr, "bench: no %s session\n", qPrintable(account));
        return;
    }
    // The limits differ by use: five titles for the client's suggestions, up to 200 articles for
    // the consoles.
    const int limit = source == Source::Published ? 5 : 200;
    QList<double> ours;
    int found = 0;
    QString slowestQuery;
    double slowestMedian = 0;
    for (const QString &q : kQueries) {
        // Run once without timing, so that the cost of a first, cold read doesn't land in the
        // percentiles.
        searchArticles(QSqlDatabase::database(), source, q, limit); // warm
        QList<double> own;
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            const SearchResult result = searchArticles(QSqlDatabase::database(), source, q, limit);
            own << bench::msSince(timer);
            if (!result.ok)
                std::fprintf(stderr, "bench: search failed: %s\n", qPrintable(result.error));
            // The hits are counted in the first run only; adding them up in each run would
            // multiply the average per query by `runs`.
            if (run == 0)
                found += int(result.hits.size());
        }
        ours << own;
        // The slowest query is chosen by its median, so a single outlier doesn't decide it. The
        // outlier still shows in the row as the slowest time.
        if (bench::median(own) > slowestMedian) {
            slowestMedian = bench::median(own);
            slowestQuery = q;
        }
    }
    // Holds the option file with the account's login for the mariadb client, and is deleted with
    // its contents when the function returns.
    QTemporaryDir options;
    const QString optionFile = options.filePath(QStringLiteral("client.cnf"));
    bench::writeClientOptions(optionFile, credentials, account);
    // The reference runs the very statements a search ran, one after the other.
    QList<double> reference;
    int statements = 0;
    for (const QString &q : kQueries) {
        QList<SearchStatement> trace;
        // A further search, not timed, that only collects the statements with their values. Doing
        // this apart from the measured runs keeps the cost of tracing out of our times.
        searchArticles(QSqlDatabase::database(), source, q, limit, &trace);
        QStringList literal;
        for (const SearchStatement &statement : std::as_const(trace))
            literal << literalStatement(statement);
        statements += int(literal.size());
        // A quarter of our runs, but at least three: 8 runs give 3, 20 give 5.
        reference << bench::rawClientMs(optionFile, literal, std::max(3, runs / 4));
    }
    // Each arg call fills the lowest-numbered marker still left in the text, so the values have to
    // stay in the order %1 to %9.
    bench::reportRow(label + QStringLiteral(", 99th percentile"), QString::number(articles), percentile(ours, 0.99),
                     percentile(reference, 0.99), -1,
                     QStringLiteral("%1 queries x %2 runs; median %3 ms (mariadb %4 ms), slowest %5 ms; %6 hits shown per query on average; %7 statements per search; slowest query \"%8\", its median %9 ms")
                         .arg(kQueries.size()).arg(runs).arg(bench::median(ours), 0, 'f', 1)
                         .arg(bench::median(reference), 0, 'f', 1).arg(percentile(ours, 1.0), 0, 'f', 1)
                         .arg(double(found) / kQueries.size(), 0, 'f', 1)
                         .arg(double(statements) / kQueries.size(), 0, 'f', 1)
                         .arg(slowestQuery).arg(slowestMedian, 0, 'f', 1));
}

// Times are in milliseconds. `searches` counts how often rows were inserted into the suggestion
// list, so a search that finds nothing doesn't add to it.
struct Stalls {
    double longest = 0;
    double p99 = 0;
    int searches = 0;
};

// Types a description into the client dialog as a person does: a key every 70 ms, a
// pause longer than the suggestions' wait after every few words. A 1 ms timer notes
// how long the event loop went without serving it.
Stalls typeDescription(const QString &settingsDir, bool suggestions)
{
    // The switch in the database and the settings folder are both set before the dialog is
    // constructed, so it starts with them in place.
    adminExec(QStringLiteral("UPDATE KnowledgeSettings SET clientSuggestions = ?"), {suggestions ? 1 : 0});
    setSettingsDirectoryOverride(settingsDir);
    QuillonClientDialog dialog;
    dialog.show();
    // Both names have to match the object names in the dialog, since findChild returns null for a
    // name it doesn't find.
    auto *description = dialog.findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit_Issue_Description"));
    auto *list = dialog.findChild<QListWidget *>(QStringLiteral("listWidget_Knowledge_Suggestions"));
    const QString text = QStringLiteral("my printer jams every morning and the vpn drops, outlook crashes at start "
                                        "打印机卡纸 网络连接失败 the laptop screen stays black after the update");
    QList<double> gaps;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    QTimer probe;
    probe.setInterval(1);
    // While the loop is free the timer fires about every millisecond and the gaps stay near 1. If
    // the GUI thread is busy for 40 ms, the next firing comes late and records a gap of about 40.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        gaps << (now - last) / 1e6;
        last = now;
    });
    Stalls stalls;
    QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, [&stalls] { ++stalls.searches; });
    QEventLoop loop;
    qsizetype at = 0;
    QTimer typist;
    typist.setSingleShot(true);
    QObject::connect(&typist, &QTimer::timeout, [&] {
        if (at >= text.size()) {
            QTimer::singleShot(1500, &loop, &QEventLoop::quit); // the last answer arrives
            return;
        }
        const QChar c = text.at(at++);
        // Text goes in at the end of the document through a cursor, so no key events or keyboard
        // focus are needed and the document still reports each change.
        QTextCursor cursor(description->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QString(c));
        // `at` already points at the next character here. After "my " it is 3, so the space brings
        // the long pause of 450 ms; after "my printer " it is 11, and typing goes on after 70 ms.
        typist.start(c == QLatin1Char(' ') && at % 3 == 0 ? 450 : 70);
    });
    probe.start();
    typist.start(0);
    // Runs until the quit posted 1.5 s after the last character. Typing, searches and the probe
    // are all served by this one loop, which is why a blocked GUI thread shows up in the gaps.
    loop.exec();
    probe.stop();
    stalls.longest = percentile(gaps, 1.0);
    stalls.p99 = percentile(gaps, 0.99);
    return stalls;
}

} // namespace

int main(int argc, char **argv)
{
    // Has to happen before QApplication is constructed, because the platform plugin is chosen
    // there. A value set from outside is kept, so the dialog can also be watched on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::reportMessageBoxes();
    setPauseHook([](int) {});

    QCommandLineParser parser;
    parser.addOption({QStringLiteral("dir"), QStringLiteral("Private server folder."), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("articles"), QStringLiteral("Articles."), QStringLiteral("N"), QStringLiteral("100000")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Measured runs."), QStringLiteral("R"), QStringLiteral("8")});
    parser.addOption({QStringLiteral("typing-only"), QStringLiteral("Only the GUI thread while typing.")});
    parser.addOption({QStringLiteral("search-only"), QStringLiteral("Only the searches.")});
    parser.process(app);
    const QString dir = parser.value(QStringLiteral("dir"));
    // Text that isn't a number becomes 0 in toInt and is raised to 1, so the later loops and
    // averages always have something to work on.
    const int articles = std::max(1, parser.value(QStringLiteral("articles")).toInt());
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());
    credentials = bench::readCredentials(dir);
    if (dir.isEmpty() || credentials.isEmpty()) {
        std::fprintf(stderr, "bench: --dir must name a running private server\n");
        return 2;
    }
    {
        // Port 0 lets the system pick a free port. The socket closes at the end of this block,
        // which releases the port for the dialog before it is created.
        QUdpSocket probe; // the dialog's chat endpoint must not collide with a real one
        probe.bind(QHostAddress::LocalHost, 0);
        chat::setChatPortOverride(probe.localPort());
    }
    qputenv("USERNAME", "bench.knowledge");

    // Must come before generate and typeDescription, which look this connection up by name through
    // kAdmin.
    if (!bench::adminConnection(credentials, kAdmin).isOpen())
        return 1;
    QElapsedTimer made;
    made.start();
    if (!generate(articles))
        return 1;
    std::fprintf(stderr, "bench: %d articles ready in %.0f s\n", articles, made.elapsed() / 1000.0);

    if (!parser.isSet(QStringLiteral("typing-only"))) {
        measureSearch(QStringLiteral("knowledge: console search"), Source::AllArticles, QStringLiteral("CONSOLE"), articles, runs);
        measureSearch(QStringLiteral("knowledge: client suggestion search"), Source::Published, QStringLiteral("CLIENT"), articles, runs);
    }

    if (parser.isSet(QStringLiteral("search-only")))
        return 0;
    QTemporaryDir settingsDir;
    // Needed even after the searches, because the file below is written from the shared settings,
    // and with --typing-only no account has been chosen yet.
    useAccount(QStringLiteral("CLIENT"));
    {
        // The block closes the file, and so writes it out in full, before the first dialog reads
        // its settings from this folder.
        QFile file(settingsDir.filePath(QStringLiteral("setting.json")));
        const ConnectionSettings &s = connectionSettings();
        if (!file.open(QIODevice::WriteOnly)
            || file.write(serializeConnectionSettings(s.host, s.password, s.portText, s.userName, s.tls)) < 0)
            return 1;
    }
    QList<double> on, off, onP99, offP99;
    int searches = 0;
    // Off and on alternate within each round, so a slow spell of the machine is likely to touch
    // both sides and not just one.
    for (int run = 0; run < 3; ++run) {
        const Stalls withOff = typeDescription(settingsDir.path(), false);
        const Stalls withOn = typeDescription(settingsDir.path(), true);
        off << withOff.longest;
        offP99 << withOff.p99;
        on << withOn.longest;
        onP99 << withOn.p99;
        searches += withOn.searches;
    }
    adminExec(QStringLiteral("UPDATE KnowledgeSettings SET clientSuggestions = 1"));
    // Shows the worst of the three rounds on each side: stalls of 12, 30 and 18 ms are reported as
    // 30. The 99th percentiles in the note are likewise the largest of three, not computed over
    // all gaps together.
    bench::reportRow(QStringLiteral("client: longest GUI stall typing, suggestions on"), QString::number(articles),
                     percentile(on, 1.0), percentile(off, 1.0), -1,
                     QStringLiteral("reference: suggestions off; 3 descriptions of 128 characters each way; "
                                    "99th percentile of event-loop gaps %1 ms (off %2 ms); %3 suggested titles shown")
                         .arg(percentile(onP99, 1.0), 0, 'f', 1).arg(percentile(offP99, 1.0), 0, 'f', 1).arg(searches));
    return 0;
}
