#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

class QEvent;
class QFormLayout;
class QObject;
class QTimer;
class QWidget;

// The console's refresh periods (setting/settingsparameter.ini) and the small
// start-up steps both console windows share.
namespace quillon {

inline constexpr qint64 kDefaultRefreshMs = 600000;

struct RefreshPeriods {
    qint64 contactList = kDefaultRefreshMs;
    qint64 casesToday = kDefaultRefreshMs;
    qint64 systemLog = kDefaultRefreshMs;
};

QString refreshSettingsPath();

// Absent keys (or a missing file) give 600000; text that is not a whole number gives 0.
RefreshPeriods readRefreshPeriods();

// Writes all three keys; false when the file could not be written.
bool writeRefreshPeriods(const RefreshPeriods &periods);

// The interval a timer runs at: a period of 0 or less would spin, so it runs at the default.
int timerInterval(qint64 periodMs);

// Creates a repeating timer, child of `owner`, and starts it at timerInterval(periodMs).
QTimer *startRefreshTimer(QObject *owner, const QString &objectName, qint64 periodMs);

// Rows of the settings dialog: adds them to the form and returns what OK runs
// (false when its part of the file could not be written).
using SettingsSection = std::function<std::function<bool()>(QFormLayout *form, QWidget *dialog)>;

// The modal "System Parameters Setting" dialog over `section`; on OK runs what the
// section returned, then reports the outcome. Returns true when OK was pressed.
bool runSettingsDialog(QWidget *parent, const SettingsSection &section);

// Edits the three periods (and the rows of `more`, when given) in that dialog; on OK
// stores them in `periods`, writes the file, runs `apply` (the timers take the new
// periods) and only then reports the outcome. Returns true when OK was pressed.
bool editRefreshPeriods(QWidget *parent, RefreshPeriods &periods, const std::function<void()> &apply,
                        const SettingsSection &more = {});

// "select * from HelpDesk_Team" on the default connection: does the session still work?
bool probeStaffTable();

// The start of a console after sign-in: when the probe fails, open the session again.
void probeOrReconnect(const std::function<void()> &reconnect);

// Re-reads setting.json and opens the default connection once (the menu's reconnect).
bool reconnectFromSettings(QWidget *parent);


// Ends the process at once with `status` ("Exit System"); tests replace it.
void exitProcess(int status);
void setExitHook(std::function<void(int)> hook);

} // namespace quillon
