#include "knowledge_search.h"

#include "connection_settings.h"
#include "knowledge_index.h"
#include "knowledge_text.h"
#include "server_tls.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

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
constexpr int kCertificateCheckMs = 10000;
const QString kClientSuggestions = QStringLiteral("SELECT clientSuggestions FROM KnowledgeSettings WHERE id = 1");

// The ranked search over the term index. Each searched term is a list of articles, best
// first (most hits, then newest); the search reads the lists a batch at a time, scores
// every article it meets in full, and stops as soon as no article it has not met could
// still rank among those shown (the threshold algorithm).
const QString kResolveWord = QStringLiteral(
    "(SELECT CAST(? AS SIGNED) AS part, term, WEIGHT_STRING(term), titleDocs, bodyDocs FROM KnowledgeTermCount WHERE term = ?)");
// A word still being typed stands for the most common words it begins.
const QString kResolvePrefix = QStringLiteral(
    "(SELECT CAST(? AS SIGNED) AS part, term, WEIGHT_STRING(term), titleDocs, bodyDocs FROM KnowledgeTermCount "
    "WHERE term LIKE ? ESCAPE '!' AND term <> '' AND bodyDocs > 0 ORDER BY bodyDocs DESC, term LIMIT %1)");
// %1 the terms table or view; %2 titleHits or bodyHits.
const QString kListBatch = QStringLiteral(
    "(SELECT CAST(? AS SIGNED) AS list, articleId, titleHits, bodyHits, updated FROM %1 "
    "WHERE term = ? AND published = ? AND %2 > 0 "
    "ORDER BY %2 DESC, updated DESC, articleId DESC LIMIT ? OFFSET ?)");
const QString kArticleTerms = QStringLiteral(
    "SELECT articleId, WEIGHT_STRING(term), titleHits, bodyHits, updated FROM %1 "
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
constexpr int kFirstBatch = 16;
// Past this many list rows a search settles for the best it has met (never reached by
// the typical searches; a pasted page of common words could).
constexpr int kMostListRows = 20000;
// Scores are single-precision sums, as the full-text index kept them.
constexpr double kSameScore = 1e-6;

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
// the collation holds equal are one term) and how many articles hold it.
struct IndexTerm {
    QString spelling;
    QByteArray key;
    int titleDocs = 0;
    int bodyDocs = 0;
};

struct Part {
    QueryPart query;
    QList<int> terms; // into Search::terms; a Run's in its pairs' order
};

struct Candidate {
    int id = 0;
    QDateTime updated;
    int published = 1;
    QHash<int, TermHits> hits; // by term, for the terms known
    bool exact = false;
    bool member = false;
    bool complete = false; // every term read, every run checked: `score` is exact
    bool dropped = false;  // cannot rank among those shown
    double score = 0;      // while incomplete, what it has at least
};

// The ranking's order: exact title, score, newest, highest id.
bool before(const Candidate *a, const Candidate *b)
{
    if (a->exact != b->exact)
        return a->exact;
    if (std::abs(a->score - b->score) > kSameScore * std::max(a->score, b->score))
        return a->score > b->score;
    if (a->updated != b->updated)
        return a->updated > b->updated;
    return a->id > b->id;
}

struct List {
    int term = 0;
    bool title = false;
    int published = 1;
    double weight = 0;
    int read = 0;
    bool exhausted = false;
    int hits = std::numeric_limits<int>::max(); // of the last row read
    QDateTime updated;
    int id = 0;
};

double idf(int articles, int docs)
{
    if (docs <= 0)
        return 0;
    return docs >= articles ? std::log10(1.0001) : std::log10(double(articles) / docs);
}

class Search
{
public:
    Search(const QSqlDatabase &db, Source source, QList<SearchStatement> *trace)
        : m_db(db), m_source(source), m_names(namesFor(source)), m_trace(trace)
    {
    }

    SearchResult run(const QString &typed, const QList<QueryPart> &parts, int limit)
    {
        SearchResult result;
        m_limit = std::max(1, limit);
        if (!resolve(parts) || !exactTitles(typed.trimmed()) || !readLists()) {
            result.error = m_error;
            return result;
        }
        QList<const Candidate *> ranked = ranking();
        if (ranked.size() > m_limit)
            ranked.resize(m_limit);
        if (!fetchHits(ranked, &result.hits)) {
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
        m_terms.append({spelling, key, titleDocs, bodyDocs});
        return int(m_terms.size() - 1);
    }

    // Every searched term as the index spells it, with its article counts.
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
        while (query.next()) {
            const int tag = query.value(0).toInt();
            if (tag < 0) {
                m_articles = query.value(4).toInt();
                continue;
            }
            if (query.value(4).toInt() <= 0)
                continue;
            const int term = termFor(query.value(1).toString(), query.value(2).toByteArray(), query.value(3).toInt(),
                                     query.value(4).toInt());
            Part &part = parts[tag / kPairsPerPart];
            if (part.query.kind == QueryPart::Run)
                part.terms[tag % kPairsPerPart] = term;
            else if (!part.terms.contains(term))
                part.terms.append(term);
        }
        if (!drained(query))
            return false;
        for (const Part &part : std::as_const(parts))
            if (!part.terms.isEmpty() && !part.terms.contains(-1)) // a run with a pair no article has: nowhere
                m_parts.append(part);
        // Each term a list per field and per published state; a term two parts share
        // weighs for both.
        const QList<int> states = m_source == Source::AllArticles ? QList<int>{0, 1} : QList<int>{1};
        for (int term = 0; term < m_terms.size(); ++term) {
            int uses = 0;
            for (const Part &part : std::as_const(m_parts))
                uses += int(part.terms.count(term));
            if (uses == 0)
                continue;
            const IndexTerm &t = m_terms.at(term);
            const double titleIdf = idf(m_articles, t.titleDocs);
            const double bodyIdf = idf(m_articles, t.bodyDocs);
            for (int state : states) {
                List list;
                list.term = term;
                list.published = state;
                if (t.titleDocs > 0) {
                    list.title = true;
                    list.weight = 3 * titleIdf * titleIdf * uses;
                    m_lists.append(list);
                }
                list.title = false;
                list.weight = bodyIdf * bodyIdf * uses;
                m_lists.append(list);
            }
        }
        return true;
    }

    bool exactTitles(const QString &title)
    {
        if (m_parts.isEmpty())
            return true;
        QSqlQuery query(m_db);
        if (!exec(query, kExactTitle.arg(m_names.articles), {title, m_limit}))
            return false;
        while (query.next()) {
            Candidate &c = m_candidates[query.value(0).toInt()];
            c.id = query.value(0).toInt();
            c.exact = true;
        }
        if (!drained(query))
            return false;
        return true;
    }

    bool readLists()
    {
        int batch = std::max(kFirstBatch, m_limit);
        int rows = 0;
        for (;;) {
            QStringList selects;
            QVariantList values;
            QList<int> asked;
            for (int l = 0; l < m_lists.size(); ++l) {
                const List &list = m_lists.at(l);
                if (list.exhausted)
                    continue;
                selects << kListBatch.arg(m_names.terms, list.title ? QStringLiteral("titleHits") : QStringLiteral("bodyHits"));
                values << l << m_terms.at(list.term).spelling << list.published << batch << list.read;
                asked << l;
            }
            if (!selects.isEmpty()) {
                QSqlQuery query(m_db);
                if (!exec(query, selects.join(QLatin1String(" UNION ALL ")), values))
                    return false;
                QHash<int, int> got;
                while (query.next()) {
                    List &list = m_lists[query.value(0).toInt()];
                    const int id = query.value(1).toInt();
                    const TermHits hits{query.value(2).toInt(), query.value(3).toInt()};
                    list.hits = list.title ? hits.title : hits.body;
                    list.updated = query.value(4).toDateTime();
                    list.id = id;
                    ++list.read;
                    ++got[query.value(0).toInt()];
                    ++rows;
                    Candidate &c = m_candidates[id];
                    c.id = id;
                    c.updated = list.updated;
                    c.published = list.published;
                    c.hits.insert(list.term, hits); // the row holds both fields: the term is known
                }
                if (!drained(query))
                    return false;
                for (int l : std::as_const(asked))
                    if (got.value(l) < batch) {
                        m_lists[l].exhausted = true;
                        m_lists[l].hits = 0;
                    }
            }
            if (!refine())
                return false;
            if (settled() || rows >= kMostListRows)
                return true;
            batch *= 2;
        }
    }

    // What a term's articles not read yet can add at most, for one published state.
    double termBound(int term, int state) const
    {
        double bound = 0;
        for (const List &l : m_lists)
            if (l.term == term && l.published == state)
                bound += l.weight * l.hits;
        return bound;
    }

    // What an incomplete article could reach: its unknown terms at their lists' last
    // rows read, its runs whole.
    double upper(const Candidate &c) const
    {
        double bound = 0;
        for (const Part &part : m_parts)
            for (int term : part.terms) {
                const auto known = c.hits.constFind(term);
                if (known == c.hits.cend()) {
                    bound += termBound(term, c.published);
                    continue;
                }
                const IndexTerm &t = m_terms.at(term);
                const double title = idf(m_articles, t.titleDocs), body = idf(m_articles, t.bodyDocs);
                bound += 3 * known->title * title * title + known->body * body * body;
            }
        return bound * (1 + kSameScore) + kSameScore;
    }

    // Drops the articles met that cannot rank among the first `limit`, and reads every
    // searched term of the others, so that they are scored exactly.
    bool refine()
    {
        QList<double> lows;
        for (auto it = m_candidates.begin(); it != m_candidates.end(); ++it) {
            Candidate &c = *it;
            if (c.dropped)
                continue;
            if (!c.complete)
                score(c); // the terms known so far: at least this
            if (!c.complete || c.member)
                lows << c.score;
        }
        double least = -1; // the score `limit` articles reach at least
        if (lows.size() >= m_limit) {
            std::nth_element(lows.begin(), lows.begin() + (m_limit - 1), lows.end(), std::greater<double>());
            least = lows.at(m_limit - 1);
        }
        QList<int> ids;
        for (auto it = m_candidates.begin(); it != m_candidates.end(); ++it) {
            Candidate &c = *it;
            if (c.complete || c.dropped)
                continue;
            if (!c.exact && upper(c) < least)
                c.dropped = true;
            else
                ids << c.id;
        }
        return readArticleTerms(ids);
    }

    // Every searched term of these articles, and whether their runs stand whole.
    bool readArticleTerms(const QList<int> &ids)
    {
        if (ids.isEmpty())
            return true;
        QVariantList values;
        for (int id : ids)
            values << id;
        for (const IndexTerm &t : std::as_const(m_terms))
            values << t.spelling;
        QSqlQuery query(m_db);
        if (!exec(query,
                  kArticleTerms.arg(m_names.terms, placeholders(ids.size()), placeholders(m_terms.size())),
                  values))
            return false;
        QHash<QByteArray, int> termOfKey;
        for (int i = 0; i < m_terms.size(); ++i)
            termOfKey.insert(m_terms.at(i).key, i);
        for (int id : ids)
            m_candidates[id].hits.clear();
        while (query.next()) {
            Candidate &c = m_candidates[query.value(0).toInt()];
            const int term = termOfKey.value(query.value(1).toByteArray(), -1);
            if (term < 0)
                continue;
            c.hits.insert(term, {query.value(2).toInt(), query.value(3).toInt()});
            c.updated = query.value(4).toDateTime();
        }
        if (!drained(query))
            return false;
        if (!checkRuns(ids))
            return false;
        for (int id : ids) {
            Candidate &c = m_candidates[id];
            c.complete = true;
            score(c);
        }
        return true;
    }

    // Whether each run the article holds every pair of stands whole in its text.
    bool checkRuns(const QList<int> &ids)
    {
        QList<int> runs;
        for (int p = 0; p < m_parts.size(); ++p)
            if (m_parts.at(p).query.kind == QueryPart::Run && m_parts.at(p).terms.size() > 1)
                runs << p;
        if (runs.isEmpty())
            return true;
        QList<int> holding;
        for (int id : ids) {
            const Candidate &c = m_candidates.value(id);
            for (int p : std::as_const(runs))
                if (std::all_of(m_parts.at(p).terms.begin(), m_parts.at(p).terms.end(),
                                [&c](int term) { return c.hits.value(term).body > 0; })) {
                    holding << id;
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
            RunsFound &found = m_runs[query.value(0).toInt()];
            for (int r = 0; r < runs.size(); ++r) {
                found.title.insert(runs.at(r), query.value(1 + 2 * r).toInt() != 0);
                found.body.insert(runs.at(r), query.value(2 + 2 * r).toInt() != 0);
            }
        }
        if (!drained(query))
            return false;
        return true;
    }

    void score(Candidate &c) const
    {
        // One sum per full-text index the ranking was first written over.
        float title = 0, words = 0, grams = 0;
        c.member = false;
        for (int p = 0; p < m_parts.size(); ++p) {
            const Part &part = m_parts.at(p);
            bool inTitle = true, inBody = true;
            if (part.query.kind == QueryPart::Run) {
                for (int term : part.terms) {
                    inTitle = inTitle && c.hits.value(term).title > 0;
                    inBody = inBody && c.hits.value(term).body > 0;
                }
                if (part.terms.size() > 1) {
                    const RunsFound found = m_runs.value(c.id);
                    inTitle = inTitle && found.title.value(p);
                    inBody = inBody && found.body.value(p);
                }
            }
            float &body = part.query.kind == QueryPart::Word ? words : grams;
            for (int term : part.terms) {
                const TermHits hits = c.hits.value(term);
                const IndexTerm &t = m_terms.at(term);
                if (inTitle && hits.title > 0) {
                    const double weight = idf(m_articles, t.titleDocs);
                    title += float(hits.title * weight * weight);
                }
                if (inBody && hits.body > 0) {
                    const double weight = idf(m_articles, t.bodyDocs);
                    body += float(hits.body * weight * weight);
                    c.member = true;
                }
            }
        }
        c.score = double(title) * 3 + (double(words) + double(grams));
    }

    QList<const Candidate *> ranking() const
    {
        QList<const Candidate *> ranked;
        for (const Candidate &c : m_candidates)
            if (c.complete && c.member)
                ranked << &c;
        std::sort(ranked.begin(), ranked.end(), before);
        return ranked;
    }

    // True when no article not met yet could rank among the first `limit`.
    bool settled() const
    {
        if (std::all_of(m_lists.begin(), m_lists.end(), [](const List &l) { return l.exhausted; }))
            return true;
        const QList<const Candidate *> ranked = ranking();
        if (ranked.size() < m_limit)
            return false;
        const Candidate *last = ranked.at(m_limit - 1);
        if (last->exact)
            return true;
        // An article is either published or not: its best is the best of one state's lists.
        for (int state : {0, 1}) {
            double best = 0;
            const List *oldest = nullptr;
            for (const List &l : m_lists) {
                if (l.published != state || l.exhausted)
                    continue;
                best += l.weight * l.hits;
                if (!oldest || l.updated < oldest->updated || (l.updated == oldest->updated && l.id < oldest->id))
                    oldest = &l;
            }
            if (!oldest || last->score > best + kSameScore * best)
                continue;
            // Even: an article as good would be older than every list's last row read.
            if (last->score < best - kSameScore * best || last->updated < oldest->updated
                || (last->updated == oldest->updated && last->id < oldest->id))
                return false;
        }
        return true;
    }

    bool fetchHits(const QList<const Candidate *> &ranked, QList<ArticleHit> *hits)
    {
        if (ranked.isEmpty())
            return true;
        QVariantList values;
        for (const Candidate *c : ranked)
            values << c->id;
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
        for (const Candidate *c : ranked)
            if (byId.contains(c->id))
                hits->append(byId.value(c->id));
        return true;
    }

    struct RunsFound {
        QHash<int, bool> title, body; // by part
    };

    QSqlDatabase m_db;
    const Source m_source;
    const Names m_names;
    QList<SearchStatement> *m_trace;
    int m_limit = 1;
    int m_articles = 0;
    QString m_error;
    QList<IndexTerm> m_terms;
    QList<Part> m_parts;
    QList<List> m_lists;
    QHash<int, Candidate> m_candidates;
    QHash<int, RunsFound> m_runs;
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
        if (!m_db.isValid())
            m_db = QSqlDatabase::cloneDatabase(QString::fromLatin1(QSqlDatabase::defaultConnection), m_name);
        // The same check of the server's name as the program's own session had.
        TlsSettings tls = connectionSettings().tls;
        if (tls.enabled() && tls.verifyHostName) {
            tls.caFile = resolveSettingsPath(tls.caFile);
            if (!checkServerCertificate(m_db.hostName(), quint16(m_db.port()), tls, kCertificateCheckMs).ok)
                return false;
        }
        return m_db.open();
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
