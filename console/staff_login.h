#pragma once

#include <QString>

// Signs a staff member in: the console's database session is opened as their own account.
namespace quillon {

enum class SignInOutcome {
    Refused,         // unknown name, wrong password, or an account without a staff role
    Disabled,        // the account is locked
    PasswordExpired, // a first password: to be changed before anything else
    NoServer,        // no session could be opened for another reason (see `why`)
    Engineer,        // opens the engineer console
    Manager,         // opens the manager console
};

struct SignInResult {
    SignInOutcome outcome = SignInOutcome::Refused;
    QString userName; // the account the server signed in
    QString why;      // NoServer: the reason in words
};

// `userName` and `password` are used as given (the window trims them). On Engineer or Manager the
// default connection is open as that account and stays so for the console's sessions; otherwise
// no session is left open.
SignInResult signInStaff(const QString &userName, const QString &password);

} // namespace quillon
