// The upgrade server's answers (version record, signature file, package URL)
// and the configured key are outside input: none may crash the console, and no
// accepted file name may leave the download folder.
#include "upgrade_record.h"
#include "upgrade_signature.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString text = QString::fromUtf8(bytes);

    const quillon::UpgradeRecord record = quillon::parseUpgradeRecord(bytes);
    QString error;
    for (const QUrl &url : {QUrl(record.url), QUrl(text), QUrl(text, QUrl::StrictMode)}) {
        const QString name = quillon::safePackageFileName(url, &error);
        if (!name.isEmpty()
            && (name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/'))
                || name.contains(QLatin1Char('\\')) || name.contains(QChar(0))))
            std::abort();
    }

    quillon::PackageSignature signature;
    const bool parsed = quillon::parsePackageSignature(bytes, &signature, &error);
    if (parsed && (signature.keyId.size() != 8 || signature.signature.size() != 64))
        std::abort();
    quillon::SigningKey key;
    (void)quillon::parseSigningKey(text, &key, &error);

    // A fuzzed signature file never verifies a package against a fuzzed key.
    QBuffer package;
    package.setData(QByteArrayLiteral("package"));
    package.open(QIODevice::ReadOnly);
    QString why;
    if (quillon::verifyPackage(package, bytes, text, &why) == quillon::SignatureVerdict::Valid)
        std::abort();
    return 0;
}
