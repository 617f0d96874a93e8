#pragma once

#include "chat_endpoint.h"

#include <QHostAddress>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class QSqlTableModel;

// Who is reachable where: the ChatList table.
namespace quillon::contacts {

// The chat identity of this instance, read once when a window initialises.
struct ChatIdentity {
    QString userName; // the account name, "NoName" when unset
    QString hostName;
    static ChatIdentity current();
};

// The usable addresses among `addresses`: IPv4, not null, not loopback, in the given order.
QStringList qualifyingAddresses(const QList<QHostAddress> &addresses);
// The same over this machine's interfaces; the first one is the one published.
QStringList localAddresses();
QString localAddress();

enum class PublishOutcome { Updated, Inserted, Failed };

// Inserts or updates the user's row (select first, then update or insert; all values bound).
// On `db`, by default the program's session.
PublishOutcome publishContact(const QString &userName, const QString &address, const QString &hostName,
                              const QSqlDatabase &db = QSqlDatabase());

// The contact list as the chat pages show it: sorted by name, optionally filtered; `selected`
// says whether it was read.
QSqlTableModel *newContactListModel(const QString &filter, QObject *parent, bool *selected = nullptr,
                                    const QSqlDatabase &db = QSqlDatabase());
inline constexpr int kContactNameColumn = 1;
inline constexpr int kContactAddressColumn = 2;

// True when ChatList holds `name` with exactly `source` as its address.
bool isRegisteredAt(const QString &name, const QHostAddress &source);

// Marks each message verified or not, asking the database once per name.
void verifySenders(QList<chat::ReceivedMessage> &messages);

} // namespace quillon::contacts
