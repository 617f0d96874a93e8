#pragma once

#include "contact_directory.h"
#include "program.h"

#include <QObject>
#include <QPointer>
#include <QSqlTableModel>
#include <QString>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPlainTextEdit;
class QTableView;
class QWidget;

// The contacts panel of every chat page.
namespace quillon::contacts {

// Where the client and the two consoles differ around the contacts panel.
struct PanelProfile {
    Program program = Program::Client;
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
// working on the window's widgets found by their object names (requireChild).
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
    QWidget *m_publishedAddress;
};

} // namespace quillon::contacts
