/*
 * Checks for a newer release, downloads it and opens it only if its signature verifies. The
 * constructor fetches the upgrade record into the download folder, the check button parses that
 * saved copy and reveals the upgrade button, and the upgrade button downloads the package, whose
 * completion starts the signature download. Every transfer runs through startDownload() and the
 * same three reply handlers, which branch on its kind. The record and the package share one QFile,
 * so only one of them may be in progress at a time, while m_installing marks a package on its way
 * to being verified.
 */
#include "dialogupgrade.h"
#include "ui_dialogupgrade.h"

#include "platform_seams.h"
#include "upgrade_record.h"
#include "upgrade_signature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextCursor>

#include <limits>

namespace {

// A signature file is a few hundred bytes; anything far larger is not one.
constexpr qint64 kSignatureLimit = 64 * 1024;

// Tells the user which setting to change: "serverUrl" gives "upgrade/serverUrl in " followed by
// the path of the settings file.
QString settingHint(const char *key)
{
    return QStringLiteral("upgrade/%1 in %2")
        .arg(QLatin1String(key), QDir::toNativeSeparators(quillon::upgradeSettingsFilePath()));
}

} // namespace

DialogUpgrade::DialogUpgrade(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::DialogUpgrade>()), m_settings(quillon::loadUpgradeSettings())
{
    ui->setupUi(this);
    ui->lineEdit_Json->hide();
    ui->lineEdit->hide();
    // Comes back only when on_pushButton_Check_Upgrade_clicked() has read a record, which supplies
    // the package address.
    ui->pushButton_upgrade->hide();

    m_network = new QNetworkAccessManager(this);
    m_localFile = new QFile(this);

    ui->textEdit->clear();
    log(QStringLiteral("The Quillon current version is: Ver") + m_versionText + QStringLiteral("\n"));

    QString why;
    const QUrl recordUrl = quillon::upgradeRecordUrl(m_settings.serverUrl, &why);
    // Without a usable server address the dialog still opens, but no request is sent and the
    // reason is logged.
    if (!recordUrl.isValid()) {
        log(QStringLiteral("Upgrade check is off: %1 (set %2).").arg(why, settingHint("serverUrl")));
        return;
    }

    ui->lineEdit->setText(recordUrl.toString());
    startDownload(recordUrl, Download::Record);
    quillon::pauseMs(100);

    QDir().mkpath(m_settings.downloadFolder);
    // The name comes from the address, whereas the check button opens quillonupgrade.json in the
    // same folder, so the two names have to agree.
    m_localFile->setFileName(QDir(m_settings.downloadFolder).filePath(recordUrl.fileName()));
    if (m_localFile->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        log(QStringLiteral("Connect Quillon home website ") + recordUrl.host()
            + QStringLiteral(" successed. \n \n"));
    } else {
        log(QStringLiteral("Can not connect to upgrade server, pls check your connection or try again later!"));
    }
}

DialogUpgrade::~DialogUpgrade()
{
    // Replies die with the manager after this object is half gone; their handlers must not run then.
    const auto replies = m_network->findChildren<QNetworkReply *>();
    // `this` was the context object when the handlers were connected, so disconnecting it removes
    // all three lambdas from the reply.
    for (QNetworkReply *reply : replies)
        reply->disconnect(this);
}

QNetworkReply *DialogUpgrade::startDownload(const QUrl &url, Download kind)
{
    // Each download has its own counters and stop flag. The three lambdas share ownership, so the
    // object lives until the reply and its connections are gone.
    auto transfer = std::make_shared<Transfer>();
    transfer->kind = kind;
    transfer->limit = kind == Download::Signature ? kSignatureLimit : m_settings.maxDownloadBytes;

    QNetworkReply *reply = m_network->get(QNetworkRequest(url));
    m_reply = reply;
    // Connecting after get() misses nothing, because the reply reports its progress from the event
    // loop.
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, transfer] { onReadyRead(reply, transfer); });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, reply, transfer](qint64 received, qint64 total) { onProgress(reply, transfer, received, total); });
    connect(reply, &QNetworkReply::finished, this, [this, reply, transfer] { onFinished(reply, transfer); });
    return reply;
}

void DialogUpgrade::onReadyRead(QNetworkReply *reply, const std::shared_ptr<Transfer> &transfer)
{
    while (!transfer->stopped && !reply->atEnd()) {
        const QByteArray data = reply->readAll();
        if (data.isEmpty())
            break;
        // Counted before storing, so a chunk that crosses the limit is not written at all: with a
        // limit of 100 and 60 bytes received, a chunk of 50 makes 110 and stops the download.
        transfer->received += data.size();
        if (transfer->received > transfer->limit) {
            stopOversized(reply, transfer);
            return;
        }
        // A signature stays in memory and leaves the shared file alone; a record or a package goes
        // to disk.
        if (transfer->kind == Download::Signature)
            transfer->memory += data;
        else if (m_localFile->isOpen())
            m_localFile->write(data);
    }
}

void DialogUpgrade::onProgress(QNetworkReply *reply, const std::shared_ptr<Transfer> &transfer,
                               qint64 received, qint64 total)
{
    if (transfer->stopped)
        return;
    // Stops as soon as the server announces too large a size. An unknown size arrives as -1 and
    // passes this test, so the byte count in onReadyRead() has to enforce the limit.
    if (total > transfer->limit) {
        stopOversized(reply, transfer);
        return;
    }
    if (transfer->kind == Download::Signature)
        return;
    // The bar counts in int; very large files are shown in coarser steps.
    const qint64 scale = total > std::numeric_limits<int>::max() ? total / std::numeric_limits<int>::max() + 1 : 1;
    // With a total of 5000000000 the scale is 2 + 1 = 3 and the maximum 1666666666, which fits an
    // int. An unknown total leaves the maximum unchanged.
    if (total > 0)
        ui->progressBar->setMaximum(static_cast<int>(total / scale));
    ui->progressBar->setValue(static_cast<int>(received / scale));
}

void DialogUpgrade::stopOversized(QNetworkReply *reply, const std::shared_ptr<Transfer> &transfer)
{
    // Must be set before abort(), which emits finished() at once: onFinished() reads the flag to
    // skip the remaining data and to avoid logging a second, network error.
    transfer->stopped = true;
    log(QStringLiteral("Download stopped: %1 is larger than the limit of %2 bytes (%3).")
            .arg(reply->url().toString())
            .arg(transfer->limit)
            .arg(transfer->kind == Download::Signature ? QStringLiteral("signature files are small")
                                                       : settingHint("maxDownloadBytes")));
    reply->abort();
}

void DialogUpgrade::onFinished(QNetworkReply *reply, const std::shared_ptr<Transfer> &transfer)
{
    // Deletion is deferred because this handler can run inside abort(), while callers further up
    // still use the reply.
    reply->deleteLater();
    // Picks up bytes that arrived after the last readyRead. This can itself cross the limit and
    // set the stop flag, so the flag is tested again below.
    if (!transfer->stopped)
        onReadyRead(reply, transfer);

    // Handled apart from the rest because a signature has no local file to close or remove. Any
    // failure to fetch it rejects the package.
    if (transfer->kind == Download::Signature) {
        if (transfer->stopped) {
            refusePackage(QStringLiteral("its signature could not be downloaded"));
        } else if (reply->error() != QNetworkReply::NoError) {
            refusePackage(QStringLiteral("its signature could not be downloaded (%1)").arg(reply->errorString()));
        } else {
            verifyAndOpen(transfer->memory);
        }
        return;
    }

    const QString localPath = m_localFile->fileName();
    // Closing flushes the written data and releases the file before it is removed or read for
    // verification.
    m_localFile->close();
    const bool failed = transfer->stopped || reply->error() != QNetworkReply::NoError;
    if (failed) {
        if (!transfer->stopped)
            log(QStringLiteral("Download of %1 failed: %2").arg(reply->url().toString(), reply->errorString()));
        // A cut-off copy is worse than none: the check would read it as a record, the user might run it.
        if (transfer->stopped || transfer->kind == Download::Package)
            QFile::remove(localPath);
        // The attempt is over; clearing the flag keeps a later completion from being taken for
        // this package.
        if (transfer->kind == Download::Package)
            m_installing = false;
        return;
    }
    if (transfer->kind == Download::Package && m_installing)
        runInstallation();
}

// Despite its name this installs nothing: it requests the signature, and verifyAndOpen() continues
// once that has arrived.
void DialogUpgrade::runInstallation()
{
    log(QStringLiteral("Application download finished and keep installation file at ")
        + QDir::toNativeSeparators(packagePath()) + QStringLiteral("."));
    QUrl signatureUrl(m_packageUrl);
    // Extends the path rather than the whole address, so a query stays behind it:
    // /files/app.exe?x=1 becomes /files/app.exe.minisig?x=1. Taking the path fully encoded and
    // parsing it tolerantly keeps existing percent escapes intact.
    signatureUrl.setPath(signatureUrl.path(QUrl::FullyEncoded) + QStringLiteral(".minisig"), QUrl::TolerantMode);
    startDownload(signatureUrl, Download::Signature);
}

// The package is opened only on a Valid verdict. Each other way out goes through refusePackage(),
// which deletes the file.
void DialogUpgrade::verifyAndOpen(const QByteArray &signatureFile)
{
    QFile package(packagePath());
    if (!package.open(QIODevice::ReadOnly)) {
        refusePackage(QStringLiteral("the downloaded file could not be read"));
        return;
    }
    QString why;
    const quillon::SignatureVerdict verdict = quillon::verifyPackage(package, signatureFile, m_settings.publicKey, &why);
    package.close();
    // The package is closed by this point, since it is about to be either deleted or passed to
    // another program.
    if (verdict != quillon::SignatureVerdict::Valid) {
        refusePackage(why);
        return;
    }
    m_installing = false;
    log(QStringLiteral("The package signature is valid."));
    quillon::openUrl(QUrl::fromLocalFile(packagePath()));
    quillon::openUrl(QUrl::fromLocalFile(m_settings.downloadFolder));
    hide();
}

// Common end for every failure after the package has been downloaded: it ends the attempt, deletes
// the file and logs the reason, which is worded to fit into the sentence.
void DialogUpgrade::refusePackage(const QString &why)
{
    m_installing = false;
    QFile::remove(packagePath());
    log(QStringLiteral("The package was not opened and has been deleted: %1.").arg(why));
}

// Works on the copy saved in the download folder and sends no request of its own. If the file
// cannot be opened, the package address and the upgrade button stay as they were.
void DialogUpgrade::on_pushButton_Check_Upgrade_clicked()
{
    ui->textEdit->clear();
    log(QStringLiteral("The Quillon current version is: Ver2.0 \n"));
    log(QStringLiteral("The lastest upgrade infromation: \n \n"));

    QFile file(QDir(m_settings.downloadFolder).filePath(QStringLiteral("quillonupgrade.json")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        log(QStringLiteral("Sorry, Open upgrade version file failure! \n \n"));
        return;
    }
    const quillon::UpgradeRecord record = quillon::parseUpgradeRecord(file.readAll());
    // Remembered for the upgrade button, which validates it before use.
    m_packageUrl = record.url;

    log(QStringLiteral("Lastest Version : ") + record.lastestVersion + QStringLiteral("\n"));
    log(QStringLiteral("Update Time : ") + record.updateTime + QStringLiteral("\n"));
    log(QStringLiteral("Release Notes : ") + record.releaseNote + QStringLiteral("\n"));
    log(QStringLiteral("\nSuccess to read upgrade version file! you can click download & upgrade button to "
                       "download new version application, the new application installation package will be "
                       "kept in ")
        + folderText());
    ui->pushButton_upgrade->show();
}

void DialogUpgrade::on_pushButton_upgrade_clicked()
{
    // A running record, package or signature transfer blocks a new one, because closing and
    // reopening the shared file would mix up their data.
    if (m_reply && m_reply->isRunning())
        return;
    m_localFile->close();

    QString why;
    // Checked before anything is downloaded: without a usable key the package could never be
    // verified. Passing null asks only whether the key parses.
    if (!quillon::parseSigningKey(m_settings.publicKey, nullptr, &why)) {
        log(QStringLiteral("The package will not be downloaded: %1, so it could not be verified (set %2).")
                .arg(why, settingHint("publicKey")));
        return;
    }
    const QUrl url(m_packageUrl, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // An empty address is not judged here but goes on to the file name step, which supplies the
    // reason if it yields no name.
    if (!m_packageUrl.isEmpty()
        && (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))) {
        log(QStringLiteral("The package will not be downloaded: its address \"%1\" is not an http or https URL.")
                .arg(m_packageUrl));
        return;
    }
    QString name = quillon::safePackageFileName(url, &why);
    const QString folder = QDir::cleanPath(m_settings.downloadFolder);
    // The package must sit directly in the download folder: a name like sub/app.exe resolves to a
    // different parent and is refused. The folder is cleaned first because this compares strings,
    // and it has to be absolute, as absolutePath() is.
    if (!name.isEmpty() && QFileInfo(QDir(folder).filePath(name)).absolutePath() != folder) {
        name.clear();
        why = QStringLiteral("its file name leaves the download folder");
    }
    if (name.isEmpty()) {
        // No file to keep the package in: to the user the same failure as an unwritable one.
        log(QStringLiteral("The package will not be downloaded: %1.").arg(why));
        quillon::showMessage(quillon::BoxKind::Warning, this, QStringLiteral("Warning"),
                             QStringLiteral("Download upgrade file failure, pls try again later!"));
        return;
    }

    // Stored only after all the checks, since packagePath() uses it to decide which file is
    // written, verified, opened or deleted.
    m_packageFileName = name;
    QDir().mkpath(folder);
    m_localFile->setFileName(packagePath());
    // Opened without the Text flag, unlike the record: line-ending translation would alter the
    // package's bytes and its signature would no longer match.
    if (!m_localFile->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        quillon::showMessage(quillon::BoxKind::Warning, this, QStringLiteral("Warning"),
                             QStringLiteral("Download upgrade file failure, pls try again later!"));
        return;
    }
    // Set only once the file is open, so the earlier returns need not reset it.
    m_installing = true;
    ui->progressBar->setValue(0);
    ui->progressBar->setMinimum(0);
    startDownload(url, Download::Package);
}

void DialogUpgrade::on_pushButton_exit_clicked()
{
    m_localFile->close();
    hide();
}

void DialogUpgrade::on_progressBar_valueChanged(int value)
{
    Q_UNUSED(value);
}

void DialogUpgrade::log(const QString &line)
{
    // Plain text only: the record's values come from the server and must not be read as markup.
    QTextCursor cursor(ui->textEdit->document());
    // Uses its own cursor on the document, so the user's selection in the text box is left alone.
    cursor.movePosition(QTextCursor::End);
    // Skipped for the first line, which would otherwise have an empty line above it.
    if (!ui->textEdit->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(line);
}

QString DialogUpgrade::folderText() const
{
    QString text = QDir::toNativeSeparators(m_settings.downloadFolder);
    // A folder such as a drive root may already end with the separator, and a second one would
    // show in the message.
    if (!text.endsWith(QDir::separator()))
        text += QDir::separator();
    return text;
}

// Names a package only after on_pushButton_upgrade_clicked() has accepted a file name.
QString DialogUpgrade::packagePath() const
{
    return QDir(m_settings.downloadFolder).filePath(m_packageFileName);
}
