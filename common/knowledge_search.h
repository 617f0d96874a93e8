#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <optional>

class QSqlDatabase;
class QThread;

// Searching and reading knowledge articles: the consoles read every article, the
// employees' program only the published ones, through the PublishedArticle view.
namespace quillon::knowledge {

enum class Source { AllArticles, Published };

struct Article {
    int id = 0;
    QString title, problem, solution, caseType, tags;
    QVariant sourceCaseId; // null when written by hand
    QString author;
    QDateTime created, updated;
    bool published = false;
};

struct ArticleHit {
    int id = 0;
    QString title;
    QString caseType;
    QString tags;
    QDateTime updated;
    bool published = false;
};

struct SearchResult {
    bool ok = false;
    QString error;
    QList<ArticleHit> hits;
};

// A statement a search ran and its values in order.
struct SearchStatement {
    QString sql;
    QVariantList values;
};

// Ranked: a title equal to the text first, then by score (each term weighs by how rare
// it is, and a title's term three times a body's), then the newest. The last word when
// typing goes on stands for the most common words it begins. Nothing to search for (no
// word of three letters, no Chinese or Japanese character) lists the newest articles.
// `trace`, when given, receives every statement run.
SearchResult searchArticles(const QSqlDatabase &db, Source source, const QString &typed, int limit,
                            QList<SearchStatement> *trace = nullptr);

// Empty `error` and no article: there is no such (published) article.
std::optional<Article> readArticle(const QSqlDatabase &db, Source source, int id, QString *error);

// Whether employees see suggestions; false when it cannot be read.
bool clientSuggestionsEnabled(const QSqlDatabase &db);

class SuggestionWorker;

// Searches published titles on a thread of its own, over its own copy of the default
// connection, so the form never waits for the server. Only the answer to the latest
// request is delivered; older ones are skipped or dropped.
class SuggestionSearcher : public QObject
{
    Q_OBJECT

public:
    explicit SuggestionSearcher(int limit, QObject *parent = nullptr);
    ~SuggestionSearcher() override;

    // Searches when employees are to see suggestions; otherwise answers with no hits.
    void request(const QString &typed);
    // Drops any answer still on its way.
    void cancel();
    // Reads one published article; answered by articleRead (id 0: not readable).
    void requestArticle(int id);

signals:
    void found(const QList<quillon::knowledge::ArticleHit> &hits);
    void articleRead(const quillon::knowledge::Article &article);

private:
    QThread *m_thread = nullptr;
    SuggestionWorker *m_worker = nullptr;
    std::atomic<quint64> m_latest{0};
};

} // namespace quillon::knowledge
