/*
 * Sets session variables that describe the next case write, and later looks up whether a write
 * with a given key reached the history table. The variables live on one database connection, so
 * the naming calls must run on the same connection as the write and before it.
 */
#include "case_history.h"

#include <QSqlQuery>
#include <QVariant>

namespace quillon::history {

namespace {
const QString kNameActor = QStringLiteral("SET @quillon_actor = :actor, @quillon_action = :action");
}

QSqlError nameActor(const QString &actor, const QString &action, QSqlDatabase db)
{
    QSqlQuery query(db);
    if (!query.prepare(kNameActor))
        return query.lastError();
    // A null QString would be bound as SQL NULL; this sends an empty string instead.
    query.bindValue(QStringLiteral(":actor"), actor.isNull() ? QString(QLatin1String("")) : actor);
    query.bindValue(QStringLiteral(":action"), action);
    query.exec();
    return query.lastError();
}

QSqlError nameActionKey(const QString &key, QSqlDatabase db)
{
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral("SET @quillon_action_key = :key")))
        return query.lastError();
    // An invalid QVariant binds as NULL, which clears a key set earlier in the session.
    query.bindValue(QStringLiteral(":key"), key.isEmpty() ? QVariant() : QVariant(key));
    query.exec();
    return query.lastError();
}

Landed actionLanded(const QString &key, QSqlError *error, QSqlDatabase db)
{
    // wsrep_sync_wait: a server without the cluster's replication does not know it (1193).
    static const QString kLanded = QStringLiteral("SELECT COUNT(*) FROM CaseHistory WHERE actionKey = :key");
    QSqlQuery query(db);
    // Tries the cluster-wide read first and the plain one second. Only error 1193, from prepare or
    // exec, leads to the second; any other failure ends the loop at once.
    for (const QString &text : {QStringLiteral("SET STATEMENT wsrep_sync_wait = 1 FOR ") + kLanded, kLanded}) {
        if (!query.prepare(text)) {
            if (query.lastError().nativeErrorCode() == QLatin1String("1193"))
                continue;
            break;
        }
        query.bindValue(QStringLiteral(":key"), key);
        if (query.exec() && query.next())
            return query.value(0).toLongLong() > 0 ? Landed::Yes : Landed::No;
        if (query.lastError().nativeErrorCode() != QLatin1String("1193"))
            break;
    }
    if (error)
        *error = query.lastError();
    // Unknown must not be treated as No: the row may exist although the question could not be
    // answered.
    return Landed::Unknown;
}

} // namespace quillon::history
