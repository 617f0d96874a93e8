// The conversation on the console's case details page: the thread as the server holds it
// (internal notes included), replies and notes written under the signed-in account,
// hostile text shown as text, and refusals told without losing what was typed.
#include "accessible_names.h"
#include "case_test_fixture.h"
#include "case_thread_view.h"
#include "hostile_text.h"
#include "message_recorder.h"

#include <QPushButton>
#include <QTextBrowser>

using namespace casetest;

namespace {

struct ThreadPage {
    Page page;
    CaseThreadView *view = nullptr;

    explicit ThreadPage(bool manager)
        : page(manager, testsupport::dbEnv().consoleUser)
        , view(page.cases->threadView())
    {
    }
    QTextBrowser *shown() const { return view->findChild<QTextBrowser *>(QStringLiteral("textBrowser_Thread")); }
    QPlainTextEdit *box() const { return view->findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit_NewMessage")); }
    QPushButton *button(const char *name) const { return view->findChild<QPushButton *>(QLatin1String(name)); }
};

// kind, author, body of a case's messages as the server holds them.
QList<QVariantList> storedThread(qlonglong id)
{
    return adminRows(QStringLiteral("SELECT kind, authorName, body FROM CaseMessage WHERE caseId = ? ORDER BY id"), {id});
}

} // namespace

class TestCaseThread : public QObject
{
    Q_OBJECT

    MessageRecorder recorder;

private slots:
    void initTestCase() { QVERIFY(connectConsole()); }

    void init()
    {
        recorder.clear();
        resetCases();
    }

    // Both consoles show the thread beside the details, with names a screen reader reads
    // and keys for both actions.
    void pageHasTheThread_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::newRow("engineer") << false;
        QTest::newRow("manager") << true;
    }
    void pageHasTheThread()
    {
        QFETCH(bool, manager);
        ThreadPage p(manager);
        QVERIFY(p.view);
        QVERIFY2(p.page.cases->missingWidgets().isEmpty(), qPrintable(p.page.cases->missingWidgets().join(',')));
        QCOMPARE(p.shown()->accessibleName(), QStringLiteral("Conversation"));
        QCOMPARE(p.box()->accessibleName(), QStringLiteral("New reply or note"));
        QCOMPARE(p.button("pushButton_Reply")->text(), QStringLiteral("&Reply to Employee"));
        QCOMPARE(p.button("pushButton_InternalNote")->text(), QStringLiteral("Add Internal &Note"));
        QCOMPARE(testsupport::unnamedControls(p.view), QStringList());
        QCOMPARE(testsupport::tabTraps(p.view), QStringList());
        // Nothing to send before a case is open.
        QVERIFY(!p.box()->isEnabled());
        QVERIFY(!p.button("pushButton_Reply")->isEnabled());
    }

    // Opening a case shows every message in order, notes included; a reply and a note are
    // filed under the signed-in account with the kind of the button used.
    void replyAndNote_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("kind");
        QTest::newRow("reply") << "pushButton_Reply" << "engineer reply";
        QTest::newRow("note") << "pushButton_InternalNote" << "internal note";
    }
    void replyAndNote()
    {
        QFETCH(QString, button);
        QFETCH(QString, kind);
        const qlonglong id = insertCase({});
        QVERIFY(adminExec(QStringLiteral("INSERT INTO CaseMessage (caseId, authorName, kind, body) VALUES "
                                         "(?, 'emp1', 'employee message', 'first line\nsecond line'), "
                                         "(?, 'ann', 'internal note', 'looked at it')"),
                          {id, id}));
        ThreadPage p(false);
        QVERIFY(p.page.open(id));
        QCOMPARE(p.view->messages().size(), 2);
        QVERIFY(p.shown()->toPlainText().contains(QStringLiteral("second line")));
        QVERIFY(p.shown()->toPlainText().contains(QStringLiteral("internal note")));

        QVERIFY(!p.button(qPrintable(button))->isEnabled());
        p.box()->setPlainText(QStringLiteral("Please restart it"));
        QVERIFY(p.button(qPrintable(button))->isEnabled());
        // QUILLON_SCREENSHOT_DIR keeps a picture of the page for the user guide.
        const QString pictures = qEnvironmentVariable("QUILLON_SCREENSHOT_DIR");
        if (!pictures.isEmpty() && kind == QLatin1String("engineer reply")) {
            p.page.window->resize(1400, 860);
            QVERIFY(p.page.window->grab().save(pictures + QStringLiteral("/console-case-thread.png")));
        }
        QTest::mouseClick(p.button(qPrintable(button)), Qt::LeftButton);

        QVERIFY2(recorder.boxes.isEmpty(), qPrintable(recorder.lastText()));
        const QList<QVariantList> stored = storedThread(id);
        QCOMPARE(stored.size(), 3);
        QCOMPARE(stored.last(), (QVariantList{kind, testsupport::dbEnv().consoleUser, QStringLiteral("Please restart it")}));
        QCOMPARE(p.view->messages().size(), 3);
        QVERIFY(p.box()->toPlainText().isEmpty());
    }

    // Markup, links and control characters in a message are shown as the text they are.
    void hostileTextIsShownAsText_data() { hostiletext::addPayloadRows(2000); }
    void hostileTextIsShownAsText()
    {
        QFETCH(QString, payload);
        const qlonglong id = insertCase({});
        const QString body = QStringLiteral("<a href=\"file:///etc/passwd\">x</a><img src=\"http://127.0.0.1/\">") + payload;
        QVERIFY(adminExec(QStringLiteral("INSERT INTO CaseMessage (caseId, authorName, kind, body) VALUES (?, ?, "
                                         "'employee message', ?)"),
                          {id, payload.left(191), body}));
        ThreadPage p(false);
        QVERIFY(p.page.open(id));
        QCOMPARE(p.view->messages().size(), 1);
        QCOMPARE(p.view->messages().first().body, body);
        QVERIFY(p.shown()->toPlainText().contains(QStringLiteral("<a href=\"file:///etc/passwd\">")));
        QVERIFY(!p.shown()->toHtml().contains(QStringLiteral("<img")));
    }

    // A refused reply (the case is gone) is told, and the text stays to send again.
    void refusalKeepsTheText()
    {
        const qlonglong id = insertCase({});
        ThreadPage p(false);
        QVERIFY(p.page.open(id));
        testsupport::resetTables({QStringLiteral("Ticket")});
        p.box()->setPlainText(QStringLiteral("are you there?"));
        QTest::mouseClick(p.button("pushButton_Reply"), Qt::LeftButton);
        QCOMPARE(recorder.boxes.size(), 1);
        QVERIFY2(recorder.lastText().contains(QStringLiteral("no such case")), qPrintable(recorder.lastText()));
        QCOMPARE(p.box()->toPlainText(), QStringLiteral("are you there?"));
        QCOMPARE(adminScalar(QStringLiteral("SELECT COUNT(*) FROM CaseMessage")).toInt(), 0);

        // Too long is told before anything is sent.
        recorder.clear();
        const qlonglong again = insertCase({});
        QVERIFY(p.page.open(again));
        p.box()->setPlainText(QString(quillon::thread::kMaxLength + 1, QLatin1Char('x')));
        QTest::mouseClick(p.button("pushButton_InternalNote"), Qt::LeftButton);
        QCOMPARE(recorder.boxes.size(), 1);
        QVERIFY2(recorder.lastText().contains(QStringLiteral("at most")), qPrintable(recorder.lastText()));
        QCOMPARE(adminScalar(QStringLiteral("SELECT COUNT(*) FROM CaseMessage")).toInt(), 0);
    }
};

QTEST_MAIN(TestCaseThread)
#include "tst_case_thread.moc"
