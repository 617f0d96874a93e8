#include "knowledge_search.h"

#include "database_session.h"
#include "knowledge_text.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

namespace quillon::knowledge {

namespace {

// %1 the table or view, %2 the published flag it shows.
const QString kSearchTemplate = QStringLiteral(
    "SELECT a.id, a.title, a.caseType, a.tags, a.updated, %2 AS published, "
    "a.title = ? AS exactTitle, "
    "MATCH(a.title, a.titleGrams) AGAINST(? IN BOOLEAN MODE) AS titleScore, "
    "MATCH(a.title, a.problem, a.solution, a.tags) AGAINST(? IN BOOLEAN MODE) "
    "+ MATCH(a.searchGrams) AGAINST(? IN BOOLEAN MODE) AS bodyScore "
    "FROM %1 a JOIN ("
    "SELECT id FROM %1 WHERE MATCH(title, problem, solution, tags) AGAINST(? IN BOOLEAN MODE) "
    "UNION SELECT id FROM %1 WHERE MATCH(searchGrams) AGAINST(? IN BOOLEAN MODE)) m ON m.id = a.id "
    "ORDER BY exactTitle DESC, titleScore * 3 + bodyScore DESC, a.updated DESC, a.id DESC LIMIT ?");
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

QString statementFor(const QString &pattern, Source source)
{
    return source == Source::AllArticles
        ? pattern.arg(QStringLiteral("KnowledgeArticle"), QStringLiteral("a.published"))
        : pattern.arg(QStringLiteral("PublishedArticle"), QStringLiteral("1"));
}

} // namespace

SearchStatement searchStatement(Source source, const QString &typed, int limit)
{
    static const QString searchAll = statementFor(kSearchTemplate, Source::AllArticles);
    static const QString searchPublished = statementFor(kSearchTemplate, Source::Published);
    static const QString newestAll = statementFor(kNewestTemplate, Source::AllArticles);
    static const QString newestPublished = statementFor(kNewestTemplate, Source::Published);

    SearchStatement statement;
    const SearchTerms terms = searchTerms(typed);
    if (terms.isEmpty()) {
        statement.sql = source == Source::AllArticles ? newestAll : newestPublished;
    } else {
        statement.sql = source == Source::AllArticles ? searchAll : searchPublished;
        statement.values = {typed.trimmed(), terms.title, terms.words, terms.grams, terms.words, terms.grams};
    }
    statement.values << limit;
    return statement;
}

SearchResult searchArticles(const QSqlDatabase &db, Source source, const QString &typed, int limit)
{
    SearchResult result;
    const SearchStatement statement = searchStatement(source, typed, limit);
    QSqlQuery query(db);
    query.prepare(statement.sql);
    for (const QVariant &value : statement.values)
        query.addBindValue(value);
    if (!query.exec()) {
        result.error = query.lastError().text();
        return result;
    }
    while (query.next()) {
        ArticleHit hit;
        hit.id = query.value(0).toInt();
        hit.title = query.value(1).toString();
        hit.caseType = query.value(2).toString();
        hit.tags = query.value(3).toString();
        hit.updated = query.value(4).toDateTime();
        hit.published = query.value(5).toInt() != 0;
        result.hits.append(hit);
    }
    result.ok = true;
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
