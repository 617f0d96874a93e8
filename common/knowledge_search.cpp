#include "knowledge_search.h"

#include "database_session.h"
#include "knowledge_index.h"
#include "knowledge_text.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace quillon::knowledge {

namespace {

const QString kNewestTemplate = QStringLiteral(
    "SELECT a.id, a.title, a.caseType, a.tags, a.updated, %2 AS published FROM %1 a "
    "ORDER BY a.updated DESC, a.id DESC LIMIT ?");
const QString kReadAll = QStringLiteral(
    "SELECT id, title, problem, solution, caseType, tags, sourceCaseId, author, created, updated, published "
    "FROM KnowledgeArticle WHERE id = ?");
const QString kReadPublished = QStringLiteral(
    "SELECT id, title, problem, solution, caseType, tags, NULL, NULL, NULL, updated, 1 "
    "FROM PublishedArticle WHERE id = ?");
const QString kClientSuggestions = QStringLiteral("SELECT clientSuggestions FROM KnowledgeSettings WHERE id = 1");

// The ranked search over the term index: how many articles hold each searched term (its
// weight), then one pass over the searched terms' rows that sums every article's score.
const QString kResolveWord = QStringLiteral(
    "(SELECT CAST(? AS SIGNED) AS part, term, WEIGHT_STRING(term), titleDocs, bodyDocs FROM KnowledgeTermCount WHERE term = ?)");
// A word still being typed stands for the most common words it begins.
const QString kResolvePrefix = QStringLiteral(
    "(SELECT CAST(? AS SIGNED) AS part, term, WEIGHT_STRING(term), titleDocs, bodyDocs FROM KnowledgeTermCount "
    "WHERE term LIKE ? ESCAPE '!' AND term <> '' AND bodyDocs > 0 ORDER BY bodyDocs DESC, term LIMIT %1)");
// %1 the terms table or view, %2 the title score, %3 the body score, %4 the searched
// terms, %5 the articles whose title is the search.
const QString kScores = QStringLiteral(
    "SELECT articleId, newest, titleScore, bodyScore FROM (SELECT articleId, MAX(updated) AS newest, "
    "%2 AS titleScore, %3 AS bodyScore FROM %1 WHERE term IN (%4) GROUP BY articleId) s WHERE bodyScore > 0 "
    "ORDER BY articleId IN (%5) DESC, titleScore * 3 + bodyScore DESC, newest DESC, articleId DESC LIMIT ?");
const QString kArticleTerms = QStringLiteral(
    "SELECT articleId, WEIGHT_STRING(term), titleHits, bodyHits FROM %1 "
    "WHERE articleId IN (%2) AND term IN (%3)");
const QString kExactTitle = QStringLiteral("SELECT id FROM %1 WHERE title = ? LIMIT ?");
// Whether a run of Chinese or Japanese characters stands whole in the title, and anywhere.
const QString kRunAt = QStringLiteral(
    "INSTR(title COLLATE utf8mb4_bin, ?) > 0, (INSTR(title COLLATE utf8mb4_bin, ?) > 0 "
    "OR INSTR(problem COLLATE utf8mb4_bin, ?) > 0 OR INSTR(solution COLLATE utf8mb4_bin, ?) > 0 "
    "OR INSTR(tags COLLATE utf8mb4_bin, ?) > 0)");
const QString kRunsIn = QStringLiteral("SELECT id, %2 FROM %1 WHERE id IN (%3)");
const QString kHits = QStringLiteral(
    "SELECT a.id, a.title, a.caseType, a.tags, a.updated, %2 AS published FROM %1 a WHERE a.id IN (%3)");

constexpr int kMostExpansions = 16;
// Weights are whole numbers so that every sum is exact and equal hits tie exactly; the
// scale keeps the least weight (a term in every article) above zero and the greatest
// sum (24 terms, each 32767 times in title and body) within 63 bits.
constexpr double kWeightScale = 1e10;

struct Names {
    QString articles, terms, published;
};

Names namesFor(Source source)
{
    return source == Source::AllArticles
        ? Names{QStringLiteral("KnowledgeArticle"), QStringLiteral("KnowledgeTerm"), QStringLiteral("a.published")}
        : Names{QStringLiteral("PublishedArticle"), QStringLiteral("PublishedArticleTerm"), QStringLiteral("1")};
}

QString newestStatement(Source source)
{
    const Names names = namesFor(source);
    return kNewestTemplate.arg(names.articles, names.published);
}

// id, title, caseType, tags, updated, published.
ArticleHit hitFrom(const QSqlQuery &query)
{
    ArticleHit hit;
    hit.id = query.value(0).toInt();
    hit.title = query.value(1).toString();
    hit.caseType = query.value(2).toString();
    hit.tags = query.value(3).toString();
    hit.updated = query.value(4).toDateTime();
    hit.published = query.value(5).toInt() != 0;
    return hit;
}

// A term as the index holds it: its spelling there, the collation's key (two spellings
// the collation holds equal are one term) and what a hit of it weighs.
struct IndexTerm {
    QString spelling;
    QByteArray key;
    qint64 titleWeight = 0;
    qint64 bodyWeight = 0;
};

struct Part {
    QueryPart query;
    QList<int> terms; // into Search::m_terms; a Run's in its pairs' order
    // A run counts only where all its pairs are, and stands whole (checked afterwards).
    bool isRun() const { return query.kind == QueryPart::Run; }
};

struct Candidate {
    int id = 0;
    QDateTime updated;
    bool exact = false;
    bool member = false;
    qint64 title = 0;
    qint64 body = 0;
    qint64 score() const { return title * 3 + body; }
};

// The ranking's order: exact title, score, newest, highest id.
bool before(const Candidate &a, const Candidate &b)
{
    if (a.exact != b.exact)
        return a.exact;
    if (a.score() != b.score())
        return a.score() > b.score();
    if (a.updated != b.updated)
        return a.updated > b.updated;
    return a.id > b.id;
}

// The full-text index's weight of a term: the log of how rare it is, squared.
qint64 weight(int articles, int docs)
{
    if (docs <= 0)
        return 0;
    const double idf = docs >= articles ? std::log10(1.0001) : std::log10(double(articles) / docs);
    return std::max<qint64>(1, std::llround(idf * idf * kWeightScale));
}

class Search
{
public:
    Search(const QSqlDatabase &db, Source source, QList<SearchStatement> *trace)
        : m_db(db), m_names(namesFor(source)), m_trace(trace)
    {
    }

    SearchResult run(const QString &typed, const QList<QueryPart> &parts, int limit)
    {
        SearchResult result;
        m_limit = std::max(1, limit);
        QList<Candidate> ranked;
        if (!resolve(parts) || !exactTitles(typed.trimmed()) || !rank(&ranked) || !fetchHits(ranked, &result.hits)) {
            result.error = m_error;
            return result;
        }
        result.ok = true;
        return result;
    }

private:
    bool exec(QSqlQuery &query, const QString &sql, const QVariantList &values)
    {
        if (m_trace)
            m_trace->append({sql, values});
        query.prepare(sql);
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (query.exec())
            return true;
        m_error = query.lastError().text();
        return false;
    }

    // A row that could not be read ends the rows early, silently but for lastError.
    bool drained(const QSqlQuery &query)
    {
        if (!query.lastError().isValid())
            return true;
        m_error = query.lastError().text();
        return false;
    }

    int termFor(const QString &spelling, const QByteArray &key, int titleDocs, int bodyDocs)
    {
        for (int i = 0; i < m_terms.size(); ++i)
            if (m_terms.at(i).key == key)
                return i;
        m_terms.append({spelling, key, weight(m_articles, titleDocs), weight(m_articles, bodyDocs)});
        return int(m_terms.size() - 1);
    }

    // Every searched term as the index spells it, with its weights.
    bool resolve(const QList<QueryPart> &queryParts)
    {
        // Each row says which part (and which pair of a run) it answers.
        constexpr int kPairsPerPart = 64;
        QStringList selects;
        QVariantList values;
        const auto word = [&](int tag, const QString &term) {
            selects << kResolveWord;
            values << tag << term;
        };
        word(-1, QString(QLatin1String(""))); // the empty term: every article
        QList<Part> parts;
        for (const QueryPart &q : queryParts) {
            const int tag = int(parts.size()) * kPairsPerPart;
            parts.append({q, {}});
            if (q.kind == QueryPart::Run) {
                parts.last().terms.fill(-1, q.pairs.size());
                for (int i = 0; i < q.pairs.size(); ++i)
                    word(tag + i, q.pairs.at(i));
            } else if (q.prefix) {
                QString pattern = q.term;
                pattern.replace(QLatin1Char('!'), QLatin1String("!!"))
                    .replace(QLatin1Char('%'), QLatin1String("!%"))
                    .replace(QLatin1Char('_'), QLatin1String("!_"));
                selects << kResolvePrefix.arg(kMostExpansions);
                values << tag << pattern + QLatin1Char('%');
            } else {
                word(tag, q.term);
            }
        }
        QSqlQuery query(m_db);
        if (!exec(query, selects.join(QLatin1String(" UNION ALL ")), values))
            return false;
        struct Row {
            int tag;
            QString spelling;
            QByteArray key;
            int titleDocs, bodyDocs;
        };
        QList<Row> rows;
        while (query.next()) {
            const int tag = query.value(0).toInt();
            if (tag < 0) {
                m_articles = query.value(4).toInt();
                continue;
            }
            if (query.value(4).toInt() > 0)
                rows.append({tag, query.value(1).toString(), query.value(2).toByteArray(), query.value(3).toInt(),
                             query.value(4).toInt()});
        }
        if (!drained(query))
            return false;
        // The weights need the count of all articles, which may come in any row.
        for (const Row &row : std::as_const(rows)) {
            const int term = termFor(row.spelling, row.key, row.titleDocs, row.bodyDocs);
            Part &part = parts[row.tag / kPairsPerPart];
            if (part.isRun())
                part.terms[row.tag % kPairsPerPart] = term;
            else if (!part.terms.contains(term))
                part.terms.append(term);
        }
        for (const Part &part : std::as_const(parts))
            if (!part.terms.isEmpty() && !part.terms.contains(-1)) // a run with a pair no article has: nowhere
                m_parts.append(part);
        return true;
    }

    bool exactTitles(const QString &title)
    {
        if (m_parts.isEmpty())
            return true;
        QSqlQuery query(m_db);
        if (!exec(query, kExactTitle.arg(m_names.articles), {title, m_limit}))
            return false;
        while (query.next())
            m_exact.insert(query.value(0).toInt());
        return drained(query);
    }

    // One part's share of the score over one field, as SQL over an article's rows.
    QString partScore(const Part &part, const QString &hits, QVariantList *values) const
    {
        QMap<int, int> uses; // a pair twice in a run counts twice
        for (int term : part.terms)
            ++uses[term];
        const bool title = hits == QLatin1String("titleHits");
        QString sum = QStringLiteral("SUM(CASE term");
        QVariantList sumValues, allValues;
        for (auto it = uses.cbegin(); it != uses.cend(); ++it) {
            const IndexTerm &t = m_terms.at(it.key());
            sum += QStringLiteral(" WHEN ? THEN ?");
            sumValues << t.spelling << (title ? t.titleWeight : t.bodyWeight) * it.value();
            allValues << t.spelling;
        }
        sum += QStringLiteral(" ELSE 0 END * %1)").arg(hits);
        if (!part.isRun() || uses.size() < 2) {
            *values << sumValues;
            return sum;
        }
        // Only where every pair of the run is.
        *values << allValues << int(uses.size()) << sumValues;
        return QStringLiteral("IF(SUM(term IN (%1) AND %2 > 0) = ?, %3, 0)")
            .arg(placeholders(allValues.size()), hits, sum);
    }

    // Every article holding a searched term, best first. Without runs the server's
    // scores are exact; a run's pairs may stand apart, so its articles are scored again
    // from their text, reading more until no article further down could rank higher.
    bool rank(QList<Candidate> *ranked)
    {
        if (m_parts.isEmpty())
            return true;
        const bool runs = std::any_of(m_parts.cbegin(), m_parts.cend(), [](const Part &p) {
            return p.isRun() && p.terms.size() > 1;
        });
        int window = runs ? 2 * m_limit + 16 : m_limit;
        for (;;) {
            QList<Candidate> read;
            if (!readScores(window, &read))
                return false;
            if (!runs) {
                *ranked = read;
                return true;
            }
            QList<Candidate> exact = read;
            if (!rescore(&exact))
                return false;
            std::sort(exact.begin(), exact.end(), before);
            exact.erase(std::remove_if(exact.begin(), exact.end(), [](const Candidate &c) { return !c.member; }),
                        exact.end());
            // Every article not read scores at most as the last one read says.
            const bool settled = read.size() < window
                || (exact.size() >= m_limit && !before(read.last(), exact.at(m_limit - 1)));
            if (settled) {
                if (exact.size() > m_limit)
                    exact.resize(m_limit);
                *ranked = exact;
                return true;
            }
            window *= 4;
        }
    }

    bool readScores(int window, QList<Candidate> *out)
    {
        QVariantList values;
        QStringList titles, bodies;
        for (const Part &part : std::as_const(m_parts))
            titles << partScore(part, QStringLiteral("titleHits"), &values);
        for (const Part &part : std::as_const(m_parts))
            bodies << partScore(part, QStringLiteral("bodyHits"), &values);
        QStringList searched;
        for (const IndexTerm &t : std::as_const(m_terms)) {
            searched << QStringLiteral("?");
            values << t.spelling;
        }
        for (int id : std::as_const(m_exact))
            values << id;
        values << window;
        const QString sql = kScores.arg(m_names.terms, titles.join(QLatin1String(" + ")),
                                        bodies.join(QLatin1String(" + ")), searched.join(QLatin1String(", ")),
                                        m_exact.isEmpty() ? QStringLiteral("NULL") : placeholders(m_exact.size()));
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!exec(query, sql, values))
            return false;
        while (query.next()) {
            Candidate c;
            c.id = query.value(0).toInt();
            c.updated = query.value(1).toDateTime();
            c.title = query.value(2).toLongLong();
            c.body = query.value(3).toLongLong();
            c.exact = m_exact.contains(c.id);
            c.member = true;
            out->append(c);
        }
        return drained(query);
    }

    // These articles' scores from their terms, each run counted only where it stands whole.
    bool rescore(QList<Candidate> *candidates)
    {
        if (candidates->isEmpty())
            return true;
        QVariantList values;
        for (const Candidate &c : std::as_const(*candidates))
            values << c.id;
        for (const IndexTerm &t : std::as_const(m_terms))
            values << t.spelling;
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!exec(query,
                  kArticleTerms.arg(m_names.terms, placeholders(candidates->size()), placeholders(m_terms.size())),
                  values))
            return false;
        QHash<QByteArray, int> termOfKey;
        for (int i = 0; i < m_terms.size(); ++i)
            termOfKey.insert(m_terms.at(i).key, i);
        QHash<int, QHash<int, TermHits>> hits;
        while (query.next()) {
            const int term = termOfKey.value(query.value(1).toByteArray(), -1);
            if (term >= 0)
                hits[query.value(0).toInt()].insert(term, {query.value(2).toInt(), query.value(3).toInt()});
        }
        if (!drained(query))
            return false;
        QHash<int, RunsFound> runs;
        if (!checkRuns(*candidates, hits, &runs))
            return false;
        for (Candidate &c : *candidates)
            score(&c, hits.value(c.id), runs.value(c.id));
        return true;
    }

    struct RunsFound {
        QHash<int, bool> title, body; // by part
    };

    // Whether each run the article holds every pair of stands whole in its text.
    bool checkRuns(const QList<Candidate> &candidates, const QHash<int, QHash<int, TermHits>> &hits,
                   QHash<int, RunsFound> *found)
    {
        QList<int> runs;
        for (int p = 0; p < m_parts.size(); ++p)
            if (m_parts.at(p).isRun() && m_parts.at(p).terms.size() > 1)
                runs << p;
        QList<int> holding;
        for (const Candidate &c : candidates) {
            const QHash<int, TermHits> own = hits.value(c.id);
            for (int p : std::as_const(runs))
                if (std::all_of(m_parts.at(p).terms.begin(), m_parts.at(p).terms.end(),
                                [&own](int term) { return own.value(term).body > 0; })) {
                    holding << c.id;
                    break;
                }
        }
        if (holding.isEmpty())
            return true;
        QStringList columns;
        QVariantList values;
        for (int p : std::as_const(runs)) {
            columns << kRunAt;
            for (int i = 0; i < 5; ++i)
                values << m_parts.at(p).query.run;
        }
        for (int id : std::as_const(holding))
            values << id;
        QSqlQuery query(m_db);
        if (!exec(query, kRunsIn.arg(m_names.articles, columns.join(QLatin1String(", ")), placeholders(holding.size())),
                  values))
            return false;
        while (query.next()) {
            RunsFound &f = (*found)[query.value(0).toInt()];
            for (int r = 0; r < runs.size(); ++r) {
                f.title.insert(runs.at(r), query.value(1 + 2 * r).toInt() != 0);
                f.body.insert(runs.at(r), query.value(2 + 2 * r).toInt() != 0);
            }
        }
        return drained(query);
    }

    // The same sums as the server's, with each run's whole-ness known.
    void score(Candidate *c, const QHash<int, TermHits> &hits, const RunsFound &runs) const
    {
        c->title = c->body = 0;
        for (int p = 0; p < m_parts.size(); ++p) {
            const Part &part = m_parts.at(p);
            bool inTitle = true, inBody = true;
            if (part.isRun()) {
                for (int term : part.terms) {
                    inTitle = inTitle && hits.value(term).title > 0;
                    inBody = inBody && hits.value(term).body > 0;
                }
                if (part.terms.size() > 1) {
                    inTitle = inTitle && runs.title.value(p);
                    inBody = inBody && runs.body.value(p);
                }
            }
            for (int term : part.terms) {
                const TermHits h = hits.value(term);
                if (inTitle)
                    c->title += m_terms.at(term).titleWeight * h.title;
                if (inBody)
                    c->body += m_terms.at(term).bodyWeight * h.body;
            }
        }
        c->member = c->body > 0;
    }

    bool fetchHits(const QList<Candidate> &ranked, QList<ArticleHit> *hits)
    {
        if (ranked.isEmpty())
            return true;
        QVariantList values;
        for (const Candidate &c : ranked)
            values << c.id;
        QSqlQuery query(m_db);
        if (!exec(query, kHits.arg(m_names.articles, m_names.published, placeholders(ranked.size())), values))
            return false;
        QHash<int, ArticleHit> byId;
        while (query.next()) {
            const ArticleHit hit = hitFrom(query);
            byId.insert(hit.id, hit);
        }
        if (!drained(query))
            return false;
        for (const Candidate &c : ranked)
            if (byId.contains(c.id))
                hits->append(byId.value(c.id));
        return true;
    }

    QSqlDatabase m_db;
    const Names m_names;
    QList<SearchStatement> *m_trace;
    int m_limit = 1;
    int m_articles = 0;
    QString m_error;
    QList<IndexTerm> m_terms;
    QList<Part> m_parts;
    QSet<int> m_exact;
};

SearchResult newest(const QSqlDatabase &db, Source source, int limit, QList<SearchStatement> *trace)
{
    SearchResult result;
    QSqlQuery query(db);
    const QString sql = newestStatement(source);
    if (trace)
        trace->append({sql, {limit}});
    query.prepare(sql);
    query.addBindValue(limit);
    if (!query.exec()) {
        result.error = query.lastError().text();
        return result;
    }
    while (query.next())
        result.hits.append(hitFrom(query));
    result.ok = true;
    return result;
}

} // namespace

SearchResult searchArticles(const QSqlDatabase &db, Source source, const QString &typed, int limit,
                            QList<SearchStatement> *trace)
{
    const QList<QueryPart> parts = queryParts(typed);
    if (parts.isEmpty())
        return newest(db, source, limit, trace);
    // One snapshot: the lists and the articles' terms agree with each other.
    QSqlDatabase session = db;
    const bool snapshot = session.transaction();
    SearchResult result = Search(db, source, trace).run(typed, parts, limit);
    if (snapshot)
        session.rollback();
    return result;
}

std::optional<Article> readArticle(const QSqlDatabase &db, Source source, int id, QString *error)
{
    error->clear();
    QSqlQuery query(db);
    query.prepare(source == Source::AllArticles ? kReadAll : kReadPublished);
    query.addBindValue(id);
    if (!query.exec()) {
        *error = query.lastError().text();
        return std::nullopt;
    }
    if (!query.next())
        return std::nullopt;
    Article a;
    a.id = query.value(0).toInt();
    a.title = query.value(1).toString();
    a.problem = query.value(2).toString();
    a.solution = query.value(3).toString();
    a.caseType = query.value(4).toString();
    a.tags = query.value(5).toString();
    a.sourceCaseId = query.value(6);
    a.author = query.value(7).toString();
    a.created = query.value(8).toDateTime();
    a.updated = query.value(9).toDateTime();
    a.published = query.value(10).toInt() != 0;
    return a;
}

bool clientSuggestionsEnabled(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    return query.exec(kClientSuggestions) && query.next() && query.value(0).toInt() != 0;
}

// Lives on the searcher's thread with a connection of its own.
class SuggestionWorker : public QObject
{
    Q_OBJECT

public:
    SuggestionWorker(int limit, const std::atomic<quint64> *latest) : m_limit(limit), m_latest(latest) {}

    Q_INVOKABLE void search(quint64 generation, const QString &typed)
    {
        if (generation != m_latest->load())
            return; // typing went on meanwhile
        if (!open())
            return; // no suggestions; the form works on without them
        if (!clientSuggestionsEnabled(m_db)) {
            emit found(generation, {});
            return;
        }
        SearchResult result = searchArticles(m_db, Source::Published, typed, m_limit);
        if (!result.ok) {
            m_db.close(); // opened afresh on the next request
            return;
        }
        emit found(generation, result.hits);
    }

    Q_INVOKABLE void read(int id)
    {
        QString error;
        std::optional<Article> article;
        if (open())
            article = readArticle(m_db, Source::Published, id, &error);
        if (!error.isEmpty())
            m_db.close();
        emit articleRead(article.value_or(Article()));
    }

    Q_INVOKABLE void shutdown()
    {
        m_db = QSqlDatabase();
        if (QSqlDatabase::contains(m_name))
            QSqlDatabase::removeDatabase(m_name);
    }

signals:
    void found(quint64 generation, const QList<quillon::knowledge::ArticleHit> &hits);
    void articleRead(const quillon::knowledge::Article &article);

private:
    bool open()
    {
        if (m_db.isOpen())
            return true;
        if (m_db.isValid()) {
            m_db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_name);
        }
        return openWorkerSession(&m_db, QString::fromLatin1(QSqlDatabase::defaultConnection), m_name, nullptr);
    }

    const int m_limit;
    const std::atomic<quint64> *m_latest;
    const QString m_name = QStringLiteral("quillon-suggestions-%1").arg(quintptr(this));
    QSqlDatabase m_db;
};

SuggestionSearcher::SuggestionSearcher(int limit, QObject *parent)
    : QObject(parent)
    , m_thread(new QThread)
    , m_worker(new SuggestionWorker(limit, &m_latest))
{
    qRegisterMetaType<QList<quillon::knowledge::ArticleHit>>();
    qRegisterMetaType<quillon::knowledge::Article>();
    m_worker->moveToThread(m_thread);
    connect(m_worker, &SuggestionWorker::articleRead, this, &SuggestionSearcher::articleRead);
    connect(m_worker, &SuggestionWorker::found, this, [this](quint64 generation, const QList<ArticleHit> &hits) {
        if (generation == m_latest.load())
            emit found(hits);
    });
    m_thread->start();
}

SuggestionSearcher::~SuggestionSearcher()
{
    cancel();
    QMetaObject::invokeMethod(m_worker, &SuggestionWorker::shutdown, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
    delete m_thread;
}

void SuggestionSearcher::request(const QString &typed)
{
    const quint64 generation = ++m_latest;
    QMetaObject::invokeMethod(m_worker, "search", Qt::QueuedConnection, Q_ARG(quint64, generation),
                              Q_ARG(QString, typed));
}

void SuggestionSearcher::requestArticle(int id)
{
    QMetaObject::invokeMethod(m_worker, "read", Qt::QueuedConnection, Q_ARG(int, id));
}

void SuggestionSearcher::cancel()
{
    ++m_latest;
}

} // namespace quillon::knowledge

#include "knowledge_search.moc"
