/*
 * Reads an upgrade record from JSON, builds the record's address from a configured server base,
 * and derives a local file name from a package address. The two address functions return an empty
 * value on refusal and give the reason through `error`, which may be null.
 */
#include "upgrade_record.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace quillon {

UpgradeRecord parseUpgradeRecord(const QByteArray &bytes)
{
    // Malformed JSON, or JSON that is not an object, yields an empty object, so the fields come
    // back empty and no error is raised.
    const QJsonObject object = QJsonDocument::fromJson(bytes.trimmed()).object();
    UpgradeRecord record;
    record.lastestVersion = object.value(QLatin1String("LastestVersion")).toString();
    record.updateTime = object.value(QLatin1String("UpdateTime")).toString();
    record.releaseNote = object.value(QLatin1String("ReleaseNote")).toString();
    record.url = object.value(QLatin1String("Url")).toString();
    return record;
}

QUrl upgradeRecordUrl(const QString &serverBase, QString *error)
{
    const QString base = serverBase.trimmed();
    if (base.isEmpty()) {
        if (error)
            *error = QStringLiteral("no upgrade server is configured");
        return {};
    }
    QUrl url(base, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A query or fragment is refused because the record's path is appended to the path part, and
    // either would trail after it.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty() || url.hasQuery() || url.hasFragment()) {
        if (error)
            *error = QStringLiteral("the upgrade server address \"%1\" is not an http or https URL").arg(base);
        return {};
    }
    QString path = url.path();
    // A base path of "/app//" becomes "/app", and a bare "/" becomes empty, so the appended
    // constant has to bring its own leading slash.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QLatin1String(kUpgradeRecordPath));
    return url;
}

QString safePackageFileName(const QUrl &url, QString *error)
{
    auto refuse = [error](const QString &why) {
        if (error)
            *error = why;
        return QString();
    };
    // The name is cut out while still encoded and decoded afterwards, so "%2F" does not act as a
    // separator: "a%2Fb" decodes to "a/b" and is refused below.
    const QString encodedPath = url.path(QUrl::FullyEncoded);
    const QString encodedName = encodedPath.mid(encodedPath.lastIndexOf(QLatin1Char('/')) + 1);
    const QString name = QUrl::fromPercentEncoding(encodedName.toUtf8());
    if (name.isEmpty())
        return refuse(QStringLiteral("the package address names no file"));
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return refuse(QStringLiteral("the package file name \"%1\" is not allowed").arg(name));
    for (const QChar c : name) {
        // Tests the decoded name but reports the encoded one, which keeps raw control characters
        // out of the message.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return refuse(QStringLiteral("the package file name \"%1\" is not allowed").arg(encodedName));
    }
    return name;
}

} // namespace quillon
