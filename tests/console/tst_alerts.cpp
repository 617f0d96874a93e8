// Console alerts: which changes are told and in which words, the check against the
// server (each case once, late commits, a lost connection), the banner and the tray
// message, and where a click leads in both console windows.
#include "case_test_fixture.h"
#include "console_alerts.h"
#include "message_recorder.h"
#include "next_dialog.h"

#include <QElapsedTimer>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

using namespace quillon::alerts;
using casetest::adminExec;
using casetest::adminScalar;

// Lets a list of events be a column of test data. The declaration must stand before the first
// addColumn or QFETCH that uses the type, and outside any namespace.
Q_DECLARE_METATYPE(QList<CaseEvent>)

namespace {

// The kind is left at its default, which the merging takes as a new case. The level is text, as in
// the table, so a row can also pass one that is not a number.
CaseEvent newCase(qint64 id, const QString &level = QStringLiteral("2"))
{
    CaseEvent event;
    event.caseId = id;
    event.employee = QStringLiteral("emp1");
    event.type = QStringLiteral("Printer");
    event.level = level;
    return event;
}

CaseEvent handover(qint64 id, const QString &actor = QStringLiteral("bob"))
{
    CaseEvent event;
    event.kind = CaseEvent::Kind::HandedOver;
    event.caseId = id;
    event.actor = actor;
    return event;
}

// Dates the case with the server's clock, so it counts as one of today's cases. The id is read
// back as the highest in the table, which holds as long as no other session commits a case in
// between.
qint64 insertCase(const QString &level = QStringLiteral("2"), const QString &engineer = QStringLiteral("UnOwned"))
{
    adminExec(QStringLiteral("insert into Ticket (employeeName, employeeDepartment, issueType, issueLevel, "
                             "issueDescription, issueCreateTime, issueStatus, itEngineer) "
                             "values ('emp1', 'IT', 'Printer', ?, 'jam', NOW(), 'Open', ?)"),
              {level, engineer});
    return adminScalar(QStringLiteral("select max(id) from Ticket")).toLongLong();
}

// A case write as the console makes it: the acting person named first.
void writeAs(const QString &actor, const QString &assignment, qint64 id)
{
    // The variables belong to the session, so naming the actor, the update and the clearing must
    // all go through the same administrator connection. Clearing it afterwards keeps the next
    // write from being credited to this person.
    adminExec(QStringLiteral("SET @quillon_actor = ?, @quillon_action = NULL"), {actor});
    adminExec(QStringLiteral("update Ticket set ") + assignment + QStringLiteral(" where id = ?"), {id});
    adminExec(QStringLiteral("SET @quillon_actor = NULL"));
}

// The second argument asks for the connection without opening it. After breakConnection the
// checker therefore gets the closed connection and has to cope with the failure itself.
QSqlDatabase consoleDb()
{
    return QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
}

QList<qint64> idsOf(const QList<CaseEvent> &events)
{
    QList<qint64> ids;
    for (const CaseEvent &event : events)
        ids << event.caseId;
    return ids;
}

// One check that starts after everything written so far, and its result taken in: the check
// runs on its own thread.
void checkAndWait(quillon::alerts::ConsoleAlerts *alerts)
{
    // QTRY_ macros evaluate their condition once more at the end: a posting call cannot stand in one.
    int number = 0;
    // A result of 0 means that no check was started, so the call is repeated every 20 ms for up to
    // 10 s. Otherwise the result is the number of the check, and waiting until checksDone reaches
    // it makes sure that this check, and not merely an earlier one, has finished.
    QElapsedTimer waited;
    waited.start();
    while ((number = alerts->checkNow()) == 0 && waited.elapsed() < 10000)
        QTest::qWait(20);
    QVERIFY(number > 0);
    QTRY_VERIFY(alerts->checksDone() >= number);
}

// Returns an empty string both when there is no banner and when it is hidden. Visibility is asked
// relative to the window, so the answer is right even in tests that never show the window itself.
QString bannerText(QWidget *window)
{
    auto *banner = window->findChild<QFrame *>(QStringLiteral("frame_AlertBanner"));
    if (!banner || !banner->isVisibleTo(window))
        return {};
    return banner->findChild<QLabel *>(QStringLiteral("label_AlertBanner"))->text();
}

void clickBanner(QWidget *window)
{
    QTest::mouseClick(window->findChild<QLabel *>(QStringLiteral("label_AlertBanner")), Qt::LeftButton);
}

// A console window signed in as ann.
std::unique_ptr<QMainWindow> consoleWindow(bool manager)
{
    // The name is set while the concrete type is known, since it is a member of each window class
    // and cannot be reached through the QMainWindow pointer that is returned. Tests rely on ann
    // being in the team, which resetCases sees to.
    if (manager) {
        auto window = std::make_unique<ManagerWindow>();
        window->loginUserName = QStringLiteral("ann");
        return window;
    }
    auto window = std::make_unique<EngineerWindow>();
    window->loginUserName = QStringLiteral("ann");
    return window;
}

} // namespace

using testsupport::onNextDialog;

// The first tests call the merging, the preferences and the checker directly, with times passed in
// as plain numbers. Later ones cover the presenter on a bare window, and the last two run both
// console windows with the check on its own thread.
class TestAlerts : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString settingsFolder;

    QString iniPath() const { return settingsFolder + QStringLiteral("/settingsparameter.ini"); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        settingsFolder = testsupport::writeSettingsFolder(dir.path(), testsupport::Account::Console);
        // Sends all reading and writing of settings to the temporary folder, so the tests neither
        // depend on the settings of the machine nor change them.
        quillon::setSettingsDirectoryOverride(settingsFolder);
        QVERIFY(casetest::connectConsole());
    }

    void init()
    {
        // Runs before every test and every data row. Without it the choices saved by one row, such
        // as a minimum level of 3, would hide cases from the tests that follow.
        QFile::remove(iniPath());
        casetest::resetCases();
    }

    void merging_data()
    {
        QTest::addColumn<QList<CaseEvent>>("events");
        QTest::addColumn<int>("minLevel");
        QTest::addColumn<bool>("handedToMe");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("target");
        QTest::addColumn<QList<qint64>>("ids");

        // The targets are compared as plain ints, so the enum needs no declaration of its own as a
        // test data type.
        const int none = int(AlertTarget::None), oneCase = int(AlertTarget::Case), list = int(AlertTarget::CaseList);
        QTest::newRow("one new case, opened by a click")
            << QList<CaseEvent>{newCase(7)} << 0 << true << "New case #7 from emp1 (Printer, level 2)" << oneCase
            << QList<qint64>{7};
        QTest::newRow("a burst is counted, each case once")
            << QList<CaseEvent>{newCase(7), newCase(8), newCase(9)} << 0 << true << "3 new cases" << list
            << QList<qint64>{7, 8, 9};
        // With a minimum of 3, case 7 at level 2 drops out and case 8 at level 3 stays, so the
        // limit itself is included. "urgent" cannot be compared and is kept, which makes two cases
        // and therefore a list.
        QTest::newRow("level at least 3: lower levels are not told; an unreadable level is")
            << QList<CaseEvent>{newCase(7, "2"), newCase(8, "3"), newCase(9, "urgent")} << 3 << true << "2 new cases"
            << list << QList<qint64>{8, 9};
        QTest::newRow("level at least 4: nothing left") << QList<CaseEvent>{newCase(7, "2")} << 4 << true << ""
                                                        << none << QList<qint64>{};
        QTest::newRow("one handover") << QList<CaseEvent>{handover(5)} << 0 << true
                                      << "Case #5 was handed over to you by bob" << oneCase << QList<qint64>{5};
        QTest::newRow("handovers not wanted") << QList<CaseEvent>{handover(5)} << 0 << false << "" << none
                                              << QList<qint64>{};
        // New cases and handovers are worded separately, one line for each kind, and each kind is
        // merged on its own: one new case keeps its details while two handovers are counted. Three
        // different cases are involved, so a click leads to the list.
        QTest::newRow("new cases and handovers together")
            << QList<CaseEvent>{newCase(7), handover(5), handover(6)} << 0 << true
            << "New case #7 from emp1 (Printer, level 2)\n2 cases were handed over to you" << list
            << QList<qint64>{7, 5, 6};
        // Both events carry id 7. Each still gets its line of text, but the id is listed once, and
        // a single id means that a click opens the case instead of the list.
        QTest::newRow("a new case handed to me at once is one case")
            << QList<CaseEvent>{newCase(7), handover(7)} << 0 << true
            << "New case #7 from emp1 (Printer, level 2)\nCase #7 was handed over to you by bob" << oneCase
            << QList<qint64>{7};
    }
    void merging()
    {
        QFETCH(QList<CaseEvent>, events);
        QFETCH(int, minLevel);
        QFETCH(bool, handedToMe);
        AlertPreferences preferences;
        preferences.minLevel = minLevel;
        preferences.handedToMe = handedToMe;
        const Alert alert = mergeCaseEvents(events, preferences);
        QTEST(alert.text, "text");
        QTEST(int(alert.target), "target");
        QTEST(alert.caseIds, "ids");
        // The single id is filled in only when a click opens one case; for a list or an empty
        // alert it must be 0.
        QCOMPARE(alert.caseId, alert.target == AlertTarget::Case ? alert.caseIds.first() : 0);
    }

    void preferencesFile_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("newCases");
        QTest::addColumn<int>("minLevel");
        QTest::addColumn<bool>("sound");
        QTest::addColumn<qint64>("period");

        // A null byte array stands for no file at all, which the test tells apart with isNull, so
        // nothing is written for this row.
        QTest::newRow("no file: every alert, 2000 ms") << QByteArray() << true << 0 << true << qint64(2000);
        QTest::newRow("stored choices")
            << QByteArray("[alerts]\nnewCases=true\nnewCasesMinLevel=3\nsound=false\ncheckPeriod=1500\n") << true << 3
            << false << qint64(1500);
        // Each unusable value falls back by itself: the level -2 is read as 0 and the period
        // "soon" as 2000, while newCases=false next to them is still respected. Sound is not in
        // the file and so stays on.
        QTest::newRow("a period that is no positive number runs at 2000")
            << QByteArray("[alerts]\nnewCases=false\nnewCasesMinLevel=-2\ncheckPeriod=soon\n") << false << 0 << true
            << qint64(2000);
        QTest::newRow("zero period") << QByteArray("[alerts]\ncheckPeriod=0\n") << true << 0 << true << qint64(2000);
    }
    void preferencesFile()
    {
        QFETCH(QByteArray, ini);
        if (!ini.isNull()) {
            // The file object lives in this block only, so it is closed and its content written
            // out before the preferences are read below.
            QFile file(iniPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(ini);
        }
        const AlertPreferences read = readAlertPreferences();
        QTEST(read.newCases, "newCases");
        QTEST(read.minLevel, "minLevel");
        QTEST(read.sound, "sound");
        QTEST(read.checkPeriodMs, "period");

        // What is written is read back, and the refresh periods beside it stay.
        AlertPreferences chosen;
        // These values differ from those the row without a file expects, so a field that was not
        // stored would come back as its default and be noticed.
        chosen.newCases = false;
        chosen.minLevel = 2;
        chosen.handedToMe = false;
        chosen.chat = false;
        chosen.sound = false;
        chosen.checkPeriodMs = 700;
        quillon::RefreshPeriods periods;
        periods.contactList = 1234;
        // The refresh periods are written before the alert choices, so reading 1234 at the end
        // shows that the second write left the first one's entries in place.
        QVERIFY(quillon::writeRefreshPeriods(periods));
        QVERIFY(writeAlertPreferences(chosen));
        const AlertPreferences back = readAlertPreferences();
        QCOMPARE(back.newCases, chosen.newCases);
        QCOMPARE(back.minLevel, chosen.minLevel);
        QCOMPARE(back.handedToMe, chosen.handedToMe);
        QCOMPARE(back.chat, chosen.chat);
        QCOMPARE(back.sound, chosen.sound);
        QCOMPARE(back.checkPeriodMs, chosen.checkPeriodMs);
        QCOMPARE(quillon::readRefreshPeriods().contactList, qint64(1234));
    }

    // Cases there before the watch starts are not news; each later one is told once,
    // also while it stays above the floor, and the floor follows once ids have settled.
    void checkTellsEachCaseOnce()
    {
        insertCase();
        AlertChecker checker(QStringLiteral("ann"));
        // The first check tells nothing and only fixes the starting point. The second argument is
        // the current time in milliseconds, handed in by the test, so minutes can pass without any
        // waiting.
        QVERIFY(checker.check(consoleDb(), 0).ok);
        QVERIFY(checker.check(consoleDb(), 100).events.isEmpty());

        const qint64 first = insertCase(QStringLiteral("3"));
        const qint64 second = insertCase();
        AlertChecker::Result result = checker.check(consoleDb(), 2000);
        QVERIFY2(result.ok, qPrintable(result.error.text()));
        QCOMPARE(idsOf(result.events), (QList<qint64>{first, second}));
        const CaseEvent &told = result.events.first();
        QCOMPARE(newCaseText(told), QStringLiteral("New case #%1 from emp1 (Printer, level 3)").arg(first));

        QVERIFY(checker.check(consoleDb(), 4000).events.isEmpty());
        // Two seconds after the cases were told, the floor still lies just below the first of
        // them. Both are therefore read again at this check, and it is the checker's memory of
        // told ids that keeps them quiet.
        QCOMPARE(checker.caseFloor(), first - 1);
        // Once the settling time has gone by, the floor moves up to the second id and the older
        // cases are no longer read. The third case below has a higher id and must still be found.
        QVERIFY(checker.check(consoleDb(), 4000 + AlertChecker::kSettleMs).events.isEmpty());
        QCOMPARE(checker.caseFloor(), second);
        const qint64 third = insertCase();
        QCOMPARE(idsOf(checker.check(consoleDb(), 30000).events), QList<qint64>{third});
    }

    // A case whose id came first but whose commit came last is still told. The slow case
    // shares no counted value with the other (the kept counts would make the second wait).
    void checkTellsALateCommit()
    {
        AlertChecker checker(QStringLiteral("ann"));
        QVERIFY(checker.check(consoleDb(), 0).ok);

        // A second session is needed, because the open transaction has to stay uncommitted while
        // the administrator's own connection inserts and commits another case.
        QSqlDatabase slow = QSqlDatabase::cloneDatabase(testsupport::adminDb(), QStringLiteral("slowWriter"));
        QVERIFY(slow.open());
        qint64 early = 0, late = 0;
        {
            // The block ends the life of the query before the connection is removed; Qt warns
            // about a connection that is removed while a query still uses it.
            QSqlQuery query(slow);
            // If the two inserts block each other after all, the waiting one gives up after 5 s
            // instead of the server's longer default. The administrator's session gets the same
            // limit for its insert and is then set back.
            QVERIFY(query.exec(QStringLiteral("SET SESSION innodb_lock_wait_timeout = 5")));
            QVERIFY(query.exec(QStringLiteral("START TRANSACTION")));
            QVERIFY(query.exec(QStringLiteral(
                "insert into Ticket (employeeName, employeeDepartment, issueType, issueLevel, issueStatus, "
                "issueCreateTime, itEngineer) values ('slow', 'zz-slow', 'Printer', '1', 'Hold', "
                "'2001-01-01 08:00:00', 'zz-slow')")));
            // The id must come from the session that made the insert, as the row is not committed
            // yet and a select by any other session would not find it.
            QVERIFY(query.exec(QStringLiteral("select last_insert_id()")) && query.next());
            early = query.value(0).toLongLong();
            adminExec(QStringLiteral("SET SESSION innodb_lock_wait_timeout = 5"));
            late = insertCase();
            adminExec(QStringLiteral("SET SESSION innodb_lock_wait_timeout = DEFAULT"));
            // At this moment the later case is committed and the earlier one is not. The result is
            // only stored, and the transaction committed next, so that a failing comparison cannot
            // leave the transaction open with its locks.
            const QList<qint64> before = idsOf(checker.check(consoleDb(), 2000).events);
            QVERIFY(query.exec(QStringLiteral("COMMIT")));
            QVERIFY2(late > early, "the second case did not get past the first one's transaction");
            QCOMPARE(before, QList<qint64>{late});
        }
        slow.close();
        // The handle is emptied first, because removeDatabase expects that no copy of the
        // connection is left in use.
        slow = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("slowWriter"));
        // The early id is lower than one already told, so a checker that simply remembered the
        // highest id would pass over it. It is found because the floor has not yet moved above it.
        QCOMPARE(idsOf(checker.check(consoleDb(), 4000).events), QList<qint64>{early});
        QVERIFY(checker.check(consoleDb(), 6000).events.isEmpty());
    }

    // History rows: only a case that someone else gives to the signed-in user is news to her.
    void checkTellsHandoversToMe_data()
    {
        QTest::addColumn<QString>("startEngineer");
        QTest::addColumn<QString>("actor");
        QTest::addColumn<QString>("assignment");
        QTest::addColumn<QString>("toldBy");

        // An empty last column means that ann must hear nothing. What counts is that the engineer
        // changes to ann by someone else's hand: a change of status does not, nor does a case that
        // leaves her.
        QTest::newRow("bob hands his case to ann") << "bob" << "bob" << "itEngineer = 'ann'" << "bob";
        QTest::newRow("the manager gives an unowned case to ann") << "UnOwned" << "max" << "itEngineer = 'ann'"
                                                                  << "max";
        QTest::newRow("ann takes a case herself") << "UnOwned" << "ann" << "itEngineer = 'ann'" << "";
        QTest::newRow("ann works on her own case") << "ann" << "ann" << "issueStatus = 'Hold'" << "";
        QTest::newRow("bob closes ann's case") << "ann" << "bob" << "issueStatus = 'Closed'" << "";
        QTest::newRow("bob hands ann's case to max") << "ann" << "bob" << "itEngineer = 'max'" << "";
    }
    void checkTellsHandoversToMe()
    {
        QFETCH(QString, startEngineer);
        QFETCH(QString, actor);
        QFETCH(QString, assignment);
        QFETCH(QString, toldBy);
        // The case and its first engineer exist before the checker's first check, so the insert
        // itself is not news and any event that follows comes from the write below.
        const qint64 id = insertCase(QStringLiteral("2"), startEngineer);
        AlertChecker checker(QStringLiteral("ann"));
        QVERIFY(checker.check(consoleDb(), 0).ok);
        writeAs(actor, assignment, id);

        const AlertChecker::Result result = checker.check(consoleDb(), 2000);
        QVERIFY2(result.ok, qPrintable(result.error.text()));
        if (toldBy.isEmpty()) {
            QVERIFY(result.events.isEmpty());
            return;
        }
        QCOMPARE(result.events.size(), 1);
        QCOMPARE(handedOverText(result.events.first()),
                 QStringLiteral("Case #%1 was handed over to you by %2").arg(id).arg(toldBy));
        QVERIFY(checker.check(consoleDb(), 4000).events.isEmpty());
    }

    // While the server cannot be reached nothing is lost: the check after it tells all at once.
    void checkCatchesUpAfterALostConnection()
    {
        AlertChecker checker(QStringLiteral("ann"));
        QVERIFY(checker.check(consoleDb(), 0).ok);
        casetest::breakConnection();
        // The inserts go through the administrator's connection, which breakConnection leaves
        // alone, so cases keep arriving while the console is cut off. The braces evaluate from
        // left to right, which gives the ids in rising order, as the comparison below expects.
        const QList<qint64> missed{insertCase(), insertCase(), insertCase()};
        QVERIFY(!checker.check(consoleDb(), 2000).ok);
        // The second failure comes 38 s after the first. However long the outage lasts, a failed
        // check must leave the floor and the told ids as they were, or the three cases would be
        // skipped after reconnecting.
        QVERIFY(!checker.check(consoleDb(), 40000).ok);
        QVERIFY(casetest::connectConsole());
        const AlertChecker::Result result = checker.check(consoleDb(), 60000);
        QVERIFY(result.ok);
        QCOMPARE(idsOf(result.events), missed);
        QCOMPARE(mergeCaseEvents(result.events, {}).text, QStringLiteral("3 new cases"));
    }

    // No tray: a banner in the window; a tray: its message. A click on either is one activation.
    void presenter()
    {
        QWidget window;
        window.resize(800, 500);
        AlertPresenter presenter(&window);
        bool tray = false;
        // The presenter asks this function instead of the system, so the test does not depend on
        // the desktop it runs on. It refers to the local variable, so setting tray to true further
        // down switches the same presenter over.
        presenter.setTrayAvailability([&tray] { return tray; });
        QSignalSpy activated(&presenter, &AlertPresenter::activated);

        presenter.present(mergeCaseEvents({newCase(41)}, {}));
        QCOMPARE(bannerText(&window), QStringLiteral("New case #41 from emp1 (Printer, level 2)"));
        // The icon and its menu are there even while the tray is reported as missing; only the way
        // the alert is shown depends on that answer.
        QVERIFY(presenter.trayIcon() && presenter.trayIcon()->isVisible());
        QCOMPARE(presenter.trayIcon()->contextMenu()->actions().size(), 2);
        QCOMPARE(presenter.trayIcon()->contextMenu()->actions().at(0)->text(), QStringLiteral("Show Quillon"));
        QCOMPARE(presenter.trayIcon()->contextMenu()->actions().at(1)->text(), QStringLiteral("EXIT"));
        QVERIFY(presenter.banner()->geometry().right() <= window.width());
        clickBanner(&window);
        QCOMPARE(activated.size(), 1);
        // The signal carries the alert that was clicked, so the receiver learns from its argument
        // which case to open and need not ask the presenter.
        QCOMPARE(activated.first().first().value<Alert>().caseId, qint64(41));
        QVERIFY(bannerText(&window).isEmpty());

        // An empty alert shows nothing.
        presenter.present({});
        QVERIFY(bannerText(&window).isEmpty());

        tray = true;
        presenter.present(mergeCaseEvents({newCase(42), newCase(43)}, {}));
        QVERIFY(bannerText(&window).isEmpty());
        // A desktop notification cannot be clicked from a test, so the icon's signal is sent by
        // hand. The count of 2 includes the banner click above.
        emit presenter.trayIcon()->messageClicked();
        QCOMPARE(activated.size(), 2);
        QCOMPARE(activated.last().first().value<Alert>().caseIds, (QList<qint64>{42, 43}));
    }

    // The banner's Open button and Ctrl+Shift+A do what a click does; both buttons are named
    // for screen readers, which are told the banner appeared.
    void bannerFromTheKeyboard()
    {
        QWidget window;
        window.resize(800, 500);
        window.show();
        window.activateWindow();
        // Key presses and shortcuts reach a window only while it is active, so the test waits for
        // that before it sends any.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        AlertPresenter presenter(&window);
        presenter.setTrayAvailability([] { return false; });
        QSignalSpy activated(&presenter, &AlertPresenter::activated);

        presenter.present(mergeCaseEvents({newCase(51)}, {}));
        auto *open = presenter.banner()->findChild<QPushButton *>(QStringLiteral("pushButton_AlertBanner_Open"));
        QVERIFY(open);
        QCOMPARE(open->accessibleName(), QStringLiteral("Open alert"));
        QCOMPARE(presenter.banner()->findChild<QPushButton *>(QStringLiteral("pushButton_AlertBanner_Close"))->accessibleName(),
                 QStringLiteral("Close alert"));
        QCOMPARE(presenter.banner()->accessibleName(), QStringLiteral("Alert: New case #51 from emp1 (Printer, level 2)"));
        // Space presses a button only when it has the focus, which makes this the same path a
        // keyboard user takes.
        open->setFocus();
        QTest::keyClick(open, Qt::Key_Space);
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.last().first().value<Alert>().caseId, qint64(51));
        QVERIFY(bannerText(&window).isEmpty());

        // The shortcut opens the shown banner only.
        QTest::keySequence(&window, kOpenAlertKey);
        // The banner was closed by the Open button, so the shortcut found nothing to open and the
        // count stays at 1. The next alert shows the banner again and the same keys then work.
        QCOMPARE(activated.size(), 1);
        presenter.present(mergeCaseEvents({newCase(52)}, {}));
        QTest::keySequence(&window, kOpenAlertKey);
        QCOMPARE(activated.size(), 2);
        QCOMPARE(activated.last().first().value<Alert>().caseId, qint64(52));
    }

    // Both windows: the check runs after sign-in, a click on one case opens it on the
    // details page as a double-click would, a click on a burst shows today's cases.
    void windowsFollowAClick_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::newRow("engineer") << false;
        QTest::newRow("manager") << true;
    }
    void windowsFollowAClick()
    {
        QFETCH(bool, manager);
        MessageRecorder recorder;
        const std::unique_ptr<QMainWindow> window = consoleWindow(manager);
        window->resize(1200, 700);
        auto *alerts = window->findChild<ConsoleAlerts *>();
        QVERIFY(alerts);
        // Set before the watch starts, so that every alert appears as a banner, which the test can
        // read and click, even on a desktop that has a tray.
        alerts->presenter()->setTrayAvailability([] { return false; });
        alerts->start();
        QVERIFY(alerts->timer()->isActive());
        // The default period holds here because init removed the settings file.
        QCOMPARE(alerts->timer()->interval(), 2000);
        // The first check, on its own thread, takes what exists as seen.
        QTRY_VERIFY(alerts->checksDone() >= 1);

        // Inserted only after the first check is done; any earlier, the case would be taken as
        // already seen and no banner would appear.
        const qint64 id = insertCase(QStringLiteral("4"));
        checkAndWait(alerts);
        QCOMPARE(bannerText(window.get()), QStringLiteral("New case #%1 from emp1 (Printer, level 4)").arg(id));
        // QUILLON_SCREENSHOT_DIR keeps a picture of the banner for the user guide.
        const QString pictures = qEnvironmentVariable("QUILLON_SCREENSHOT_DIR");
        // The picture is taken from the engineer's window alone, so the manager's row does not
        // overwrite it. It shows the right end of the window: at a width of 1200 it starts at 1200
        // - 720 = 480.
        if (!pictures.isEmpty() && !manager)
            QVERIFY(window->grab(QRect(window->width() - 720, 0, 720, 260))
                        .save(pictures + QStringLiteral("/alert-banner.png")));
        auto *stack = window->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
        clickBanner(window.get());
        QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("page_Case_Details"));
        QCOMPARE(window->findChild<QLineEdit *>(QStringLiteral("lineEdit_Details_ID"))->text(), QString::number(id));
        QCOMPARE(window->findChild<QLineEdit *>(QStringLiteral("lineEdit_Details_CaseLevel"))->text(),
                 QStringLiteral("4"));

        insertCase();
        insertCase();
        // Waits for one check that starts after both inserts. It may merge them into one alert,
        // while the level-4 case told before must not be counted again.
        checkAndWait(alerts);
        QCOMPARE(bannerText(window.get()), QStringLiteral("2 new cases"));
        clickBanner(window.get());
        QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("page_Chat"));
        // Today's list was read again and holds the burst.
        auto *today = window->findChild<QTableView *>(QStringLiteral("tableView_Cases_Today"));
        // The level-4 case and the two of the burst, all dated with the current time, make three.
        // A list that was not read again would show fewer.
        QCOMPARE(today->model()->rowCount(), 3);

        // A chat message is news only while the window is in the background, and only when wanted.
        QWidget elsewhere;
        // Another window takes the activation, which puts the console in the background, the
        // condition for telling a chat message.
        elsewhere.show();
        QApplication::setActiveWindow(&elsewhere);
        QTRY_VERIFY(!window->isActiveWindow());
        alerts->chatMessage(QStringLiteral("bob"), QStringLiteral("printer on 3rd floor\nagain"));
        // Only the first line of the message is shown; "again" after the line break is left out.
        QCOMPARE(bannerText(window.get()), QStringLiteral("bob: printer on 3rd floor"));
        clickBanner(window.get());
        QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("page_Chat"));
        // Starts from the preferences in force and changes one field, so the others stay as they
        // are. The message that follows would be told but for that field, as the window is still
        // in the background.
        AlertPreferences quiet = alerts->preferences();
        quiet.chat = false;
        alerts->applyPreferences(quiet);
        alerts->chatMessage(QStringLiteral("bob"), QStringLiteral("hello?"));
        QVERIFY(bannerText(window.get()).isEmpty());
        QVERIFY(recorder.boxes.isEmpty());
    }

    // The Settings dialog of each window keeps the choices in settingsparameter.ini and
    // they apply at once; the manager's dialog holds the alert rows alone.
    void settingsDialog_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::newRow("engineer") << false;
        QTest::newRow("manager") << true;
    }
    void settingsDialog()
    {
        QFETCH(bool, manager);
        MessageRecorder recorder;
        const std::unique_ptr<QMainWindow> window = consoleWindow(manager);
        auto *alerts = window->findChild<ConsoleAlerts *>();
        alerts->start();
        QTRY_VERIFY(alerts->checksDone() >= 1);

        bool periodsShown = false;
        // The handler is set up before the action is triggered, because the dialog holds up the
        // code that opens it until it is closed. It fills in the fields and presses OK, so the
        // choices are stored by the dialog's own code.
        onNextDialog([&](QDialog *dialog) {
            periodsShown = dialog->findChild<QLineEdit *>(QStringLiteral("lineEdit_refreshContactList"));
            auto *newCases = dialog->findChild<QComboBox *>(QStringLiteral("comboBox_Alert_NewCases"));
            auto *minLevel = dialog->findChild<QSpinBox *>(QStringLiteral("spinBox_Alert_MinLevel"));
            QVERIFY(newCases && minLevel);
            QCOMPARE(newCases->currentIndex(), 0);
            // The minimum level can be edited only with the second entry of the box. At the first
            // entry it is locked, so the test changes the box before it sets the level.
            QVERIFY(!minLevel->isEnabled());
            newCases->setCurrentIndex(1);
            QVERIFY(minLevel->isEnabled());
            minLevel->setValue(3);
            dialog->findChild<QCheckBox *>(QStringLiteral("checkBox_Alert_Sound"))->setChecked(false);
            dialog->findChild<QSpinBox *>(QStringLiteral("spinBox_Alert_CheckPeriod"))->setValue(1500);
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        const char *action = manager ? "actionSettings_Manager_ReadParameters" : "actionSettings";
        window->findChild<QAction *>(QLatin1String(action))->trigger();

        QCOMPARE(periodsShown, !manager);
        QCOMPARE(recorder.lastTitle(), QStringLiteral("Save Parameter Success"));
        // Reads the file directly instead of through readAlertPreferences, so the key names are
        // checked too. A key renamed in both the reader and the writer would otherwise go
        // unnoticed, although files already stored would lose their values.
        const QSettings raw(iniPath(), QSettings::IniFormat);
        QCOMPARE(raw.value(QStringLiteral("alerts/newCasesMinLevel")).toInt(), 3);
        QCOMPARE(raw.value(QStringLiteral("alerts/sound")).toBool(), false);
        QCOMPARE(raw.value(QStringLiteral("alerts/checkPeriod")).toInt(), 1500);
        QCOMPARE(alerts->preferences().minLevel, 3);
        // The running timer has taken the new period over without a restart of the watch.
        QCOMPARE(alerts->timer()->interval(), 1500);
        // The choice holds at once: a level-2 case is not told.
        insertCase(QStringLiteral("2"));
        alerts->presenter()->setTrayAvailability([] { return false; });
        // An empty banner means something only after a check that began after the insert. That
        // check finds the case, and level 2 is below the chosen 3, so nothing is shown.
        checkAndWait(alerts);
        QVERIFY(bannerText(window.get()).isEmpty());
    }
};

// The tests create windows and dialogs, so they need the full widget application this macro sets
// up.
QTEST_MAIN(TestAlerts)
#include "tst_alerts.moc"
