#include "contact_directory.h"

#include "case_schema.h"
#include "employee_identity.h"
#include "platform_seams.h"
#include "sql_filters.h"

#include <QComboBox>
#include <QHeaderView>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTableView>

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

const QString kRegisterFailure = QStringLiteral("Sorry, update IP address failure, pls contact with IT.");
const QString kClientUpdateIpFailure =
    QStringLiteral("Sorry, update IP address failure, pls try click <ConnectDB> button or contact with IT.");
const QString kTenMinutes = QStringLiteral(
    "Your new IP address has been updated to server and all users will auto update in 10 minutes.");
const QString kQuotedMinutes = QStringLiteral(
    "Your new IP address has been updated to server and all users will auto update in '%1' minutes.");

constexpr int kNameColumn = 1;
constexpr int kAddressColumn = 2;

// Stored addresses may be empty or carry blanks; compare as addresses, not text.
bool sameAddress(const QString &stored, const QHostAddress &source)
{
    const QHostAddress address(stored.trimmed());
    return !address.isNull()
           && address.isEqual(source, QHostAddress::ConvertV4MappedToIPv4 | QHostAddress::ConvertLocalHost);
}

// The address stored for `name`; the comparison is the column's (case-insensitive).
std::optional<QString> storedAddress(const QString &name, bool *failed, bool exactName = false)
{
    QSqlQuery query;
    query.prepare(kSelectByName);
    query.bindValue(QStringLiteral(":employeeName"), name);
    if (!query.exec()) {
        *failed = true;
        return std::nullopt;
    }
    *failed = false;
    if (!query.next())
        return std::nullopt;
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

PublishOutcome publishContact(const QString &userName, const QString &address, const QString &hostName)
{
    bool failed = false;
    const std::optional<QString> existing = storedAddress(userName, &failed);
    if (failed)
        return PublishOutcome::Failed;
    const QString table = identity::tablesFor(identity::currentMode()).chatListWrite;
    QSqlQuery query;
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
            it = known.insert(name, storedAddress(name, &failed, true));
        }
        message.verified = it.value() && sameAddress(*it.value(), message.sender);
    }
}

PanelProfile PanelProfile::client()
{
    PanelProfile profile;
    profile.publishedAddressWidget = QStringLiteral("lineEdit_IPAddress");
    return profile;
}

PanelProfile PanelProfile::engineer()
{
    PanelProfile profile;
    profile.console = true;
    profile.autoUpdateClearsSearch = true;
    profile.publishedAddressWidget = QStringLiteral("comboBox_Chat_UpdateIP");
    return profile;
}

PanelProfile PanelProfile::manager()
{
    PanelProfile profile = engineer();
    profile.insertQuotesPeriod = true;
    return profile;
}

ContactPanel::ContactPanel(QWidget *window, const PanelProfile &profile, const ChatIdentity &identity)
    : QObject(window)
    , m_window(window)
    , m_profile(profile)
    , m_identity(identity)
    , m_view(window->findChild<QTableView *>(QStringLiteral("tableView_HelpDesk_Contact")))
    , m_search(window->findChild<QLineEdit *>(QStringLiteral("lineEdit_Chat_Search")))
    , m_addresses(window->findChild<QComboBox *>(QStringLiteral("comboBox_Chat_UpdateIP")))
    , m_partnerLabel(window->findChild<QLabel *>(QStringLiteral("label_ChatWithName")))
    , m_messages(window->findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit_Chat_Messages")))
{
    // Names come from other machines: never let one render as markup.
    if (m_partnerLabel)
        m_partnerLabel->setTextFormat(Qt::PlainText);
}

void ContactPanel::reloadContacts() { reloadContacts(QString()); }

bool ContactPanel::reloadContacts(const QString &filter)
{
    if (!m_view)
        return false;
    auto *model = new QSqlTableModel(m_window);
    model->setTable(schema::kChatList);
    model->setEditStrategy(QSqlTableModel::OnManualSubmit);
    model->setFilter(filter);
    model->setSort(kNameColumn, Qt::AscendingOrder);
    const bool ok = model->select();
    model->setHeaderData(kNameColumn, Qt::Horizontal, QStringLiteral("User Name"));
    model->setHeaderData(kAddressColumn, Qt::Horizontal, QStringLiteral("IP Address"));

    QItemSelectionModel *oldSelection = m_view->selectionModel();
    m_view->setModel(model);
    delete oldSelection;
    delete m_model; // only the model this panel made; the view already holds the new one
    m_model = model;

    for (int column = 0; column < model->columnCount(); ++column)
        m_view->setColumnHidden(column, column != kNameColumn && column != kAddressColumn);
    m_view->verticalHeader()->hide();
    m_view->horizontalHeader()->setStyleSheet(schema::kHeaderStyle);
    m_view->verticalHeader()->setDefaultAlignment(Qt::AlignVCenter);
    m_view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return ok;
}

bool ContactPanel::search()
{
    const QString text = m_search ? m_search->text() : QString();
    if (text.isEmpty()) {
        showMessage(BoxKind::Information, m_window, QStringLiteral("Remind"),
                    QStringLiteral("Pls input search name first!"));
        return false;
    }
    return reloadContacts(containsFilter(QStringLiteral("employeeName"), text.trimmed()));
}

void ContactPanel::refreshList()
{
    if (m_search)
        m_search->clear();
    reloadContacts();
}

void ContactPanel::autoUpdate()
{
    if (m_profile.autoUpdateClearsSearch && m_search)
        m_search->clear();
    reloadContacts();
}

void ContactPanel::fillAddressList()
{
    if (!m_addresses)
        return;
    m_addresses->clear();
    m_addresses->addItems(localAddresses());
}

QString ContactPanel::successLine(PublishOutcome outcome, bool fromUpdateIp) const
{
    if (!m_profile.console)
        return kTenMinutes;
    const bool quoted = fromUpdateIp || outcome == PublishOutcome::Updated || m_profile.insertQuotesPeriod;
    return quoted ? kQuotedMinutes.arg(m_period() / 60000) : kTenMinutes;
}

void ContactPanel::report(const QString &line) { chat::appendLine(m_messages, line); }

PublishOutcome ContactPanel::registerContact()
{
    QString address;
    if (QWidget *source = m_window->findChild<QWidget *>(m_profile.publishedAddressWidget)) {
        if (auto *edit = qobject_cast<QLineEdit *>(source))
            address = edit->text().trimmed();
        else if (auto *combo = qobject_cast<QComboBox *>(source))
            address = combo->currentText().trimmed();
    }
    const PublishOutcome outcome = publishContact(m_identity.userName, address, m_identity.hostName);
    if (outcome == PublishOutcome::Failed) {
        report(kRegisterFailure);
        return outcome;
    }
    reloadContacts();
    report(successLine(outcome, false));
    return outcome;
}

PublishOutcome ContactPanel::updateIp(const std::function<void()> &rebind)
{
    const QString address = m_addresses ? m_addresses->currentText().trimmed() : QString();
    // Creates the row when there is none yet, so a success line always means a stored address.
    const PublishOutcome outcome = publishContact(m_identity.userName, address, m_identity.hostName);
    if (outcome == PublishOutcome::Failed) {
        report(m_profile.console ? kRegisterFailure : kClientUpdateIpFailure);
        return outcome;
    }
    reloadContacts();
    if (rebind)
        rebind();
    report(successLine(outcome, true));
    return outcome;
}

std::optional<ChosenContact> ContactPanel::chooseContact(const QModelIndex &index)
{
    if (!index.isValid() || !m_model || index.model() != m_model)
        return std::nullopt;
    const QSqlRecord row = m_model->record(index.row());
    ChosenContact chosen{row.value(kNameColumn).toString(), row.value(kAddressColumn).toString()};
    if (m_partnerLabel)
        m_partnerLabel->setText(chosen.name);
    return chosen;
}

} // namespace quillon::contacts
