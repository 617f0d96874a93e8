#include "chat_endpoint.h"
#include "client_fixture.h"
#include "connect_retry.h"
#include "connection_filler.h"
#include "database_session.h"
#include "message_recorder.h"
#include "test_database.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QUdpSocket>

using clientfixture::child;
using testsupport::Account;

namespace {
// Tries grow to 30 s apart; a slot that frees is found within one of them and the open itself.
constexpr int kGetInMs = 45000;
} // namespace

// A desktop started while the server's every connection is taken: one box, then a quiet title
// while it keeps trying, and the whole window as soon as a slot frees.
class TestConnectionLimit : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QUdpSocket probe;
        probe.bind(QHostAddress::LocalHost, 0);
        quillon::chat::setChatPortOverride(probe.localPort());
        testsupport::writeSettingsFolder(dir.path(), Account::Client);
        qputenv("USERNAME", "limit.client");
        testsupport::resetTables({QStringLiteral("Ticket"), QStringLiteral("ChatList")});
    }

    // The server this office runs on is sized by the set-up, not left at its default.
    void serverIsSizedForTheOffice()
    {
        QCOMPARE(testsupport::adminScalar(QStringLiteral("SELECT @@GLOBAL.thread_handling")).toString(),
                 QStringLiteral("pool-of-threads"));
        QVERIFY(testsupport::adminScalar(QStringLiteral("SELECT @@GLOBAL.max_connections")).toInt() >= 4000);
        QVERIFY(testsupport::adminScalar(QStringLiteral("SELECT @@GLOBAL.open_files_limit")).toInt()
                > testsupport::adminScalar(QStringLiteral("SELECT @@GLOBAL.max_connections")).toInt());
    }

    void refusedDesktopGetsInOnceASlotFrees()
    {
        MessageRecorder recorder;
        ConnectionFiller full(Account::Client);
        QCOMPARE(full.refusal(), 1040);
        QVERIFY(full.held() > 0);

        QuillonClientDialog dialog;
        dialog.show();
        const QString title = QStringLiteral("Quillon Client    Ver 2.5");
        QCOMPARE(recorder.boxes.size(), 1);
        QVERIFY2(recorder.boxes.first().text.contains(QLatin1String("too many connections")),
                 qPrintable(recorder.boxes.first().text));
        QVERIFY(dialog.windowTitle().startsWith(title + QStringLiteral(" - no database connection")));
        QVERIFY(dialog.windowTitle().contains(QLatin1String("trying again in")));
        auto *send = child<QPushButton>(dialog, QStringLiteral("pushButton_Send_Service_Request"));
        QVERIFY(!send->isEnabled());

        // Several refused tries: each only changes the title.
        auto *retry = dialog.findChild<quillon::ConnectRetry *>();
        QVERIFY(retry);
        QTRY_VERIFY_WITH_TIMEOUT(retry->failures() >= 3, 20000);
        QVERIFY(!quillon::isDatabaseConnected());
        QCOMPARE(recorder.boxes.size(), 1);

        full.freeOne();
        QTRY_VERIFY_WITH_TIMEOUT(quillon::isDatabaseConnected(), kGetInMs);
        QCOMPARE(dialog.windowTitle(), title);
        QVERIFY(send->isEnabled());
        QVERIFY(!retry->isActive());
        QCOMPARE(recorder.boxes.size(), 1);
    }
};

QTEST_MAIN(TestConnectionLimit)
#include "tst_connection_limit.moc"
