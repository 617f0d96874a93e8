#pragma once

#include "chat_endpoint.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSqlTableModel>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPlainTextEdit;

class QTableView;
class QWidget;

// Who is reachable where: the ChatList table and the contacts panel of every chat page.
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

// Where the client and the two consoles differ around the contacts panel.
struct PanelProfile {
    bool console = false;
    // Whether a first registration reports the "'%1' minutes" text (manager window only).
    bool insertQuotesPeriod = false;
    // Console timers also empty the search field before the full reload.
    bool autoUpdateClearsSearch = false;
    // Widget whose trimmed text the registration publishes.
    QString publishedAddressWidget;

    static PanelProfile client();
    static PanelProfile engineer();
    static PanelProfile manager();
};

struct ChosenContact {
    QString name;
    QString address;
};

// The contacts list, its search and refresh, the address list, registration and "UPDATE IP",
// working on the window's widgets found by their object names.
class ContactPanel : public QObject
{
    Q_OBJECT
public:
    ContactPanel(QWidget *window, const PanelProfile &profile, const ChatIdentity &identity);

    void setIdentity(const ChatIdentity &identity) { m_identity = identity; }
    const ChatIdentity &identity() const { return m_identity; }
    // The console's contact refresh period, quoted to the user in minutes; the source is
    // asked at each report, so a period changed in the settings dialog is quoted at once.
    void setRefreshPeriodMs(qint64 ms) { m_period = [ms] { return ms; }; }
    void setRefreshPeriodSource(std::function<qint64()> source) { m_period = std::move(source); }

    // Rebuilds the contacts table, unfiltered or with the search filter.
    void reloadContacts();
    bool reloadContacts(const QString &filter);
    // The SEARCH button: false (and a reminder box) when the field is empty.
    bool search();
    // REFRESH LIST: empties the search field, then lists everyone.
    void refreshList();
    // The periodic reload.
    void autoUpdate();

    void fillAddressList();

    // Publishes this instance; the outcome line goes to the messages box.
    PublishOutcome registerContact();
    // "UPDATE IP": publishes the picked address, then `rebind` (which reports its own lines).
    PublishOutcome updateIp(const std::function<void()> &rebind);

    // Sets the partner label from the double-clicked row; nothing for an invalid index.
    std::optional<ChosenContact> chooseContact(const QModelIndex &index);

    QSqlTableModel *model() const { return m_model; }
    QTableView *view() const { return m_view; }

private:
    QString successLine(PublishOutcome outcome, bool fromUpdateIp) const;
    void report(const QString &line);

    QWidget *m_window;
    PanelProfile m_profile;
    ChatIdentity m_identity;
    std::function<qint64()> m_period = [] { return qint64(600000); };
    QPointer<QSqlTableModel> m_model;

    QTableView *m_view;
    QLineEdit *m_search;
    QComboBox *m_addresses;
    QLabel *m_partnerLabel;
    QPlainTextEdit *m_messages;
};

} // namespace quillon::contacts
