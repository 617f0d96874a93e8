/*
 * Publishes where a chat user can be reached and checks incoming messages against those published
 * addresses. Lookups go through storedAddress(), which reads ChatList, while publishContact()
 * writes to the table that the current identity mode names. A sender counts as verified only if
 * its exact name is stored and the stored address equals the one the message came from. A failed
 * lookup therefore leaves a sender unverified, and it stops a publish before anything is written.
 */
#include "contact_directory.h"

#include "case_schema.h"
#include "employee_identity.h"
#include "sql_filters.h"
#include "system_seams.h"

#include <QHash>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QSqlQuery>
#include <QSqlTableModel>

#include <optional>

namespace quillon::contacts {

namespace {
const QString kSelectByName =
    QStringLiteral("select employeeName, ipAddress from ChatList where employeeName = :employeeName");
// %1: the table the connection's mode writes to.
const QString kUpdateRow = QStringLiteral(
    "update %1 set ipAddress = :ipAddress, computerName = :computerName where employeeName = :employeeName");
const QString kInsertRow = QStringLiteral(
    "insert into %1(employeeName, ipAddress, computerName, Level)values(:employeeName, :ipAddress, "
    ":computerName, :Level)");

// Stored addresses may be empty or carry blanks; compare as addresses, not text.
bool sameAddress(const QString &stored, const QHostAddress &source)
{
    const QHostAddress address(stored.trimmed());
    return !address.isNull()
           && address.isEqual(source, QHostAddress::ConvertV4MappedToIPv4 | QHostAddress::ConvertLocalHost);
}

// The address stored for `name`; the comparison is the column's (case-insensitive).
std::optional<QString> storedAddress(const QString &name, bool *failed, bool exactName = false,
                                     const QSqlDatabase &db = QSqlDatabase())
{
    // An invalid `db`, the default argument, makes QSqlQuery use the program's default connection.
    QSqlQuery query(db);
    query.prepare(kSelectByName);
    query.bindValue(QStringLiteral(":employeeName"), name);
    if (!query.exec()) {
        *failed = true;
        return std::nullopt;
    }
    *failed = false;
    // No value means no usable row, while a row with an empty address still returns a value.
    // `failed` tells a broken query from a missing name.
    if (!query.next())
        return std::nullopt;
    // The column's comparison lets "anna" find the row of "Anna"; a caller that asks for the exact
    // name must not accept that row.
    if (exactName && query.value(0).toString() != name)
        return std::nullopt;
    return query.value(1).toString();
}
} // namespace

ChatIdentity ChatIdentity::current() { return {accountUserName(), QHostInfo::localHostName()}; }

QStringList qualifyingAddresses(const QList<QHostAddress> &addresses)
{
    QStringList result;
    for (const QHostAddress &address : addresses) {
        if (!address.isNull() && address.protocol() == QAbstractSocket::IPv4Protocol
            && address != QHostAddress(QHostAddress::LocalHost))
            result << address.toString();
    }
    return result;
}

QStringList localAddresses() { return qualifyingAddresses(QNetworkInterface::allAddresses()); }

QString localAddress()
{
    const QStringList all = localAddresses();
    return all.isEmpty() ? QString() : all.first();
}

PublishOutcome publishContact(const QString &userName, const QString &address, const QString &hostName,
                              const QSqlDatabase &db)
{
    bool failed = false;
    // The lookup ignores case like the update's own where clause, so "anna" updates the row of
    // "Anna" instead of adding a second one. An error must return here, or it would pass for a
    // missing row and lead to an insert.
    const std::optional<QString> existing = storedAddress(userName, &failed, false, db);
    if (failed)
        return PublishOutcome::Failed;
    const QString table = identity::tablesFor(identity::currentMode()).chatListWrite;
    QSqlQuery query(db);
    if (existing) {
        query.prepare(kUpdateRow.arg(table));
        query.bindValue(QStringLiteral(":ipAddress"), address);
        query.bindValue(QStringLiteral(":computerName"), hostName);
        query.bindValue(QStringLiteral(":employeeName"), userName);
        return query.exec() ? PublishOutcome::Updated : PublishOutcome::Failed;
    }
    query.prepare(kInsertRow.arg(table));
    query.bindValue(QStringLiteral(":employeeName"), userName);
    query.bindValue(QStringLiteral(":ipAddress"), address);
    query.bindValue(QStringLiteral(":computerName"), hostName);
    // Set on insert only; an update leaves the stored Level as it is.
    query.bindValue(QStringLiteral(":Level"), 1);
    return query.exec() ? PublishOutcome::Inserted : PublishOutcome::Failed;
}

bool isRegisteredAt(const QString &name, const QHostAddress &source)
{
    bool failed = false;
    const std::optional<QString> stored = storedAddress(name, &failed, true);
    return stored && sameAddress(*stored, source);
}

void verifySenders(QList<chat::ReceivedMessage> &messages)
{
    // A burst usually comes from few names: one lookup each.
    QHash<QString, std::optional<QString>> known;
    for (chat::ReceivedMessage &message : messages) {
        if (!message.payload.hasSender) {
            message.verified = false;
            continue;
        }
        const QString &name = message.payload.senderName;
        auto it = known.find(name);
        if (it == known.end()) {
            bool failed = false;
            // A missing name or failed query is cached as well, so later messages from that name
            // in this batch stay unverified without another query.
            it = known.insert(name, storedAddress(name, &failed, true));
        }
        message.verified = it.value() && sameAddress(*it.value(), message.sender);
    }
}

QSqlTableModel *newContactListModel(const QString &filter, QObject *parent, bool *selected, const QSqlDatabase &db)
{
    auto *model = new QSqlTableModel(parent, db);
    // setTable() clears the model's filter and sort order, so it has to come before both. The
    // model is returned even if select() fails, and `parent` owns it.
    model->setTable(schema::kChatList);
    model->setEditStrategy(QSqlTableModel::OnManualSubmit);
    model->setFilter(filter);
    model->setSort(kContactNameColumn, Qt::AscendingOrder);
    const bool ok = model->select();
    if (selected)
        *selected = ok;
    return model;
}

} // namespace quillon::contacts
