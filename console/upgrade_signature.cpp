/*
 * Checks a package against a detached signature and a configured public key, both given as text.
 * verifyPackage is the whole path: it parses the key, then the signature, compares their key ids,
 * builds the signed message from the device and hands it to checkSignature. The parsers fill their
 * output after the last check has passed, so a refused text leaves it as it was.
 */
#include "upgrade_signature.h"

#include "sodium_init.h"

#include <QIODevice>
#include <QList>

#include <sodium.h>

namespace quillon {

namespace {

constexpr int kKeyIdBytes = 8;
constexpr int kAlgorithmBytes = 2;

bool decodeBase64(const QByteArray &text, QByteArray *out)
{
    // Empty text would decode to zero bytes without an error, so it is refused by itself.
    if (text.isEmpty())
        return false;
    const auto result = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return false;
    *out = result.decoded;
    return true;
}

QList<QByteArray> textLines(const QByteArray &bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    // A file ending in a newline splits into one empty last piece; left in, a four-line signature
    // file would count five lines and be refused.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

bool parseSigningKey(const QString &text, SigningKey *out, QString *error)
{
    QByteArray keyLine;
    for (const QByteArray &line : textLines(text.toUtf8())) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith("untrusted comment:"))
            continue;
        if (!keyLine.isEmpty())
            return fail(error, QStringLiteral("the public key has more than one key line"));
        keyLine = trimmed;
    }
    if (keyLine.isEmpty())
        return fail(error, QStringLiteral("no public key is configured"));
    QByteArray raw;
    // 2 algorithm bytes, 8 key id bytes and 32 key bytes make 42, so the parts can be cut at fixed
    // places below.
    if (!decodeBase64(keyLine, &raw) || raw.size() != kAlgorithmBytes + kKeyIdBytes + int(crypto_sign_PUBLICKEYBYTES))
        return fail(error, QStringLiteral("the public key is not a valid Ed25519 key"));
    // The tag `ED` marks a prehashed signature and is refused for a key.
    if (!raw.startsWith("Ed"))
        return fail(error, QStringLiteral("the public key is not a valid Ed25519 key"));
    if (out) {
        out->keyId = raw.mid(kAlgorithmBytes, kKeyIdBytes);
        out->key = raw.mid(kAlgorithmBytes + kKeyIdBytes);
    }
    return true;
}

bool parsePackageSignature(const QByteArray &fileBytes, PackageSignature *out, QString *error)
{
    static const QByteArray untrustedPrefix("untrusted comment:");
    static const QByteArray trustedPrefix("trusted comment: ");
    const QList<QByteArray> lines = textLines(fileBytes);
    // In order: untrusted comment, signature, trusted comment, second signature. A blank line
    // between them changes the count and is refused.
    if (lines.size() != 4 || !lines.at(0).startsWith(untrustedPrefix)
        || !lines.at(2).startsWith(trustedPrefix))
        return fail(error, QStringLiteral("the signature file is not in the expected format"));

    QByteArray raw;
    if (!decodeBase64(lines.at(1).trimmed(), &raw)
        || raw.size() != kAlgorithmBytes + kKeyIdBytes + int(crypto_sign_BYTES))
        return fail(error, QStringLiteral("the signature line is damaged"));
    const QByteArray algorithm = raw.left(kAlgorithmBytes);
    if (algorithm != "Ed" && algorithm != "ED")
        return fail(error, QStringLiteral("the signature uses an unknown algorithm"));

    QByteArray global;
    if (!decodeBase64(lines.at(3).trimmed(), &global) || global.size() != int(crypto_sign_BYTES))
        return fail(error, QStringLiteral("the trusted comment signature is damaged"));

    if (out) {
        out->prehashed = algorithm == "ED";
        out->keyId = raw.mid(kAlgorithmBytes, kKeyIdBytes);
        out->signature = raw.mid(kAlgorithmBytes + kKeyIdBytes);
        out->trustedComment = lines.at(2).mid(trustedPrefix.size());
        out->globalSignature = global;
    }
    return true;
}

SignatureVerdict checkSignature(const SigningKey &key, const PackageSignature &sig,
                                const QByteArray &message)
{
    if (!sodiumReady())
        return SignatureVerdict::BadSignature;
    // libsodium gets bare pointers and reads 32 key and 64 signature bytes, so a struct no parser
    // filled must be measured before the calls.
    if (key.key.size() != int(crypto_sign_PUBLICKEYBYTES) || key.keyId.size() != kKeyIdBytes)
        return SignatureVerdict::NoKey;
    if (sig.signature.size() != int(crypto_sign_BYTES) || sig.globalSignature.size() != int(crypto_sign_BYTES))
        return SignatureVerdict::Malformed;
    if (sig.keyId != key.keyId)
        return SignatureVerdict::OtherKey;

    const auto *publicKey = reinterpret_cast<const unsigned char *>(key.key.constData());
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(sig.signature.constData()),
                                    reinterpret_cast<const unsigned char *>(message.constData()),
                                    static_cast<unsigned long long>(message.size()), publicKey)
        != 0)
        return SignatureVerdict::BadSignature;

    // The second signature covers the 64 signature bytes followed by the comment, which ties the
    // comment to this package: one taken from another signature file by the same key fails here.
    const QByteArray covered = sig.signature + sig.trustedComment;
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(sig.globalSignature.constData()),
                                    reinterpret_cast<const unsigned char *>(covered.constData()),
                                    static_cast<unsigned long long>(covered.size()), publicKey)
        != 0)
        return SignatureVerdict::BadTrustedComment;
    return SignatureVerdict::Valid;
}

SignatureVerdict verifyPackage(QIODevice &data, const QByteArray &signatureFile,
                               const QString &publicKeyText, QString *why)
{
    QString error;
    SigningKey key;
    if (!parseSigningKey(publicKeyText, &key, &error)) {
        if (why)
            *why = error;
        return SignatureVerdict::NoKey;
    }
    PackageSignature sig;
    if (!parsePackageSignature(signatureFile, &sig, &error)) {
        if (why)
            *why = error;
        return SignatureVerdict::Malformed;
    }
    // Compared before the device is read, so a package signed with another key costs no hashing;
    // checkSignature compares again for its direct callers.
    if (sig.keyId != key.keyId) {
        if (why)
            *why = QStringLiteral("the package was signed by another key");
        return SignatureVerdict::OtherKey;
    }
    // checkSignature gives the same verdict but has no `why`; asking here first keeps this case
    // apart from a real mismatch in the log.
    if (!sodiumReady()) {
        if (why)
            *why = QStringLiteral("the signature library could not start");
        return SignatureVerdict::BadSignature;
    }

    QByteArray message;
    if (sig.prehashed) {
        crypto_generichash_state state;
        message.resize(crypto_generichash_BYTES_MAX);
        // No key and the full 64 bytes: the BLAKE2b-512 that `ED` signatures are made over.
        crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
        // Hashing in pieces keeps memory use flat whatever the package size: 150 KiB may come as
        // 64, 64 and 22 KiB, then 0 ends the loop.
        QByteArray chunk(64 * 1024, Qt::Uninitialized);
        for (;;) {
            const qint64 got = data.read(chunk.data(), chunk.size());
            if (got < 0) {
                if (why)
                    *why = QStringLiteral("the package could not be read");
                return SignatureVerdict::ReadError;
            }
            if (got == 0)
                break;
            crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(chunk.constData()),
                                      static_cast<unsigned long long>(got));
        }
        crypto_generichash_final(&state, reinterpret_cast<unsigned char *>(message.data()),
                                 crypto_generichash_BYTES_MAX);
    } else {
        // `Ed` signs the file itself, and the one-shot verify call needs it in one piece, so the
        // whole package sits in memory.
        message = data.readAll();
    }

    const SignatureVerdict verdict = checkSignature(key, sig, message);
    if (why) {
        // The parsers and the id check have ruled out the other failures by now, so `default`
        // stands for Valid and leaves `why` untouched.
        switch (verdict) {
        case SignatureVerdict::BadSignature:
            *why = QStringLiteral("the package does not match its signature");
            break;
        case SignatureVerdict::BadTrustedComment:
            *why = QStringLiteral("the signature's trusted comment was altered");
            break;
        default:
            break;
        }
    }
    return verdict;
}

} // namespace quillon
