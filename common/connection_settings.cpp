/*
 * Converts the database settings between the JSON file and the one ConnectionSettings object the
 * process shares. Loading cuts the comment blocks, parses the JSON, descrambles the password and
 * replaces the shared object only once all of that has succeeded. Saving runs the other way:
 * serializeConnectionSettings() builds the bytes and writeSettingsFile() puts them on disk. Both
 * directions use the same member names, so renaming one stops existing files from being read.
 */
#include "connection_settings.h"

#include "server_tls.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QSaveFile>

#include <cmath>

namespace quillon {

namespace {
constexpr char kScrambleKey[] = QUILLON_SCRAMBLE_KEY;
static_assert(sizeof(kScrambleKey) == 16, "the scrambling key has 15 characters");

const QString kHostKey = QStringLiteral("dataBaseHostName");
const QString kPasswordKey = QStringLiteral("dataBasePassWord");
const QString kPortKey = QStringLiteral("dataBasePort");
const QString kUserKey = QStringLiteral("dataBaseUserName");
const QString kTlsCaKey = QStringLiteral("dataBaseTlsCaFile");
const QString kTlsVerifyNameKey = QStringLiteral("dataBaseTlsVerifyHostName");
const QString kTlsKey = QStringLiteral("dataBaseTls");

// A function-local static exists from its first use, whatever order the program's globals are
// initialised in. Empty means no override.
QString &settingsDirectoryOverride()
{
    static QString directory;
    return directory;
}

// The port may be JSON text or a number: 3306 and "3306" both give "3306". A fraction such as
// 3306.5 stays "3306.5", which the later toInt() rejects, so the port becomes 0.
QString portTextOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double number = value.toDouble();
        // The range test comes first: casting a double past qint64 is undefined.
        if (std::abs(number) < 1e15 && std::trunc(number) == number)
            return QString::number(static_cast<qint64>(number));
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    return {};
}

// Hand-edited files may say "false" as text; anything unclear keeps the check on.
bool verifyNameOf(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isString()) {
        const QString text = value.toString().trimmed().toLower();
        return !(text == QLatin1String("false") || text == QLatin1String("0") || text == QLatin1String("no")
                 || text == QLatin1String("off"));
    }
    return true;
}
} // namespace

QString scramblePassword(const QString &text)
{
    QString result = text;
    for (qsizetype i = 0; i < result.size(); ++i) {
        // The key repeats, so character 15 meets kScrambleKey[0] again. The unsigned cast keeps
        // the key value within 0 to 255: only the low byte of a character changes, and surrogate
        // pairs stay pairs.
        const char16_t key = static_cast<unsigned char>(kScrambleKey[i % 15]);
        result[i] = QChar(static_cast<char16_t>(result.at(i).unicode() ^ key));
    }
    return result;
}

QString stripComments(QString text)
{
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = text.indexOf(QLatin1String("/*"), from);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(QLatin1String("*/"), open + 2);
        if (close < 0)
            break;
        text.remove(open, close + 2 - open);
        // Nothing before `open` held a "/*", but the join may have made one.
        from = open > 0 ? open - 1 : 0;
    }
    return text;
}

bool parseConnectionSettings(const QByteArray &bytes, ConnectionSettings &out, QString *error)
{
    const QString text = stripComments(QString::fromUtf8(bytes).trimmed());
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = parseError.errorString();
        return false;
    }
    // A root that is not an object gives an empty object, and absent members give empty strings,
    // so such input succeeds with default values.
    const QJsonObject object = document.object();
    ConnectionSettings loaded;
    loaded.host = object.value(kHostKey).toString();
    loaded.portText = portTextOf(object.value(kPortKey));
    bool ok = false;
    loaded.port = loaded.portText.toInt(&ok, 10);
    if (!ok)
        loaded.port = 0;
    loaded.userName = object.value(kUserKey).toString();
    loaded.password = scramblePassword(object.value(kPasswordKey).toString());
    loaded.tls.caFile = object.value(kTlsCaKey).toString();
    loaded.tls.verifyHostName = verifyNameOf(object.value(kTlsVerifyNameKey));
    // Only a CA-less file may turn encryption off: with an authority named, TLS is what was meant.
    loaded.tls.off = !loaded.tls.enabled()
        && object.value(kTlsKey).toString().compare(QLatin1String("off"), Qt::CaseInsensitive) == 0;
    out = loaded;
    return true;
}

bool writeSettingsFile(const QString &path, const QByteArray &document)
{
    // The bytes go to a temporary file that commit() renames over `path`; returning before
    // commit() discards it.
    QSaveFile file(path);
    // Owner-only before the first byte: the scrambled password is obfuscation, not protection.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(document) != document.size())
        return false;
    return file.commit();
}

QByteArray serializeConnectionSettings(const QString &host, const QString &password,
                                       const QString &port, const QString &userName,
                                       const TlsSettings &tls)
{
    QJsonObject object;
    object.insert(kHostKey, host);
    object.insert(kPasswordKey, scramblePassword(password));
    object.insert(kPortKey, port);
    object.insert(kUserKey, userName);
    // A CA file wins over `off`, as it does in parseConnectionSettings(). With neither set, no TLS
    // member is written and both read back as unset.
    if (tls.enabled()) {
        object.insert(kTlsCaKey, tls.caFile);
        object.insert(kTlsVerifyNameKey, tls.verifyHostName);
    } else if (tls.off) {
        object.insert(kTlsKey, QStringLiteral("off"));
    }
    // The loader cuts "/*...*/" blocks before parsing, so a value holding those markers
    // would come back cut: every '*' (found only inside strings) goes out as its escape.
    QByteArray document = QJsonDocument(object).toJson(QJsonDocument::Indented);
    // Replacing bytes is enough: in UTF-8 the byte of '*' is never part of another character, and
    // the JSON parser turns the escape back into '*'.
    document.replace('*', "\\u002a");
    return document;
}

QString settingsDirectory()
{
    if (!settingsDirectoryOverride().isEmpty())
        return settingsDirectoryOverride();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/setting");
}

void setSettingsDirectoryOverride(const QString &directory)
{
    settingsDirectoryOverride() = directory;
}

QString settingsFilePath() { return settingsDirectory() + QStringLiteral("/setting.json"); }

QString resolveSettingsPath(const QString &path)
{
    // An empty path has to stay empty, since joining it would yield the settings folder itself.
    if (path.isEmpty() || QDir::isAbsolutePath(path))
        return path;
    return QDir(settingsDirectory()).filePath(path);
}

ConnectionSettings &connectionSettings()
{
    static ConnectionSettings settings;
    return settings;
}

void loadConnectionSettings(Program program)
{
    // A file that cannot be opened is passed over silently; a parse error is logged for the client
    // only.
    QFile file(settingsFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    QString error;
    if (!parseConnectionSettings(file.readAll(), connectionSettings(), &error)) {
        if (program == Program::Client)
            qDebug().noquote() << "Configure json file error!" << error;
    }
    file.close();
}

} // namespace quillon
