#include "connect_retry.h"
#include "connection_filler.h"
#include "database_session.h"
#include "mainwidget.h"
#include "message_recorder.h"
#include "test_database.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using testsupport::Account;

namespace {
// Tries grow to 30 s apart; a server that comes back is found within one of them.
constexpr int kGetInMs = 60000;

template<class T>
T *child(QWidget *window, const char *name)
{
    return window->findChild<T *>(QLatin1String(name));
}

// The server is started again however the test ends, so later tests still have it.
struct ServerAway {
    bool stopped = false;
    ~ServerAway()
    {
        if (stopped)
            testsupport::startServer();
    }
};
} // namespace

// A console whose server is not up yet keeps trying quietly on the sign-in window and opens
// sign-in as soon as the server answers. A full server is met only at sign-in (no session is
// opened before it): the sign-in says so, and works once a connection is free.
class TestLoginRetry : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        testsupport::writeSettingsFolder(dir.path(), Account::Console);
        // Staff sign in as database accounts of their own, made as the account page makes them.
        QVERIFY(testsupport::adminExec(QStringLiteral("CALL DropStaffAccount('alice')")));
        QVERIFY(testsupport::adminExec(QStringLiteral("CALL CreateStaffAccount('alice', 's3cret', 'Engineer', 1, 0)")));
    }

    void refusedConsoleSignsInOnceTheServerTakesIt_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("reason"); // in the one box
        QTest::newRow("every connection taken") << "full" << "too many connections";
        QTest::newRow("server not started yet") << "down" << "no database server answers";
    }
    void refusedConsoleSignsInOnceTheServerTakesIt()
    {
        QFETCH(QString, cause);
        QFETCH(QString, reason);
        MessageRecorder recorder;
        std::unique_ptr<ConnectionFiller> full;
        ServerAway away;
        if (cause == QLatin1String("full")) {
            full = std::make_unique<ConnectionFiller>(Account::Console);
            QCOMPARE(full->refusal(), 1040);
        } else {
            QVERIFY(away.stopped = testsupport::stopServer());
        }

        mainWidget window;
        window.show();
        auto *user = child<QLineEdit>(&window, "usernameEdit");
        auto *status = child<QLabel>(&window, "label_ConnectDB");
        const QString title = QStringLiteral("Quillon System");
        if (full) {
            QVERIFY(recorder.boxes.isEmpty());
            QVERIFY(user->isEnabled());
            user->setText(QStringLiteral("alice"));
            child<QLineEdit>(&window, "passwordEdit")->setText(QStringLiteral("s3cret"));
            QTest::mouseClick(child<QPushButton>(&window, "loginOKButton"), Qt::LeftButton);
            QCOMPARE(recorder.boxes.size(), 1);
            QVERIFY2(recorder.boxes.first().text.contains(reason), qPrintable(recorder.boxes.first().text));
            QVERIFY(!window.engineerWindow.isVisible());
            full->freeOne();
            QTest::mouseClick(child<QPushButton>(&window, "loginOKButton"), Qt::LeftButton);
            QVERIFY2(recorder.boxes.size() == 1, qPrintable(recorder.texts().join(QLatin1Char('|'))));
            QVERIFY(window.engineerWindow.isVisible());
            window.engineerWindow.close();
            return;
        }
        QCOMPARE(recorder.boxes.size(), 1);
        QVERIFY2(recorder.boxes.first().text.contains(reason), qPrintable(recorder.boxes.first().text));
        QVERIFY(!user->isEnabled());
        QCOMPARE(status->text(), QStringLiteral("Connect DB failure!"));
        QVERIFY2(window.windowTitle().startsWith(title + QStringLiteral(" - no database connection")),
                 qPrintable(window.windowTitle()));
        QVERIFY(window.windowTitle().contains(QLatin1String("trying again in")));

        auto *retry = window.findChild<quillon::ConnectRetry *>();
        QVERIFY(retry);
        QTRY_VERIFY_WITH_TIMEOUT(retry->failures() >= 3, 20000);
        QCOMPARE(recorder.boxes.size(), 1);

        QVERIFY(testsupport::startServer());
        away.stopped = false;
        QTRY_VERIFY_WITH_TIMEOUT(user->isEnabled(), kGetInMs);
        QVERIFY(child<QLineEdit>(&window, "passwordEdit")->isEnabled());
        QCOMPARE(child<QProgressBar>(&window, "progressBar")->value(), 100);
        QCOMPARE(window.windowTitle(), title);
        QCOMPARE(status->text(), QStringLiteral("Connecting Database:"));

        user->setText(QStringLiteral("alice"));
        child<QLineEdit>(&window, "passwordEdit")->setText(QStringLiteral("s3cret"));
        QTest::mouseClick(child<QPushButton>(&window, "loginOKButton"), Qt::LeftButton);
        QVERIFY2(recorder.boxes.size() == 1, qPrintable(recorder.texts().join(QLatin1Char('|'))));
        QVERIFY(window.engineerWindow.isVisible());
        window.engineerWindow.close();
    }
};

QTEST_MAIN(TestLoginRetry)
#include "tst_login_retry.moc"
