/*
 * Runs one set of tests over the four lookup lists (departments, titles, levels and case types),
 * taking table, column and widget names from lookupKind() so that the test bodies need no branch
 * per kind. Most tests fetch a LookupId from a data table, type or pick an entry, call
 * LookupMaintenance and then compare messages, widgets and stored rows. The window is shared
 * through the fixture: init() resets the tables and builds a new form, and cleanup() destroys it.
 * LookupMaintenance objects are short-lived and work on that window, so what they did is read from
 * its widgets afterwards. The delete box has to be filled before a test can pick from it.
 */
#include "lookup_maintenance.h"
#include "manager_form_fixture.h"
#include "message_recorder.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

using managertest::items;
using managertest::widget;
using quillon::LookupId;
using quillon::LookupMaintenance;
using quillon::lookupKind;

// Lets the QVariant-based test tables carry a LookupId for addColumn and QFETCH. The macro
// specialises a Qt template, so it has to stand outside any namespace.
Q_DECLARE_METATYPE(quillon::LookupId)

namespace {

// Table and column names cannot be bound as query parameters, so they are placed into the text;
// they come from lookupKind() and not from typed input. Sorting by the only column gives a fixed
// order, so results can be compared with a literal list.
QStringList storedEntries(LookupId id)
{
    const quillon::LookupKind &kind = lookupKind(id);
    QStringList entries;
    for (const QVariantList &row : testsupport::adminRows(
             QStringLiteral("select %1 from %2 order by 1").arg(kind.column, kind.table)))
        entries << row.first().toString();
    return entries;
}

void addKinds()
{
    QTest::addColumn<LookupId>("id");
    QTest::newRow("department") << LookupId::Department;
    QTest::newRow("title") << LookupId::Title;
    QTest::newRow("level") << LookupId::Level;
    QTest::newRow("case type") << LookupId::CaseType;
}

} // namespace

class TestManagerLookups : public QObject
{
    Q_OBJECT

    std::unique_ptr<QMainWindow> window;

    // The widget name comes from the same LookupKind entry that names the table, so a test cannot
    // pair one kind's field with another kind's rows.
    QLineEdit *addEdit(LookupId id) const
    {
        return widget<QLineEdit>(window.get(), qPrintable(lookupKind(id).addEdit));
    }
    QComboBox *deleteBox(LookupId id) const
    {
        return widget<QComboBox>(window.get(), qPrintable(lookupKind(id).deleteBox));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(managertest::connectAsConsole());
    }

    // Every table starts with "Alpha" and "Beta".
    void init()
    {
        managertest::failOnMissingWidgets();
        testsupport::resetTables({"Department", "Title", "Level", "issueType"});
        // The insert names no column, so it relies on these tables taking a single value per row.
        // The two entries are the baseline: 3 after an addition, "Beta" alone after deleting
        // "Alpha".
        for (LookupId id : {LookupId::Department, LookupId::Title, LookupId::Level, LookupId::CaseType})
            QVERIFY(testsupport::adminExec(
                QStringLiteral("insert into %1 values ('Alpha'), ('Beta')").arg(lookupKind(id).table)));
        // The form is built but its lists are not loaded. Tests that pick an entry first need
        // loadLookupLists() or an addEntry() that refills the box.
        window = managertest::makeForm();
    }

    // QTest calls this after a failed test too, so the form is released even when a check returned
    // early.
    void cleanup()
    {
        window.reset();
    }

    // The form's buttons are the ones each kind names.
    void kindsNameTheirButtons_data() { addKinds(); }
    void kindsNameTheirButtons()
    {
        QFETCH(LookupId, id);
        // The returned pointers are not used: finding a button of the right type under the kind's
        // name is the whole test.
        widget<QPushButton>(window.get(), qPrintable(lookupKind(id).addButton));
        widget<QPushButton>(window.get(), qPrintable(lookupKind(id).deleteButton));
    }

    void openingThePageFillsTheBoxes()
    {
        auto *stack = widget<QStackedWidget>(window.get(), "stackedWidget");
        // Typed before the page is opened, to show that openPage() refills the delete boxes but
        // leaves a half-entered value alone.
        addEdit(LookupId::Level)->setText("typed");
        LookupMaintenance(window.get()).openPage();
        QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("page_Department_Level_Title"));
        for (LookupId id : {LookupId::Department, LookupId::Title, LookupId::Level, LookupId::CaseType}) {
            QCOMPARE(items(deleteBox(id)), QStringList({"Alpha", "Beta"}));
            QCOMPARE(deleteBox(id)->currentIndex(), -1);
        }
        QCOMPARE(addEdit(LookupId::Level)->text(), QStringLiteral("typed"));
    }

    void addStoresTheEntry_data()
    {
        QTest::addColumn<LookupId>("id");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("text");
        // The blanks around " Legal " must be gone from both the message and the row. The other
        // rows are expected to be stored exactly as typed.
        QTest::newRow("department") << LookupId::Department << " Legal " << "Legal"
                                    << "Sucess to create new department: Legal !";
        QTest::newRow("title") << LookupId::Title << "Chief" << "Chief" << "Sucess to create new title: Chief !";
        QTest::newRow("level") << LookupId::Level << "L9" << "L9" << "Sucess to create new level: L9 !";
        QTest::newRow("case type") << LookupId::CaseType << "Printer" << "Printer"
                                   << "Sucess to create new case type! Printer !";
        QTest::newRow("quote") << LookupId::Department << "O'Brien's" << "O'Brien's"
                               << "Sucess to create new department: O'Brien's !";
        // Were this text spliced into the insert, its second statement would empty the table. It
        // must end up as an ordinary entry next to "Alpha" and "Beta".
        QTest::newRow("statement") << LookupId::CaseType << "x'); delete from issueType; --"
                                   << "x'); delete from issueType; --"
                                   << "Sucess to create new case type! x'); delete from issueType; -- !";
        QTest::newRow("backslash") << LookupId::Title << "a\\b" << "a\\b" << "Sucess to create new title: a\\b !";
    }
    void addStoresTheEntry()
    {
        QFETCH(LookupId, id);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(QString, text);
        MessageRecorder recorder;
        LookupMaintenance lookups(window.get());
        addEdit(id)->setText(typed);
        // loadLookupLists() is not called here, so the new entry found in the delete box below
        // shows that addEntry() refills the box itself.
        lookups.addEntry(id);
        QCOMPARE(recorder.texts(), QStringList{text});
        QCOMPARE(recorder.lastTitle(), QStringLiteral("Information"));
        QVERIFY(storedEntries(id).contains(stored));
        QCOMPARE(storedEntries(id).size(), 3);
        QVERIFY(addEdit(id)->text().isEmpty());
        QVERIFY(items(deleteBox(id)).contains(stored));
        QCOMPARE(deleteBox(id)->currentIndex(), -1);
    }

    // The texts differ between kinds in wording and capitals, as in "Level name" against "level
    // name", so they are written out in full and not built from the kind.
    void addRefuses_data()
    {
        QTest::addColumn<LookupId>("id");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::newRow("blank department") << LookupId::Department << "  " << "The department name can not be empty!";
        QTest::newRow("blank title") << LookupId::Title << "" << "The title name can not be empty!";
        QTest::newRow("blank level") << LookupId::Level << "   " << "The Level name can not be empty!";
        QTest::newRow("blank case type") << LookupId::CaseType << " " << "The caseType name can not be empty!";
        QTest::newRow("taken department") << LookupId::Department << "Alpha"
                                          << "The department name is exist already, pls double check!";
        // The leading blank must be dropped before the comparison; otherwise " Beta" would count
        // as new.
        QTest::newRow("taken title") << LookupId::Title << " Beta" << "The title name is exist already, pls double check!";
        QTest::newRow("taken level in other case") << LookupId::Level << "ALPHA"
                                                   << "The level name is exist already, pls double check!";
        QTest::newRow("taken case type") << LookupId::CaseType << "Beta"
                                         << "The case type is exist already, pls double check!";
        // Passes the checks for blank and taken entries and is refused by the server, which must
        // reject an over-long value and not shorten it.
        QTest::newRow("longer than the column") << LookupId::Level << QString(300, QLatin1Char('l'))
                                                << "Failure to create new level, pls check database server!";
    }
    void addRefuses()
    {
        QFETCH(LookupId, id);
        QFETCH(QString, typed);
        QFETCH(QString, text);
        MessageRecorder recorder;
        addEdit(id)->setText(typed);
        LookupMaintenance(window.get()).addEntry(id);
        QCOMPARE(recorder.texts().size(), 1);
        // A server refusal adds more lines after the first, so only the first is compared; the
        // check below looks at the rest.
        QCOMPARE(recorder.lastText().section(QLatin1Char('\n'), 0, 0), text);
        // A refused insert adds the server's own words and code.
        if (text.startsWith(QStringLiteral("Failure")))
            QVERIFY2(recorder.lastText().contains(QStringLiteral("\nThe server said: Data too long for column")),
                     qPrintable(recorder.lastText()));
        QCOMPARE(recorder.lastTitle(), QStringLiteral("Error"));
        QCOMPARE(storedEntries(id), QStringList({"Alpha", "Beta"}));
        // Unlike a successful addition, a refusal leaves the field as typed, blanks included: "
        // Beta" keeps its leading blank and can be corrected in place.
        QCOMPARE(addEdit(id)->text(), typed);
    }

    void deleteAsksFirst_data()
    {
        QTest::addColumn<LookupId>("id");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("done");
        QTest::newRow("department") << LookupId::Department << "Are you sure to delete this department ?"
                                    << "This department was deleted successful!";
        QTest::newRow("title") << LookupId::Title << "Are you sure to delete this title ?"
                               << "This title was deleted successful!";
        QTest::newRow("level") << LookupId::Level << "Are you sure to delete this level ?"
                               << "This level was deleted successful!";
        QTest::newRow("case type") << LookupId::CaseType << "Are you sure to delete this caseType ?"
                                   << "This caseType was deleted successful!";
    }
    // Runs the same deletion twice on one pick. Answering No must raise the question alone and
    // keep both rows; the second run must raise the question and then the confirmation, and remove
    // "Alpha" only.
    void deleteAsksFirst()
    {
        QFETCH(LookupId, id);
        QFETCH(QString, question);
        QFETCH(QString, done);
        MessageRecorder recorder;
        LookupMaintenance lookups(window.get());
        lookups.loadLookupLists();
        QVERIFY(managertest::pick(deleteBox(id), "Alpha"));

        recorder.answers << QMessageBox::No;
        lookups.deleteEntry(id);
        QCOMPARE(recorder.texts(), QStringList{question});
        QCOMPARE(recorder.lastTitle(), QStringLiteral("Remind"));
        QCOMPARE(storedEntries(id), QStringList({"Alpha", "Beta"}));

        // No answer is queued for the second run, so it counts on the recorder agreeing by
        // default. "Alpha" is not picked again, which shows that the refusal left the choice in
        // place.
        recorder.clear();
        lookups.deleteEntry(id);
        QCOMPARE(recorder.texts(), QStringList({question, done}));
        QCOMPARE(storedEntries(id), QStringList{"Beta"});
        QCOMPARE(items(deleteBox(id)), QStringList{"Beta"});
        QCOMPARE(deleteBox(id)->currentIndex(), -1);
    }

    void deleteNeedsAChoice_data()
    {
        QTest::addColumn<LookupId>("id");
        QTest::addColumn<QString>("text");
        QTest::newRow("department") << LookupId::Department << "Pls choose department first!";
        QTest::newRow("title") << LookupId::Title << "Pls choose title first!";
        QTest::newRow("level") << LookupId::Level << "Pls choose level first!";
        QTest::newRow("case type") << LookupId::CaseType << "Pls choose casetype first!";
    }
    void deleteNeedsAChoice()
    {
        QFETCH(LookupId, id);
        QFETCH(QString, text);
        MessageRecorder recorder;
        LookupMaintenance lookups(window.get());
        // Loading fills the boxes without selecting anything, so the refusal below is about the
        // missing choice and not about an empty list.
        lookups.loadLookupLists();
        lookups.deleteEntry(id);
        // A single message means the refusal comes before the "Are you sure" question, which must
        // not appear when nothing is chosen.
        QCOMPARE(recorder.texts(), QStringList{text});
        QCOMPARE(recorder.lastTitle(), QStringLiteral("Error"));
        QCOMPARE(storedEntries(id), QStringList({"Alpha", "Beta"}));
    }

    // An entry with a quote goes out as it came in; one removed elsewhere still "succeeds".
    void quotedEntryAndEntryRemovedElsewhere()
    {
        MessageRecorder recorder;
        LookupMaintenance lookups(window.get());
        addEdit(LookupId::Title)->setText("Head of 'Ops'");
        lookups.addEntry(LookupId::Title);
        QVERIFY(managertest::pick(deleteBox(LookupId::Title), "Head of 'Ops'"));
        lookups.deleteEntry(LookupId::Title);
        QCOMPARE(storedEntries(LookupId::Title), QStringList({"Alpha", "Beta"}));

        // The deletion above refilled the box and cleared its selection, so a new pick is needed.
        // It has to come before the row is removed, while "Beta" is still listed.
        QVERIFY(managertest::pick(deleteBox(LookupId::Title), "Beta"));
        QVERIFY(testsupport::adminExec("delete from Title where employeeTitle = 'Beta'"));
        recorder.clear();
        lookups.deleteEntry(LookupId::Title);
        QCOMPARE(recorder.lastText(), QStringLiteral("This title was deleted successful!"));
        // The refill after the deletion also drops "Beta", so the box matches the table again
        // although this call had no row left to remove.
        QCOMPARE(items(deleteBox(LookupId::Title)), QStringList{"Alpha"});
    }
};

// Supplies main() with the application object the widgets need. The .moc include comes after the
// class because its Q_OBJECT code is generated from this source file.
QTEST_MAIN(TestManagerLookups)
#include "tst_manager_lookups.moc"
