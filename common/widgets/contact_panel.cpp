/*
 * Runs the contacts side of a chat page: lists the contacts, publishes the user's own address and
 * picks a chat partner. Each reload builds a new model and swaps it into the view, with m_model
 * tracking the current one for chooseContact. registerContact and updateIp both go through
 * publishContact, then on success reload the list and report a line to the messages box.
 * PanelProfile carries the differences between the programs, and m_period supplies the minutes
 * quoted to the user.
 */
#include "contact_panel.h"

#include "case_schema.h"
#include "chat_view.h"
#include "form_child.h"
#include "header_style.h"
#include "platform_seams.h"
#include "sql_filters.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTableView>

namespace quillon::contacts {

namespace {
const QString kRegisterFailure = QStringLiteral("Sorry, update IP address failure, pls contact with IT.");
const QString kClientUpdateIpFailure =
    QStringLiteral("Sorry, update IP address failure, pls try click <ConnectDB> button or contact with IT.");
const QString kTenMinutes = QStringLiteral(
    "Your new IP address has been updated to server and all users will auto update in 10 minutes.");
const QString kQuotedMinutes = QStringLiteral(
    "Your new IP address has been updated to server and all users will auto update in '%1' minutes.");

constexpr int kNameColumn = kContactNameColumn;
constexpr int kAddressColumn = kContactAddressColumn;
} // namespace

PanelProfile PanelProfile::client()
{
    PanelProfile profile;
    profile.publishedAddressWidget = QStringLiteral("lineEdit_IPAddress");
    return profile;
}

PanelProfile PanelProfile::engineer()
{
    PanelProfile profile;
    profile.program = Program::Console;
    profile.autoUpdateClearsSearch = true;
    profile.publishedAddressWidget = QStringLiteral("comboBox_Chat_UpdateIP");
    return profile;
}

// Starts from engineer(), so a change there reaches this profile too.
PanelProfile PanelProfile::manager()
{
    PanelProfile profile = engineer();
    profile.insertQuotesPeriod = true;
    return profile;
}

// `window` must not be null: it is searched for the widgets and, as the parent, deletes the panel.
ContactPanel::ContactPanel(QWidget *window, const PanelProfile &profile, const ChatIdentity &identity)
    : QObject(window)
    , m_window(window)
    , m_profile(profile)
    , m_identity(identity)
    , m_view(requireChild<QTableView>(window, QStringLiteral("tableView_HelpDesk_Contact")))
    , m_search(requireChild<QLineEdit>(window, QStringLiteral("lineEdit_Chat_Search")))
    , m_addresses(requireChild<QComboBox>(window, QStringLiteral("comboBox_Chat_UpdateIP")))
    , m_partnerLabel(requireChild<QLabel>(window, QStringLiteral("label_ChatWithName")))
    , m_messages(requireChild<QPlainTextEdit>(window, QStringLiteral("plainTextEdit_Chat_Messages")))
    , m_publishedAddress(requireChild<QWidget>(window, profile.publishedAddressWidget))
{
    // Names come from other machines: never let one render as markup.
    m_partnerLabel->setTextFormat(Qt::PlainText);
}

void ContactPanel::reloadContacts() { reloadContacts(QString()); }

bool ContactPanel::reloadContacts(const QString &filter)
{
    bool ok = false;
    // The model is installed even when `ok` is false, so a failed reload still replaces the table;
    // the result only tells the caller.
    QSqlTableModel *model = newContactListModel(filter, m_window, &ok);
    model->setHeaderData(kNameColumn, Qt::Horizontal, QStringLiteral("User Name"));
    model->setHeaderData(kAddressColumn, Qt::Horizontal, QStringLiteral("IP Address"));

    installModel(m_view, model, m_model);

    // Done after installModel, since the header has no sections to hide until the view has a
    // model.
    for (int column = 0; column < model->columnCount(); ++column)
        m_view->setColumnHidden(column, column != kNameColumn && column != kAddressColumn);
    m_view->verticalHeader()->hide();
    m_view->horizontalHeader()->setStyleSheet(kHeaderStyle);
    m_view->verticalHeader()->setDefaultAlignment(Qt::AlignVCenter);
    m_view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return ok;
}

bool ContactPanel::search()
{
    const QString text = m_search->text();
    if (text.isEmpty()) {
        showMessage(BoxKind::Information, m_window, QStringLiteral("Remind"),
                    QStringLiteral("Pls input search name first!"));
        return false;
    }
    // Trimmed for the filter only: " ann " searches for "ann" and the field keeps its spaces.
    // False also comes back when the reload fails.
    return reloadContacts(containsFilter(QStringLiteral("employeeName"), text.trimmed()));
}

void ContactPanel::refreshList()
{
    m_search->clear();
    reloadContacts();
}

void ContactPanel::autoUpdate()
{
    // The reload below is unfiltered either way; the flag decides only whether the field keeps its
    // text.
    if (m_profile.autoUpdateClearsSearch)
        m_search->clear();
    reloadContacts();
}

void ContactPanel::fillAddressList()
{
    // Emptied first so that a second call does not list the addresses twice.
    m_addresses->clear();
    m_addresses->addItems(localAddresses());
}

QString ContactPanel::successLine(PublishOutcome outcome, bool fromUpdateIp) const
{
    if (m_profile.program == Program::Client)
        return kTenMinutes;
    // An engineer's registration with an outcome other than Updated gets the fixed ten-minute
    // text; updateIp, an Updated outcome or the manager profile gets the real period. The division
    // drops the remainder: 600000 ms is quoted as '10', 90000 ms as '1'.
    const bool quoted = fromUpdateIp || outcome == PublishOutcome::Updated || m_profile.insertQuotesPeriod;
    return quoted ? kQuotedMinutes.arg(m_period() / 60000) : kTenMinutes;
}

void ContactPanel::report(const QString &line) { chat::appendLine(m_messages, line); }

PublishOutcome ContactPanel::registerContact()
{
    QString address;
    if (auto *edit = qobject_cast<QLineEdit *>(m_publishedAddress))
        address = edit->text().trimmed();
    else if (auto *combo = qobject_cast<QComboBox *>(m_publishedAddress))
        address = combo->currentText().trimmed();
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
    const QString address = m_addresses->currentText().trimmed();
    // Creates the row when there is none yet, so a success line always means a stored address.
    const PublishOutcome outcome = publishContact(m_identity.userName, address, m_identity.hostName);
    if (outcome == PublishOutcome::Failed) {
        report(m_profile.program == Program::Console ? kRegisterFailure : kClientUpdateIpFailure);
        return outcome;
    }
    reloadContacts();
    // Runs only once the address is published, and before the report, so the lines it writes come
    // above the success line.
    if (rebind)
        rebind();
    report(successLine(outcome, true));
    return outcome;
}

std::optional<ChosenContact> ContactPanel::chooseContact(const QModelIndex &index)
{
    // installModel deletes the old model later, so an index from it can still arrive; its row
    // number could mean someone else in the new model.
    if (!index.isValid() || !m_model || index.model() != m_model)
        return std::nullopt;
    const QSqlRecord row = m_model->record(index.row());
    ChosenContact chosen{row.value(kNameColumn).toString(), row.value(kAddressColumn).toString()};
    m_partnerLabel->setText(chosen.name);
    return chosen;
}

} // namespace quillon::contacts
