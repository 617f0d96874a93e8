#pragma once

#include "chat_endpoint.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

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
PublishOutcome publishContact(const QString &userName, const QString &address, const QString &hostName);

// True when ChatList holds `name` with exactly `source` as its address.
bool isRegisteredAt(const QString &name, const QHostAddress &source);

// Marks each message verified or not, asking the database once per name.
void verifySenders(QList<chat::ReceivedMessage> &messages);

} // namespace quillon::contacts
