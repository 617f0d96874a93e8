#pragma once

#include "alert_presenter.h"

#include <QList>
#include <QString>
#include <QtGlobal>

// What a console tells its user about, and in which words: plain values and
// functions, shared by both console windows and the load test's console stand-in.
namespace quillon::alerts {

inline constexpr qint64 kDefaultCheckMs = 2000;

// The user's choice, kept in settingsparameter.ini (group "alerts").
struct AlertPreferences {
    bool newCases = true;
    int minLevel = 0;  // new cases of this level or higher only; 0 for every level
    bool handedToMe = true;
    bool chat = true;
    bool sound = true;
    qint64 checkPeriodMs = kDefaultCheckMs;
};

// Absent keys give the defaults above; a period that is not a positive whole number gives 2000.
AlertPreferences readAlertPreferences();
// False when the file could not be written.
bool writeAlertPreferences(const AlertPreferences &preferences);

// A change the check found that may concern the signed-in user.
struct CaseEvent {
    enum class Kind { NewCase, HandedOver };
    Kind kind = Kind::NewCase;
    qint64 caseId = 0;
    QString employee, type, level;  // new case
    QString actor;                  // handover: who handed it over
};

QString newCaseText(const CaseEvent &event);
QString handedOverText(const CaseEvent &event);

// Does the user want to hear of this event? A level that is no whole number is always
// told: a case is never hidden because its level cannot be read.
bool wanted(const CaseEvent &event, const AlertPreferences &preferences);

// The events of one check as one alert, empty text when none is wanted. One case is told
// by itself and a click opens it; more are counted ("12 new cases") and a click opens
// the list of today's cases.
Alert mergeCaseEvents(const QList<CaseEvent> &events, const AlertPreferences &preferences);

// A chat message; only its first line is shown.
Alert chatAlert(const QString &sender, const QString &message);

} // namespace quillon::alerts
