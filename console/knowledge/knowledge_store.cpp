/*
 * Keeps knowledge articles and the library's single settings row in MySQL, with the rules on
 * roles, drafts and required fields. An article write is one transaction: begin, the article
 * statement, the index of its search terms, then finish, which commits or rolls back. Reads and
 * writes clear m_error first, so lastError speaks of the latest one. No method here checks roles
 * or calls articleProblem before a write; that is left to the caller.
 */
#include "knowledge_store.h"

#include "knowledge_index.h"
#include "knowledge_text.h"

#include <QSqlError>
#include <QSqlQuery>

namespace quillon::knowledge {

namespace {

const QString kReadSettings = QStringLiteral(
    "SELECT publishRoles, editRoles, clientSuggestions FROM KnowledgeSettings WHERE id = 1");
const QString kWriteSettings = QStringLiteral(
    "INSERT INTO KnowledgeSettings (id, publishRoles, editRoles, clientSuggestions) VALUES (1, ?, ?, ?) "
    "ON DUPLICATE KEY UPDATE publishRoles = VALUES(publishRoles), editRoles = VALUES(editRoles), "
    "clientSuggestions = VALUES(clientSuggestions)");
// Values are bound by position: five from bindTexts, then source case, author, published flag and
// the two gram columns.
const QString kInsert = QStringLiteral(
    "INSERT INTO KnowledgeArticle (title, problem, solution, caseType, tags, sourceCaseId, author, created, "
    "updated, published, titleGrams, searchGrams) VALUES (?, ?, ?, ?, ?, ?, ?, NOW(), NOW(), ?, ?, ?)");
// Author, source case and created are not in the list, so a change keeps them. The id is bound
// last.
const QString kUpdate = QStringLiteral(
    "UPDATE KnowledgeArticle SET title = ?, problem = ?, solution = ?, caseType = ?, tags = ?, updated = NOW(), "
    "published = ?, titleGrams = ?, searchGrams = ? WHERE id = ?");
const QString kExists = QStringLiteral("SELECT COUNT(*) FROM KnowledgeArticle WHERE id = ?");
const QString kDelete = QStringLiteral("DELETE FROM KnowledgeArticle WHERE id = ?");
const QString kCountFromCase = QStringLiteral("SELECT COUNT(*) FROM KnowledgeArticle WHERE sourceCaseId = ?");

constexpr int kTitleLength = 500;
constexpr int kTagsLength = 1000;
constexpr int kDraftTitleLength = 120;

// A bound text is never a null QString: the driver would send NULL.
QVariant text(const QString &value)
{
    return QVariant(value.isNull() ? QString(QLatin1String("")) : value);
}

void bindTexts(QSqlQuery &query, const Article &a)
{
    query.addBindValue(text(a.title));
    query.addBindValue(text(a.problem));
    query.addBindValue(text(a.solution));
    // An article without a case type stores NULL here, while the other texts store an empty
    // string.
    query.addBindValue(a.caseType.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(a.caseType));
    query.addBindValue(text(a.tags));
}

// The gram columns are derived from the text, so insert and update both recompute them; otherwise
// they would describe the old wording.
void bindSearchColumns(QSqlQuery &query, const Article &a)
{
    query.addBindValue(characterGrams(a.title));
    query.addBindValue(characterGrams(QStringList{a.title, a.problem, a.solution, a.tags}.join(QLatin1Char('\n'))));
}

} // namespace

// Spaces and empty parts are dropped: " Engineer, ,Manager," gives Engineer and Manager. An empty
// text gives an empty list, which lets no role through mayPublish or mayEdit.
QStringList parseRoles(const QString &stored)
{
    QStringList roles;
    for (const QString &part : stored.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!part.trimmed().isEmpty())
            roles << part.trimmed();
    return roles;
}

// A role title must hold no comma, or parseRoles would read it back as two.
QString joinRoles(const QStringList &roles) { return roles.join(QLatin1Char(',')); }

bool mayPublish(const KnowledgeSettings &settings, const QString &role)
{
    return settings.publishRoles.contains(role, Qt::CaseInsensitive);
}

bool mayEdit(const KnowledgeSettings &settings, const QString &role)
{
    return settings.editRoles.contains(role, Qt::CaseInsensitive);
}

// Only builds the draft; nothing is stored until it goes to insert.
Article draftFromCase(int caseId, const QString &caseType, const QString &description, const QString &solution,
                      const QString &author)
{
    Article a;
    QString firstLine;
    for (const QString &line : description.split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty()) {
            firstLine = line.trimmed();
            break;
        }
    // The dots count towards the limit: a line of 150 characters becomes 117 plus three dots, 120
    // in all, while one of exactly 120 stays whole.
    if (firstLine.size() > kDraftTitleLength)
        firstLine = firstLine.left(kDraftTitleLength - 3) + QStringLiteral("...");
    // A blank description leaves no first line, so case 42 is titled "Case 42".
    a.title = firstLine.isEmpty() ? QStringLiteral("Case %1").arg(caseId) : firstLine;
    a.problem = description.trimmed();
    a.solution = solution.trimmed();
    a.caseType = caseType.trimmed();
    a.sourceCaseId = caseId;
    a.author = author;
    a.published = false;
    return a;
}

// Reports the first problem found. Blank checks trim, but lengths are measured untrimmed, because
// the text is stored as it stands.
QString articleProblem(const Article &a)
{
    if (a.title.trimmed().isEmpty())
        return QStringLiteral("Pls input the article title!");
    if (a.solution.trimmed().isEmpty())
        return QStringLiteral("Pls input the solution!");
    if (a.title.size() > kTitleLength)
        return QStringLiteral("The title is longer than %1 characters!").arg(kTitleLength);
    if (a.tags.size() > kTagsLength)
        return QStringLiteral("The tags are longer than %1 characters!").arg(kTagsLength);
    return QString();
}

// Returns false so that a caller can write "success || failed(message)" and record the error in
// the same expression.
bool KnowledgeStore::failed(const QString &error)
{
    m_error = error;
    return false;
}

std::optional<KnowledgeSettings> KnowledgeStore::readSettings()
{
    m_error.clear();
    QSqlQuery query(database());
    if (!query.exec(kReadSettings)) {
        failed(query.lastError().text());
        return std::nullopt;
    }
    KnowledgeSettings settings; // a missing row means the defaults
    settings.publishRoles = settings.editRoles = {QStringLiteral("Engineer"), QStringLiteral("Manager")};
    // A row that exists replaces both default lists, even with empty ones.
    if (query.next()) {
        settings.publishRoles = parseRoles(query.value(0).toString());
        settings.editRoles = parseRoles(query.value(1).toString());
        settings.clientSuggestions = query.value(2).toInt() != 0;
    }
    return settings;
}

bool KnowledgeStore::writeSettings(const KnowledgeSettings &settings)
{
    m_error.clear();
    QSqlQuery query(database());
    query.prepare(kWriteSettings);
    query.addBindValue(joinRoles(settings.publishRoles));
    query.addBindValue(joinRoles(settings.editRoles));
    query.addBindValue(settings.clientSuggestions ? 1 : 0);
    return query.exec() || failed(query.lastError().text());
}

bool KnowledgeStore::begin()
{
    QSqlDatabase db = database();
    return db.transaction() || failed(db.isValid() ? db.lastError().text() : QStringLiteral("no database connection"));
}

// True only after a commit. With ok false it rolls back and leaves m_error as the failed step set
// it; a commit's own error is read before the rollback can replace it.
bool KnowledgeStore::finish(bool ok)
{
    QSqlDatabase db = database();
    if (ok && db.commit())
        return true;
    if (ok)
        m_error = db.lastError().text();
    db.rollback();
    return false;
}

std::optional<int> KnowledgeStore::insert(const Article &a)
{
    m_error.clear();
    if (!begin())
        return std::nullopt;
    QSqlQuery query(database());
    query.prepare(kInsert);
    bindTexts(query, a);
    // NULL marks an article that came from no case, so countFromCase does not count it.
    query.addBindValue(a.sourceCaseId.isNull() ? QVariant(QMetaType(QMetaType::Int)) : QVariant(a.sourceCaseId.toInt()));
    query.addBindValue(text(a.author));
    query.addBindValue(a.published ? 1 : 0);
    bindSearchColumns(query, a);
    if (!query.exec()) {
        finish(failed(query.lastError().text()));
        return std::nullopt;
    }
    // The server gives the id on insert, so the terms can only be indexed now; if that fails, the
    // article is rolled back with them.
    const int id = query.lastInsertId().toInt();
    if (!finish(indexArticles(database(), {id}, &m_error)))
        return std::nullopt;
    return id;
}

bool KnowledgeStore::update(const Article &a)
{
    m_error.clear();
    if (!begin())
        return false;
    QSqlQuery query(database());
    query.prepare(kUpdate);
    bindTexts(query, a);
    query.addBindValue(a.published ? 1 : 0);
    bindSearchColumns(query, a);
    query.addBindValue(a.id);
    if (!query.exec())
        return finish(failed(query.lastError().text()));
    if (query.numRowsAffected() == 0) {
        // Nothing changed, or nothing there any more.
        QSqlQuery exists(database());
        exists.prepare(kExists);
        exists.addBindValue(a.id);
        if (!exists.exec() || !exists.next())
            return finish(failed(exists.lastError().text()));
        if (exists.value(0).toInt() == 0) {
            // Ends the transaction with m_error still clear, which is how the caller tells a
            // missing article from a failed write.
            finish(true);
            return false;
        }
    }
    return finish(indexArticles(database(), {a.id}, &m_error));
}

bool KnowledgeStore::remove(int id)
{
    m_error.clear();
    if (!begin())
        return false;
    if (!unindexArticle(database(), id, &m_error))
        return finish(false);
    QSqlQuery query(database());
    query.prepare(kDelete);
    query.addBindValue(id);
    return finish(query.exec() || failed(query.lastError().text()));
}

// COUNT returns a row even when nothing matches, so no articles gives 0 and nullopt means the
// query failed.
std::optional<int> KnowledgeStore::countFromCase(int caseId)
{
    m_error.clear();
    QSqlQuery query(database());
    query.prepare(kCountFromCase);
    query.addBindValue(caseId);
    if (!query.exec() || !query.next()) {
        failed(query.lastError().text());
        return std::nullopt;
    }
    return query.value(0).toInt();
}

} // namespace quillon::knowledge
