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

} // namespace quillon::history
