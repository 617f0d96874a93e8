#pragma once

#include "knowledge_search.h"

#include <QSqlDatabase>
#include <QStringList>

#include <optional>

// Writing knowledge articles and the library's settings (the consoles' side).
namespace quillon::knowledge {

struct KnowledgeSettings {
    QStringList publishRoles; // may make a draft from a case and set the published flag
    QStringList editRoles;    // may write, change and delete articles
    bool clientSuggestions = true;
};

// Stored as role titles separated by commas.
QStringList parseRoles(const QString &stored);
QString joinRoles(const QStringList &roles);
bool mayPublish(const KnowledgeSettings &settings, const QString &role);
bool mayEdit(const KnowledgeSettings &settings, const QString &role);

// The article as it is filed from a case: the description's first line is the title.
Article draftFromCase(int caseId, const QString &caseType, const QString &description, const QString &solution,
                      const QString &author);

// What is wrong with an article before it is written; empty when it may be written.
QString articleProblem(const Article &article);

class KnowledgeStore
{
public:
    // A connection's name, looked up at each use: the window that holds the store is built
    // before the connection exists and outlives every reconnect.
    explicit KnowledgeStore(QString connectionName = QLatin1String(QSqlDatabase::defaultConnection))
        : m_connection(std::move(connectionName))
    {
    }

    std::optional<KnowledgeSettings> readSettings();
    bool writeSettings(const KnowledgeSettings &settings);

    // The new article's id; created and updated are the server's now.
    std::optional<int> insert(const Article &article);
    // False with an empty lastError when the article no longer exists.
    bool update(const Article &article);
    bool remove(int id);
    // Articles already filed from this case.
    std::optional<int> countFromCase(int caseId);

    QString lastError() const { return m_error; }
    QSqlDatabase database() const { return QSqlDatabase::database(m_connection, false); }

private:
    bool failed(const QString &error);
    // A write and its terms go together or not at all.
    bool begin();
    bool finish(bool ok);

    QString m_connection;
    QString m_error;
};

} // namespace quillon::knowledge
