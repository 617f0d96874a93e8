#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

// The case history table: its name, its action words, and how a console names the
// person the database's triggers record for its next case write.
namespace quillon::history {

inline const QString kCaseHistory = QStringLiteral("CaseHistory");

inline const QString kCreated = QStringLiteral("created");
inline const QString kTaken = QStringLiteral("taken");
inline const QString kHandedOver = QStringLiteral("handed over");
inline const QString kUpdated = QStringLiteral("updated");
inline const QString kClosed = QStringLiteral("closed");

// Names the acting person and the action about to be written on this connection's
// session. The triggers classify the change themselves; the action only tells them
// that a remark-only write belongs to a take. An invalid error when it was done.
QSqlError nameActor(const QString &actor, const QString &action, QSqlDatabase db = QSqlDatabase::database());

// One staff action's key (a UUID) for the history row its next case write appends; an
// empty key takes a key left unused off the session. The row keeps it, so an action whose
// answer was lost can ask whether it landed.
QSqlError nameActionKey(const QString &key, QSqlDatabase db = QSqlDatabase::database());
enum class Landed { Yes, No, Unknown };
// Whether a history row with that key exists, read once this node has applied every write the
// cluster ordered before the read (the node may be new to this session after a failover).
Landed actionLanded(const QString &key, QSqlError *error, QSqlDatabase db = QSqlDatabase::database());

} // namespace quillon::history
