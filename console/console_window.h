#pragma once

#include "case_console_config.h"
#include "console_chat.h"
#include "console_settings.h"
#include "contact_panel.h"

#include <QList>
#include <QMainWindow>
#include <QString>

#include <functional>

class QTimer;
class mainWidget;

namespace quillon {
namespace cases {
class CaseController;
}
namespace reports {
class ReportsController;
}
namespace alerts {
class ConsoleAlerts;
}
namespace knowledge {
class KnowledgeController;
}

// One refresh timer of a console window: its object name and the period it runs at.
struct ConsoleTimer {
    QString objectName;
    qint64 RefreshPeriods::*period;
};

inline const QString kContactListTimer = QStringLiteral("timer_ContactList");
inline const QString kCasesTodayTimer = QStringLiteral("timer_CasesToday");
inline const QString kSystemLogTimer = QStringLiteral("timer_SystemLog");

// Where the engineer and manager windows differ around the shell they share.
struct ConsoleProfile {
    ConsoleChatProfile chat;
    contacts::PanelProfile contacts;
    const cases::CaseConsoleConfig *cases = nullptr;
    QList<ConsoleTimer> timers;
    // The contact list's timer also reloads New Cases Today.
    bool contactRefreshReloadsToday = false;
    // The help dialog opens with showNormal() rather than show().
    bool helpShowsNormal = false;

    static ConsoleProfile engineer();
    static ConsoleProfile manager();
};

} // namespace quillon

// What both console windows share: the chat page with its contacts, the refresh timers
// and their settings dialog, the help, donate and upgrade dialogs, New Cases Today and the
// case pages common to both forms, closing, and the start after sign-in. A window builds
// its form, calls startShell() and adds its own pages: a page that needs loading after
// sign-in registers one start step, one that refreshes connects to refreshTimer().
class ConsoleWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The start after a successful sign-in.
    void initAfterLogin();

    QString loginUserName;

    // The chat socket's readyRead; connected by hand, so it is no slot for connectSlotsByName.
    void on_readyRead();

signals:
    // A given name that nothing connects.
    void mySignal();

public slots:
    // A given name that only emits mySignal().
    void toDialogSlot();

protected:
    // `loginWindow` owns the window and reconnects for it; null in tests that need no owner.
    ConsoleWindow(const quillon::ConsoleProfile &profile, mainWidget *loginWindow, QWidget *parent);

    // Builds the shared parts on the form that setupUi has just put on this window.
    void startShell();
    // A step of the start after sign-in; steps run in the order added, after the contacts
    // and New Cases Today are loaded and before the chat port is bound.
    void addStartStep(std::function<void()> step);
    QTimer *refreshTimer(const QString &objectName) const;

    void editRefreshPeriods();
    void openHelp();
    void openDonate();
    void openUpgrade();

    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

    quillon::ConsoleChat *chat = nullptr;
    quillon::contacts::ContactPanel *contacts = nullptr;
    quillon::cases::CaseController *cases = nullptr;
    quillon::reports::ReportsController *reports = nullptr;
    quillon::alerts::ConsoleAlerts *alerts = nullptr;
    quillon::knowledge::KnowledgeController *knowledge = nullptr;

protected slots:
    void autoUpdateContactList();
    void autoUpdateNewCasesTodayList();

    void on_actionConnect_Database_triggered();

    void on_pushButton_Chat_SendMessage_clicked();
    void on_tableView_HelpDesk_Contact_activated();
    void on_tableView_HelpDesk_Contact_doubleClicked(const QModelIndex &index);
    void on_pushButton_Chat_Search_clicked();
    void on_pushButton_Chat_RefreshList_clicked();
    void on_pushButton_Chat_UpdateIP_clicked();

    // Case lists both forms name alike.
    void on_actionAll_Cases_triggered();
    void on_actionAll_Closed_Cases_triggered();
    void on_actionAll_My_Cases_triggered();
    void on_actionAll_My_Closed_Cases_triggered();
    void on_tableView_Cases_Today_activated();
    void on_pushButton_Chat_Refresh_CasesToday_clicked();
    void on_tableView_All_Closed_Cases_doubleClicked(const QModelIndex &index);
    void on_tableView_Cases_Today_doubleClicked(const QModelIndex &index);

private:
    template <class Dialog> void openDialog(bool normal);

    quillon::ConsoleProfile m_profile;
    mainWidget *m_loginWindow;
    quillon::RefreshPeriods m_periods;
    QString m_title; // without the session's note
    QList<QTimer *> m_timers;
    QList<std::function<void()>> m_startSteps;
};
