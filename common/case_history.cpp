#include "case_history.h"

#include <QSqlQuery>

namespace quillon::history {

namespace {
const QString kNameActor = QStringLiteral("SET @quillon_actor = :actor, @quillon_action = :action");
}

bool nameActor(const QString &actor, const QString &action, QSqlDatabase db)
{
    QSqlQuery query(db);
    if (!query.prepare(kNameActor))
        return false;
    query.bindValue(QStringLiteral(":actor"), actor.isNull() ? QString(QLatin1String("")) : actor);
    query.bindValue(QStringLiteral(":action"), action);
    return query.exec();
}

} // namespace quillon::history
