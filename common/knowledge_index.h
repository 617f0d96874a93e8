#pragma once

#include <QList>
#include <QString>

class QSqlDatabase;

// Keeping the knowledge library's own term index (KnowledgeTerm, KnowledgeTermCount)
// true to the articles. The consoles write it with every article, in the article's
// transaction; articles stored without it (older databases, bulk loads) are marked
// unindexed and caught up by indexPendingArticles.
namespace quillon::knowledge {

// Writes these articles' terms afresh from their stored text. Runs inside the caller's
// transaction; a failure leaves that transaction to be rolled back.
bool indexArticles(const QSqlDatabase &db, const QList<int> &ids, QString *error);

// Takes an article's terms out of the index (before the article itself goes).
bool unindexArticle(const QSqlDatabase &db, int id, QString *error);

// Indexes every article not indexed yet, one transaction per batch.
bool indexPendingArticles(const QSqlDatabase &db, QString *error);

// "?, ?, ?": the markers for a list of bound values.
QString placeholders(qsizetype count, const QString &marker = QStringLiteral("?"));

} // namespace quillon::knowledge
