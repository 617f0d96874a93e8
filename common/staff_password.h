#pragma once

#include <QString>

// Staff passwords are stored as argon2id strings, never as typed.
namespace quillon {

// An argon2id string for `password`; empty when hashing failed (out of memory).
QString hashStaffPassword(const QString &password);

// True when `stored` looks like one of our hash strings.
bool isStaffPasswordHash(const QString &stored);

enum class PasswordCheck {
    Mismatch,
    Match,
    MatchNeedsRehash, // right password, but stored in the clear or with weaker limits
};

PasswordCheck verifyStaffPassword(const QString &stored, const QString &password);

} // namespace quillon
