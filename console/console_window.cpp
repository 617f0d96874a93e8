/*
 * Runs the shell that both consoles share, in three stages. The constructor only keeps the
 * profile; startShell() needs the finished form and creates the controllers, timers and alerts;
 * initAfterLogin() checks the database session, loads the lists and binds the chat port. After
 * that, most slots pass a click or a timeout on to the chat, contact or case object. m_timers and
 * the profile's timer list run in parallel by index, and the settings dialog relies on that to
 * restart each timer with its own period.
 */
#include "console_window.h"

#include "case_controller.h"
#include "console_alerts.h"
#include "knowledge_page.h"
#include "report_pages.h"
#include "database_connection.h"
#include "dialogdonate.h"
#include "dialoghelp.h"
#include "dialogupgrade.h"
#include "mainwidget.h"
#include "quillon_version.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTimer>
#include <QUdpSocket>

using namespace quillon;

ConsoleProfile ConsoleProfile::engineer()
{
    ConsoleProfile profile;
    profile.chat = ConsoleChatProfile::engineer();
    profile.contacts = contacts::PanelProfile::engineer();
    profile.cases = &cases::engineerCaseConfig();
    // Each entry ties a timer name to a RefreshPeriods field through a member pointer.
    // startShell() looks up the contact and cases timers by name, so a profile must contain both.
    profile.timers = {{kContactListTimer, &RefreshPeriods::contactList},
                      {kCasesTodayTimer, &RefreshPeriods::casesToday},
                      {kSystemLogTimer, &RefreshPeriods::systemLog}};
    return profile;
}

ConsoleProfile ConsoleProfile::manager()
{
    ConsoleProfile profile = engineer();
    profile.chat = ConsoleChatProfile::manager();
    profile.contacts = contacts::PanelProfile::manager();
    profile.cases = &cases::managerCaseConfig();
    // Drops whichever entry engineer() put last, so the system log has to stay at the end of that
    // list. A manager window that asks refreshTimer() for it ends in qFatal().
    profile.timers.removeLast(); // no system log
    profile.contactRefreshReloadsToday = true;
    profile.helpShowsNormal = true;
    return profile;
}

ConsoleWindow::ConsoleWindow(const ConsoleProfile &profile, mainWidget *loginWindow, QWidget *parent)
    : QMainWindow(parent)
    , m_profile(profile)
    , m_loginWindow(loginWindow)
{
}

// Must run once the form exists, since it reads the title from it and looks up its widgets. The
// profile's `cases` pointer is dereferenced here and must not be null.
void ConsoleWindow::startShell()
{
    // The forms write "%1" where the version goes.
    setWindowTitle(windowTitle().arg(kVersionText));
    // Kept without the session note, so initAfterLogin() builds the title from a clean base
    // instead of adding a second note to the first.
    m_title = windowTitle();
    setWindowIcon(QIcon(QStringLiteral(":/Icon/bird2.png")));
    // The controllers get a function rather than the name itself, because loginUserName may be
    // filled in after they are built. Each call reads the current value.
    cases = new cases::CaseController(this, *m_profile.cases, [this] { return loginUserName; });
    reports = new reports::ReportsController(this, *m_profile.cases, [this] { return loginUserName; });
    knowledge = new knowledge::KnowledgeController(this, *m_profile.cases, [this] { return loginUserName; });

    // Read before the timers are created below, as their intervals come from m_periods.
    m_periods = readRefreshPeriods();
    const contacts::ChatIdentity identity = contacts::ChatIdentity::current();
    chat = new ConsoleChat(this, m_profile.chat, identity);
    contacts = new contacts::ContactPanel(this, m_profile.contacts, identity);
    // The report quotes the period the timer really runs at.
    contacts->setRefreshPeriodSource([this] { return timerInterval(m_periods.contactList); });
    // Only the handler is attached here; the port is bound at the end of initAfterLogin().
    connect(chat->endpoint()->socket(), &QUdpSocket::readyRead, this, &ConsoleWindow::on_readyRead);
    chat->sendBox()->installEventFilter(this);

    // Appends in profile order, which editRefreshPeriods() depends on. For timer_CasesToday, the
    // member pointer picks m_periods.casesToday.
    for (const ConsoleTimer &entry : m_profile.timers)
        m_timers << startRefreshTimer(this, entry.objectName, m_periods.*entry.period);
    connect(refreshTimer(kContactListTimer), &QTimer::timeout, this, &ConsoleWindow::autoUpdateContactList);
    connect(refreshTimer(kCasesTodayTimer), &QTimer::timeout, this, &ConsoleWindow::autoUpdateNewCasesTodayList);

    // Both forms keep the chat and New Cases Today on page_Chat.
    const auto showChatPage = [this] {
        // The form belongs to the derived window, so its widgets are found by object name. If
        // either name is missing, the page simply does not change.
        if (auto *stack = findChild<QStackedWidget *>(QStringLiteral("stackedWidget")))
            if (QWidget *page = findChild<QWidget *>(QStringLiteral("page_Chat")))
                stack->setCurrentWidget(page);
    };
    // Built after the case controller because its first callback uses it. The callbacks open a
    // case, bring up the chat page and reload New Cases Today.
    alerts = new alerts::ConsoleAlerts(
        this, {[this](qint64 id) { cases->showCase(id); }, showChatPage, [this] { on_tableView_Cases_Today_activated(); }},
        [this] { return loginUserName; });
    connect(chat, &ConsoleChat::messageReceived, alerts, &alerts::ConsoleAlerts::chatMessage);
}

void ConsoleWindow::addStartStep(std::function<void()> step) { m_startSteps << std::move(step); }

QTimer *ConsoleWindow::refreshTimer(const QString &objectName) const
{
    for (QTimer *timer : m_timers)
        if (timer->objectName() == objectName)
            return timer;
    // An unknown name is a programming error, so the process is aborted instead of handing back a
    // null timer. qFatal() does not return, hence no return value here.
    qFatal("no refresh timer %s", qPrintable(objectName));
}

void ConsoleWindow::initAfterLogin()
{
    // Built before the settings were read: only now is it known how the session runs.
    setWindowTitle(m_title + unencryptedNote());
    // Comes before the lists are loaded, since they need a working session. With a login window,
    // that window reconnects; without one, this window opens the connection itself.
    probeOrReconnect([this] {
        if (m_loginWindow)
            m_loginWindow->connectDatabase();
        else
            connectDatabase(Program::Console, this);
    });
    contacts->fillAddressList();
    contacts->registerContact();
    on_tableView_HelpDesk_Contact_activated();
    on_tableView_Cases_Today_activated();
    // The derived window's pages load here, with the session already probed and the shared lists
    // already requested.
    for (const auto &step : m_startSteps)
        step();
    // Bound late, so incoming chat messages are handled only after the pages have been loaded.
    chat->bindChatPort();
    chat->setUpChatList();
    alerts->start();
}

void ConsoleWindow::autoUpdateContactList()
{
    contacts->autoUpdate(); // the console's reload also empties the search field
    // In the manager profile New Cases Today is therefore reloaded by two timers, this one and its
    // own.
    if (m_profile.contactRefreshReloadsToday)
        on_tableView_Cases_Today_activated();
}

void ConsoleWindow::autoUpdateNewCasesTodayList() { on_tableView_Cases_Today_activated(); }

void ConsoleWindow::editRefreshPeriods()
{
    // The qualifier is needed because this member function hides the free function of the same
    // name. m_periods is updated in place before the callback runs.
    quillon::editRefreshPeriods(this, m_periods, [this] {
        // Index i must mean the same timer in both lists. start() on a running timer restarts it,
        // so a full new period passes before the next refresh.
        for (int i = 0; i < m_timers.size(); ++i)
            m_timers.at(i)->start(timerInterval(m_periods.*m_profile.timers.at(i).period));
    }, [this](QFormLayout *form, QWidget *dialog) { return alerts->addSettingsRows(form, dialog); });
}

// The dialogs are children of this window, so those closed earlier stay in memory until the window
// itself is destroyed.
template <class Dialog> void ConsoleWindow::openDialog(bool normal)
{
    // Each opening makes a new modeless dialog; closing one only hides it.
    auto *dialog = new Dialog(this);
    dialog->setModal(false);
    if (normal)
        dialog->showNormal();
    else
        dialog->show();
}

void ConsoleWindow::openHelp() { openDialog<DialogHelp>(m_profile.helpShowsNormal); }
void ConsoleWindow::openDonate() { openDialog<DialogDonate>(true); }
void ConsoleWindow::openUpgrade() { openDialog<DialogUpgrade>(false); }

// startShell() installs this filter only after creating `chat`. Installing it on a widget earlier
// would lead to a null pointer here.
bool ConsoleWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Return in the send box sends, as the send button does.
    if (chat->filterSendKey(watched, event))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

void ConsoleWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    // Ends the event loop even if other windows, such as the modeless dialogs, are still open.
    QCoreApplication::quit();
}

void ConsoleWindow::toDialogSlot() { emit mySignal(); }

void ConsoleWindow::on_actionConnect_Database_triggered() { reconnectFromSettings(this); }

// Chat page: the conversation lives in ConsoleChat, the contacts in ContactPanel.
void ConsoleWindow::on_readyRead() { chat->receivePending(); }
// Slots named on_object_signal are connected by name when the form is set up. Renaming the slot or
// the widget drops the connection without a compile error.
void ConsoleWindow::on_pushButton_Chat_SendMessage_clicked() { chat->send(); }
void ConsoleWindow::on_tableView_HelpDesk_Contact_activated() { contacts->reloadContacts(); }
void ConsoleWindow::on_pushButton_Chat_Search_clicked() { contacts->search(); }
void ConsoleWindow::on_pushButton_Chat_RefreshList_clicked() { contacts->refreshList(); }
// The socket belongs to the chat, so the panel is handed the rebinding step as a callback.
void ConsoleWindow::on_pushButton_Chat_UpdateIP_clicked() { contacts->updateIp([this] { chat->bindChatPort(); }); }

void ConsoleWindow::on_tableView_HelpDesk_Contact_doubleClicked(const QModelIndex &index)
{
    // An empty result leaves the current chat peer as it was.
    if (const auto chosen = contacts->chooseContact(index))
        chat->choosePeer(chosen->name, chosen->address);
}

// Case pages: lists, details and the four actions live in console/cases.
using cases::CaseList;
void ConsoleWindow::on_actionAll_Cases_triggered() { cases->setUpCaseList(CaseList::All); }
void ConsoleWindow::on_actionAll_Closed_Cases_triggered() { cases->setUpCaseList(CaseList::Closed); }
void ConsoleWindow::on_actionAll_My_Cases_triggered() { cases->setUpCaseList(CaseList::My); }
void ConsoleWindow::on_actionAll_My_Closed_Cases_triggered() { cases->setUpCaseList(CaseList::MyClosed); }
// Also called by the timers, the start after sign-in, the refresh button and the alerts, so a
// change here reaches all of them.
void ConsoleWindow::on_tableView_Cases_Today_activated() { cases->setUpCaseList(CaseList::Today); }
void ConsoleWindow::on_pushButton_Chat_Refresh_CasesToday_clicked() { on_tableView_Cases_Today_activated(); }
void ConsoleWindow::on_tableView_All_Closed_Cases_doubleClicked(const QModelIndex &index) { cases->showCaseDetails(index); }
void ConsoleWindow::on_tableView_Cases_Today_doubleClicked(const QModelIndex &index) { cases->showCaseDetails(index); }
