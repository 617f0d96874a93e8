#include "knowledge_search.h"

#include "database_session.h"
#include "knowledge_index.h"
#include "knowledge_text.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <vector>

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
    "(SELECT CAST(? AS SIGNED) AS part, term, WEIGHT_STRING(term), titleDocs, bodyDocs FROM %1 WHERE term = ?)");
// A word still being typed stands for the most common words it begins.
const QString kResolvePrefix = QStringLiteral(
    "(SELECT CAST(? AS SIGNED) AS part, term, WEIGHT_STRING(term), titleDocs, bodyDocs FROM %1 "
    "WHERE term LIKE ? ESCAPE '!' AND term <> '' AND bodyDocs > 0 ORDER BY bodyDocs DESC, term LIMIT %2)");
// A searched term's articles as one text of packed numbers (article, title hits, body
// hits), read in blocks of article ids so that no text outgrows what the server sends in
// one piece: %1 the terms table or view. One select per term: grouping by the term
// would sort.
const QString kPostings = QStringLiteral(
    "(SELECT CAST(? AS SIGNED), COUNT(*), CAST(GROUP_CONCAT(articleId * 1073741824 + titleHits * 32768 + bodyHits) "
    "AS BINARY) FROM %1 WHERE term = ? AND articleId >= ? AND articleId < ?)");
const QString kPostingsStatement = QStringLiteral("SET STATEMENT group_concat_max_len = 67108864 FOR %1");
constexpr qint64 kArticlesPerBlock = 1 << 18;
// The newest article's id, by its empty term (every article has it), read backwards.
const QString kLastArticle = QStringLiteral(
    "(SELECT CAST(-2 AS SIGNED), NULL, NULL, NULL, articleId FROM %1 WHERE term = '' ORDER BY articleId DESC LIMIT 1)");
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
    QString articles, terms, counts, published;
};

Names namesFor(Source source)
{
    return source == Source::AllArticles
        ? Names{QStringLiteral("KnowledgeArticle"), QStringLiteral("KnowledgeTerm"), QStringLiteral("KnowledgeTermCount"),
                QStringLiteral("a.published")}
        : Names{QStringLiteral("PublishedArticle"), QStringLiteral("PublishedArticleTerm"),
                QStringLiteral("PublishedTermCount"), QStringLiteral("1")};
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
    bool exact = false;
    qint64 title = 0;
    qint64 body = 0;
    qint64 score() const { return title * 3 + body; }
};

// The ranking's order: exact title, score, newest article.
bool before(const Candidate &a, const Candidate &b)
{
    if (a.exact != b.exact)
        return a.exact;
    if (a.score() != b.score())
        return a.score() > b.score();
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
            selects << kResolveWord.arg(m_names.counts);
            values << tag << term;
        };
        word(-1, QString(QLatin1String(""))); // the empty term: every article
        selects << kLastArticle.arg(m_names.terms);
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
                selects << kResolvePrefix.arg(m_names.counts).arg(kMostExpansions);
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
            if (tag == -2) {
                m_lastArticle = query.value(4).isNull() ? -1 : query.value(4).toLongLong();
                continue;
            }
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

    // Where a term's hits go: each part using it, how often, and for a run which bit
    // of the run's pairs it is.
    struct Use {
        int part;
        int times;
        quint64 bit; // 0 outside runs
    };

    // What an article holds of the searched terms: the sums of the parts that are no
    // runs; per run (in Scratch::runs, four numbers from `runs` on) which of its pairs
    // stand in the title and anywhere, and what they weigh there.
    struct Holding {
        int id = 0;
        qint64 title = 0;
        qint64 body = 0;
        qsizetype runs = 0;
    };
    enum RunField { TitlePairs, BodyPairs, RunTitle, RunBody, RunFields };

    // Kept from search to search on each thread: a search of common words meets tens of
    // thousands of articles, and fresh memory for them each time costs more than the sums.
    struct Scratch {
        std::vector<qsizetype> slot; // by article id: its holding + 1, or 0
        std::vector<Holding> holdings;
        std::vector<qint64> runs;
        std::vector<Candidate> bounds;
    };

    // Every article holding a searched term, best first. The scores come from the terms'
    // rows alone; only a run's pairs may stand apart, so the articles holding all of a
    // run's pairs are checked against their text, best first, until no article further
    // down could rank higher.
    bool rank(QList<Candidate> *ranked)
    {
        if (m_parts.isEmpty())
            return true;
        // The runs and what makes each whole.
        QList<int> runs;
        QList<quint64> fullMask;
        QList<QList<Use>> uses(m_terms.size());
        for (int p = 0; p < m_parts.size(); ++p) {
            const Part &part = m_parts.at(p);
            const bool run = part.isRun() && part.terms.size() > 1;
            QMap<int, int> times;
            for (int term : part.terms)
                ++times[term];
            int bit = 0;
            quint64 mask = 0;
            for (auto it = times.cbegin(); it != times.cend(); ++it, ++bit) {
                const quint64 b = run ? quint64(1) << bit : 0;
                mask |= b;
                uses[it.key()].append({run ? int(runs.size()) : -1, it.value(), b});
            }
            if (run) {
                runs << p;
                fullMask << mask;
            }
        }
        thread_local Scratch scratch;
        scratch.holdings.clear();
        scratch.runs.clear();
        scratch.bounds.clear();
        const bool read = readPostings(uses, int(runs.size()), &scratch);
        for (const Holding &h : scratch.holdings)
            scratch.slot[size_t(h.id)] = 0;
        if (!read)
            return false;

        // What an article scores if its runs stand whole (exact without runs).
        const auto upper = [&](const Holding &h, const QList<bool> *whole) {
            Candidate c;
            c.id = h.id;
            c.exact = m_exact.contains(h.id);
            c.title = h.title;
            c.body = h.body;
            for (int r = 0; r < runs.size(); ++r) {
                const qint64 *f = scratch.runs.data() + h.runs + qsizetype(r) * RunFields;
                if (quint64(f[TitlePairs]) == fullMask.at(r) && (!whole || whole->at(2 * r)))
                    c.title += f[RunTitle];
                if (quint64(f[BodyPairs]) == fullMask.at(r) && (!whole || whole->at(2 * r + 1)))
                    c.body += f[RunBody];
            }
            return c;
        };
        std::vector<Candidate> &bounds = scratch.bounds;
        for (const Holding &h : scratch.holdings) {
            const Candidate c = upper(h, nullptr);
            if (c.body > 0)
                bounds.push_back(c);
        }
        if (runs.isEmpty()) {
            const auto last = bounds.begin() + std::min<qsizetype>(m_limit, qsizetype(bounds.size()));
            std::partial_sort(bounds.begin(), last, bounds.end(), before);
            *ranked = QList<Candidate>(bounds.begin(), last);
            return true;
        }
        std::sort(bounds.begin(), bounds.end(), before);
        QHash<int, const Holding *> holdingOf;
        for (const Holding &h : scratch.holdings)
            holdingOf.insert(h.id, &h);
        QHash<int, QList<bool>> whole; // per article checked, per run: in the title, anywhere
        qsizetype window = 2 * m_limit + 16;
        for (;;) {
            window = std::min(window, qsizetype(bounds.size()));
            QList<int> unchecked;
            for (qsizetype i = 0; i < window; ++i) {
                const Holding &h = *holdingOf.value(bounds.at(size_t(i)).id);
                bool all = false;
                for (int r = 0; r < runs.size(); ++r)
                    all = all || quint64(scratch.runs.at(size_t(h.runs + qsizetype(r) * RunFields + BodyPairs))) == fullMask.at(r);
                if (all && !whole.contains(h.id))
                    unchecked << h.id;
            }
            if (!checkRuns(runs, unchecked, &whole))
                return false;
            QList<Candidate> exact;
            for (qsizetype i = 0; i < window; ++i) {
                const Holding &h = *holdingOf.value(bounds.at(size_t(i)).id);
                const auto checked = whole.constFind(h.id);
                const Candidate c = upper(h, checked == whole.cend() ? nullptr : &*checked);
                if (c.body > 0)
                    exact << c;
            }
            std::sort(exact.begin(), exact.end(), before);
            // Every article further down scores at most as the last one read says.
            const bool settled = window == qsizetype(bounds.size())
                || (exact.size() >= m_limit && !before(bounds.at(size_t(window - 1)), exact.at(m_limit - 1)));
            if (settled) {
                if (exact.size() > m_limit)
                    exact.resize(m_limit);
                *ranked = exact;
                return true;
            }
            window *= 4;
        }
    }

    // Each searched term's rows, summed per article.
    bool readPostings(const QList<QList<Use>> &uses, int runs, Scratch *scratch)
    {
        QStringList selects;
        QVariantList values;
        for (qint64 from = 0; from <= m_lastArticle; from += kArticlesPerBlock)
            for (int term = 0; term < m_terms.size(); ++term) {
                selects << kPostings.arg(m_names.terms);
                values << term << m_terms.at(term).spelling << from << from + kArticlesPerBlock;
            }
        if (selects.isEmpty())
            return true;
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!exec(query, kPostingsStatement.arg(selects.join(QLatin1String(" UNION ALL "))), values))
            return false;
        std::vector<qsizetype> &slot = scratch->slot;
        if (slot.size() < size_t(m_lastArticle + 1))
            slot.resize(size_t(m_lastArticle + 1), 0);
        while (query.next()) {
            const int term = query.value(0).toInt();
            const IndexTerm &t = m_terms.at(term);
            const QList<Use> &termUses = uses.at(term);
            const QByteArray packed = query.value(2).toByteArray();
            qint64 rows = 0;
            const auto add = [&](qint64 value) {
                ++rows;
                const qint64 id = value >> 30;
                if (id < 0 || id > m_lastArticle)
                    return; // counted, so the check below fails
                const int titleHits = int((value >> 15) & 0x7fff);
                const int bodyHits = int(value & 0x7fff);
                qsizetype &at = slot[size_t(id)];
                if (at == 0) {
                    Holding h;
                    h.id = int(id);
                    if (runs > 0) {
                        h.runs = qsizetype(scratch->runs.size());
                        scratch->runs.resize(scratch->runs.size() + size_t(runs) * RunFields, 0);
                    }
                    scratch->holdings.push_back(h);
                    at = qsizetype(scratch->holdings.size());
                }
                Holding &h = scratch->holdings[size_t(at - 1)];
                for (const Use &use : termUses) {
                    const qint64 title = t.titleWeight * titleHits * use.times;
                    const qint64 body = t.bodyWeight * bodyHits * use.times;
                    if (use.part < 0) {
                        h.title += title;
                        h.body += body;
                        continue;
                    }
                    qint64 *f = scratch->runs.data() + h.runs + qsizetype(use.part) * RunFields;
                    if (titleHits > 0)
                        f[TitlePairs] |= qint64(use.bit);
                    f[BodyPairs] |= qint64(use.bit);
                    f[RunTitle] += title;
                    f[RunBody] += body;
                }
            };
            qint64 number = 0;
            bool digits = false;
            for (const char c : packed) {
                if (c >= '0' && c <= '9') {
                    number = number * 10 + (c - '0');
                    digits = true;
                } else if (digits) {
                    add(number);
                    number = 0;
                    digits = false;
                }
            }
            if (digits)
                add(number);
            // A list cut short would rank wrongly: better no answer.
            if (rows != query.value(1).toLongLong()) {
                m_error = QStringLiteral("a term's articles did not arrive whole");
                return false;
            }
        }
        return drained(query);
    }

    // Whether each run stands whole in these articles' title, and anywhere.
    bool checkRuns(const QList<int> &runs, const QList<int> &ids, QHash<int, QList<bool>> *whole)
    {
        if (ids.isEmpty())
            return true;
        QStringList columns;
        QVariantList values;
        for (int p : runs) {
            columns << kRunAt;
            for (int i = 0; i < 5; ++i)
                values << m_parts.at(p).query.run;
        }
        for (int id : ids)
            values << id;
        QSqlQuery query(m_db);
        if (!exec(query, kRunsIn.arg(m_names.articles, columns.join(QLatin1String(", ")), placeholders(ids.size())),
                  values))
            return false;
        while (query.next()) {
            // Per run: whole in the title, whole anywhere.
            QList<bool> &found = (*whole)[query.value(0).toInt()];
            for (int r = 0; r < 2 * runs.size(); ++r)
                found << query.value(1 + r).toBool();
        }
        return drained(query);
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
    qint64 m_lastArticle = -1;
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
    SuggestionWorker(int limit, const std::atomic<quint64> *latest)
        : m_limit(limit), m_latest(latest), m_idle(new QTimer(this))
    {
        // A desktop holds this session only while its employee types: a whole office's idle
        // desktops would otherwise keep a third of the server's sessions for nothing.
        m_idle->setSingleShot(true);
        m_idle->setInterval(kIdleCloseMs);
        connect(m_idle, &QTimer::timeout, this, [this] { m_db.close(); });
    }

    Q_INVOKABLE void search(quint64 generation, const QString &typed)
    {
        if (generation != m_latest->load())
            return; // typing went on meanwhile
        if (!open())
            return; // no suggestions; the form works on without them
        m_idle->start();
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
        if (open()) {
            m_idle->start();
            article = readArticle(m_db, Source::Published, id, &error);
        }
        if (!error.isEmpty())
            m_db.close();
        emit articleRead(article.value_or(Article()));
    }

    Q_INVOKABLE void shutdown()
    {
        m_idle->stop();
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

    static constexpr int kIdleCloseMs = 60000;

    const int m_limit;
    const std::atomic<quint64> *m_latest;
    QTimer *m_idle;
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
