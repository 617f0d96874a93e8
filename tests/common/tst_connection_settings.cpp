/*
 * Checks how the database connection settings travel between memory and a JSON file: scrambling
 * the password, stripping comments, parsing, the TLS members, and saving with its boxes and
 * restart. The settings directory is pointed at a temporary folder before the first test, so
 * loading and saving work on a file there. Tests share that file and the global
 * connectionSettings(), so a test that depends on their content sets it first. A MessageRecorder
 * stands by during each save and records the boxes and the programs started.
 */
#include "connection_settings.h"
#include "settings_save.h"
#include "message_recorder.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using quillon::ConnectionSettings;

namespace {
// Any certificate will do: saving only checks that the CA file holds one.
const char kCertificatePem[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBqDCCAU2gAwIBAgIUHmXLQUdkNxBq9iHjtq2R/J0EMlYwCgYIKoZIzj0EAwIw\n"
    "ITEfMB0GA1UEAwwWUXVpbGxvbiBkYXRhYmFzZSBDQSB2bTAeFw0yNjEyMTUwNDUy\n"
    "MTJaFw0zNjEyMTIwNDUyMTJaMCExHzAdBgNVBAMMFlF1aWxsb24gZGF0YWJhc2Ug\n"
    "Q0Egdm0wWTATBgcqhkjOPQIBBggqhkjOPQMBBwNCAAQMJ4kNaj+mdfs4bNN7bN5U\n"
    "Gwau7WvAc3gACtS3VUD5Gzvk7DWvvhe+NgyqM5GpaN7YVeZzGTgeNhbS7Bce/dic\n"
    "o2MwYTAdBgNVHQ4EFgQUlEy7zaHy259o3cY14E1X8BBoSxMwHwYDVR0jBBgwFoAU\n"
    "lEy7zaHy259o3cY14E1X8BBoSxMwDwYDVR0TAQH/BAUwAwEB/zAOBgNVHQ8BAf8E\n"
    "BAMCAQYwCgYIKoZIzj0EAwIDSQAwRgIhAPPQKffsZSeWiCKVaFUOvL+eSIWQfoPM\n"
    "xpR2sDPCDT4yAiEAwTED//XhACTCoPdsP7cbz80CY4WaaXskgS+M5KN3avU=\n"
    "-----END CERTIFICATE-----\n";
} // namespace

class TestConnectionSettings : public QObject
{
    Q_OBJECT

private:
    // A member, so the folder outlasts all tests and is removed together with the test object.
    QTemporaryDir dir;
    void writeFile(const QByteArray &content)
    {
        QFile file(quillon::settingsFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file object closes at the end of this function, which flushes the content, so a
        // caller can load it at once. Truncating on open keeps no rest of a longer earlier file.
        file.write(content);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Must come before any load or save, as settingsFilePath() follows this override.
        quillon::setSettingsDirectoryOverride(dir.path());
    }

    void scrambleIsItsOwnInverse_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("empty") << QString();
        QTest::newRow("ascii") << QStringLiteral("secret");
        // With 36 characters the key is used twice in full and a third time for the last six.
        QTest::newRow("longer than key") << QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz");
        QTest::newRow("non-ascii") << QStringLiteral("密码Ünïcödé");
        // The emoji takes two UTF-16 units, so this password has size 4. A lone surrogate left by
        // the scrambling could not be stored as UTF-8, and the last comparison would fail.
        QTest::newRow("surrogate pair") << QStringLiteral("a\U0001F600b");
        // Holds characters that JSON escapes as well as a comment block, both of which matter once
        // a password is stored in the file.
        QTest::newRow("quotes and backslash") << QStringLiteral("\"'\\/*x*/");
    }
    void scrambleIsItsOwnInverse()
    {
        QFETCH(QString, password);
        const QString scrambled = quillon::scramblePassword(password);
        QCOMPARE(scrambled.size(), password.size());
        // An empty password has nothing to change, so it is left out of the check that the two
        // forms differ.
        if (!password.isEmpty())
            QVERIFY(scrambled != password);
        QCOMPARE(quillon::scramblePassword(scrambled), password);
        // The stored form survives the trip through UTF-8.
        QCOMPARE(QString::fromUtf8(scrambled.toUtf8()), scrambled);
    }

    void keyRepeatsEvery15Characters()
    {
        // Thirty equal characters cover two passes of the key, so characters 0 and 15 meet the
        // same key position and both halves must come out alike. Another key would make passwords
        // in existing files unreadable.
        const QString same(30, QLatin1Char('x'));
        const QString scrambled = quillon::scramblePassword(same);
        QCOMPARE(scrambled.left(15), scrambled.mid(15));
    }

    void stripComments_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << "{}" << "{}";
        QTest::newRow("before brace") << "/* hi */{}" << "{}";
        QTest::newRow("two blocks") << "/*a*/{/*b*/}" << "{}";
        // A close marker ahead of the open marker does not end a block, so the text stays as it
        // is. The same goes for a block that is never closed.
        QTest::newRow("close before open") << "*/ {} /*" << "*/ {} /*";
        QTest::newRow("unterminated") << "{} /* open" << "{} /* open";
        QTest::newRow("close only") << "{} */" << "{} */";
        QTest::newRow("join makes new block") << "a//*c*/*b*/" << "a";
        QTest::newRow("shortest close") << "/*/x*/y" << "y";
    }
    void stripComments()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(quillon::stripComments(input), expected);
    }

    void parseFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("portText");
        QTest::addColumn<QString>("user");

        QTest::newRow("port as string")
            << QByteArray(R"({"dataBaseHostName":"db","dataBasePort":"3306","dataBaseUserName":"u"})")
            << true << "db" << 3306 << "3306" << "u";
        QTest::newRow("port as number")
            << QByteArray(R"({"dataBaseHostName":"db","dataBasePort":3306,"dataBaseUserName":"u"})")
            << true << "db" << 3306 << "3306" << "u";
        QTest::newRow("comments around and between")
            << QByteArray("  /* head */ {\"dataBaseHostName\":\"db\", /* mid */ \"dataBasePort\":\"1\"} /* tail */ \n")
            << true << "db" << 1 << "1" << "";
        // The port must be a whole number to be used: port becomes 0, while portText keeps what
        // the file said. The same split applies to 1e300 and to "abc".
        QTest::newRow("port with a fraction")
            << QByteArray(R"({"dataBasePort":3306.5})") << true << "" << 0 << "3306.5" << "";
        QTest::newRow("port too large for any integer")
            << QByteArray(R"({"dataBasePort":1e300})") << true << "" << 0 << "1e+300" << "";
        QTest::newRow("port not a number")
            << QByteArray(R"({"dataBaseHostName":"db","dataBasePort":"abc"})")
            << true << "db" << 0 << "abc" << "";
        // A member of the wrong type counts as absent and does not make the file fail: parsing
        // succeeds with empty values.
        QTest::newRow("members of the wrong type")
            << QByteArray(R"({"dataBaseHostName":5,"dataBasePort":true,"dataBaseUserName":[1]})")
            << true << "" << 0 << "" << "";
        QTest::newRow("empty object") << QByteArray("{}") << true << "" << 0 << "" << "";
        QTest::newRow("malformed") << QByteArray("{\"dataBaseHostName\":") << false << "" << 0 << "" << "";
        // The open block stays in the text, so the JSON parser meets it and the whole file is
        // refused.
        QTest::newRow("unterminated comment") << QByteArray("/* {}") << false << "" << 0 << "" << "";
        QTest::newRow("close marker first")
            << QByteArray("*/ {\"dataBaseHostName\":\"db\"}") << false << "" << 0 << "" << "";
        QTest::newRow("empty file") << QByteArray() << false << "" << 0 << "" << "";
    }
    void parseFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, parsed);
        ConnectionSettings settings;
        // This value serves both outcomes. After a failure it must still be there; after a success
        // it must be gone, even where the file has no host, as in the "{}" row.
        settings.host = QStringLiteral("previous");
        QString error;
        QCOMPARE(quillon::parseConnectionSettings(content, settings, &error), parsed);
        if (!parsed) {
            QVERIFY(!error.isEmpty());
            QCOMPARE(settings.host, QStringLiteral("previous"));
            return;
        }
        // QTEST compares with the named column of the current row, which is why these columns are
        // not fetched above.
        QTEST(settings.host, "host");
        QTEST(settings.port, "port");
        QTEST(settings.portText, "portText");
        QTEST(settings.userName, "user");
    }

    // Files written before TLS existed carry none of its members and load as before.
    void parseTlsMembers_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<bool>("verifyName");
        QTest::newRow("no TLS members") << QByteArray(R"({"dataBaseHostName":"db","dataBasePort":"3306"})") << "" << true;
        QTest::newRow("CA only: name checked")
            << QByteArray(R"({"dataBaseTlsCaFile":"/etc/quillon/ca.pem"})") << "/etc/quillon/ca.pem" << true;
        QTest::newRow("name check off")
            << QByteArray(R"({"dataBaseTlsCaFile":"ca.pem","dataBaseTlsVerifyHostName":false})") << "ca.pem" << false;
        // Text is accepted as well, without regard to case or outer blanks: " False " switches the
        // check off.
        QTest::newRow("off as text")
            << QByteArray(R"({"dataBaseTlsCaFile":"ca.pem","dataBaseTlsVerifyHostName":" False "})") << "ca.pem" << false;
        // Only a clear "false" turns the name check off. Unclear text and the number 0 leave it
        // on, so a typing slip cannot weaken the connection.
        QTest::newRow("unclear text keeps the check")
            << QByteArray(R"({"dataBaseTlsCaFile":"ca.pem","dataBaseTlsVerifyHostName":"maybe"})") << "ca.pem" << true;
        QTest::newRow("number keeps the check")
            << QByteArray(R"({"dataBaseTlsCaFile":"ca.pem","dataBaseTlsVerifyHostName":0})") << "ca.pem" << true;
        QTest::newRow("CA of the wrong type: no TLS") << QByteArray(R"({"dataBaseTlsCaFile":["ca.pem"]})") << "" << true;
    }
    void parseTlsMembers()
    {
        QFETCH(QByteArray, content);
        ConnectionSettings settings;
        // Both members start at the opposite of their defaults. A file without TLS members must
        // therefore reset them to an empty path and true, not merely leave them alone.
        settings.tls = {QStringLiteral("previous"), false};
        QVERIFY(quillon::parseConnectionSettings(content, settings));
        QTEST(settings.tls.caFile, "caFile");
        QTEST(settings.tls.verifyHostName, "verifyName");
        // The CA path alone decides whether TLS is on; the name flag has no part in it.
        QCOMPARE(settings.tls.enabled(), !settings.tls.caFile.isEmpty());
    }

    void tlsMembersWrittenOnlyWhenSet_data()
    {
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<bool>("verifyName");
        QTest::newRow("off") << QString() << true;
        // Without a CA file the flag means nothing, so it is not written and comes back as true.
        QTest::newRow("off, stray name flag") << QString() << false;
        QTest::newRow("on") << QStringLiteral("/etc/quillon/ca.pem") << true;
        // The path contains a whole comment block. Parsing strips comments, so the serialised form
        // must be such that this one survives the way back.
        QTest::newRow("on, name not checked, odd path") << QStringLiteral("C:/a b/*x*/ca.pem") << false;
    }
    void tlsMembersWrittenOnlyWhenSet()
    {
        QFETCH(QString, caFile);
        QFETCH(bool, verifyName);
        const QByteArray document = quillon::serializeConnectionSettings(
            QStringLiteral("h"), QStringLiteral("p"), QStringLiteral("1"), QStringLiteral("u"), {caFile, verifyName});
        // The prefix is shared by both TLS member names, so one search shows whether either was
        // written.
        QCOMPARE(document.contains("dataBaseTls"), !caFile.isEmpty());
        // With TLS off, the document must equal byte for byte the one made without the TLS
        // argument.
        if (caFile.isEmpty())
            QCOMPARE(document, quillon::serializeConnectionSettings(QStringLiteral("h"), QStringLiteral("p"),
                                                                    QStringLiteral("1"), QStringLiteral("u")));
        ConnectionSettings settings;
        QVERIFY(quillon::parseConnectionSettings(document, settings));
        QCOMPARE(settings.tls.caFile, caFile);
        // For the row with an empty path and false this expects true; for the row with a path and
        // false it expects false.
        QCOMPARE(settings.tls.verifyHostName, caFile.isEmpty() || verifyName);
        QCOMPARE(settings.host, QStringLiteral("h"));
    }

    // A CA path is checked on save (relative to the settings folder); a bad one writes nothing.
    void saveChecksTheCaFile_data()
    {
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("beside setting.json") << QStringLiteral("ca.pem") << true;
        QTest::newRow("absolute, blanks trimmed") << QStringLiteral(" %1/ca.pem ") << true;
        QTest::newRow("missing") << QStringLiteral("nope.pem") << false;
        QTest::newRow("not a certificate") << QStringLiteral("setting.json") << false;
    }
    void saveChecksTheCaFile()
    {
        QFETCH(QString, caFile);
        QFETCH(bool, accepted);
        // The %1 in a row is filled with the temporary folder, which gives an absolute path with a
        // blank on each side.
        if (caFile.contains(QLatin1String("%1")))
            caFile = caFile.arg(dir.path());
        {
            // The inner scope closes the file, so the certificate is on disk before the save reads
            // it.
            QFile ca(dir.filePath(QStringLiteral("ca.pem")));
            QVERIFY(ca.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ca.write(kCertificatePem);
        }
        // Marker text: finding it again after a refusal proves that the settings file was not
        // touched.
        writeFile("unchanged");
        for (auto kind : {quillon::Program::Client, quillon::Program::Console}) {
            MessageRecorder recorder;
            // The name check is passed as false because true is the default: reading false back
            // below proves that the flag came from the file.
            const quillon::SaveOutcome outcome = quillon::saveConnectionSettings(
                nullptr, kind, QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("1"),
                {caFile, false});
            if (!accepted) {
                QCOMPARE(outcome, quillon::SaveOutcome::RefusedCaFile);
                QCOMPARE(recorder.texts(),
                         QStringList{QStringLiteral("The CA certificate file could not be read: ") + caFile});
                QCOMPARE(recorder.boxes.first().kind, quillon::BoxKind::Warning);
                QVERIFY(recorder.startedPrograms.isEmpty());
                QFile file(quillon::settingsFilePath());
                QVERIFY(file.open(QIODevice::ReadOnly));
                QCOMPARE(file.readAll(), QByteArray("unchanged"));
                continue;
            }
            QCOMPARE(outcome, quillon::SaveOutcome::Written);
            // Clears the global settings, so the values checked next can only come from the load.
            quillon::connectionSettings() = {};
            quillon::loadConnectionSettings(kind);
            // The path is stored trimmed but otherwise as entered. "ca.pem" stays relative and
            // only becomes a full path through resolveSettingsPath(), so both accepted rows end at
            // the same file.
            QCOMPARE(quillon::connectionSettings().tls.caFile, caFile.trimmed());
            QVERIFY(!quillon::connectionSettings().tls.verifyHostName);
            QCOMPARE(quillon::resolveSettingsPath(quillon::connectionSettings().tls.caFile),
                     dir.filePath(QStringLiteral("ca.pem")));
            // Puts the marker back for the next program in the loop.
            writeFile("unchanged");
        }
    }

    void loadKeepsPreviousValuesOnFailure()
    {
        quillon::connectionSettings() = {};
        // Gives the later steps known values to keep: first a broken file, then no file at all,
        // and neither may change the host.
        writeFile(R"({"dataBaseHostName":"first","dataBasePort":"10"})");
        quillon::loadConnectionSettings(quillon::Program::Client);
        QCOMPARE(quillon::connectionSettings().host, QStringLiteral("first"));

        writeFile("{ broken");
        quillon::loadConnectionSettings(quillon::Program::Client);
        QCOMPARE(quillon::connectionSettings().host, QStringLiteral("first"));
        QCOMPARE(quillon::connectionSettings().port, 10);

        // A missing file is no reason to create one: the load leaves the settings alone, and the
        // path must still be empty afterwards.
        QFile::remove(quillon::settingsFilePath());
        quillon::loadConnectionSettings(quillon::Program::Console);
        QCOMPARE(quillon::connectionSettings().host, QStringLiteral("first"));
        QVERIFY(!QFile::exists(quillon::settingsFilePath()));
    }

    void parseErrorLoggedByTheClientOnly_data()
    {
        QTest::addColumn<int>("program");
        QTest::addColumn<bool>("logged");
        QTest::newRow("client") << 0 << true;
        QTest::newRow("console") << 1 << false;
    }
    void parseErrorLoggedByTheClientOnly()
    {
        QFETCH(int, program);
        QFETCH(bool, logged);
        writeFile("{ broken");
        // The message handler is a plain function pointer, so its lambda cannot capture anything;
        // a static list can be reached without a capture. Being static, it has to be cleared for
        // each row.
        static QStringList messages;
        messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &text) { messages.append(text); });
        quillon::loadConnectionSettings(program == 0 ? quillon::Program::Client : quillon::Program::Console);
        // Put back before any comparison, because a failing QCOMPARE returns from the function and
        // would leave the handler installed for later tests.
        qInstallMessageHandler(previous);

        QCOMPARE(messages.size(), logged ? 1 : 0);
        if (logged) {
            QJsonParseError parseError;
            // The expected reason is taken from Qt by parsing the same broken text, so the test
            // does not depend on the wording of a particular Qt version.
            QJsonDocument::fromJson("{ broken", &parseError);
            QCOMPARE(messages.first(), QStringLiteral("Configure json file error! ") + parseError.errorString());
        }
    }

    void saveThenLoad_data()
    {
        QTest::addColumn<int>("program");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("storedPort");
        QTest::addColumn<QString>("loadedPassword");
        QTest::newRow("client non-ascii") << 0 << QStringLiteral("pässwörd密码") << "3306" << "3306" << QStringLiteral("pässwörd密码");
        // The client stores password and port exactly as typed, blanks included. The console row
        // below has the same input and expects both trimmed.
        QTest::newRow("client long, blanks kept") << 0 << QStringLiteral(" a-very-long-password-indeed ") << " 3306 " << " 3306 " << QStringLiteral(" a-very-long-password-indeed ");
        QTest::newRow("console trims") << 1 << QStringLiteral(" a-very-long-password-indeed ") << " 3306 " << "3306" << QStringLiteral("a-very-long-password-indeed");
        QTest::newRow("console blank port") << 1 << QStringLiteral("pw") << "   " << "" << QStringLiteral("pw");
    }
    void saveThenLoad()
    {
        QFETCH(int, program);
        QFETCH(QString, password);
        QFETCH(QString, port);
        const auto kind = program == 0 ? quillon::Program::Client : quillon::Program::Console;
        MessageRecorder recorder;
        QCOMPARE(quillon::saveConnectionSettings(nullptr, kind, QStringLiteral("db.host"),
                                                 QStringLiteral("user"), password, port),
                 quillon::SaveOutcome::Written);
        QCOMPARE(recorder.boxes.size(), 1);
        QCOMPARE(recorder.boxes.first().kind, quillon::BoxKind::Information);
        QCOMPARE(recorder.lastTitle(), QStringLiteral("Success"));
        QCOMPARE(recorder.lastText(), kind == quillon::Program::Client
                     ? QStringLiteral("Your configuration were saved successful, The application will auto exit and auto restart again!")
                     : QStringLiteral("Your configuration were saved successful, pls restart application again!"));
        // Both programs start their own executable again after a save.
        QCOMPARE(recorder.startedPrograms, QStringList{QCoreApplication::applicationFilePath()});

        QFile file(quillon::settingsFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const QJsonObject object = QJsonDocument::fromJson(bytes).object();
        // The port is written as a JSON string, which is how the blanks of the client row can be
        // kept.
        QTEST(object.value(QStringLiteral("dataBasePort")).toString(), "storedPort");
        // The password must not be readable in the file. It is trimmed for the search, because the
        // console stores it without its outer blanks and the untrimmed form would not be found
        // anyway.
        QVERIFY(!bytes.contains(password.trimmed().toUtf8()));

        quillon::connectionSettings() = {};
        quillon::loadConnectionSettings(kind);
        QTEST(quillon::connectionSettings().password, "loadedPassword");
    }

    void writtenKeyOrderAndIndent()
    {
        const QByteArray document = quillon::serializeConnectionSettings(
            QStringLiteral("h"), QStringLiteral("p"), QStringLiteral("1"), QStringLiteral("u"));
        // Trimming drops a final line break that would otherwise add an empty piece. The six lines
        // are the two braces and four members in alphabetical order, each indented by four blanks.
        const QList<QByteArray> lines = document.trimmed().split('\n');
        QCOMPARE(lines.size(), 6);
        QVERIFY(lines.at(1).startsWith("    \"dataBaseHostName\""));
        // Only the key is checked here, since the value is the scrambled password.
        QVERIFY(lines.at(2).startsWith("    \"dataBasePassWord\""));
        QVERIFY(lines.at(3).startsWith("    \"dataBasePort\": \"1\""));
        QVERIFY(lines.at(4).startsWith("    \"dataBaseUserName\""));
    }

    void emptyFieldRefused_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("port");
        QTest::newRow("host") << "" << "u" << "p" << "1";
        QTest::newRow("user") << "h" << "" << "p" << "1";
        QTest::newRow("password") << "h" << "u" << "" << "1";
        QTest::newRow("port") << "h" << "u" << "p" << "";
    }
    void emptyFieldRefused()
    {
        QFETCH(QString, host);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, port);
        writeFile("unchanged");
        for (auto kind : {quillon::Program::Client, quillon::Program::Console}) {
            // A console's file names no account (staff sign in as themselves): only the address is needed.
            const bool console = kind == quillon::Program::Console;
            // Leaves out the rows where just the user or the password is empty. A console accepts
            // those, and the save would replace the marker text that is compared at the end.
            if (console && !host.isEmpty() && !port.isEmpty())
                continue;
            MessageRecorder recorder;
            QCOMPARE(quillon::saveConnectionSettings(nullptr, kind, host, user, password, port),
                     quillon::SaveOutcome::RefusedEmpty);
            QCOMPARE(recorder.texts(), QStringList{console ? QStringLiteral("IP address or port could not be empty!")
                                                           : QStringLiteral("IP address or login name or password or port could not be empty!")});
            QCOMPARE(recorder.lastTitle(), QStringLiteral("Error"));
            QCOMPARE(recorder.boxes.first().kind, quillon::BoxKind::Warning);
            QVERIFY(recorder.startedPrograms.isEmpty());
        }
        QFile file(quillon::settingsFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Read once after both programs, so a write by either of them would show.
        QCOMPARE(file.readAll(), QByteArray("unchanged"));
    }

    void unwritableFolderReportsAndRestarts()
    {
        QTemporaryDir other;
        // The folder does not exist, so the settings file cannot be opened for writing and the
        // save must end in WriteFailed.
        quillon::setSettingsDirectoryOverride(other.path() + QStringLiteral("/missing"));
        MessageRecorder recorder;
        QCOMPARE(quillon::saveConnectionSettings(nullptr, quillon::Program::Client, QStringLiteral("h"),
                                                 QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("1")),
                 quillon::SaveOutcome::WriteFailed);
        QCOMPARE(recorder.texts(), QStringList{QStringLiteral("Sorry, your configuration were saved failure, pls double check!")});
        QCOMPARE(recorder.boxes.first().kind, quillon::BoxKind::Warning);
        QCOMPARE(recorder.lastTitle(), QStringLiteral("Error"));
        // The restart is expected after a failed write too, unlike after a refusal, where no
        // program is started.
        QCOMPARE(recorder.startedPrograms, QStringList{QCoreApplication::applicationFilePath()});
        // Goes back to the shared folder, so a test that runs later does not look for its settings
        // in the missing one.
        quillon::setSettingsDirectoryOverride(dir.path());
    }
};

// No widget is created here, as the boxes go to the recorder, so an application without a GUI is
// enough. It is still needed for applicationFilePath().
QTEST_GUILESS_MAIN(TestConnectionSettings)
#include "tst_connection_settings.moc"
