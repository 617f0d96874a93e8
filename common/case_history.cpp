#include "case_history.h"

#include <QSqlQuery>

namespace quillon::history {

namespace {
const QString kNameActor = QStringLiteral("SET @quillon_actor = :actor, @quillon_action = :action");
}

QSqlError nameActor(const QString &actor, const QString &action, QSqlDatabase db)
{
    QSqlQuery query(db);
    if (!query.prepare(kNameActor))
        return query.lastError();
    query.bindValue(QStringLiteral(":actor"), actor.isNull() ? QString(QLatin1String("")) : actor);
    query.bindValue(QStringLiteral(":action"), action);
    query.exec();
    return query.lastError();
}

} // namespace quillon::history
