/*
 * Keeps the term rows of each article and the per-term document counts consistent with the stored
 * text. Indexing reads and locks the articles, takes their old terms out of the counts, writes new
 * term rows, adds these to the counts and marks the articles as indexed. Counts are adjusted by
 * differences rather than recomputed, so the steps must run in this order and succeed or be rolled
 * back together. Catching up repeats the same work in batches, each in its own transaction.
 */
#include "knowledge_index.h"

#include "knowledge_text.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <algorithm>

namespace quillon::knowledge {

namespace {

// Articles per transaction when catching up, and term rows per INSERT.
constexpr int kArticlesPerBatch = 200;
// At five values a row, a full statement binds 2,500 values.
constexpr int kRowsPerInsert = 500;

// FOR UPDATE holds the rows until the transaction ends, so an article's text cannot change between
// being read here and being marked as indexed.
const QString kReadArticles = QStringLiteral(
    "SELECT id, title, problem, solution, tags, published "
    "FROM KnowledgeArticle WHERE id IN (%1) FOR UPDATE");
// Grouped first: one count row may stand for the terms of several articles.
const QString kUncount = QStringLiteral(
    "UPDATE KnowledgeTermCount c JOIN (SELECT term, SUM(titleHits > 0) AS titleDocs, COUNT(*) AS bodyDocs "
    "FROM KnowledgeTerm WHERE articleId IN (%1) GROUP BY term) g ON g.term = c.term "
    "SET c.titleDocs = c.titleDocs - g.titleDocs, c.bodyDocs = c.bodyDocs - g.bodyDocs");
// bodyDocs counts every article that has the term, whether in the title or not, so once it reaches
// zero no article uses the term.
const QString kDropUnused = QStringLiteral(
    "DELETE c FROM KnowledgeTermCount c JOIN (SELECT DISTINCT term FROM KnowledgeTerm WHERE articleId IN (%1)) g "
    "ON g.term = c.term WHERE c.bodyDocs <= 0");
const QString kDeleteTerms = QStringLiteral("DELETE FROM KnowledgeTerm WHERE articleId IN (%1)");
// Two spellings the collation holds equal ("café", "cafe") are one term of the article.
const QString kInsertTerms = QStringLiteral(
    "INSERT INTO KnowledgeTerm (term, articleId, titleHits, bodyHits, published) VALUES %1 "
    "ON DUPLICATE KEY UPDATE titleHits = LEAST(titleHits + VALUES(titleHits), %2), "
    "bodyHits = LEAST(bodyHits + VALUES(bodyHits), %2)");
// Hits are kept in two bytes: past that a term weighs no more.
constexpr int kMostHits = 32767;
// Uses the same sums as kUncount, so a later removal subtracts exactly what was added. A term in
// three articles with titleHits 2, 0 and 1 adds 2 to titleDocs and 3 to bodyDocs.
const QString kCount = QStringLiteral(
    "INSERT INTO KnowledgeTermCount (term, titleDocs, bodyDocs) "
    "SELECT term, SUM(titleHits > 0), COUNT(*) FROM KnowledgeTerm WHERE articleId IN (%1) GROUP BY term "
    "ON DUPLICATE KEY UPDATE titleDocs = titleDocs + VALUES(titleDocs), bodyDocs = bodyDocs + VALUES(bodyDocs)");
const QString kMarkIndexed = QStringLiteral("UPDATE KnowledgeArticle SET termsIndexed = 1 WHERE id IN (%1)");
const QString kPending = QStringLiteral("SELECT id FROM KnowledgeArticle WHERE termsIndexed = 0 LIMIT %1");

// Binds the values to the ? markers in order. With `out` given, the executed query moves there so
// the caller can read its rows.
bool run(const QSqlDatabase &db, const QString &sql, const QVariantList &values, QString *error,
         QSqlQuery *out = nullptr)
{
    QSqlQuery query(db);
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        *error = query.lastError().text();
        return false;
    }
    if (out)
        *out = std::move(query);
    return true;
}

QVariantList idValues(const QList<int> &ids)
{
    QVariantList values;
    for (int id : ids)
        values << id;
    return values;
}

// The first two statements find their terms through the KnowledgeTerm rows, so those rows must be
// deleted last. An article with no rows yet passes through unchanged.
bool removeTerms(const QSqlDatabase &db, const QList<int> &ids, QString *error)
{
    const QString in = placeholders(ids.size());
    const QVariantList values = idValues(ids);
    return run(db, kUncount.arg(in), values, error) && run(db, kDropUnused.arg(in), values, error)
           && run(db, kDeleteTerms.arg(in), values, error);
}

} // namespace

QString placeholders(qsizetype count, const QString &marker)
{
    QStringList markers;
    for (qsizetype i = 0; i < count; ++i)
        markers << marker;
    return markers.join(QStringLiteral(", "));
}

bool indexArticles(const QSqlDatabase &db, const QList<int> &ids, QString *error)
{
    error->clear();
    // An empty list would produce "IN ()", which is not valid SQL.
    if (ids.isEmpty())
        return true;
    QSqlQuery articles;
    if (!run(db, kReadArticles.arg(placeholders(ids.size())), idValues(ids), error, &articles))
        return false;
    // A flat list with five values per row, in the column order of kInsertTerms.
    QVariantList rows;
    while (articles.next()) {
        const int id = articles.value(0).toInt();
        const int published = articles.value(5).toInt();
        QHash<QString, TermHits> terms = articleTerms(articles.value(1).toString(), articles.value(2).toString(),
                                                      articles.value(3).toString(), articles.value(4).toString());
        terms.insert(QString(QLatin1String("")), {1, 1}); // every article: the count of articles
        for (auto it = terms.cbegin(); it != terms.cend(); ++it)
            rows << it.key() << id << std::min(it.value().title, kMostHits) << std::min(it.value().body, kMostHits)
                 << published;
    }
    // An id whose article no longer exists loses its old terms here and gets no new ones, since it
    // added nothing to `rows`.
    if (!removeTerms(db, ids, error))
        return false;
    constexpr int kColumns = 5;
    // Steps by whole rows, so no row is split between statements: 1,200 terms make 6,000 values,
    // sent as 500, 500 and 200 rows.
    for (qsizetype from = 0; from < rows.size(); from += qsizetype(kRowsPerInsert) * kColumns) {
        const QVariantList part = rows.mid(from, qsizetype(kRowsPerInsert) * kColumns);
        if (!run(db, kInsertTerms.arg(placeholders(part.size() / kColumns, QStringLiteral("(?, ?, ?, ?, ?)")))
                         .arg(kMostHits),
                 part, error))
            return false;
    }
    // The counts come from the stored rows, not from `rows`, because the insert may have merged
    // spellings the collation holds equal.
    const QString in = placeholders(ids.size());
    return run(db, kCount.arg(in), idValues(ids), error) && run(db, kMarkIndexed.arg(in), idValues(ids), error);
}

bool unindexArticle(const QSqlDatabase &db, int id, QString *error)
{
    error->clear();
    return removeTerms(db, {id}, error);
}

bool indexPendingArticles(const QSqlDatabase &db, QString *error)
{
    error->clear();
    // Each committed batch is marked as indexed and so leaves the next SELECT, which needs no
    // offset: 450 pending articles go as 200, 200 and 50, and a fourth, empty read ends the loop.
    for (;;) {
        QSqlQuery pending;
        if (!run(db, kPending.arg(kArticlesPerBatch), {}, error, &pending))
            return false;
        QList<int> ids;
        while (pending.next())
            ids << pending.value(0).toInt();
        if (ids.isEmpty())
            return true;
        // transaction() is not const. The copy is another handle to the same connection, so the
        // statements run through `db` belong to this transaction.
        QSqlDatabase session = db;
        if (!session.transaction()) {
            *error = session.lastError().text();
            return false;
        }
        // The rollback undoes counts that may be half adjusted; batches committed earlier stay.
        if (!indexArticles(db, ids, error)) {
            session.rollback();
            return false;
        }
        // The error text is taken before the rollback, which could replace it.
        if (!session.commit()) {
            *error = session.lastError().text();
            session.rollback();
            return false;
        }
    }
}

} // namespace quillon::knowledge
