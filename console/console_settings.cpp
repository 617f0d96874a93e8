/*
 * Loads, edits and stores the refresh periods of the console's timers, and holds the small steps
 * for probing the database, reconnecting and ending the process. Periods travel as raw 64-bit
 * milliseconds from the INI file or the dialog's text into RefreshPeriods, and are brought into
 * range only when a timer starts. The dialog is a frame: a section callback adds rows and hands
 * back a closure, which runs after OK while the dialog and its widgets still exist. The exit hook
 * is process-wide state.
 */
#include "console_settings.h"

#include "connection_settings.h"
#include "database_connection.h"
#include "platform_seams.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>

#include <cstdlib>
#include <limits>

namespace quillon {

namespace {
// The part before the slash is the INI section. Reading, writing and the dialog's prefilled fields
// share these keys, so changing one orphans the value already stored under it.
const QString kContactKey = QStringLiteral("setparameter/refreshContactList");
const QString kCasesTodayKey = QStringLiteral("setparameter/refreshCasesToday");
const QString kSystemLogKey = QStringLiteral("setparameter/refreshSystemLog");

// A missing key and a bad value stay distinct: no key gives 600000, while "10s" or a number too
// large for 64 bits gives 0. The 0 is kept as it is and replaced only in timerInterval().
qint64 periodOf(const QSettings &settings, const QString &key)
{
    const QVariant value = settings.value(key);
    if (value.isNull())
        return kDefaultRefreshMs;
    return value.toString().trimmed().toLongLong(); // 0 when not a whole number
}

std::function<void(int)> &exitHook()
{
    // A function-local static is built on first use, so the hook can be set at any point of
    // start-up. Returning a reference lets setExitHook() assign to the same object.
    static std::function<void(int)> hook;
    return hook;
}

// Unlike periodOf(), this keeps the stored text, so the dialog shows a missing key as an empty
// field and a malformed value exactly as it stands in the file.
QString storedText(const QSettings &settings, const QString &key)
{
    const QVariant value = settings.value(key);
    return value.isNull() ? QString() : value.toString().trimmed();
}
} // namespace

QString refreshSettingsPath() { return settingsDirectory() + QStringLiteral("/settingsparameter.ini"); }

RefreshPeriods readRefreshPeriods()
{
    const QSettings settings(refreshSettingsPath(), QSettings::IniFormat);
    RefreshPeriods periods;
    periods.contactList = periodOf(settings, kContactKey);
    periods.casesToday = periodOf(settings, kCasesTodayKey);
    periods.systemLog = periodOf(settings, kSystemLogKey);
    return periods;
}

bool writeRefreshPeriods(const RefreshPeriods &periods)
{
    QSettings settings(refreshSettingsPath(), QSettings::IniFormat);
    settings.setValue(kContactKey, periods.contactList);
    settings.setValue(kCasesTodayKey, periods.casesToday);
    settings.setValue(kSystemLogKey, periods.systemLog);
    // sync() forces the write now. Without it the values would reach the disk only later, and
    // status() could not yet report a failed write.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

// QTimer takes an int, so the 64-bit period is bounded on both sides: 0 and -5 give 600000, 5000
// stays 5000, and 3000000000 becomes 2147483647.
int timerInterval(qint64 periodMs)
{
    if (periodMs <= 0)
        return static_cast<int>(kDefaultRefreshMs);
    return static_cast<int>(qMin<qint64>(periodMs, std::numeric_limits<int>::max()));
}

QTimer *startRefreshTimer(QObject *owner, const QString &objectName, qint64 periodMs)
{
    auto *timer = new QTimer(owner);
    timer->setObjectName(objectName);
    // Timeouts are delivered by the event loop, so a caller that connects right after this returns
    // misses none.
    timer->start(timerInterval(periodMs));
    return timer;
}

bool runSettingsDialog(QWidget *parent, const SettingsSection &section)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("dialog_Settings_Parameter"));
    auto *form = new QFormLayout(&dialog);
    form->addRow(new QLabel(QStringLiteral("System Parameters Setting: "), &dialog));
    // Called before the button row is added, so the section's rows land between the heading and
    // the buttons.
    const std::function<bool()> save = section(form, &dialog);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, &dialog);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    // Cancel, Escape and closing the window all end here: the save closure is dropped without
    // running, so nothing is stored.
    if (dialog.exec() != QDialog::Accepted)
        return false;

    // The closure reads its line edits here, which works because `dialog` is on the stack until
    // this function returns. A failed save changes only the message, not the return value.
    if (save()) {
        showMessage(BoxKind::Information, parent, QStringLiteral("Save Parameter Success"),
                    QStringLiteral("Your settings parameter have write to disk and they will be functioned immediately."));
    } else {
        showMessage(BoxKind::Warning, parent, QStringLiteral("Save Parameter Failure"),
                    QStringLiteral("Sorry, your settings parameter could not be written to disk, "
                                   "they will be functioned until the program exits."));
    }
    return true;
}

bool editRefreshPeriods(QWidget *parent, RefreshPeriods &periods, const std::function<void()> &apply,
                        const SettingsSection &more)
{
    // Capturing by reference is sound because the dialog is modal: the section and its closure
    // both finish before this function returns.
    return runSettingsDialog(parent, [&](QFormLayout *form, QWidget *dialog) -> std::function<bool()> {
        const QSettings stored(refreshSettingsPath(), QSettings::IniFormat);
        auto addField = [&](const QString &caption, const QString &key, const QString &name) {
            auto *edit = new QLineEdit(storedText(stored, key), dialog);
            edit->setObjectName(name);
            form->addRow(caption, edit);
            return edit;
        };
        QLineEdit *contact = addField(QStringLiteral("Period of Refersh Chat Contact List(mSecond): "), kContactKey,
                                      QStringLiteral("lineEdit_refreshContactList"));
        QLineEdit *casesToday = addField(QStringLiteral("Period of Refresh New Cases Tdoay(mSecond): "),
                                         kCasesTodayKey, QStringLiteral("lineEdit_refreshCasesToday"));
        QLineEdit *systemLog = addField(QStringLiteral("Period of Refresh New System Log(mSecond): "),
                                        kSystemLogKey, QStringLiteral("lineEdit_refreshSystemLog"));
        const std::function<bool()> saveMore = more ? more(form, dialog) : std::function<bool()>();
        // The section has returned by the time OK is pressed, so the widget pointers and saveMore
        // are copied, while periods and apply refer to the caller's objects.
        return [&periods, &apply, contact, casesToday, systemLog, saveMore] {
            // An empty or malformed field becomes 0, which is stored as 0 and makes the timer run
            // at the default.
            periods.contactList = contact->text().trimmed().toLongLong();
            periods.casesToday = casesToday->text().trimmed().toLongLong();
            periods.systemLog = systemLog->text().trimmed().toLongLong();
            bool written = writeRefreshPeriods(periods);
            if (saveMore)
                written = saveMore() && written;
            // Runs whether or not the file was written, so the new periods hold for this session
            // at least.
            if (apply)
                apply();
            return written;
        };
    });
}

bool probeStaffTable()
{
    const QString name = QString::fromLatin1(QSqlDatabase::defaultConnection);
    if (!QSqlDatabase::contains(name))
        return false;
    // Passing false keeps the lookup from opening a closed connection. The query then fails and
    // the probe reports the session as lost.
    QSqlQuery query(QSqlDatabase::database(name, false));
    return query.exec(QStringLiteral("select * from HelpDesk_Team"));
}

void probeOrReconnect(const std::function<void()> &reconnect)
{
    // No pause after it: the window must answer while the server is away, and the next
    // action opens the session again by itself.
    if (!probeStaffTable())
        reconnect();
}

bool reconnectFromSettings(QWidget *parent)
{
    loadConnectionSettings(Program::Console);
    return connectDatabase(Program::Console, parent);
}

// With a hook set this returns to the caller, so code after a call can still run. Without one,
// std::exit() runs static destructors but not those of objects on the stack.
void exitProcess(int status)
{
    if (exitHook()) {
        exitHook()(status);
        return;
    }
    std::exit(status);
}

// An empty function removes the hook, and exitProcess() ends the process again.
void setExitHook(std::function<void(int)> hook) { exitHook() = std::move(hook); }

} // namespace quillon
