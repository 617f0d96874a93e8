#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;

// Detached Ed25519 signatures in the minisign text format, checked with libsodium.
// Parsing is pure and never trusts its input; verification needs only the bytes.
namespace quillon {

struct SigningKey {
    QByteArray keyId; // 8 bytes
    QByteArray key;   // 32 bytes, Ed25519 public key
};

struct PackageSignature {
    bool prehashed = false;     // "ED": the message is BLAKE2b-512 of the file
    QByteArray keyId;           // 8 bytes
    QByteArray signature;       // 64 bytes
    QByteArray trustedComment;  // text after "trusted comment: "
    QByteArray globalSignature; // 64 bytes over signature || trustedComment
};

// Accepts the base64 key line alone or a whole key file with its comment line.
bool parseSigningKey(const QString &text, SigningKey *out, QString *error);

bool parsePackageSignature(const QByteArray &fileBytes, PackageSignature *out, QString *error);

enum class SignatureVerdict { Valid, Malformed, NoKey, OtherKey, BadSignature, BadTrustedComment, ReadError };

// `message` is the signed data: the whole file for "Ed", its BLAKE2b-512 for "ED".
SignatureVerdict checkSignature(const SigningKey &key, const PackageSignature &sig,
                                const QByteArray &message);

// Parses both texts and checks `data` (read to its end) against them.
// `why` receives one line for the status log when the verdict is not Valid.
SignatureVerdict verifyPackage(QIODevice &data, const QByteArray &signatureFile,
                               const QString &publicKeyText, QString *why);

} // namespace quillon
