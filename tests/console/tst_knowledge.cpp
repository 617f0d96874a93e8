// The knowledge library in both consoles: ranking, exact storage and display of any
// text, the roles the settings allow, publishing a case and using an article's solution.
#include "case_test_fixture.h"
#include "hostile_text.h"
#include "knowledge_index.h"
#include "knowledge_page.h"
#include "knowledge_text.h"
#include "mainwidget.h"
#include "message_recorder.h"
#include "staff_password.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QRandomGenerator>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>

using namespace quillon::knowledge;
using namespace casetest;

namespace {

// Test rows brace-initialise this as {title, problem, solution, tags} and leave published at its
// default, so the field order is part of every test table below. A new field belongs at the end,
// with a default, or the existing rows shift or stop compiling.
struct Row {
    QString title, problem, solution, tags;
    bool published = true;
};

// Writes through KnowledgeStore rather than plain SQL, so the article's search terms are stored
// along with it and a test can search at once. A failed check here returns from this helper only:
// the failure is recorded, but the calling test goes on.
void insertArticle(const Row &row)
{
    Article a;
    a.title = row.title;
    a.problem = row.problem;
    a.solution = row.solution.isEmpty() ? QStringLiteral("see the steps") : row.solution;
    a.tags = row.tags;
    a.published = row.published;
    a.author = QStringLiteral("ann");
    KnowledgeStore store;
    QVERIFY2(store.insert(a), qPrintable(store.lastError()));
}

} // namespace

// The macro specialises a Qt template and must stand at global scope, which is why the unnamed
// namespace closes before it and opens again after it. It lets QList<Row> be a column type in
// ranking_data and be fetched again in ranking.
Q_DECLARE_METATYPE(QList<Row>)

namespace {

// Keeps the order of the hits, so comparing the result with a list checks the ranking as well as
// which articles were found.
QStringList titles(const QList<ArticleHit> &hits)
{
    QStringList list;
    for (const ArticleHit &hit : hits)
        list << hit.title;
    return list;
}

// The publishing roles come first, then the editing roles; both are comma-separated names, and an
// empty string allows nobody. The UPDATE has no WHERE and creates nothing, so it relies on the
// settings row being there already.
void setRoles(const QString &publish, const QString &edit, int suggestions = 1)
{
    QVERIFY(adminExec(QStringLiteral("UPDATE KnowledgeSettings SET publishRoles = ?, editRoles = ?, clientSuggestions = ?"),
                      {publish, edit, suggestions}));
}

// Gives null when the window has no such page. The callers use the result unchecked, so a renamed
// page object ends the test run rather than failing one comparison.
KnowledgePage *libraryOf(const Page &page)
{
    return page.window->findChild<KnowledgePage *>(QStringLiteral("page_Knowledge"));
}

// findChild matches the type as well as the name, so a widget that exists but has another class is
// also reported missing. The warning puts the name in the log before the caller dereferences the
// null pointer.
template <typename T> T *on(const Page &page, const QString &name)
{
    T *w = page.window->findChild<T *>(name);
    if (!w)
        qWarning("missing %s", qPrintable(name));
    return w;
}

QWidget *currentPage(const Page &page)
{
    return page.window->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->currentWidget();
}

// The window's own controllers name the signed-in user from the window.
void signIn(const Page &page, const QString &user)
{
    // The cast gives null for the manager's window, and anything that is not an EngineerWindow is
    // then taken as a ManagerWindow without a runtime check. A third kind of window would need its
    // own branch here.
    if (auto *engineer = qobject_cast<EngineerWindow *>(page.window.get()))
        engineer->loginUserName = user;
    else
        static_cast<ManagerWindow *>(page.window.get())->loginUserName = user;
}

// Goes through the menu action, as a user would, so whatever the window does on opening the
// library happens too. deleteAsksFirst depends on that: it finds its article in the hits without
// having searched. The two consoles name the action differently.
void openLibrary(const Page &page)
{
    const char *action = page.manager ? "actionKnowledge_Library" : "actionKnowledge_Center";
    page.window->findChild<QAction *>(QLatin1String(action))->trigger();
}


// How the server's full-text index ranked the library before the term index: the
// reference the term index must agree with, row for row (equal scores: the newest article first).
const QString kFullTextRanking = QStringLiteral(
    "SELECT a.id, a.title = ? AS exactTitle, "
    "MATCH(a.title, a.titleGrams) AGAINST(? IN BOOLEAN MODE) AS titleScore, "
    "MATCH(a.title, a.problem, a.solution, a.tags) AGAINST(? IN BOOLEAN MODE) "
    "+ MATCH(a.searchGrams) AGAINST(? IN BOOLEAN MODE) AS bodyScore "
    "FROM %1 a JOIN ("
    "SELECT id FROM %1 WHERE MATCH(title, problem, solution, tags) AGAINST(? IN BOOLEAN MODE) "
    "UNION SELECT id FROM %1 WHERE MATCH(searchGrams) AGAINST(? IN BOOLEAN MODE)) m ON m.id = a.id "
    "ORDER BY exactTitle DESC, titleScore * 3 + bodyScore DESC, a.id DESC LIMIT ?");

// Gives the article ids in the order the full-text index ranks them, for comparison with the ids
// of searchArticles. An exact title comes first whatever the scores; after that a title score
// counts three times. With title 1 and body 2 an article weighs 5 and goes before one with title 0
// and body 4.
QList<int> fullTextOrder(Source source, const QString &typed, int limit)
{
    // Takes the typed text apart with the same function the product uses, so a difference in order
    // comes from the ranking and not from how the words were split.
    const SearchTerms terms = searchTerms(typed);
    // The employees' search weighs words over the published articles alone (drafts' words are
    // counted nowhere an employee reads), so its reference is a full-text index over those alone:
    // the view's would weigh them over the drafts too.
    QString table = QStringLiteral("KnowledgeArticle");
    if (source == Source::Published) {
        table = QStringLiteral("PublishedReference");
        // Clears a table left behind by a run that stopped before the DROP at the end; the CREATE
        // below would fail on it.
        adminExec(QStringLiteral("DROP TABLE IF EXISTS PublishedReference"));
        // LIKE copies the indexes along with the columns, the full-text ones included, and MATCH
        // needs those; a CREATE TABLE filled from a SELECT would have none. The rows are then
        // copied with their ids, so the order found here can be compared with ids from the real
        // table.
        adminExec(QStringLiteral("CREATE TABLE PublishedReference LIKE KnowledgeArticle"));
        adminExec(QStringLiteral("INSERT INTO PublishedReference SELECT * FROM KnowledgeArticle WHERE published = 1"));
    }
    QList<int> ids;
    // The seven values follow the question marks of the query: exact title, title score, words and
    // grams for the body score, words and grams again for the two halves of the UNION, then the
    // limit. The UNION drops duplicates, so an article that matches both ways is still joined
    // once.
    for (const QVariantList &row : adminRows(kFullTextRanking.arg(table), {typed.trimmed(), terms.title, terms.words,
                                                                         terms.grams, terms.words, terms.grams, limit}))
        ids << row.at(0).toInt();
    if (source == Source::Published)
        adminExec(QStringLiteral("DROP TABLE PublishedReference"));
    return ids;
}

QList<int> ids(const QList<ArticleHit> &hits)
{
    QList<int> list;
    for (const ArticleHit &hit : hits)
        list << hit.id;
    return list;
}

// Many articles over a few words, so that common words hold most of them, rare ones a
// few, counts repeat and times tie: the ranking's every step decides somewhere.
void fillLibrary()
{
    // The queries of sameOrderAsTheFullTextIndex are built from these two lists. Adding a word
    // that begins like an existing one can make a typed prefix cover two words, which that test
    // rules out.
    const QStringList words = {"printer", "toner", "paper", "tray", "driver", "network", "vpn", "certificate",
                               "expired", "laptop", "screen", "black", "update", "mailbox", "outlook"};
    const QStringList chinese = {"打印机", "卡纸", "网络", "连接", "失败", "邮箱", "密码"};
    // The fixed seed gives the same library on every run, so a failing row can be repeated.
    // Adding, removing or reordering a draw below changes every article after it.
    QRandomGenerator random(19);
    // Draws with replacement, so one text can hold the same word several times and hit counts
    // above one occur. A count of 0 gives an empty text.
    const auto pick = [&random](const QStringList &from, int count, const QString &glue) {
        QStringList out;
        for (int i = 0; i < count; ++i)
            out << from.at(int(random.bounded(quint32(from.size()))));
        return QStringLiteral("") + out.join(glue); // never null: NULL is no text
    };
    for (int i = 0; i < 90; ++i) {
        // Every fifth article is Chinese, 18 of the 90.
        const bool han = i % 5 == 0;
        // Two Chinese words are joined without a separator, so a typed run can span both: 打印机 and
        // 卡纸 drawn together give 打印机卡纸, which one of the queries asks for. Other titles have one
        // to three words.
        const QString title = han ? pick(chinese, 2, QString()) : pick(words, 1 + int(random.bounded(3)), " ");
        // Up to five words, possibly none, followed by a word that only this article has. The
        // problem is therefore never empty, and a search for one filler word has a single right
        // answer.
        const QString problem = (han ? pick(chinese, 4, QStringLiteral("，")) : pick(words, int(random.bounded(6)), " "))
                                + QStringLiteral(" filler%1").arg(i);
        const QString solution = han ? pick(chinese, 3, QString()) : pick(words, int(random.bounded(4)), " ");
        const QString tags = i % 3 == 0 ? pick(words, 1, QString()) : QStringLiteral("");
        // Plain SQL bypasses the store, so the gram columns are filled in here; the full-text
        // reference matches against them. The update times differ by i % 11 minutes, which makes
        // the 90 articles share 11 times, and i % 4 == 3 makes a draft, 22 in all.
        QVERIFY(adminExec(QStringLiteral(
            "INSERT INTO KnowledgeArticle (title, problem, solution, tags, created, updated, published, titleGrams, "
            "searchGrams) VALUES (?, ?, ?, ?, NOW(), TIMESTAMP('2026-01-01') - INTERVAL ? MINUTE, ?, ?, ?)"),
            {title, problem, solution, tags, i % 11, i % 4 != 3 ? 1 : 0, characterGrams(title),
             characterGrams(QStringList{title, problem, solution, tags}.join(QLatin1Char('\n')))}));
    }
    // The rows above were stored without terms, so they are indexed here, before the first search
    // compares the two rankings.
    QVERIFY(testsupport::indexKnowledge());
}

// Sorted by article and term because lists are compared position by position; without a fixed
// order two equal indexes could come back as different lists.
QList<QVariantList> termIndex()
{
    return adminRows("SELECT term, articleId, titleHits, bodyHits, published FROM KnowledgeTerm "
                     "ORDER BY articleId, term");
}

// The per-term totals, kept apart from the hits per article. A write has to keep both in step,
// which is why termIndexFollowsEveryWrite compares the two tables separately.
QList<QVariantList> termCounts()
{
    return adminRows("SELECT term, titleDocs, bodyDocs FROM KnowledgeTermCount ORDER BY term");
}

} // namespace

// Qt Test runs initTestCase once, and init and cleanup around every test function and every data
// row, so each row starts with an empty library, the standard roles and a fresh recorder. Checks
// of stored data go through the admin helpers, while the pages use the default connection. A test
// that replaces or breaks that connection has to put the console's back for the tests after it.
class TestKnowledge : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageRecorder> recorder;

private slots:
    void initTestCase()
    {
        // A slot named after a widget that does not exist is reported by Qt with a warning only,
        // and the button then does nothing. Treating the warning as a failure brings a renamed
        // widget to light.
        QTest::failOnWarning(QRegularExpression("QMetaObject::connectSlotsByName"));
        QVERIFY(connectConsole());
    }
    // The settings are written again each time because several tests change them and emptying the
    // article table does not put them back. Both roles may then write and publish, and suggestions
    // are on; a test that needs less sets it itself.
    void init()
    {
        recorder = std::make_unique<MessageRecorder>();
        testsupport::resetTables({QStringLiteral("KnowledgeArticle")});
        setRoles(QStringLiteral("Engineer,Manager"), QStringLiteral("Engineer,Manager"));
        resetCases();
    }
    // Ends the recorder before init makes the next one. Assigning over a live recorder would build
    // the new one first and destroy the old one afterwards, so the two would overlap.
    void cleanup() { recorder.reset(); }

    void schemaLoadsAgainKeepingArticles()
    {
        insertArticle({QStringLiteral("kept"), QString(), QString(), QString()});
        // These values differ from the ones init sets, so a schema load that wrote both roles and
        // the switch back would show in the last comparison.
        setRoles(QStringLiteral("Manager"), QStringLiteral("Manager"), 0);
        QVERIFY(testsupport::loadSchemaAgain());
        QCOMPARE(adminScalar("SELECT COUNT(*) FROM KnowledgeArticle").toInt(), 1);
        QCOMPARE(adminScalar("SELECT CONCAT(publishRoles, '/', clientSuggestions) FROM KnowledgeSettings").toString(),
                 QStringLiteral("Manager/0"));
    }

    void ranking_data()
    {
        QTest::addColumn<QList<Row>>("articles");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expected");

        // Mail problems holds all the searched words, but in its body, and still comes last: two
        // words in a title outweigh them, and the full title outweighs both.
        QTest::newRow("exact title before title words before body")
            << QList<Row>{{"Mail problems", "Outlook crashes at start when the profile is damaged", "", ""},
                          {"Outlook crashes", "after the update", "", ""},
                          {"Outlook crashes at start", "nothing else", "", ""}}
            << "Outlook crashes at start"
            << QStringList{"Outlook crashes at start", "Outlook crashes", "Mail problems"};
        // The newest article has all three words, the first has vpn and drops, the second has only
        // certificate. The expected order 3, 1, 2 is neither oldest first nor newest first, so
        // only the scores can produce it.
        QTest::newRow("more of the words first")
            << QList<Row>{{"Remote access one", "the vpn drops every hour", "", ""},
                          {"Remote access two", "certificate renewal", "", ""},
                          {"Remote access three", "vpn drops since the certificate expired", "", ""}}
            << "vpn drops certificate"
            << QStringList{"Remote access three", "Remote access one", "Remote access two"};
        // Laptop battery contains neither word and must not appear at all. The hit has one word in
        // its solution and the other in its tags.
        QTest::newRow("words in the solution and tags count")
            << QList<Row>{{"Slow laptop", "fans loud", "clean the heatsink", "thermal"},
                          {"Laptop battery", "drains fast", "replace it", ""}}
            << "heatsink thermal"
            << QStringList{"Slow laptop"};
        // The first article contains 打印 twice but never 打印机: the pair 印机 is missing, so it must
        // not be found. Of the other two, the one with the word in its title goes before the one
        // with it in the problem.
        QTest::newRow("a chinese word: the title, then the body, never half of it")
            << QList<Row>{{"办公室打印", "打印纸订购", "", ""},
                          {"设备问题", "办公室的打印机不能打印", "", ""},
                          {"打印机卡纸", "纸张卡住", "", ""}}
            << "打印机"
            << QStringList{"打印机卡纸", "设备问题"};
        // 纸 is the last character of the title, so no pair of characters begins with it; it is
        // found only as the second half of 卡纸.
        QTest::newRow("one chinese character, also at a word's end")
            << QList<Row>{{"打印机卡纸", "", "", ""}, {"无关", "网络", "", ""}}
            << "纸" << QStringList{"打印机卡纸"};
        QTest::newRow("japanese")
            << QList<Row>{{"プリンターが動かない", "", "", ""}, {"メール", "送信できない", "", ""}}
            << "プリンター" << QStringList{"プリンターが動かない"};
        // The exact title wins. The second article has the whole Chinese run, which gives the
        // three pairs 连接, 接失 and 失败, and goes before the one that shares only VPN.
        QTest::newRow("latin and chinese together")
            << QList<Row>{{"VPN 连接失败", "", "", ""}, {"VPN slow", "", "", ""}, {"网络连接失败", "", "", ""}}
            << "VPN 连接失败"
            << QStringList{"VPN 连接失败", "网络连接失败", "VPN slow"};
        // Read as full-text operators, the minus would exclude both articles. Both are expected:
        // the first has the two words, the second only printer.
        QTest::newRow("typed operators are plain words")
            << QList<Row>{{"Printer jams", "", "", ""}, {"Scanner", "printer driver", "", ""}}
            << "-printer +\"jams\""
            << QStringList{"Printer jams", "Scanner"};
    }
    void ranking()
    {
        QFETCH(QList<Row>, articles);
        QFETCH(QString, typed);
        QFETCH(QStringList, expected);
        // Unrelated articles, so that no searched word is in every article (such a word
        // weighs nothing in the index's ranking, as in any real library).
        for (int i = 0; i < 12; ++i)
            insertArticle({QStringLiteral("Filler %1 keyboard layout").arg(i), QStringLiteral("monitor cable"), QString(), QString()});
        for (const Row &row : articles)
            insertArticle(row);
        // The limit of 50 is above the number of stored articles, so the comparison of titles also
        // shows that none of the fillers was found.
        const SearchResult result = searchArticles(QSqlDatabase::database(), Source::AllArticles, typed, 50);
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(titles(result.hits), expected);
    }

    // Searches the term index answers exactly as the full-text index did: same articles,
    // same order, for the consoles and for the employees, also when only the first few
    // are asked for (the search then stops early). A last word typed without a blank
    // after it is searched as a prefix; here each such prefix begins one word only.
    void sameOrderAsTheFullTextIndex_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("limit");
        // The trailing blanks matter: they mark the last word as finished. Without its blank,
        // filler6 would be a prefix and also match filler60 to filler69, eleven articles instead
        // of one.
        const QStringList queries = {"printer ", "printer toner ", "vpn certificate expired ", "expir",
                                     "laptop screen black update ", "outlook mailbox", "paper tray printer toner ",
                                     "打印机", "网络连接", "卡纸 ", "打印机卡纸 printer ", "filler6 ", "toner tray"};
        // Gives 39 rows from 13 queries and 3 limits. 3 and 10 can cut the list short, while 200
        // is more than the 90 articles and so compares the full order. The row name is trimmed,
        // but the query is passed on with its blank.
        for (const QString &q : queries)
            for (int limit : {3, 10, 200})
                QTest::newRow(qPrintable(QStringLiteral("%1, first %2").arg(q.trimmed()).arg(limit))) << q << limit;
    }
    void sameOrderAsTheFullTextIndex()
    {
        QFETCH(QString, typed);
        QFETCH(int, limit);
        fillLibrary();
        for (Source source : {Source::AllArticles, Source::Published}) {
            const QList<int> expected = fullTextOrder(source, typed, limit);
            // Two empty lists would compare as equal and prove nothing, so the whole library must
            // have a match. For the published articles an empty result is allowed, since the
            // matches may all be drafts.
            QVERIFY(source == Source::Published || !expected.isEmpty());
            const SearchResult result = searchArticles(testsupport::adminDb(), source, typed, limit);
            QVERIFY2(result.ok, qPrintable(result.error));
            QCOMPARE(ids(result.hits), expected);
        }
    }

    // Articles holding every pair of a run, but apart, score high on the pairs alone;
    // the search reads on past them until the run's own articles are certain.
    void pairsApartNeverOutrankTheWholeRun_data()
    {
        QTest::addColumn<int>("limit");
        // Two articles contain the whole run. 1 cuts between them, 2 asks for exactly those, and
        // 50 leaves room in which a wrongly accepted decoy would show.
        for (int limit : {1, 2, 50})
            QTest::newRow(qPrintable(QStringLiteral("first %1").arg(limit))) << limit;
    }
    void pairsApartNeverOutrankTheWholeRun()
    {
        QFETCH(int, limit);
        insertArticle({QStringLiteral("打印机卡纸"), QStringLiteral("纸张"), QString(), QString(), true});
        insertArticle({QStringLiteral("设备"), QStringLiteral("办公室的打印机"), QString(), QString(), true});
        // Each decoy has 打印 and 印机 three times, but always with a comma between them, so 打印机
        // itself never occurs. The 60 decoys outnumber every limit used, so a search that cut its
        // candidates to the limit before checking for the whole run would lose the two real
        // articles.
        for (int i = 0; i < 60; ++i)
            insertArticle({QStringLiteral("Decoy %1").arg(i), QStringLiteral("打印，印机，打印，印机，打印，印机"),
                           QString(), QString(), true});
        for (Source source : {Source::AllArticles, Source::Published}) {
            const SearchResult result = searchArticles(testsupport::adminDb(), source, QStringLiteral("打印机"), limit);
            QVERIFY2(result.ok, qPrintable(result.error));
            // mid clips to the length of the list: limit 1 expects the title match alone, limits 2
            // and 50 expect both articles.
            QCOMPARE(titles(result.hits),
                     QStringList({QStringLiteral("打印机卡纸"), QStringLiteral("设备")}).mid(0, limit));
            QCOMPARE(ids(result.hits), fullTextOrder(source, QStringLiteral("打印机"), limit));
        }
    }

    // A term's articles are read in blocks of ids: those either side of a block's edge
    // are all found, in order.
    void articlesEitherSideOfABlockEdgeAreFound()
    {
        // The four inserts then get the ids 262142 to 262145, two below 262144 (2 to the power 18)
        // and two from it upwards. This works because init has emptied the table; the counter
        // cannot be set below an id already in use.
        QVERIFY(adminExec(QStringLiteral("ALTER TABLE KnowledgeArticle AUTO_INCREMENT = 262142")));
        for (int i = 0; i < 4; ++i)
            insertArticle({QStringLiteral("Scanner %1").arg(i), QStringLiteral("scanner offline"), QString(), QString()});
        // Confirms that the ids really fell around the edge. Otherwise the searches below could
        // pass without ever crossing it.
        QCOMPARE(adminScalar("SELECT MAX(id) FROM KnowledgeArticle").toInt(), 262145);
        for (Source source : {Source::AllArticles, Source::Published}) {
            const SearchResult result = searchArticles(testsupport::adminDb(), source, QStringLiteral("scanner offline"), 10);
            QVERIFY2(result.ok, qPrintable(result.error));
            // The four articles differ only in their number, so their scores are equal and the
            // newest, with the highest id, comes first.
            QCOMPARE(titles(result.hits), QStringList({QStringLiteral("Scanner 3"), QStringLiteral("Scanner 2"),
                                                       QStringLiteral("Scanner 1"), QStringLiteral("Scanner 0")}));
        }
    }

    // After any mix of writes the kept index is the one a fresh indexing makes.
    void termIndexFollowsEveryWrite()
    {
        // The writes are three inserts, an update of the first article and a removal of the
        // second. The index they leave is saved, thrown away and built afresh, and the two must be
        // equal. The single checks in between name the faulty count when something drifts, which
        // the comparison of whole tables would not.
        KnowledgeStore store;
        Article a;
        a.title = QStringLiteral("Printer jams 打印机");
        a.problem = QStringLiteral("the printer jams; Café cafe CAFE");
        a.solution = QStringLiteral("open tray B");
        a.author = QStringLiteral("ann");
        const auto first = store.insert(a);
        QVERIFY2(first, qPrintable(store.lastError()));
        a.title = QStringLiteral("Toner smears");
        a.published = true;
        const auto second = store.insert(a);
        QVERIFY2(second, qPrintable(store.lastError()));
        // The same text as the second article, so their terms are shared by two articles. Removing
        // one must lower those counts and leave the other's terms alone.
        const auto third = store.insert(a);
        QVERIFY2(third, qPrintable(store.lastError()));
        // The object still holds the text of the later inserts; with the first id set, the update
        // replaces that article's title, solution and published flag, while its problem stays the
        // same.
        a.id = *first;
        a.title = QStringLiteral("Printer feeds two sheets");
        a.solution = QStringLiteral("网络连接 replace the roller");
        a.published = true;
        QVERIFY2(store.update(a), qPrintable(store.lastError()));
        QVERIFY2(store.remove(*second), qPrintable(store.lastError()));

        const QList<QVariantList> kept = termIndex();
        const QList<QVariantList> keptCounts = termCounts();
        QCOMPARE(adminScalar("SELECT COUNT(*) FROM KnowledgeTerm WHERE articleId = ?", {*second}).toInt(), 0);
        // Three inserts and one removal leave the first and third articles, hence 2.
        QCOMPARE(adminScalar("SELECT bodyDocs FROM KnowledgeTermCount WHERE term = ''").toInt(), 2);
        // Café, cafe and CAFE in the problem count as one term with three hits: neither case nor
        // accents separate them.
        QCOMPARE(adminScalar("SELECT bodyHits FROM KnowledgeTerm WHERE term = 'cafe' AND articleId = ?", {*first}).toInt(), 3);
        // Only the second and third titles had this word and the second is gone, so one article
        // remains. It counts in bodyDocs as well, although the word is only in the title: the body
        // figures cover the title too.
        QCOMPARE(adminScalar("SELECT CONCAT(titleDocs, '/', bodyDocs) FROM KnowledgeTermCount WHERE term = 'smears'").toString(),
                 QStringLiteral("1/1"));
        // The pair was only in the first article's old title. When the update takes away its last
        // article, the term's row must go, not stay behind with a count of zero.
        QCOMPARE(adminScalar("SELECT COUNT(*) FROM KnowledgeTermCount WHERE term = ?", {characterGrams("打印")}).toInt(), 0);
        // Every remaining article is published, so a term still marked as a draft's would be one
        // that the update missed.
        QCOMPARE(adminScalar("SELECT COUNT(*) FROM KnowledgeTerm WHERE published = 0").toInt(), 0);

        // All three statements are needed for a fresh start: the terms, their totals, and the mark
        // on each article that it is already indexed. With the marks left in place the indexing
        // would have no reason to read the articles again.
        QVERIFY(adminExec(QStringLiteral("TRUNCATE TABLE KnowledgeTerm")));
        QVERIFY(adminExec(QStringLiteral("TRUNCATE TABLE KnowledgeTermCount")));
        QVERIFY(adminExec(QStringLiteral("UPDATE KnowledgeArticle SET termsIndexed = 0")));
        QVERIFY(testsupport::indexKnowledge());
        QCOMPARE(termIndex(), kept);
        QCOMPARE(termCounts(), keptCounts);
    }

    // An article stored without its terms (an older database, a bulk load) is found
    // once a console searches, and a schema load keeps the index.
    void articlesStoredWithoutTermsAreFound()
    {
        QVERIFY(adminExec(QStringLiteral(
            "INSERT INTO KnowledgeArticle (title, problem, solution, tags, created, updated, published, titleGrams, "
            "searchGrams) VALUES ('Scanner offline', 'scanner', 'restart it', '', NOW(), NOW(), 1, '', '')")));
        QVERIFY(testsupport::loadSchemaAgain());
        Page page(false, QStringLiteral("ann"));
        openLibrary(page);
        auto *search = on<QLineEdit>(page, "lineEdit_Knowledge_Search");
        search->setText(QStringLiteral("scanner"));
        // Presses Return in the field instead of calling search(), so the connection between the
        // field and the search is tested as well.
        QTest::keyClick(search, Qt::Key_Return);
        QCOMPARE(titles(libraryOf(page)->hits()), QStringList{QStringLiteral("Scanner offline")});
        // The word is in both the title and the problem, yet the count is 1, because it counts
        // articles and not occurrences.
        QCOMPARE(adminScalar("SELECT bodyDocs FROM KnowledgeTermCount WHERE term = 'scanner'").toInt(), 1);
    }

    void publishedSourceHidesDrafts()
    {
        insertArticle({QStringLiteral("Printer jams published"), QString(), QString(), QString(), true});
        insertArticle({QStringLiteral("Printer jams draft"), QString(), QString(), QString(), false});
        const SearchResult all = searchArticles(QSqlDatabase::database(), Source::AllArticles, QStringLiteral("printer"), 10);
        // The console's own search sees the draft, which shows that the word does match it; its
        // absence below is then due to the source and not to the text.
        QCOMPARE(all.hits.size(), 2);
        // As the employees' program reads them, with its own account.
        testsupport::useAccount(testsupport::Account::Client);
        // From here on the default connection is the employees' account, so the searches and reads
        // below run with its rights. The admin helpers keep their own connection and can still
        // look up the draft.
        QVERIFY(quillon::connectDatabase(quillon::Program::Client, nullptr));
        const SearchResult published = searchArticles(QSqlDatabase::database(), Source::Published, QStringLiteral("printer"), 10);
        QVERIFY2(published.ok, qPrintable(published.error));
        QCOMPARE(titles(published.hits), QStringList{QStringLiteral("Printer jams published")});
        // Nothing typed lists the newest articles, which is a different path from a word search,
        // and drafts must stay out of it too.
        const SearchResult newest = searchArticles(QSqlDatabase::database(), Source::Published, QString(), 10);
        QCOMPARE(titles(newest.hits), QStringList{QStringLiteral("Printer jams published")});
        QString error;
        const int draftId = adminScalar("SELECT id FROM KnowledgeArticle WHERE published = 0").toInt();
        // No article together with an empty error means that there is nothing to show; a failed
        // query would fill in the error. A caller has to look at both to tell the two apart.
        QVERIFY(!readArticle(QSqlDatabase::database(), Source::Published, draftId, &error));
        QVERIFY(error.isEmpty());
        // The published article was inserted just before the draft, so its id is one lower.
        const auto shown = readArticle(QSqlDatabase::database(), Source::Published, draftId - 1, &error);
        QVERIFY2(shown, qPrintable(error));
        QCOMPARE(shown->title, QStringLiteral("Printer jams published"));
        // Gives the tests that follow the console's connection again.
        QVERIFY(connectConsole());
    }

    // Written through the page in either console, read back with plain SQL and shown
    // in the page exactly as typed: nothing is taken for markup or for SQL.
    void hostileTextStoredAndShownExactly_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::addColumn<QString>("payload");
        // Each payload is written once from either console, since the two windows have their own
        // controllers around the same page.
        for (const hostiletext::Payload &p : hostiletext::payloads()) {
            QTest::newRow(qPrintable(QStringLiteral("engineer, ") + QLatin1String(p.name))) << false << p.text;
            QTest::newRow(qPrintable(QStringLiteral("manager, ") + QLatin1String(p.name))) << true << p.text;
        }
        QTest::newRow("markup") << true << QStringLiteral("<b>bold</b> <img src=x onerror=alert(1)> &amp;");
    }
    void hostileTextStoredAndShownExactly()
    {
        QFETCH(bool, manager);
        QFETCH(QString, payload);
        Page page(manager, QStringLiteral("ann"));
        signIn(page, QStringLiteral("ann"));
        openLibrary(page);
        KnowledgePage *library = libraryOf(page);
        on<QPushButton>(page, "pushButton_Knowledge_New")->click();
        // The leading blanks of the second line and the final line break would disappear if the
        // text were trimmed or reflowed anywhere on its way to the table and back.
        const QString multiLine = payload + QStringLiteral("\n  second line <i>x</i>\n");
        on<QLineEdit>(page, "lineEdit_Knowledge_Title")->setText(payload);
        on<QLineEdit>(page, "lineEdit_Knowledge_CaseType")->setText(payload);
        on<QLineEdit>(page, "lineEdit_Knowledge_Tags")->setText(payload);
        on<QPlainTextEdit>(page, "plainTextEdit_Knowledge_Problem")->setPlainText(multiLine);
        on<QPlainTextEdit>(page, "plainTextEdit_Knowledge_Solution")->setPlainText(multiLine);
        on<QCheckBox>(page, "checkBox_Knowledge_Published")->setChecked(true);
        on<QPushButton>(page, "pushButton_Knowledge_Save")->click();
        QCOMPARE(recorder->texts(), QStringList{QStringLiteral("The article is saved.")});

        const auto rows = adminRows("SELECT title, caseType, tags, problem, solution, published, author FROM KnowledgeArticle");
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first(), (QVariantList{payload, payload, payload, multiLine, multiLine, 1, QStringLiteral("ann")}));

        // Shown again after a search for it, field by field.
        library->showArticle(library->currentArticleId());
        QCOMPARE(on<QLineEdit>(page, "lineEdit_Knowledge_Title")->text(), payload);
        QCOMPARE(on<QLineEdit>(page, "lineEdit_Knowledge_Tags")->text(), payload);
        QCOMPARE(page.text(QStringLiteral("plainTextEdit_Knowledge_Problem")), multiLine);
        QCOMPARE(page.text(QStringLiteral("plainTextEdit_Knowledge_Solution")), multiLine);
        on<QLineEdit>(page, "lineEdit_Knowledge_Search")->setText(payload);
        QVERIFY(library->search());
        auto *results = on<QTableWidget>(page, "tableWidget_Knowledge_Results");
        // A payload made only of signs has no words to search for, so no result can be demanded
        // for it. For the others the library holds one article, and its title must appear in the
        // table unchanged.
        if (!searchTerms(payload).isEmpty()) {
            QCOMPARE(results->rowCount(), 1);
            QCOMPARE(results->item(0, 0)->text(), payload);
        }
        // An edit that changes nothing keeps every character too.
        on<QPushButton>(page, "pushButton_Knowledge_Edit")->click();
        // What the page loaded is written back as it is. A conversion that happened on loading or
        // saving would change the text at this second pass even if the first had looked right.
        QVERIFY(library->save());
        QCOMPARE(adminRows("SELECT title, caseType, tags, problem, solution FROM KnowledgeArticle").first(),
                 (QVariantList{payload, payload, payload, multiLine, multiLine}));
    }

    void incompleteArticlesAreRefused_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("solution");
        QTest::addColumn<QString>("message");
        QTest::newRow("no title") << "  " << "fix" << "Pls input the article title!";
        QTest::newRow("no solution") << "Title" << "\n " << "Pls input the solution!";
        // 501 characters is the first length past the limit of 500, so an off-by-one in the check
        // would let it through.
        QTest::newRow("title too long") << QString(501, QLatin1Char('t')) << "fix" << "The title is longer than 500 characters!";
    }
    void incompleteArticlesAreRefused()
    {
        QFETCH(QString, title);
        QFETCH(QString, solution);
        QFETCH(QString, message);
        Page page(false, QStringLiteral("ann"));
        openLibrary(page);
        on<QPushButton>(page, "pushButton_Knowledge_New")->click();
        on<QLineEdit>(page, "lineEdit_Knowledge_Title")->setText(title);
        on<QPlainTextEdit>(page, "plainTextEdit_Knowledge_Solution")->setPlainText(solution);
        QVERIFY(!libraryOf(page)->save());
        QCOMPARE(recorder->texts(), QStringList{message});
        QCOMPARE(adminScalar("SELECT COUNT(*) FROM KnowledgeArticle").toInt(), 0);
        QVERIFY(libraryOf(page)->isEditing()); // nothing typed is lost
    }

    void rolesGateWriting_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::addColumn<QString>("editRoles");
        QTest::addColumn<QString>("publishRoles");
        QTest::addColumn<bool>("mayWrite");
        QTest::addColumn<bool>("mayPublish");
        QTest::newRow("engineer, both allowed") << false << "Engineer,Manager" << "Engineer,Manager" << true << true;
        QTest::newRow("engineer, managers only") << false << "Manager" << "Manager" << false << false;
        // The two rights are separate: the editor opens, but its Published box stays disabled and
        // filing a case is refused.
        QTest::newRow("engineer writes drafts only") << false << "Engineer" << "Manager" << true << false;
        QTest::newRow("manager, engineers only") << true << "Engineer" << "Engineer" << false << false;
        QTest::newRow("manager, nobody") << true << "" << "" << false << false;
    }
    void rolesGateWriting()
    {
        QFETCH(bool, manager);
        QFETCH(QString, editRoles);
        QFETCH(QString, publishRoles);
        QFETCH(bool, mayWrite);
        QFETCH(bool, mayPublish);
        // setRoles takes the publishing roles first, while the data columns list the editing roles
        // first. The roles are stored before the window is built, so the page finds them when it
        // opens.
        setRoles(publishRoles, editRoles);
        insertArticle({QStringLiteral("Existing"), QString(), QString(), QString()});
        Page page(manager, QStringLiteral("ann"));
        openLibrary(page);
        KnowledgePage *library = libraryOf(page);
        QVERIFY(library->showArticle(adminScalar("SELECT id FROM KnowledgeArticle").toInt()));
        QCOMPARE(on<QPushButton>(page, "pushButton_Knowledge_New")->isEnabled(), mayWrite);
        QCOMPARE(on<QPushButton>(page, "pushButton_Knowledge_Edit")->isEnabled(), mayWrite);
        QCOMPARE(on<QPushButton>(page, "pushButton_Knowledge_Delete")->isEnabled(), mayWrite);
        // Using a solution changes no article, so it needs neither right.
        QVERIFY(on<QPushButton>(page, "pushButton_Knowledge_UseSolution")->isEnabled());
        // Called directly, past the Edit button that may be disabled, so the page itself has to
        // refuse and not merely its button.
        library->editArticle(library->currentArticleId());
        QCOMPARE(library->isEditing(), mayWrite);
        QCOMPARE(on<QCheckBox>(page, "checkBox_Knowledge_Published")->isEnabled(), mayWrite && mayPublish);

        // A case filed from the details page needs the publishing right.
        NewCase c;
        // Without a solution the case would be refused for that reason, and the role would never
        // be tested.
        c.solution = QStringLiteral("Reseat the tray");
        const qlonglong id = insertCase(c);
        QVERIFY(page.open(id));
        // Drops whatever the attempt to edit may have reported, so that the last comparison sees
        // only the messages of the publish button.
        recorder->clear();
        on<QPushButton>(page, "pushButton_Publish_Knowledge")->click();
        // Counts by the source case, so the article inserted at the start of the test does not
        // count.
        QCOMPARE(adminScalar("SELECT COUNT(*) FROM KnowledgeArticle WHERE sourceCaseId = ?", {id}).toInt(), mayPublish ? 1 : 0);
        if (!mayPublish)
            QCOMPARE(recorder->texts(), QStringList{QStringLiteral("Your role may not publish cases to the knowledge library.")});
    }

    void deleteAsksFirst()
    {
        insertArticle({QStringLiteral("To go"), QString(), QString(), QString()});
        Page page(true, QStringLiteral("ann"));
        openLibrary(page);
        KnowledgePage *library = libraryOf(page);
        QCOMPARE(library->hits().size(), 1);
        QVERIFY(library->showArticle(library->hits().first().id));
        // The recorder answers the question box with the buttons listed here. No must leave the
        // row in place; the second round answers Yes and must remove it.
        recorder->answers = {QMessageBox::No};
        on<QPushButton>(page, "pushButton_Knowledge_Delete")->click();
        QCOMPARE(recorder->lastTitle(), QStringLiteral("Delete Article"));
        QCOMPARE(adminScalar("SELECT COUNT(*) FROM KnowledgeArticle").toInt(), 1);
        recorder->answers = {QMessageBox::Yes};
        on<QPushButton>(page, "pushButton_Knowledge_Delete")->click();
        QCOMPARE(adminScalar("SELECT COUNT(*) FROM KnowledgeArticle").toInt(), 0);
        QCOMPARE(library->hits().size(), 0);
        // After the deletion the page must let go of the article: 0 is the id it reports when none
        // is shown.
        QCOMPARE(library->currentArticleId(), 0);
    }

    // "Publish to Knowledge" files the open case as a linked draft; "Use this solution"
    // brings an article's solution into whatever case the details page holds.
    void publishCaseThenUseTheSolution_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::newRow("engineer") << false;
        QTest::newRow("manager") << true;
    }
    void publishCaseThenUseTheSolution()
    {
        QFETCH(bool, manager);
        NewCase solved;
        // The blank first line and the blanks around the second test how the title is made: it is
        // the first line with text in it, trimmed.
        solved.description = QStringLiteral("\n  Printer jams on floor 2  \nwhen printing labels");
        solved.solution = QStringLiteral("Open tray B, remove the <torn> sheet");
        const qlonglong solvedId = insertCase(solved);
        NewCase open;
        open.description = QStringLiteral("Printer jams again");
        const qlonglong openId = insertCase(open);

        Page page(manager, QStringLiteral("ann"));
        signIn(page, QStringLiteral("ann"));
        QVERIFY(page.open(solvedId));
        on<QPushButton>(page, "pushButton_Publish_Knowledge")->click();
        const auto rows = adminRows("SELECT title, problem, solution, caseType, sourceCaseId, author, published "
                                    "FROM KnowledgeArticle");
        QCOMPARE(rows.size(), 1);
        // Traced from the description: the title is "Printer jams on floor 2", and the problem
        // loses only its leading line break and blanks, while the two blanks before the inner line
        // break stay. The article is a draft (0) that carries the case's id and the signed-in
        // user.
        QCOMPARE(rows.first(), (QVariantList{QStringLiteral("Printer jams on floor 2"),
                                             QStringLiteral("Printer jams on floor 2  \nwhen printing labels"),
                                             solved.solution.toString(), QStringLiteral("Printer"), solvedId,
                                             QStringLiteral("ann"), 0}));
        KnowledgePage *library = libraryOf(page);
        QCOMPARE(currentPage(page), static_cast<QWidget *>(library));
        QVERIFY(library->isEditing()); // the draft is open for polishing

        // A second press asks before filing the same case again.
        recorder->answers = {QMessageBox::No};
        QVERIFY(page.open(solvedId));
        on<QPushButton>(page, "pushButton_Publish_Knowledge")->click();
        QCOMPARE(recorder->lastTitle(), QStringLiteral("Publish to Knowledge"));
        QCOMPARE(adminScalar("SELECT COUNT(*) FROM KnowledgeArticle").toInt(), 1);

        // The open case is loaded before the library is shown, so it is the one the details page
        // holds when the solution is brought over.
        QVERIFY(page.open(openId));
        openLibrary(page);
        on<QLineEdit>(page, "lineEdit_Knowledge_Search")->setText(QStringLiteral("printer jams"));
        QVERIFY(library->search());
        // The article is still a draft; the consoles search drafts as well, so it is found.
        QCOMPARE(library->hits().size(), 1);
        QVERIFY(library->showArticle(library->hits().first().id));
        on<QPushButton>(page, "pushButton_Knowledge_UseSolution")->click();
        QCOMPARE(page.text(page.config().solutionField), solved.solution.toString());
        // Using a solution also takes the user back to the case, and the id checked next shows
        // that it is still the same case.
        QCOMPARE(currentPage(page), page.field(page.config().detailsPage));
        QCOMPARE(page.edit("lineEdit_Details_ID")->text().toLongLong(), openId);
        // Only the field: the case is written by the details page's own actions.
        QVERIFY(storedCase(openId).at(3).isNull());
    }

    void publishNeedsACaseWithASolution()
    {
        Page page(false, QStringLiteral("ann"));
        on<QPushButton>(page, "pushButton_Publish_Knowledge")->click();
        QCOMPARE(recorder->texts(), QStringList{QStringLiteral("Pls open a case first!")});
        // A case made with the defaults has no solution, which leads to the second refusal.
        const qlonglong id = insertCase(NewCase());
        QVERIFY(page.open(id));
        on<QPushButton>(page, "pushButton_Publish_Knowledge")->click();
        QCOMPARE(recorder->lastText(), QStringLiteral("The case has no solution to publish yet!"));
        QCOMPARE(adminScalar("SELECT COUNT(*) FROM KnowledgeArticle").toInt(), 0);
    }

    void settingsPageWritesWhatEveryoneReads()
    {
        Page page(true, QStringLiteral("max"));
        page.window->findChild<QAction *>(QStringLiteral("actionKnowledge_Library_Settings"))->trigger();
        QCOMPARE(currentPage(page)->objectName(), QStringLiteral("page_KnowledgeSettings"));
        QVERIFY(on<QCheckBox>(page, "checkBox_Knowledge_Edit_Engineer")->isChecked());
        QVERIFY(on<QCheckBox>(page, "checkBox_Knowledge_ClientSuggestions")->isChecked());
        // One box is cleared for each right, and for a different role each time. The stored lists
        // then differ (Engineer may publish, Manager may edit), so columns written the wrong way
        // round would be noticed.
        on<QCheckBox>(page, "checkBox_Knowledge_Edit_Engineer")->setChecked(false);
        on<QCheckBox>(page, "checkBox_Knowledge_Publish_Manager")->setChecked(false);
        on<QCheckBox>(page, "checkBox_Knowledge_ClientSuggestions")->setChecked(false);
        on<QPushButton>(page, "pushButton_Knowledge_Settings_Save")->click();
        QCOMPARE(recorder->lastText(), QStringLiteral("The knowledge library settings are saved."));
        QCOMPARE(adminRows("SELECT publishRoles, editRoles, clientSuggestions FROM KnowledgeSettings").first(),
                 (QVariantList{QStringLiteral("Engineer"), QStringLiteral("Manager"), 0}));
        QVERIFY(!clientSuggestionsEnabled(QSqlDatabase::database()));
        // The engineer console has no settings page.
        Page engineer(false, QStringLiteral("ann"));
        QVERIFY(!engineer.window->findChild<QWidget *>(QStringLiteral("page_KnowledgeSettings")));
    }

    // main builds the sign-in window, and with it both console windows, before the
    // connection exists; Connect Database replaces that connection later.
    void windowsBuiltBeforeTheConnectionUseIt()
    {
        // Declared before the sign-in window so that it is destroyed after it: the settings folder
        // exists for as long as the windows do.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        testsupport::writeSettingsFolder(folder.path(), testsupport::Account::Console);
        // Removes the connection that initTestCase opened, so the windows below are built when
        // there is none, as at program start. The admin helpers are not affected, as the
        // statements that follow show.
        QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
        // An account left by an earlier run would be in the way of creating it again.
        QVERIFY(adminExec(QStringLiteral("CALL DropStaffAccount('boss')")));
        QVERIFY(adminExec(QStringLiteral("CALL CreateStaffAccount('boss', 'pw', 'Manager', 1, 0)")));
        // The only case in the table, so it is in the first row whichever way the list is sorted;
        // both sort checks below rely on that.
        const qlonglong caseId = insertCase({});
        // Stored by hand, so the search has to index it first.
        QVERIFY(adminExec(QStringLiteral(
            "INSERT INTO KnowledgeArticle (title, problem, solution, tags, created, updated, published, titleGrams, "
            "searchGrams) VALUES ('Scanner offline', 'scanner', 'restart it', '', NOW(), NOW(), 1, '', '')")));

        mainWidget login;
        QVERIFY(login.connected);
        login.findChild<QLineEdit *>(QStringLiteral("usernameEdit"))->setText(QStringLiteral("boss"));
        login.findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->setText(QStringLiteral("pw"));
        login.findChild<QPushButton *>(QStringLiteral("loginOKButton"))->click();
        ManagerWindow &window = login.managerWindow;
        QVERIFY(window.isVisible());

        auto *library = window.findChild<KnowledgePage *>(QStringLiteral("page_Knowledge"));
        auto *search = window.findChild<QLineEdit *>(QStringLiteral("lineEdit_Knowledge_Search"));
        // The recorded messages are cleared first, so exactly one message, the confirmation, may
        // follow. The row is then counted through the admin connection, which shows that it
        // reached the server and not only the page.
        const auto saveArticle = [&](const QString &title) {
            recorder->clear();
            window.findChild<QAction *>(QStringLiteral("actionKnowledge_Library"))->trigger();
            window.findChild<QPushButton *>(QStringLiteral("pushButton_Knowledge_New"))->click();
            window.findChild<QLineEdit *>(QStringLiteral("lineEdit_Knowledge_Title"))->setText(title);
            window.findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit_Knowledge_Solution"))
                ->setPlainText(QStringLiteral("Reseat the cable"));
            window.findChild<QPushButton *>(QStringLiteral("pushButton_Knowledge_Save"))->click();
            QCOMPARE(recorder->texts(), QStringList{QStringLiteral("The article is saved.")});
            QCOMPARE(adminScalar(QStringLiteral("SELECT COUNT(*) FROM KnowledgeArticle WHERE title = ?"), {title}).toInt(), 1);
        };
        const auto find = [&](const QString &typed, const QString &title) {
            search->setText(typed);
            QVERIFY(library->search());
            QVERIFY(titles(library->hits()).contains(title));
        };
        // The name of the view that lists all cases is taken from the console's configuration, so
        // this test needs no change when the view is renamed there.
        QString allCases;
        for (const quillon::cases::CaseListPlace &place : quillon::cases::managerCaseConfig().lists)
            if (place.list == quillon::cases::CaseList::All)
                allCases = place.view;
        const auto listAndSort = [&] {
            window.findChild<QAction *>(QStringLiteral("actionAll_Cases"))->trigger();
            auto *view = window.findChild<QTableView *>(allCases);
            QVERIFY(view && view->model());
            view->model()->sort(0, Qt::DescendingOrder);
            QCOMPARE(view->model()->index(0, 0).data().toLongLong(), caseId);
        };

        // A failed check inside a step returns from that step only: stop at the first.
        const auto useTheConnection = [&](const QString &title, const QString &typed, const QString &found) {
            saveArticle(title);
            if (!QTest::currentTestFailed())
                find(typed, found);
            if (!QTest::currentTestFailed())
                listAndSort();
            return !QTest::currentTestFailed();
        };
        if (!useTheConnection(QStringLiteral("Dock has no picture"), QStringLiteral("scanner"),
                              QStringLiteral("Scanner offline")))
            return;

        recorder->clear();
        window.findChild<QAction *>(QStringLiteral("actionConnect_Database"))->trigger();
        // The list's model from before the reconnect sorts again on the new connection.
        auto *view = window.findChild<QTableView *>(allCases);
        view->model()->sort(0, Qt::AscendingOrder);
        QCOMPARE(view->model()->index(0, 0).data().toLongLong(), caseId);
        // Searches for the article it has just saved, so both the write and the index on the new
        // connection are tested. The result can be ignored here because nothing follows and a
        // failure is already recorded.
        useTheConnection(QStringLiteral("Dock flickers"), QStringLiteral("flickers"), QStringLiteral("Dock flickers"));
    }

    void aLostServerIsReportedOnce()
    {
        Page page(false, QStringLiteral("ann"));
        // The library is opened while the connection still works and the messages are cleared
        // afterwards, so only what the failed search reports is counted.
        openLibrary(page);
        recorder->clear();
        breakConnection();
        QVERIFY(!libraryOf(page)->search());
        // The whole list is compared, so a second message from the indexing or the query
        // underneath would fail the test just as a missing one would.
        QCOMPARE(recorder->texts(),
                 QStringList{QStringLiteral("Failure to search the knowledge library, pls double check your server connection!")});
        // Later tests need a working default connection, and init does not open one.
        QVERIFY(connectConsole());
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so its generated
// meta-object code has to be included below for the program to link.
QTEST_MAIN(TestKnowledge)
#include "tst_knowledge.moc"
