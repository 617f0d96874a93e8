/*
 * Tests the upgrade path against a local HTTP server: fetching the version record, showing it,
 * downloading a package and opening it only when its signature verifies. The first tests feed
 * tables to the functions for signatures, record parsing, addresses and file names. The later ones
 * click through the dialog and compare its log, the server's request list and the download folder.
 * Before each row, init supplies a new download folder, a cleared server and default settings.
 * Dialog tests wait until no reply is left, so that a late request isn't counted by the next test.
 */
#include "connection_settings.h"
#include "dialogupgrade.h"
#include "engineerwindow.h"
#include "http_test_server.h"
#include "message_recorder.h"
#include "upgrade_record.h"
#include "upgrade_settings.h"
#include "upgrade_signature.h"

#include <QAction>
#include <QBuffer>
#include <QLineEdit>
#include <QNetworkReply>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <sodium.h>

using quillon::SignatureVerdict;

namespace {

// A signing key as the publisher holds it, and the texts it produces.
struct TestKey {
    // Eight random bytes that name the key. They are stored in both the public key text and each
    // signature, so a verifier can tell a wrong key from a bad signature.
    QByteArray keyId;
    QByteArray publicKey;
    QByteArray secretKey;

    static TestKey create()
    {
        TestKey key;
        // Each array gets its full size first, because libsodium writes through the raw pointer
        // and can't grow it.
        key.keyId.resize(8);
        randombytes_buf(key.keyId.data(), 8);
        key.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
        key.secretKey.resize(crypto_sign_SECRETKEYBYTES);
        crypto_sign_keypair(reinterpret_cast<unsigned char *>(key.publicKey.data()),
                            reinterpret_cast<unsigned char *>(key.secretKey.data()));
        return key;
    }

    // Two letters, 8 bytes of id and 32 bytes of key make 42 bytes, which become 56 base64
    // characters without padding.
    QString publicKeyText() const { return QString::fromLatin1(("Ed" + keyId + publicKey).toBase64()); }

    // Makes a detached Ed25519 signature of 64 bytes. The null argument drops the length output,
    // which isn't needed for a fixed size.
    QByteArray sign(const QByteArray &data) const
    {
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(data.constData()),
                             static_cast<unsigned long long>(data.size()),
                             reinterpret_cast<const unsigned char *>(secretKey.constData()));
        return signature;
    }

    // Builds a four-line signature file in minisign layout: free comment, package signature,
    // trusted comment, and a second signature that protects the trusted comment. The free comment
    // on the first line is covered by neither signature.
    QByteArray signatureFile(const QByteArray &data, bool prehashed,
                             const QByteArray &trusted = "timestamp:1700000000\tfile:setup.bin") const
    {
        QByteArray message = data;
        // In the prehashed form the 64-byte BLAKE2b hash is signed instead of the data. The hash
        // is read from data and written to message, which has its own buffer after the resize, so
        // the input isn't overwritten.
        if (prehashed) {
            message.resize(crypto_generichash_BYTES_MAX);
            crypto_generichash(reinterpret_cast<unsigned char *>(message.data()), crypto_generichash_BYTES_MAX,
                               reinterpret_cast<const unsigned char *>(data.constData()),
                               static_cast<unsigned long long>(data.size()), nullptr, 0);
        }
        const QByteArray signature = sign(message);
        // Covers the 64 signature bytes followed by the comment text, without the "trusted
        // comment: " label. Joining the two ties the comment to this one package signature.
        const QByteArray global = sign(signature + trusted);
        // The letters tell the verifier which form was signed: "ED" for the hash, "Ed" for the
        // data itself. With id and signature that is 2 + 8 + 64 = 74 bytes before encoding.
        return "untrusted comment: signature from test key\n" + (QByteArray(prehashed ? "ED" : "Ed") + keyId + signature).toBase64()
               + "\ntrusted comment: " + trusted + "\n" + global.toBase64() + "\n";
    }
};

// Returns an empty array for a missing file as well as for an empty one, so tests can poll it
// while the file doesn't exist yet.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestDialogUpgrade : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir settingsDir;
    // A pointer, so that init can swap in a new folder; the reset deletes the previous one with
    // its contents.
    QScopedPointer<QTemporaryDir> downloads;
    HttpTestServer server;
    // The settings normally carry this key's public half. The stranger's key signs packages that
    // must be refused.
    TestKey publisher;
    TestKey stranger;
    // 18 characters repeated 3000 times give 54,000 bytes, far above the 4096-byte limit used in
    // the oversize test.
    const QByteArray package = QByteArray("installer payload ").repeated(3000);

    QString recordPath() const { return downloads->filePath(QStringLiteral("quillonupgrade.json")); }
    QString packageUrl() const { return server.url(QStringLiteral("/pkg/setup.bin")).toString(); }

    // Rewrites the whole settings file, so a test can call it again to replace what init wrote. A
    // cap of 0 leaves the limit out of the file. Call it before building the dialog under test.
    void writeSettings(const QString &serverUrl, const QString &publicKey, qint64 cap = 0)
    {
        QSettings ini(quillon::upgradeSettingsFilePath(), QSettings::IniFormat);
        ini.clear();
        ini.setValue(QStringLiteral("setparameter/refreshContactList"), 600000);
        ini.setValue(QStringLiteral("upgrade/serverUrl"), serverUrl);
        ini.setValue(QStringLiteral("upgrade/downloadFolder"), downloads->path());
        ini.setValue(QStringLiteral("upgrade/publicKey"), publicKey);
        if (cap > 0)
            ini.setValue(QStringLiteral("upgrade/maxDownloadBytes"), cap);
        // Pushes the values to disk before a dialog reads them.
        ini.sync();
    }

    // Publishes a record whose package address is the given text. The text goes into the JSON
    // unescaped, so it must not contain quotes or backslashes. A "%2F" in it is harmless to the
    // formatting, as no further arg call follows.
    void serveRecord(const QString &url)
    {
        server.setBody(quillon::kUpgradeRecordPath,
                       QStringLiteral(R"({"LastestVersion":"3.0","UpdateTime":"2026-12-01","ReleaseNote":"Faster lists","Url":"%1"})")
                           .arg(url)
                           .toUtf8());
    }

    // Plain text is compared, so markup that had been rendered as formatting would be missing from
    // it.
    QString log(DialogUpgrade &dialog) const { return dialog.findChild<QTextEdit *>(QStringLiteral("textEdit"))->toPlainText(); }
    QPushButton *button(DialogUpgrade &dialog, const char *name) const
    {
        return dialog.findChild<QPushButton *>(QLatin1String(name));
    }

    // Replies are deleted once handled, so none left means every download has been dealt with.
    static bool idle(DialogUpgrade &dialog) { return dialog.findChildren<QNetworkReply *>().isEmpty(); }

    // Opens the dialog, waits for the record to be stored, and checks it.
    void openAndCheck(DialogUpgrade &dialog)
    {
        // A button only counts as visible when its window is shown, so the last check here depends
        // on this call.
        dialog.show();
        // The check button reads the stored copy, not the server, so the download of the record
        // has to end first.
        QTRY_VERIFY(idle(dialog));
        QVERIFY(!readFile(recordPath()).isEmpty());
        button(dialog, "pushButton_Check_Upgrade")->click();
        QVERIFY(button(dialog, "pushButton_upgrade")->isVisible());
    }

private slots:
    void initTestCase()
    {
        // The call returns 0 the first time, 1 if the library was already set up and -1 on
        // failure, hence the comparison with zero.
        QVERIFY(sodium_init() >= 0);
        QVERIFY(settingsDir.isValid());
        quillon::setSettingsDirectoryOverride(settingsDir.path());
        QVERIFY(server.start());
        // The keys are made here rather than in init, because Qt Test calls a data function before
        // the init of its rows, and those tables already sign with them.
        publisher = TestKey::create();
        stranger = TestKey::create();
    }

    // Runs before each data row as well as before each plain test. The new folder must exist
    // before writeSettings, which stores its path.
    void init()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QMetaObject::connectSlotsByName")));
        downloads.reset(new QTemporaryDir);
        QVERIFY(downloads->isValid());
        server.clear();
        writeSettings(server.base(), publisher.publicKeyText());
    }

    // ---- pure parts ----

    void signatureVerdicts_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("signatureFile");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("verdict");

        // The explicit length of 26 keeps the zero byte and the text behind it. Without it the
        // array would end after the first 14 bytes.
        const QByteArray data("package bytes\n\0with a zero", 26);
        const QString key = publisher.publicKeyText();
        const QByteArray good = publisher.signatureFile(data, false);
        QTest::newRow("Ed") << data << good << key << int(SignatureVerdict::Valid);
        QTest::newRow("ED prehashed") << data << publisher.signatureFile(data, true) << key << int(SignatureVerdict::Valid);
        QByteArray crlf = good;
        // A signature file that passed through a Windows editor or transfer must still verify.
        crlf.replace("\n", "\r\n");
        QTest::newRow("CRLF lines") << data << crlf << key << int(SignatureVerdict::Valid);
        // The key setting may hold the whole text of a public key file, comment line included, and
        // not just the bare key.
        QTest::newRow("key file with comment") << data << good
                                               << QStringLiteral("untrusted comment: minisign public key\n") + key + "\n"
                                               << int(SignatureVerdict::Valid);
        // Zero bytes can be signed like any other input, so emptiness alone is no reason to
        // refuse.
        QTest::newRow("empty data") << QByteArray() << publisher.signatureFile({}, false) << key << int(SignatureVerdict::Valid);

        QByteArray tampered = data;
        // One changed letter, "p" to "P", with the length unchanged. The two rows below check it
        // against a direct and a prehashed signature.
        tampered[0] = 'P';
        QTest::newRow("tampered Ed") << tampered << good << key << int(SignatureVerdict::BadSignature);
        QTest::newRow("tampered ED") << tampered << publisher.signatureFile(data, true) << key << int(SignatureVerdict::BadSignature);
        QTest::newRow("appended byte") << data + "x" << good << key << int(SignatureVerdict::BadSignature);
        // The key ids differ here, and that gives its own verdict instead of a plain mismatch.
        QTest::newRow("other key") << data << stranger.signatureFile(data, false) << key << int(SignatureVerdict::OtherKey);

        // Another key that claims our key id is caught by the signature itself.
        TestKey impostor = TestKey::create();
        impostor.keyId = publisher.keyId;
        QTest::newRow("forged key id") << data << impostor.signatureFile(data, false) << key << int(SignatureVerdict::BadSignature);

        QByteArray comment = good;
        // The package signature still matches after this change; only the second signature covers
        // the comment, which is why the verdict is a separate one.
        comment.replace("timestamp:1700000000", "timestamp:1800000000");
        QTest::newRow("altered trusted comment") << data << comment << key << int(SignatureVerdict::BadTrustedComment);

        QByteArray algorithm = good;
        const QList<QByteArray> lines = good.split('\n');
        // The second line holds the encoded letters, id and signature. Changing byte 1 turns "Ed"
        // into "Ex", which is neither of the two known forms.
        QByteArray raw = QByteArray::fromBase64(lines.at(1));
        raw[1] = 'x';
        algorithm.replace(lines.at(1), raw.toBase64());
        QTest::newRow("unknown algorithm") << data << algorithm << key << int(SignatureVerdict::Malformed);
        QTest::newRow("empty signature file") << data << QByteArray() << key << int(SignatureVerdict::Malformed);
        QTest::newRow("html error page") << data << QByteArray("<html>404</html>\n") << key << int(SignatureVerdict::Malformed);
        // The last line is 88 characters and a newline. Cutting 30 leaves 59 characters, too few
        // for a 64-byte signature.
        QTest::newRow("truncated") << data << good.left(good.size() - 30) << key << int(SignatureVerdict::Malformed);
        QTest::newRow("no key") << data << good << QString() << int(SignatureVerdict::NoKey);
        QTest::newRow("key not base64") << data << good << QStringLiteral("not a key!") << int(SignatureVerdict::NoKey);
        // A secret key is valid base64 but decodes to 64 bytes rather than 42, so it must not be
        // accepted as a public key.
        QTest::newRow("secret key as key") << data << good << QString::fromLatin1(publisher.secretKey.toBase64())
                                           << int(SignatureVerdict::NoKey);
    }
    void signatureVerdicts()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, signatureFile);
        QFETCH(QString, key);
        QFETCH(int, verdict);
        // The verifier reads from a device, so the bytes are wrapped in a buffer that stands in
        // for the package file.
        QBuffer buffer(&data);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QString why;
        QCOMPARE(int(quillon::verifyPackage(buffer, signatureFile, key, &why)), verdict);
        // The reason must be empty for a valid package and filled in for each other verdict.
        QCOMPARE(why.isEmpty(), verdict == int(SignatureVerdict::Valid));
    }

    void recordParsing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("full") << QByteArray(" \n{\"LastestVersion\":\"3.0\",\"UpdateTime\":\"today\",\"ReleaseNote\":\"n\",\"Url\":\"http://h/a.bin\"}\n ")
                              << QStringList{"3.0", "today", "n", "http://h/a.bin"};
        // Text cut off in the middle isn't valid JSON, so even the version that was complete
        // before the cut is dropped.
        QTest::newRow("partial copy") << QByteArray("{\"LastestVersion\":\"3.0\",\"Upd") << QStringList{"", "", "", ""};
        QTest::newRow("empty") << QByteArray() << QStringList{"", "", "", ""};
        QTest::newRow("array") << QByteArray("[\"3.0\"]") << QStringList{"", "", "", ""};
        // A value of the wrong type empties its own field only; the address beside it is still
        // read.
        QTest::newRow("number is not text") << QByteArray("{\"LastestVersion\":3,\"Url\":\"u\"}") << QStringList{"", "", "", "u"};
    }
    void recordParsing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, values);
        const quillon::UpgradeRecord record = quillon::parseUpgradeRecord(bytes);
        // Comparing one list checks the four fields and their order at once. The outer parentheses
        // keep the macro from splitting the list at its commas.
        QCOMPARE((QStringList{record.lastestVersion, record.updateTime, record.releaseNote, record.url}), values);
    }

    void recordUrl_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("url");
        QTest::newRow("host and port") << "http://127.0.0.1:8080" << "http://127.0.0.1:8080/quillon/quillonupgrade.json";
        // The base may have a path and a final slash; the record path is joined to it without
        // doubling the slash.
        QTest::newRow("https with path") << "https://updates.local/base/" << "https://updates.local/base/quillon/quillonupgrade.json";
        QTest::newRow("unset") << "" << "";
        // Without a scheme the text can't be used as a server address, so it is refused rather
        // than completed with http.
        QTest::newRow("no scheme") << "127.0.0.1" << "";
        QTest::newRow("other scheme") << "file:///srv/quillon" << "";
        // A base with a query is refused, since the record path has to be added at the end.
        QTest::newRow("query") << "http://h/?x=1" << "";
    }
    void recordUrl()
    {
        QFETCH(QString, base);
        QFETCH(QString, url);
        QString error;
        const QUrl result = quillon::upgradeRecordUrl(base, &error);
        // A refused base yields an empty URL, whose text is the empty string in the table.
        QCOMPARE(result.toString(), url);
        QCOMPARE(error.isEmpty(), !url.isEmpty());
    }

    void packageFileNames_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "http://h/pkg/setup-3.0.bin" << "setup-3.0.bin";
        // The name is decoded before use, so the file on disk gets a real blank.
        QTest::newRow("encoded blank") << "http://h/pkg/new%20setup.bin" << "new setup.bin";
        // Only the path supplies the name, so the slashes and dots in the query have no effect.
        QTest::newRow("query ignored") << "http://h/pkg/setup.bin?x=/../y" << "setup.bin";
        QTest::newRow("ends in slash") << "http://h/pkg/" << "";
        QTest::newRow("no path") << "http://h" << "";
        QTest::newRow("dot dot") << "http://h/pkg/.." << "";
        // Decodes to "..", so the test for forbidden names has to look at the decoded text.
        QTest::newRow("encoded dot dot") << "http://h/pkg/%2e%2E" << "";
        // The encoded slashes would become real ones after decoding and lead out of the download
        // folder: "../../evil.bin".
        QTest::newRow("encoded slash") << "http://h/pkg/..%2F..%2Fevil.bin" << "";
        QTest::newRow("encoded backslash") << "http://h/pkg/..%5cevil.bin" << "";
        // The C++ literal holds a single backslash, which is a separator on Windows.
        QTest::newRow("backslash") << "http://h/pkg/a\\b.bin" << "";
        // A zero byte could end the name early in a system call, leaving a different file name
        // from the one checked.
        QTest::newRow("encoded NUL") << "http://h/pkg/a%00.bin" << "";
    }
    void packageFileNames()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        QString error;
        // An empty result means refusal, and the next line requires an error text in just those
        // cases.
        QCOMPARE(quillon::safePackageFileName(QUrl(url), &error), name);
        QCOMPARE(error.isEmpty(), !name.isEmpty());
    }

    // ---- the dialog ----

    void openingStoresTheVersionRecord()
    {
        MessageRecorder recorder;
        const QByteArray record = "{\"LastestVersion\":\"3.0\"}\n";
        server.setBody(quillon::kUpgradeRecordPath, record);
        QWidget window;
        DialogUpgrade dialog(&window);

        // From here to the pause check no events are processed, so these values are what the
        // constructor leaves behind. The log line about the connection is already there before the
        // server has answered.
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Application Upgrade"));
        QCOMPARE(dialog.size(), QSize(580, 463));
        QVERIFY(!dialog.windowIcon().isNull());
        auto *bar = dialog.findChild<QProgressBar *>(QStringLiteral("progressBar"));
        QCOMPARE(bar->value(), 0);
        QCOMPARE(bar->maximumHeight(), 15);
        QCOMPARE(bar->alignment(), Qt::AlignVCenter);
        QVERIFY(dialog.findChild<QLineEdit *>(QStringLiteral("lineEdit_Json"))->isHidden());
        QVERIFY(dialog.findChild<QLineEdit *>(QStringLiteral("lineEdit"))->isHidden());
        QVERIFY(button(dialog, "pushButton_upgrade")->isHidden());
        // A single ampersand in button text marks a shortcut key, so the doubled one is shown as
        // "&".
        QCOMPARE(button(dialog, "pushButton_upgrade")->text(), QStringLiteral("DOWNLOAD && UPGRADE"));
        QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("lineEdit"))->text(),
                 server.base() + QLatin1String(quillon::kUpgradeRecordPath));
        QCOMPARE(log(dialog), QStringLiteral("The Quillon current version is: Ver2.5\n\nConnect Quillon home website "
                                             "127.0.0.1 successed. \n \n"));
        QCOMPARE(recorder.pauses, QList<int>{100});

        // The reply is handled only while events run, which this wait allows; until then the file
        // is missing and reads as empty.
        QTRY_COMPARE(readFile(recordPath()), record);
        QCOMPARE(server.requests, QStringList{quillon::kUpgradeRecordPath});

        // Each opening fetches the record again and replaces the copy.
        server.setBody(quillon::kUpgradeRecordPath, "{}");
        DialogUpgrade again(&window);
        QTRY_COMPARE(readFile(recordPath()), QByteArray("{}"));
    }

    void openingWithoutServerSendsNothing()
    {
        MessageRecorder recorder;
        writeSettings(QString(), publisher.publicKeyText());
        QWidget window;
        DialogUpgrade dialog(&window);
        // The message has to name the setting to fill in. The text is matched only up to the
        // settings file's path, which varies from run to run.
        QVERIFY(log(dialog).contains(QStringLiteral("Upgrade check is off: no upgrade server is configured (set upgrade/serverUrl in ")));
        QTRY_VERIFY(idle(dialog));
        QVERIFY(server.requests.isEmpty());
        QVERIFY(!QFile::exists(recordPath()));
    }

    void unwritableFolderIsReported()
    {
        MessageRecorder recorder;
        server.setBody(quillon::kUpgradeRecordPath, "{}");
        // A directory with the record's name makes opening the file for writing fail without
        // depending on access rights.
        QVERIFY(QDir(downloads->path()).mkdir(QStringLiteral("quillonupgrade.json"))); // a folder in the way
        QWidget window;
        DialogUpgrade dialog(&window);
        // The failure must be the last line of the log, because it has to follow the earlier
        // connection message.
        QVERIFY(log(dialog).endsWith(
            QStringLiteral("Can not connect to upgrade server, pls check your connection or try again later!")));
        // Let the request be answered here, not counted by the next test.
        QTRY_VERIFY(idle(dialog));
    }

    void checkReadsTheStoredRecord_data()
    {
        QTest::addColumn<bool>("served");
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("offered");

        const QString head = QStringLiteral("The Quillon current version is: Ver2.0 \n\nThe lastest upgrade infromation: \n \n\n");
        const QString tail = QStringLiteral("\nSuccess to read upgrade version file! you can click download & upgrade button "
                                            "to download new version application, the new application installation "
                                            "package will be kept in ");
        // The bold tags are expected literally: release notes come from the server and must be
        // shown as text, not rendered.
        QTest::newRow("good record")
            << true
            << QByteArray("{\"LastestVersion\":\"3.0\",\"UpdateTime\":\"2026-12-01\",\"ReleaseNote\":\"<b>Faster</b> lists\",\"Url\":\"http://127.0.0.1/p.bin\"}")
            << head + "Lastest Version : 3.0\n\nUpdate Time : 2026-12-01\n\nRelease Notes : <b>Faster</b> lists\n\n" + tail << true;
        // An empty file still opens, so the check succeeds with blank fields and offers the
        // download button.
        QTest::newRow("empty record") << true << QByteArray()
                                      << head + "Lastest Version : \n\nUpdate Time : \n\nRelease Notes : \n\n" + tail << true;
        // With no server configured no copy is ever stored, so opening it fails and the button
        // stays hidden.
        QTest::newRow("no record") << false << QByteArray()
                                   << head + "Sorry, Open upgrade version file failure! \n \n" << false;
    }
    void checkReadsTheStoredRecord()
    {
        QFETCH(bool, served);
        QFETCH(QByteArray, record);
        QFETCH(QString, expected);
        QFETCH(bool, offered);
        MessageRecorder recorder;
        if (served)
            server.setBody(quillon::kUpgradeRecordPath, record);
        else
            writeSettings(QString(), publisher.publicKeyText());

        QWidget window;
        DialogUpgrade dialog(&window);
        dialog.show();
        QTRY_VERIFY(idle(dialog));
        QCOMPARE(server.requests.size(), served ? 1 : 0);
        button(dialog, "pushButton_Check_Upgrade")->click();

        const QString text = log(dialog);
        // The folder is added here and not in the table, because init creates a new one for each
        // row after the table was built.
        if (offered)
            QCOMPARE(text, expected + QDir::toNativeSeparators(downloads->path()) + QDir::separator());
        else
            QCOMPARE(text, expected);
        QCOMPARE(button(dialog, "pushButton_upgrade")->isVisible(), offered);
    }

    void downloadOpensOnlyVerifiedPackages_data()
    {
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<QByteArray>("signature"); // empty: none published
        QTest::addColumn<QString>("outcome");      // empty: opened

        QTest::newRow("good signature") << package << publisher.signatureFile(package, false) << QString();
        QTest::newRow("good prehashed signature") << package << publisher.signatureFile(package, true) << QString();
        QByteArray tampered = package;
        // Replaces the "p" of a "payload" in the middle of the data. The length stays the same, so
        // only the signature can reveal it.
        tampered[100] = '#';
        QTest::newRow("tampered package") << tampered << publisher.signatureFile(package, true)
                                          << "the package does not match its signature";
        QTest::newRow("signed by another key") << package << stranger.signatureFile(package, true)
                                               << "the package was signed by another key";
        // The missing signature is a failure in its own right: a package that can't be checked is
        // treated like one that failed.
        QTest::newRow("no signature") << package << QByteArray() << "its signature could not be downloaded";
        QTest::newRow("garbage signature") << package << QByteArray("hello\n")
                                           << "the signature file is not in the expected format";
    }
    void downloadOpensOnlyVerifiedPackages()
    {
        QFETCH(QByteArray, served);
        QFETCH(QByteArray, signature);
        QFETCH(QString, outcome);
        MessageRecorder recorder;
        serveRecord(packageUrl());
        server.setBody(QStringLiteral("/pkg/setup.bin"), served);
        // For the unsigned row nothing is set at this address, so the dialog's request for the
        // signature fails.
        if (!signature.isEmpty())
            server.setBody(QStringLiteral("/pkg/setup.bin.minisig"), signature);

        QWidget window;
        DialogUpgrade dialog(&window);
        openAndCheck(dialog);
        button(dialog, "pushButton_upgrade")->click();
        // The signature's address is the package's with ".minisig" added. Waiting for the request
        // shows that the dialog got past the package download.
        QTRY_VERIFY(server.requests.contains(QStringLiteral("/pkg/setup.bin.minisig")));

        const QString packageFile = downloads->filePath(QStringLiteral("setup.bin"));
        const QString finished = QStringLiteral("Application download finished and keep installation file at ")
                                 + QDir::toNativeSeparators(packageFile) + QStringLiteral(".");
        if (outcome.isEmpty()) {
            // Two things are opened in a fixed order: first the package, then the folder it lies
            // in.
            QTRY_COMPARE(recorder.openedUrls.size(), 2);
            QCOMPARE(recorder.openedUrls.at(0), QUrl::fromLocalFile(packageFile));
            QCOMPARE(recorder.openedUrls.at(1), QUrl::fromLocalFile(downloads->path()));
            QCOMPARE(readFile(packageFile), package);
            QVERIFY(log(dialog).contains(finished));
            // After a successful start the dialog closes by itself; in the refused cases below it
            // stays open so that its log can be read.
            QVERIFY(!dialog.isVisible());
            QCOMPARE(dialog.findChild<QProgressBar *>(QStringLiteral("progressBar"))->value(),
                     dialog.findChild<QProgressBar *>(QStringLiteral("progressBar"))->maximum());
        } else {
            QTRY_VERIFY(idle(dialog));
            QVERIFY2(log(dialog).contains(QStringLiteral("The package was not opened and has been deleted: ") + outcome),
                     qPrintable(log(dialog)));
            QVERIFY(recorder.openedUrls.isEmpty());
            // A refused package must not remain on disk, where it could be started by hand later.
            QVERIFY(!QFile::exists(packageFile));
            QVERIFY(dialog.isVisible());
        }
    }

    void refusedBeforeAnythingIsWritten_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("withKey");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("warned"); // no file to keep the package in: the download failure box
        // This address is available because the server is started once in initTestCase, before any
        // table is built.
        const QString base = server.base();
        QTest::newRow("empty url") << QString() << true << "the package address names no file" << true;
        QTest::newRow("ends in slash") << base + "/pkg/" << true << "the package address names no file" << true;
        QTest::newRow("dot dot") << base + "/pkg/.." << true << "the package file name \"..\" is not allowed" << true;
        // The message quotes the name in its encoded form, as it stands in the address.
        QTest::newRow("encoded separator") << base + "/pkg/..%2F..%2Fevil.bin" << true
                                           << "the package file name \"..%2F..%2Fevil.bin\" is not allowed" << true;
        QTest::newRow("not http") << QStringLiteral("file:///etc/passwd") << true << "is not an http or https URL" << false;
        // The missing key is noticed before the download, so no bytes are fetched that could not
        // be verified afterwards.
        QTest::newRow("no key configured") << base + "/pkg/setup.bin" << false
                                           << "The package will not be downloaded: no public key is configured, so it could not be verified"
                                           << false;
    }
    void refusedBeforeAnythingIsWritten()
    {
        QFETCH(QString, url);
        QFETCH(bool, withKey);
        QFETCH(QString, line);
        QFETCH(bool, warned);
        MessageRecorder recorder;
        writeSettings(server.base(), withKey ? publisher.publicKeyText() : QString());
        serveRecord(url);

        QWidget window;
        DialogUpgrade dialog(&window);
        openAndCheck(dialog);
        // Taken after the record was stored, so its copy is in both listings and a difference can
        // only come from the click.
        const QStringList before = QDir(downloads->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        button(dialog, "pushButton_upgrade")->click();
        QTRY_VERIFY(idle(dialog));

        QVERIFY2(log(dialog).contains(line), qPrintable(log(dialog)));
        if (warned) {
            QCOMPARE(recorder.boxes.size(), 1);
            QCOMPARE(recorder.boxes.first().kind, quillon::BoxKind::Warning);
            QCOMPARE(recorder.lastTitle(), QStringLiteral("Warning"));
            QCOMPARE(recorder.lastText(), QStringLiteral("Download upgrade file failure, pls try again later!"));
        } else {
            QVERIFY(recorder.boxes.isEmpty());
        }
        // The record is the only thing ever requested; the package address was turned down before
        // any request.
        QCOMPARE(server.requests, QStringList{quillon::kUpgradeRecordPath});
        QCOMPARE(QDir(downloads->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        // This place is one level above the download folder, so the listing comparison wouldn't
        // cover it.
        QVERIFY(!QFile::exists(QDir(downloads->path()).filePath(QStringLiteral("../evil.bin"))));
        QVERIFY(recorder.openedUrls.isEmpty());
    }

    void unwritablePackageFileWarns()
    {
        MessageRecorder recorder;
        serveRecord(packageUrl());
        server.setBody(QStringLiteral("/pkg/setup.bin"), package);
        // The package name passes the name check here, but the file can't be opened, which leads
        // to the same warning box as a refused name.
        QVERIFY(QDir(downloads->path()).mkdir(QStringLiteral("setup.bin"))); // a folder in the way

        QWidget window;
        DialogUpgrade dialog(&window);
        openAndCheck(dialog);
        button(dialog, "pushButton_upgrade")->click();
        QTRY_VERIFY(idle(dialog));

        QCOMPARE(recorder.boxes.size(), 1);
        QCOMPARE(recorder.boxes.first().kind, quillon::BoxKind::Warning);
        QCOMPARE(recorder.lastTitle(), QStringLiteral("Warning"));
        QCOMPARE(recorder.lastText(), QStringLiteral("Download upgrade file failure, pls try again later!"));
        // The log must not claim a finished download when nothing could be kept.
        QVERIFY(!log(dialog).contains(QStringLiteral("Application download finished")));
        QVERIFY(recorder.openedUrls.isEmpty());
    }

    void secondClickWhileDownloadingIsIgnored()
    {
        MessageRecorder recorder;
        serveRecord(packageUrl());
        // The last flag makes the server hold back part of the body until release() is called,
        // which keeps the download running for as long as the test needs.
        server.setResponse(QStringLiteral("/pkg/setup.bin"), {200, package, true, true});
        server.setBody(QStringLiteral("/pkg/setup.bin.minisig"), publisher.signatureFile(package, true));

        QWidget window;
        DialogUpgrade dialog(&window);
        openAndCheck(dialog);
        QPushButton *upgrade = button(dialog, "pushButton_upgrade");
        upgrade->click();
        QTRY_VERIFY(server.requests.contains(QStringLiteral("/pkg/setup.bin")));
        QTest::qWait(50); // the first half is on its way; the reply is still running
        upgrade->click();
        upgrade->click();
        QTest::qWait(50);
        // Two more clicks while the reply is running must not start a second request.
        QCOMPARE(server.requests.count(QStringLiteral("/pkg/setup.bin")), 1);

        server.release();
        QTRY_COMPARE(recorder.openedUrls.size(), 2);
        auto *bar = dialog.findChild<QProgressBar *>(QStringLiteral("progressBar"));
        // The bar counts bytes, so with the announced length both its end and its value are
        // 54,000.
        QCOMPARE(bar->maximum(), package.size());
        QCOMPARE(bar->value(), package.size());
        QCOMPARE(readFile(downloads->filePath(QStringLiteral("setup.bin"))), package);
        // Counted again after the end, in case the extra clicks had been queued rather than
        // dropped.
        QCOMPARE(server.requests.count(QStringLiteral("/pkg/setup.bin")), 1);
    }

    void oversizedDownloadIsStopped_data()
    {
        QTest::addColumn<bool>("announced");
        // An announced length shows the excess before the body is read; without one it only shows
        // in the bytes as they arrive. Both ways must end in the same message.
        QTest::newRow("length announced") << true;
        QTest::newRow("length not announced") << false;
    }
    void oversizedDownloadIsStopped()
    {
        QFETCH(bool, announced);
        MessageRecorder recorder;
        // Replaces the settings from init with a limit of 4096 bytes, which the 54,000-byte
        // package exceeds.
        writeSettings(server.base(), publisher.publicKeyText(), 4096);
        serveRecord(packageUrl());
        server.setResponse(QStringLiteral("/pkg/setup.bin"), {200, package, announced, false});
        server.setBody(QStringLiteral("/pkg/setup.bin.minisig"), publisher.signatureFile(package, true));

        QWidget window;
        DialogUpgrade dialog(&window);
        openAndCheck(dialog);
        button(dialog, "pushButton_upgrade")->click();
        QTRY_VERIFY(log(dialog).contains(QStringLiteral("Download stopped: %1 is larger than the limit of 4096 bytes")
                                             .arg(packageUrl())));
        QTRY_VERIFY(idle(dialog));
        QVERIFY(!QFile::exists(downloads->filePath(QStringLiteral("setup.bin"))));
        // A stopped download ends the whole sequence: the part received is removed and its
        // signature is never asked for.
        QVERIFY(!server.requests.contains(QStringLiteral("/pkg/setup.bin.minisig")));
        QVERIFY(!log(dialog).contains(QStringLiteral("Application download finished")));
        QVERIFY(recorder.openedUrls.isEmpty());
    }

    void failedPackageDownloadIsNotInstalled()
    {
        MessageRecorder recorder;
        serveRecord(packageUrl()); // no package behind the address
        QWidget window;
        DialogUpgrade dialog(&window);
        openAndCheck(dialog);
        button(dialog, "pushButton_upgrade")->click();
        // The text after the colon is left open, as the reason comes from the network layer.
        QTRY_VERIFY(log(dialog).contains(QStringLiteral("Download of %1 failed: ").arg(packageUrl())));
        QTRY_VERIFY(idle(dialog));
        QVERIFY(!log(dialog).contains(QStringLiteral("Application download finished")));
        // A failed transfer must not leave an empty or partial file under the package's name.
        QVERIFY(!QFile::exists(downloads->filePath(QStringLiteral("setup.bin"))));
        QVERIFY(recorder.openedUrls.isEmpty());
    }

    void checkNewVersionOpensOneMoreDialog()
    {
        MessageRecorder recorder;
        // Without a server address the dialogs send nothing, so this test depends on the window
        // alone.
        writeSettings(QString(), publisher.publicKeyText());
        EngineerWindow engineer;
        auto *action = engineer.findChild<QAction *>(QStringLiteral("actionCheck_New_Version"));
        action->trigger();
        action->trigger();
        const QList<DialogUpgrade *> dialogs = engineer.findChildren<DialogUpgrade *>();
        // Each trigger adds a dialog, and the earlier one stays open beside it.
        QCOMPARE(dialogs.size(), 2);
        for (DialogUpgrade *dialog : dialogs) {
            QVERIFY(dialog->isVisible());
            // Neither dialog may block the window; a modal one would keep the user from working
            // while it is open.
            QVERIFY(!dialog->isModal());
        }
        QVERIFY(server.requests.isEmpty());
    }

    void exitHidesTheDialog()
    {
        MessageRecorder recorder;
        server.setBody(quillon::kUpgradeRecordPath, "{}");
        QWidget window;
        DialogUpgrade dialog(&window);
        dialog.show();
        // Clicked while the record request may still be running, so leaving must not depend on the
        // server's answer.
        button(dialog, "pushButton_exit")->click();
        QVERIFY(!dialog.isVisible());
        // The hidden dialog still owns its reply, so the test waits until that has been handled.
        QTRY_VERIFY(idle(dialog));
    }
};

QTEST_MAIN(TestDialogUpgrade)
#include "tst_dialog_upgrade.moc"
