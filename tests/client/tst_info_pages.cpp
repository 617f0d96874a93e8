/*
 * Drives the news and training pages of the client dialog against a test database with the same
 * seven entries in both tables. A Page constant maps one set of test steps to the tables, columns
 * and widget names of either page, and the data rows choose it by name. Most tests build a fresh
 * dialog, act on its widgets and compare the listed titles, while a recorder collects message
 * boxes and opened links. The tests share the entries put in at the start, so one that adds a row
 * has to remove it again.
 */
#include "client_fixture.h"
#include "message_recorder.h"
#include "test_database.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>

using clientfixture::child;
using testsupport::Account;

namespace {

// The news and training pages are the same feature on two tables.
struct Page {
    // Column names go into the INSERT statement of initTestCase; the names on the next line are
    // the object names by which the widgets are looked up in the dialog.
    QString table, titleColumn, linkColumn, dateColumn, byColumn;
    QString view, searchEdit, searchButton, clearButton, navButton;
};

const Page kNews{"News", "newsTitle", "newsLinkAddress", "newsReleaseDate", "newsReleaseBy",
                 "tableView_News", "lineEdit_News_Search", "pushButton_News_Search", "pushButton_News_Clear",
                 "pushButton_News"};
// The spelling changes between "Trainning" and "Training" within this list. These are lookup keys
// and have to match the dialog's object names letter for letter, so they cannot be evened out here
// alone.
const Page kTraining{"Training", "trainingTitle", "trainingLinkAddress", "trainingReleaseDate", "trainingReleaseBy",
                     "tableView_Trainning", "lineEdit_Trainning_Search", "pushButton_Trainning_Search",
                     "pushButton_Training_Clear", "pushButton_Trainning"};

// Names other than "news" give the training page, so a misspelt row would quietly test training.
const Page &pageNamed(const QString &name) { return name == QLatin1String("news") ? kNews : kTraining; }

// Titles chosen so that each unusual character matches only its own entry.
const QList<QStringList> kEntries = {
    // title, link, release date
    {"Plain title", "http://127.0.0.1/info/plain", "2026-03-01 08:00:00"},
    {"It's done", "http://127.0.0.1/info/quote", "2026-05-01 08:00:00"},
    {"100% uptime", "http://127.0.0.1/info/percent", "2026-01-15 08:00:00"},
    {"50_50 split", "http://127.0.0.1/info/underscore", "2026-07-01 08:00:00"},
    {"back\\slash", "http://127.0.0.1/info/backslash", "2025-12-24 08:00:00"},
    {"a!b bang", "http://127.0.0.1/info/bang", "2026-02-01 08:00:00"},
    {"新闻 培训", "http://127.0.0.1/info/cjk?q=a b&x=\u00e9", "2026-06-01 08:00:00"},
};

// Reads the titles in the order shown. The title is in column 1, after the narrow first column
// that the width checks below look at.
QStringList titles(const QTableView *view)
{
    QStringList result;
    for (int row = 0; row < view->model()->rowCount(); ++row)
        result << view->model()->index(row, 1).data().toString();
    return result;
}

} // namespace

class TestInfoPages : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Set before the first dialog is built, so the dialogs run under a known user name.
        qputenv("USERNAME", "info.tester");
        testsupport::writeSettingsFolder(dir.path(), Account::Client);
        testsupport::resetTables({QStringLiteral("News"), QStringLiteral("Training")});
        for (const Page *page : {&kNews, &kTraining}) {
            for (const QStringList &entry : kEntries) {
                // Table and column names cannot be bound in SQL and are put in as text, while the
                // values are bound, so the quote, the percent sign and the backslash arrive in the
                // table unchanged.
                QVERIFY(testsupport::adminExec(
                    QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5) VALUES (?, ?, 'IT', ?)")
                        .arg(page->table, page->titleColumn, page->linkColumn, page->byColumn, page->dateColumn),
                    {entry.at(0), entry.at(1), entry.at(2)}));
            }
        }
    }

    void init() { clientfixture::failOnUnboundSlots(); }

    // Also supplies the rows for the other tests that need nothing but the two page names.
    void loadsNewestFirst_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("news") << "news";
        QTest::newRow("training") << "training";
    }
    void loadsNewestFirst()
    {
        QFETCH(QString, page);
        const Page &p = pageNamed(page);
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        auto *view = child<QTableView>(dialog, p.view);
        // The dates run from 2026-07-01 down to 2025-12-24. The entries were put in in another
        // order, with "Plain title" first, so this list comes out right only if the page sorts by
        // release date.
        QCOMPARE(titles(view), QStringList({"50_50 split", "新闻 培训", "It's done", "Plain title", "a!b bang",
                                            "100% uptime", "back\\slash"}));
        auto *model = qobject_cast<QSqlTableModel *>(view->model());
        QVERIFY(model);
        QCOMPARE(model->tableName(), p.table);
        QCOMPARE(model->editStrategy(), QSqlTableModel::OnManualSubmit);
        QStringList headers;
        // Column 0 is left out, as its header is not part of what the page promises.
        for (int column = 1; column <= 4; ++column)
            headers << model->headerData(column, Qt::Horizontal).toString();
        QCOMPARE(headers, QStringList({"Title", "HyperLink Address", "Release By", "Release Date"}));
        QVERIFY(view->verticalHeader()->isHidden());
        // The full list gives the first column a width of 10 and a search gives it 15, so the
        // width also tells which of the two filled the view.
        QCOMPARE(view->columnWidth(0), 10);
        QCOMPARE(view->horizontalHeader()->sectionResizeMode(1), QHeaderView::Stretch);
        QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(recorder.boxes.isEmpty());
    }

    // The word is trimmed and matched literally inside the title, never as a pattern or statement.
    void search_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QStringList>("expected");
        const QStringList all = {"50_50 split", "新闻 培训", "It's done", "Plain title", "a!b bang", "100% uptime",
                                 "back\\slash"};
        for (const char *page : {"news", "training"}) {
            // Starts a row with the page already filled in and returns it, so that each line below
            // adds just the word and the expected titles. The temporary tag is no problem, because
            // QTest copies it.
            const auto row = [page](const char *name) -> QTestData & {
                return QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(page), QLatin1String(name))))
                       << QString::fromLatin1(page);
            };
            row("plain, any case") << "TITLE" << QStringList{"Plain title"};
            row("blanks around") << "  plain  " << QStringList{"Plain title"};
            row("quote") << "it's" << QStringList{"It's done"};
            // As a LIKE pattern, "%" would match all seven titles and "_" likewise each title that
            // has a character. Matched literally, each finds the one title that contains it.
            row("percent") << "%" << QStringList{"100% uptime"};
            row("underscore") << "_" << QStringList{"50_50 split"};
            row("backslash") << "\\" << QStringList{"back\\slash"};
            // The exclamation mark has a row of its own because an escape character has to be
            // escaped itself; left alone, it would change the meaning of what follows it.
            row("escape character") << "!" << QStringList{"a!b bang"};
            row("non-ascii") << "培训" << QStringList{"新闻 培训"};
            // Pasted into the statement, this word would close the string and make the condition
            // true for each row. As plain text it is found in no title, so the list is empty.
            row("always-true attempt") << "x' OR '1'='1" << QStringList{};
            row("comment attempt") << "'; -- " << QStringList{};
            row("long") << QString(5000, QLatin1Char('w')) << QStringList{};
            // Three blanks are trimmed to nothing and match each title. This differs from an
            // untouched, empty field, which brings up a reminder instead.
            row("blanks only list everything") << "   " << all;
        }
    }
    void search()
    {
        QFETCH(QString, page);
        QFETCH(QString, word);
        QFETCH(QStringList, expected);
        const Page &p = pageNamed(page);
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        child<QLineEdit>(dialog, p.searchEdit)->setText(word);
        child<QPushButton>(dialog, p.searchButton)->click();
        auto *view = child<QTableView>(dialog, p.view);
        QCOMPARE(titles(view), expected);
        QCOMPARE(view->columnWidth(0), 15);
        QVERIFY(recorder.boxes.isEmpty());
        // Trimming applies to the search alone: the field keeps the word as it was typed, blanks
        // included.
        QCOMPARE(child<QLineEdit>(dialog, p.searchEdit)->text(), word);
    }

    void emptySearchReminds_data() { loadsNewestFirst_data(); }
    void emptySearchReminds()
    {
        QFETCH(QString, page);
        const Page &p = pageNamed(page);
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        auto *view = child<QTableView>(dialog, p.view);
        // Kept to show that the reminder leaves the list alone: the view must still have the very
        // same model afterwards, not just equal rows.
        QAbstractItemModel *before = view->model();
        child<QPushButton>(dialog, p.searchButton)->click();
        QCOMPARE(recorder.texts(), QStringList{QStringLiteral("Pls input search content first!")});
        QCOMPARE(recorder.lastTitle(), QStringLiteral("Remind"));
        QCOMPARE(recorder.boxes.first().kind, quillon::BoxKind::Information);
        QCOMPARE(view->model(), before);
    }

    void clearShowsEverythingAgain_data() { loadsNewestFirst_data(); }
    void clearShowsEverythingAgain()
    {
        QFETCH(QString, page);
        const Page &p = pageNamed(page);
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        auto *view = child<QTableView>(dialog, p.view);
        // "plain" matches one of the seven titles, so the count goes from 1 to 7 when the list is
        // cleared and a click without effect would be noticed.
        child<QLineEdit>(dialog, p.searchEdit)->setText(QStringLiteral("plain"));
        child<QPushButton>(dialog, p.searchButton)->click();
        QCOMPARE(view->model()->rowCount(), 1);
        child<QPushButton>(dialog, p.clearButton)->click();
        QVERIFY(child<QLineEdit>(dialog, p.searchEdit)->text().isEmpty());
        QCOMPARE(view->model()->rowCount(), kEntries.size());
        QCOMPARE(view->columnWidth(0), 10);
        QVERIFY(recorder.boxes.isEmpty());
    }

    // The loader is bound to the view's activated signal: activating a row lists everything anew.
    void activatingARowReloads_data() { loadsNewestFirst_data(); }
    void activatingARowReloads()
    {
        QFETCH(QString, page);
        const Page &p = pageNamed(page);
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        auto *view = child<QTableView>(dialog, p.view);
        child<QLineEdit>(dialog, p.searchEdit)->setText(QStringLiteral("plain"));
        child<QPushButton>(dialog, p.searchButton)->click();
        QAbstractItemModel *filtered = view->model();
        QCOMPARE(filtered->rowCount(), 1);
        emit view->activated(filtered->index(0, 1));
        // After the signal the old pointer is only compared and no longer used, since the reload
        // puts a new model in the view.
        QVERIFY(view->model() != filtered);
        QCOMPARE(view->model()->rowCount(), kEntries.size());
        QCOMPARE(view->columnWidth(0), 10);
        QVERIFY(recorder.boxes.isEmpty());
    }

    // A real double-click opens the row's link through the desktop opener and nothing else.
    void doubleClickOpensLink_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("link");
        for (const char *page : {"news", "training"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1: plain").arg(QLatin1String(page))))
                << page << "Plain title" << "http://127.0.0.1/info/plain";
            // The link holds a blank and an accented letter, which a strict reading of the address
            // would not accept.
            QTest::newRow(qPrintable(QStringLiteral("%1: blanks and accents in link").arg(QLatin1String(page))))
                << page << "新闻 培训" << "http://127.0.0.1/info/cjk?q=a b&x=\u00e9";
        }
    }
    void doubleClickOpensLink()
    {
        QFETCH(QString, page);
        QFETCH(QString, title);
        QFETCH(QString, link);
        const Page &p = pageNamed(page);
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        // The dialog has to be on screen and its page in front before the row's rectangle is asked
        // for, because the clicks below go to real coordinates.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        child<QPushButton>(dialog, p.navButton)->click();
        auto *view = child<QTableView>(dialog, p.view);
        const int row = titles(view).indexOf(title);
        QVERIFY(row >= 0);
        const QPoint where = view->visualRect(view->model()->index(row, 1)).center();
        // The view opens only what the first press of the double-click hit.
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, where);
        // A double-click reaches a widget as press, release and double-click, so the events are
        // sent in that order, and to the viewport, whose coordinates visualRect uses.
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, where);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, where);
        // Comparing the whole list also shows that one double-click opens exactly one link. The
        // expected address is parsed in tolerant mode, which encodes the blank and the accent.
        QCOMPARE(recorder.openedUrls, QList<QUrl>{QUrl(link, QUrl::TolerantMode)});
        QVERIFY(recorder.openedUrls.first().isValid());
        QVERIFY(recorder.boxes.isEmpty());
        QCOMPARE(titles(view).size(), kEntries.size());
    }

    void emptyLinkOpensNothingUseful()
    {
        // The date is later than those of the other entries, so the row comes first in the list
        // and can be addressed as row 0 below.
        QVERIFY(testsupport::adminExec(QStringLiteral(
            "INSERT INTO News (newsTitle, newsLinkAddress, newsReleaseDate) VALUES ('No link', NULL, '2027-01-01')")));
        MessageRecorder recorder;
        QuillonClientDialog dialog;
        auto *view = child<QTableView>(dialog, kNews.view);
        QCOMPARE(titles(view).first(), QStringLiteral("No link"));
        // Calls the slot by name, without mouse events. The call returns false, and the test
        // fails, if no slot with this name and parameter exists.
        QVERIFY(QMetaObject::invokeMethod(&dialog, "on_tableView_News_doubleClicked",
                                          Q_ARG(QModelIndex, view->model()->index(0, 1))));
        // The NULL link is still handed to the opener, once, as an empty address, and no box
        // appears.
        QCOMPARE(recorder.openedUrls.size(), 1);
        QVERIFY(recorder.openedUrls.first().isEmpty());
        QVERIFY(recorder.boxes.isEmpty());
        // Brings the table back to the entries in kEntries, on whose number and order the other
        // tests rely.
        QVERIFY(testsupport::adminExec(QStringLiteral("DELETE FROM News WHERE newsTitle = 'No link'")));
    }
};

QTEST_MAIN(TestInfoPages)
#include "tst_info_pages.moc"
