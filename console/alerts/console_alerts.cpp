/*
 * Runs the periodic check for a console window and presents what it finds. The timer calls
 * checkNow, which posts the work to m_checks; the result returns as a queued call to checked,
 * which refreshes today's list and shows one merged alert. A click on an alert leads to follow and
 * from there to the window's hooks. Nothing is checked until start() has made a checker, and
 * calling start() again replaces it.
 */
#include "console_alerts.h"

#include "console_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace quillon::alerts {

namespace {
// Shorter periods would only load the server; an hour is the longest a spin box offers.
constexpr int kLowestPeriodMs = 250;
constexpr int kHighestPeriodMs = 3600000;

int checkInterval(qint64 periodMs)
{
    // Clamped as a 64-bit value before narrowing, so a huge stored period becomes an hour instead
    // of overflowing int: 100 gives 250.
    return int(std::clamp<qint64>(periodMs, kLowestPeriodMs, kHighestPeriodMs));
}
}

ConsoleAlerts::ConsoleAlerts(QWidget *window, ConsoleAlertHooks hooks, std::function<QString()> userName)
    : QObject(window)
    , m_window(window)
    , m_hooks(std::move(hooks))
    , m_userName(std::move(userName))
    , m_preferences(readAlertPreferences())
    , m_presenter(new AlertPresenter(window))
    , m_timer(new QTimer(this))
{
    m_timer->setObjectName(QStringLiteral("timer_Alerts"));
    m_presenter->setSound(m_preferences.sound);
    connect(m_timer, &QTimer::timeout, this, &ConsoleAlerts::checkNow);
    connect(m_presenter, &AlertPresenter::activated, this, &ConsoleAlerts::follow);
    // The time base for the checkers' settle time; it has to be running before the first checkNow.
    m_clock.start();
}

ConsoleAlerts::~ConsoleAlerts() = default;

void ConsoleAlerts::start()
{
    m_presenter->trayIcon();
    // The name is asked for here and not in the constructor, so a later start() picks up the user
    // of that moment. The new checker has no baseline yet, which is why a check follows at once.
    m_checker = std::make_shared<AlertChecker>(m_userName ? m_userName() : QString());
    checkNow();
    m_timer->start(checkInterval(m_preferences.checkPeriodMs));
}

// Returns the number of the posted check, or 0 when there is no checker or the post was refused. A
// number is used up only when the post succeeds, so the numbers have no gaps.
int ConsoleAlerts::checkNow()
{
    if (!m_checker)
        return 0;
    const qint64 nowMs = m_clock.elapsed();
    const int number = m_posted + 1;
    // The lambda holds its own shared pointer, which keeps a checker alive until its check has
    // ended even if start() has replaced it meanwhile.
    const bool posted = m_checks->post([this, checker = m_checker, nowMs, number](const QSqlDatabase &db) {
        const AlertChecker::Result result = checker->check(db, nowMs);
        QMetaObject::invokeMethod(this, [this, checker, result, number] {
            // A signed-in user's new checker starts afresh: what the old one found is not news.
            if (checker == m_checker)
                checked(number, result);
        }, Qt::QueuedConnection);
    });
    if (!posted)
        return 0;
    m_posted = number;
    return number;
}

void ConsoleAlerts::checked(int number, const AlertChecker::Result &result)
{
    // Set before the early return, so a check that found nothing or failed counts as done too. A
    // failed one carries no events and ends here without a message.
    m_done = number;
    if (result.events.isEmpty())
        return;
    const bool newCases = std::any_of(result.events.cbegin(), result.events.cend(), [](const CaseEvent &event) {
        return event.kind == CaseEvent::Kind::NewCase;
    });
    // Looks at the raw events, not the wanted ones: the list is refreshed even when the user has
    // switched alerts for new cases off.
    if (newCases && m_hooks.refreshToday)
        m_hooks.refreshToday();
    m_presenter->present(mergeCaseEvents(result.events, m_preferences));
}

void ConsoleAlerts::chatMessage(const QString &sender, const QString &message)
{
    if (!m_preferences.chat || m_window->isActiveWindow())
        return;
    m_presenter->present(chatAlert(sender, message));
}

void ConsoleAlerts::applyPreferences(const AlertPreferences &preferences)
{
    m_preferences = preferences;
    m_presenter->setSound(preferences.sound);
    // Before start() the timer is left alone, as starting it here would begin the checks early;
    // start() takes the period from m_preferences itself.
    if (m_timer->isActive())
        m_timer->start(checkInterval(preferences.checkPeriodMs));
}

void ConsoleAlerts::follow(const Alert &alert)
{
    // Brings a minimised window back first, since raising and activating alone would not restore
    // it.
    m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
    switch (alert.target) {
    case AlertTarget::Case:
        if (m_hooks.openCase)
            m_hooks.openCase(alert.caseId);
        break;
    case AlertTarget::CaseList:
    case AlertTarget::Chat:
        if (m_hooks.showChatPage)
            m_hooks.showChatPage();
        break;
    case AlertTarget::None:
        break;
    }
}

// Builds the rows from the current preferences and returns the function that saves them. That
// function reads the widgets through copied pointers, so it must be called while the dialog still
// exists.
std::function<bool()> ConsoleAlerts::addSettingsRows(QFormLayout *form, QWidget *dialog)
{
    auto *group = new QGroupBox(QStringLiteral("Alerts"), dialog);
    group->setObjectName(QStringLiteral("groupBox_Alerts"));
    auto *rows = new QFormLayout(group);

    auto *newCases = new QComboBox(group);
    newCases->setObjectName(QStringLiteral("comboBox_Alert_NewCases"));
    newCases->addItems({QStringLiteral("All new cases"), QStringLiteral("New cases of level at least"),
                        QStringLiteral("No new cases")});
    auto *minLevel = new QSpinBox(group);
    minLevel->setObjectName(QStringLiteral("spinBox_Alert_MinLevel"));
    minLevel->setRange(1, 99);
    minLevel->setValue(qMax(1, m_preferences.minLevel));
    // Two preferences share one box: index 2 is newCases off, 1 a lowest level above 0, and 0
    // every case. A stored level of 3 gives index 1 with 3 in the spin box.
    newCases->setCurrentIndex(!m_preferences.newCases ? 2 : (m_preferences.minLevel > 0 ? 1 : 0));
    // Set by hand because the index was chosen before the signal below is connected.
    minLevel->setEnabled(newCases->currentIndex() == 1);
    connect(newCases, &QComboBox::currentIndexChanged, minLevel, [minLevel](int index) {
        minLevel->setEnabled(index == 1);
    });
    auto addBox = [group](const QString &text, const QString &name, bool checked) {
        auto *box = new QCheckBox(text, group);
        box->setObjectName(name);
        box->setChecked(checked);
        return box;
    };
    QCheckBox *handedToMe = addBox(QStringLiteral("Cases handed to me"), QStringLiteral("checkBox_Alert_HandedToMe"),
                                   m_preferences.handedToMe);
    QCheckBox *chat = addBox(QStringLiteral("Chat messages while the window is in the background"),
                             QStringLiteral("checkBox_Alert_Chat"), m_preferences.chat);
    QCheckBox *sound = addBox(QStringLiteral("Sound"), QStringLiteral("checkBox_Alert_Sound"), m_preferences.sound);
    auto *period = new QSpinBox(group);
    period->setObjectName(QStringLiteral("spinBox_Alert_CheckPeriod"));
    period->setRange(kLowestPeriodMs, kHighestPeriodMs);
    period->setSingleStep(500);
    // A stored period out of range is shown clamped, and saving then writes the clamped value: 100
    // becomes 250.
    period->setValue(checkInterval(m_preferences.checkPeriodMs));

    rows->addRow(QStringLiteral("New cases: "), newCases);
    rows->addRow(QStringLiteral("Lowest level: "), minLevel);
    rows->addRow(handedToMe);
    rows->addRow(chat);
    rows->addRow(sound);
    rows->addRow(QStringLiteral("Check for new cases every (mSecond): "), period);
    form->addRow(group);

    return [=] {
        AlertPreferences chosen;
        chosen.newCases = newCases->currentIndex() != 2;
        // "All new cases" is stored as level 0, whatever the disabled spin box shows, so the
        // dialog opens on the same choice next time.
        chosen.minLevel = newCases->currentIndex() == 1 ? minLevel->value() : 0;
        chosen.handedToMe = handedToMe->isChecked();
        chosen.chat = chat->isChecked();
        chosen.sound = sound->isChecked();
        chosen.checkPeriodMs = period->value();
        const bool written = writeAlertPreferences(chosen);
        // Applied even if the file could not be written: the choice then holds for this run, and
        // the returned false reports the failure.
        applyPreferences(chosen);
        return written;
    };
}

void ConsoleAlerts::editSettings(QWidget *parent)
{
    // The lambda hands on the save function from addSettingsRows; until that is called, neither
    // the file nor m_preferences changes.
    runSettingsDialog(parent, [this](QFormLayout *form, QWidget *dialog) { return addSettingsRows(form, dialog); });
}

} // namespace quillon::alerts
