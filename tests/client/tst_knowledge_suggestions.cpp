// Published articles offered while the employee describes a problem: after a pause, at
// most five, searched away from the form, never in the way of a submission.
#include "client_fixture.h"
#include "knowledge_suggestions.h"
#include "message_recorder.h"
#include "test_database.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

using clientfixture::child;
using clientfixture::choose;
using testsupport::adminExec;
using testsupport::adminScalar;

namespace {

// Inserts rows directly, so initTestCase calls indexKnowledge() once after the last one. A failed
// insert is recorded as a test failure, but the QVERIFY return leaves only this helper.
void addArticle(const QString &title, const QString &solution, bool published)
{
    QVERIFY(adminExec(QStringLiteral("INSERT INTO KnowledgeArticle (title, problem, solution, tags, created, updated, "
                                     "published, titleGrams, searchGrams) VALUES (?, '', ?, '', NOW(), NOW(), ?, '', '')"),
                      {title, solution, published ? 1 : 0}));
}

// What the user is being offered: a hidden list counts as empty even if it still holds rows.
QStringList shown(const QuillonClientDialog &dialog)
{
    auto *list = child<QListWidget>(dialog, QStringLiteral("listWidget_Knowledge_Suggestions"));
    QStringList titles;
    for (int row = 0; row < list->count(); ++row)
        titles << list->item(row)->text();
    // isHidden() reads the widget's own hide flag. isVisible() would not do here, because the
    // dialogs in these tests are never shown and so none of their children is visible.
    return list->isHidden() ? QStringList() : titles;
}

QPlainTextEdit *description(const QuillonClientDialog &dialog)
{
    return child<QPlainTextEdit>(dialog, QStringLiteral("plainTextEdit_Issue_Description"));
}

} // namespace

// The articles are loaded once and only read by the tests; the setting and the Ticket table are
// put back before each test, and each test builds its own dialog.
class TestKnowledgeSuggestions : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // The folder belongs to a member, so it outlives this function and is still there when the
        // tests build their dialogs.
        testsupport::writeSettingsFolder(dir.path(), testsupport::Account::Client);
        testsupport::resetTables({QStringLiteral("issueType")});
        QVERIFY(adminExec(QStringLiteral("INSERT INTO issueType (issueType) VALUES ('Printer')")));
        testsupport::resetTables({QStringLiteral("KnowledgeArticle")});
        // Seven published matches for "printer jams" against a limit of five, so the limit has
        // something to cut.
        for (int i = 1; i <= 7; ++i)
            addArticle(QStringLiteral("Printer jams %1").arg(i), QStringLiteral("tray %1").arg(i), true);
        // Shares its title words with the published articles, so only the published flag can keep
        // it out.
        addArticle(QStringLiteral("Printer jams draft"), QStringLiteral("unfinished"), false);
        // Angle brackets, an ampersand and a line break would change if the solution were read as
        // rich text anywhere on its way to the screen.
        addArticle(QStringLiteral("Toner smears"), QStringLiteral("Shake the <toner>\n& wipe the drum"), true);
        QVERIFY(testsupport::indexKnowledge());
        qputenv("USERNAME", "alice");
    }
    void init()
    {
        // offWhenTheManagerTurnsThemOff() leaves this at 0, so it is switched on again here for
        // whichever test follows.
        QVERIFY(adminExec(QStringLiteral("UPDATE KnowledgeSettings SET clientSuggestions = 1")));
        testsupport::resetTables({QStringLiteral("Ticket")});
        clientfixture::failOnUnboundSlots();
    }

    void titlesAppearAfterAPauseAtMostFive()
    {
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        QVERIFY(shown(dialog).isEmpty());
        QElapsedTimer sinceTyping;
        // Started before the text is set, so the measured time can't come out shorter than the
        // real pause.
        sinceTyping.start();
        description(dialog)->setPlainText(QStringLiteral("my printer jams"));
        // Setting the text only starts the timer; the search itself waits for the pause to end.
        QVERIFY(dialog.findChild<QTimer *>(QStringLiteral("timer_Knowledge_Suggestions"))->isActive());
        // The polling runs the event loop, without which neither the timer nor the answer would
        // arrive.
        QTRY_COMPARE_WITH_TIMEOUT(shown(dialog).size(), KnowledgeSuggestions::kMostTitles, 10000);
        QVERIFY(sinceTyping.elapsed() >= KnowledgeSuggestions::kPauseMs);
        QVERIFY(!shown(dialog).contains(QStringLiteral("Printer jams draft")));
        QVERIFY(!child<QLabel>(dialog, QStringLiteral("label_Knowledge_Suggestions"))->isHidden());

        // Emptying the description takes them away at once.
        description(dialog)->clear();
        // No event loop runs between clear() and this check, so the list must be hidden within the
        // text change itself.
        QVERIFY(shown(dialog).isEmpty());
        QVERIFY(recorder.boxes.isEmpty());
    }

    void openingOneShowsItsSolution()
    {
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        description(dialog)->setPlainText(QStringLiteral("toner"));
        QTRY_COMPARE_WITH_TIMEOUT(shown(dialog), QStringList{QStringLiteral("Toner smears")}, 10000);
        auto *list = child<QListWidget>(dialog, QStringLiteral("listWidget_Knowledge_Suggestions"));
        // Emitting the signal stands in for the user activating the row, with no need for a
        // visible list.
        emit list->itemActivated(list->item(0));
        QTRY_VERIFY_WITH_TIMEOUT(dialog.findChild<QDialog *>(QStringLiteral("dialog_Knowledge_Article")), 10000);
        auto *article = dialog.findChild<QDialog *>(QStringLiteral("dialog_Knowledge_Article"));
        QCOMPARE(article->findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit_Knowledge_Solution"))->toPlainText(),
                 QStringLiteral("Shake the <toner>\n& wipe the drum"));
        QCOMPARE(article->findChild<QLineEdit *>(QStringLiteral("lineEdit_Knowledge_Title"))->text(),
                 QStringLiteral("Toner smears"));
        // The article must not block the form: the employee can read it and go on typing.
        QVERIFY(!article->isModal());
    }

    void offWhenTheManagerTurnsThemOff()
    {
        QVERIFY(adminExec(QStringLiteral("UPDATE KnowledgeSettings SET clientSuggestions = 0")));
        QuillonClientDialog dialog;
        description(dialog)->setPlainText(QStringLiteral("printer jams"));
        // There is nothing to poll for when no result is expected, so a fixed four pauses give an
        // unwanted search time to show itself.
        QTest::qWait(KnowledgeSuggestions::kPauseMs * 4);
        QVERIFY(shown(dialog).isEmpty());
    }

    // With the articles locked away by another session, the search waits on the server;
    // the form still submits at once, and the answer comes once the lock is gone.
    void aStuckSearchNeverHoldsTheForm()
    {
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        // Taken after the dialog is built, so its start-up can't wait on the lock. The lock
        // belongs to the admin session, so this relies on adminExec keeping that session open
        // until UNLOCK TABLES.
        QVERIFY(adminExec(QStringLiteral("LOCK TABLES KnowledgeArticle WRITE")));
        choose(child<QComboBox>(dialog, QStringLiteral("comboBox_IssueType")), QStringLiteral("Printer"));
        choose(child<QComboBox>(dialog, QStringLiteral("comboBox_IssueLevel")), QStringLiteral("2"));
        description(dialog)->setPlainText(QStringLiteral("printer jams"));
        QTest::qWait(KnowledgeSuggestions::kPauseMs * 3); // the search is on its way and waits
        QVERIFY(shown(dialog).isEmpty());
        // click() runs the handler before it returns, and the lock is still held here. A search
        // sharing the form's thread or connection would stall this line.
        child<QPushButton>(dialog, QStringLiteral("pushButton_Send_Service_Request"))->click();
        QCOMPARE(recorder.texts(), QStringList{clientfixture::kRequestSent});
        QVERIFY(adminExec(QStringLiteral("UNLOCK TABLES")));
        // Read only after the unlock: a session holding LOCK TABLES may use just the tables it
        // locked, and Ticket is not among them.
        QCOMPARE(adminScalar(QStringLiteral("SELECT issueDescription FROM Ticket")).toString(), QStringLiteral("printer jams"));
        // The late answer belongs to text that is gone: nothing is offered for the empty form.
        QTest::qWait(KnowledgeSuggestions::kPauseMs * 3);
        QVERIFY(shown(dialog).isEmpty());
    }
};

QTEST_MAIN(TestKnowledgeSuggestions)
#include "tst_knowledge_suggestions.moc"
