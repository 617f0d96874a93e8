#pragma once

#include <QString>

// Checks a staff sign-in against HelpDesk_Team.
namespace quillon {

enum class SignInOutcome {
    Refused,   // unknown name or wrong password
    Disabled,  // right password, isActive = 0
    NoServer,  // the check itself could not run (see `why`)
    Engineer,  // opens the engineer console
    Manager,   // any other role opens the manager console
};

struct SignInResult {
    SignInOutcome outcome = SignInOutcome::Refused;
    QString userName; // as the database holds it
    QString why;      // NoServer: the reason in words
};

// `userName` and `password` are used as given (the window trims them). A row
// still holding its password as typed, or a hash with weaker limits, is
// rehashed once the password has been verified.
SignInResult signInStaff(const QString &userName, const QString &password);

} // namespace quillon
