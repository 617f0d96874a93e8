#pragma once

#include "alert_checker.h"
#include "alert_presenter.h"
#include "alert_rules.h"
#include "background_session.h"

#include <QElapsedTimer>
#include <QObject>

#include <functional>
#include <memory>

class QFormLayout;
class QTimer;
class QWidget;

namespace quillon::alerts {

// What a console window does when the user follows an alert; each is the same path the
// window's own menus and lists take.
struct ConsoleAlertHooks {
    std::function<void(qint64 caseId)> openCase;  // as a double-click on a list would
    std::function<void()> showChatPage;           // the page with the chat and New Cases Today
    std::function<void()> refreshToday;           // reads New Cases Today again
};

// The alerts of one console window while someone is signed in: the periodic check, its
// merged alerts, chat messages that arrive while the window is in the background.
class ConsoleAlerts : public QObject
{
    Q_OBJECT

public:
    ConsoleAlerts(QWidget *window, ConsoleAlertHooks hooks, std::function<QString()> userName);
    ~ConsoleAlerts() override;

    // After sign-in: the tray icon, the first check (which takes what exists as seen) and the timer.
    void start();
    // One check now, on the alerts' own thread and session; the timer calls it every period.
    // Its number, or 0 when the last one still runs (the next period catches up).
    int checkNow();
    // The number of the last check whose result was taken in.
    int checksDone() const { return m_done; }
    void chatMessage(const QString &sender, const QString &message);

    AlertPreferences preferences() const { return m_preferences; }
    void applyPreferences(const AlertPreferences &preferences);

    // The Settings dialog's alert rows; OK writes and applies them (false: not written).
    std::function<bool()> addSettingsRows(QFormLayout *form, QWidget *dialog);
    // A Settings dialog of these rows alone.
    void editSettings(QWidget *parent);

    AlertPresenter *presenter() const { return m_presenter; }
    QTimer *timer() const { return m_timer; }

private:
    void follow(const Alert &alert);
    void checked(int number, const AlertChecker::Result &result);

    QWidget *m_window;
    ConsoleAlertHooks m_hooks;
    std::function<QString()> m_userName;
    AlertPreferences m_preferences;
    AlertPresenter *m_presenter;
    QTimer *m_timer;
    std::shared_ptr<AlertChecker> m_checker;
    QElapsedTimer m_clock;
    int m_posted = 0, m_done = 0;
    // Last, so it goes first: a check still running ends before the rest of this does.
    std::unique_ptr<BackgroundSession> m_checks =
        std::make_unique<BackgroundSession>(QStringLiteral("quillon_alert_checks"));
};

} // namespace quillon::alerts
