/*
 * Loads and stores the alert preferences and turns the events of a check, or a chat message, into
 * one alert. mergeCaseEvents passes the events through wanted(), words what remains and picks the
 * click target from the number of different cases. Apart from the two settings functions, the
 * results depend on the arguments alone.
 */
#include "alert_rules.h"

#include "console_settings.h"

#include <QSettings>

namespace quillon::alerts {

namespace {
const QString kNewCasesKey = QStringLiteral("alerts/newCases");
const QString kMinLevelKey = QStringLiteral("alerts/newCasesMinLevel");
const QString kHandedToMeKey = QStringLiteral("alerts/handedToMe");
const QString kChatKey = QStringLiteral("alerts/chat");
const QString kSoundKey = QStringLiteral("alerts/sound");
const QString kCheckPeriodKey = QStringLiteral("alerts/checkPeriod");

bool flag(const QSettings &settings, const QString &key, bool fallback)
{
    const QVariant value = settings.value(key);
    // An absent key has to be told apart from a stored false, which toBool() alone would not do.
    return value.isNull() ? fallback : value.toBool();
}

QString firstLine(const QString &text)
{
    return text.section(QLatin1Char('\n'), 0, 0).trimmed();
}
} // namespace

AlertPreferences readAlertPreferences()
{
    const QSettings settings(refreshSettingsPath(), QSettings::IniFormat);
    AlertPreferences preferences;
    preferences.newCases = flag(settings, kNewCasesKey, preferences.newCases);
    // Text that is no number reads as 0 and a negative level is raised to 0, so both mean every
    // level: " 3 " gives 3, "high" and "-2" give 0.
    preferences.minLevel = qMax(0, settings.value(kMinLevelKey, 0).toString().trimmed().toInt());
    preferences.handedToMe = flag(settings, kHandedToMeKey, preferences.handedToMe);
    preferences.chat = flag(settings, kChatKey, preferences.chat);
    preferences.sound = flag(settings, kSoundKey, preferences.sound);
    const qint64 period = settings.value(kCheckPeriodKey).toString().trimmed().toLongLong();
    preferences.checkPeriodMs = period > 0 ? period : kDefaultCheckMs;
    return preferences;
}

bool writeAlertPreferences(const AlertPreferences &preferences)
{
    QSettings settings(refreshSettingsPath(), QSettings::IniFormat);
    settings.setValue(kNewCasesKey, preferences.newCases);
    settings.setValue(kMinLevelKey, preferences.minLevel);
    settings.setValue(kHandedToMeKey, preferences.handedToMe);
    settings.setValue(kChatKey, preferences.chat);
    settings.setValue(kSoundKey, preferences.sound);
    settings.setValue(kCheckPeriodKey, preferences.checkPeriodMs);
    // Writes now, so that the status below covers the write itself and not just the calls above.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

QString newCaseText(const CaseEvent &event)
{
    // The three texts go in with one arg() call, so a "%3" inside an employee's name is not taken
    // for a placeholder.
    return QStringLiteral("New case #%1 from %2 (%3, level %4)")
        .arg(event.caseId)
        .arg(event.employee, event.type, event.level);
}

QString handedOverText(const CaseEvent &event)
{
    return QStringLiteral("Case #%1 was handed over to you by %2").arg(event.caseId).arg(event.actor);
}

bool wanted(const CaseEvent &event, const AlertPreferences &preferences)
{
    if (event.kind == CaseEvent::Kind::HandedOver)
        return preferences.handedToMe;
    // Comes before the level is read: with new cases switched off, a case with an unreadable level
    // is not told either.
    if (!preferences.newCases)
        return false;
    bool number = false;
    const int level = event.level.trimmed().toInt(&number);
    return !number || level >= preferences.minLevel;
}

// Keeps new cases and handovers apart, giving at most one line of text for each kind, new cases
// first.
Alert mergeCaseEvents(const QList<CaseEvent> &events, const AlertPreferences &preferences)
{
    QList<CaseEvent> newCases, handovers;
    for (const CaseEvent &event : events) {
        if (!wanted(event, preferences))
            continue;
        (event.kind == CaseEvent::Kind::NewCase ? newCases : handovers) << event;
    }
    Alert alert;
    QStringList lines;
    if (newCases.size() == 1)
        lines << newCaseText(newCases.first());
    else if (newCases.size() > 1)
        lines << QStringLiteral("%1 new cases").arg(newCases.size());
    if (handovers.size() == 1)
        lines << handedOverText(handovers.first());
    else if (handovers.size() > 1)
        lines << QStringLiteral("%1 cases were handed over to you").arg(handovers.size());
    // An id is listed once even when both kinds name it. If case 12 is new and also handed over
    // within one check, the text has two lines but the click opens case 12; with cases 12 and 13
    // it opens the list.
    for (const QList<CaseEvent> *told : {&newCases, &handovers})
        for (const CaseEvent &event : *told)
            if (!alert.caseIds.contains(event.caseId))
                alert.caseIds << event.caseId;
    if (alert.caseIds.isEmpty())
        return alert;
    alert.text = lines.join(QLatin1Char('\n'));
    if (alert.caseIds.size() == 1) {
        alert.target = AlertTarget::Case;
        alert.caseId = alert.caseIds.first();
    } else {
        alert.target = AlertTarget::CaseList;
    }
    return alert;
}

Alert chatAlert(const QString &sender, const QString &message)
{
    Alert alert;
    // The message is cut at its first line break and trimmed, which also removes a carriage return
    // left at the end.
    alert.text = QStringLiteral("%1: %2").arg(sender, firstLine(message));
    alert.target = AlertTarget::Chat;
    return alert;
}

} // namespace quillon::alerts
