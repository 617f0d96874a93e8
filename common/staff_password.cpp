/*
 * Hashes staff passwords with libsodium's argon2id and checks typed ones against what is stored. A
 * stored value is told apart by its prefix: a hash string is verified by libsodium, anything else
 * is compared as plain text. MatchNeedsRehash tells the caller to store a fresh result of
 * hashStaffPassword.
 */
#include "staff_password.h"

#include "sodium_init.h"

#include <QByteArray>

#include <sodium.h>

namespace quillon {

namespace {
// At least 19 MiB and two passes.
constexpr unsigned long long kOpsLimit = 2;
// In bytes, as libsodium expects: 19922944. Changing either limit makes existing hashes report
// MatchNeedsRehash at their next successful check.
constexpr size_t kMemLimit = 19u * 1024u * 1024u;

bool equalInConstantTime(const QByteArray &a, const QByteArray &b)
{
    // sodium_memcmp takes a single length for both buffers, so different sizes must be turned away
    // first.
    if (a.size() != b.size())
        return false;
    return sodium_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}
} // namespace

QString hashStaffPassword(const QString &password)
{
    if (!sodiumReady())
        return {};
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                              kOpsLimit, kMemLimit, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    return QString::fromLatin1(out);
}

bool isStaffPasswordHash(const QString &stored)
{
    return stored.startsWith(QLatin1String("$argon2id$")) || stored.startsWith(QLatin1String("$argon2i$"));
}

PasswordCheck verifyStaffPassword(const QString &stored, const QString &password)
{
    // Without libsodium even the right password is a mismatch.
    if (!sodiumReady())
        return PasswordCheck::Mismatch;
    const QByteArray utf8 = password.toUtf8();
    if (!isStaffPasswordHash(stored)) {
        // Older rows hold the password as typed; they pass once and are rehashed.
        if (!stored.isEmpty() && equalInConstantTime(stored.toUtf8(), utf8))
            return PasswordCheck::MatchNeedsRehash;
        return PasswordCheck::Mismatch;
    }
    const QByteArray hash = stored.toLatin1();
    // A hash string must fit crypto_pwhash_STRBYTES with its closing zero byte, so a size equal to
    // the limit is already too long.
    if (hash.size() >= crypto_pwhash_STRBYTES)
        return PasswordCheck::Mismatch;
    if (crypto_pwhash_str_verify(hash.constData(), utf8.constData(),
                                 static_cast<unsigned long long>(utf8.size())) != 0)
        return PasswordCheck::Mismatch;
    // Asked only once the password has proved right, so a wrong one never leads to a rehash.
    if (crypto_pwhash_str_needs_rehash(hash.constData(), kOpsLimit, kMemLimit) != 0)
        return PasswordCheck::MatchNeedsRehash;
    return PasswordCheck::Match;
}

} // namespace quillon
