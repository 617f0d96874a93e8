/*
 * Tests a network scan that looks up 255 addresses and fills a table with the replies. A fake
 * resolver replaces the host lookup and holds requests until a test answers them, so reply order,
 * failures and late replies are under test control. Each test gets fresh widgets and a fresh
 * scanner from init(), starts a scan, answers requests by index, then checks the table, label
 * colour, address field and row counter. The last test drives the same scan through the buttons of
 * a real EngineerWindow.
 */
#include "connection_settings.h"
#include "engineerwindow.h"
#include "lan_scanner.h"
#include "message_recorder.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using quillon::LanScanner;

namespace {

// Stands in for the name service: lookups are queued and answered by the test.
struct FakeResolver {
    struct Request {
        QString address;
        // Becomes null when the receiver is destroyed, which lets answer() drop the reply instead
        // of calling into a dead object.
        QPointer<QObject> context;
        std::function<void(const QHostInfo &)> done;
    };
    // Answered requests stay in the list, so an index keeps its meaning across scans: 0 to 254
    // belong to the first scan and 255 to 509 to a second one.
    QList<Request> requests;

    void install()
    {
        // The lambda captures this, so the resolver must outlive its use as the lookup hook.
        // Nothing is answered here, which means startScan() returns with its lookups still
        // pending.
        quillon::setHostLookup([this](const QString &address, QObject *context,
                                      std::function<void(const QHostInfo &)> done) {
            requests.append({address, context, std::move(done)});
        });
    }

    // Answers request `index`: an empty name means the name service knows none.
    void answer(int index, const QString &name = QString(), const QString &error = QString())
    {
        const Request &request = requests.at(index);
        QHostInfo info;
        info.setAddresses({QHostAddress(request.address)});
        // An unnamed address comes back as its own host name. The scanner is expected to show the
        // placeholder text for it, not the address.
        info.setHostName(name.isEmpty() ? request.address : name);
        if (!error.isEmpty()) {
            info.setError(QHostInfo::UnknownError);
            info.setErrorString(error);
        }
        if (request.context)
            request.done(info);
    }
};

} // namespace

// Qt Test runs init() and cleanup() around each test function and each data row, so no widget or
// queued request carries over between them.
class TestLanScanner : public QObject
{
    Q_OBJECT

private:
    FakeResolver resolver;
    QWidget *window = nullptr;
    QTableWidget *table = nullptr;
    QLabel *label = nullptr;
    QLineEdit *edit = nullptr;
    LanScanner *scanner = nullptr;

    // Reads the palette role that QLabel uses for its text, so the tests see colours set through
    // the palette.
    QColor labelColour() const { return label->palette().color(QPalette::WindowText); }
    // A cell that was never filled has no item; returning an empty string makes the comparison
    // fail instead of dereferencing null.
    QString cell(int row, int column) const
    {
        const QTableWidgetItem *item = table->item(row, column);
        return item ? item->text() : QString();
    }

private slots:
    void initTestCase()
    {
        // QTemporaryDir deletes its directory on destruction. Being static keeps it alive past
        // this function, for the tests that follow.
        static QTemporaryDir settings;
        QVERIFY(settings.isValid());
        quillon::setSettingsDirectoryOverride(settings.path());
    }

    void init()
    {
        resolver.requests.clear();
        resolver.install();
        window = new QWidget;
        table = new QTableWidget(window);
        label = new QLabel(QStringLiteral("Scanning:"), window);
        edit = new QLineEdit(window);
        scanner = new LanScanner({table, label, edit}, window);
    }
    void cleanup()
    {
        // The table, label and edit are children of the window and are deleted with it.
        delete window;
        quillon::setHostLookup({});
    }

    void scanLooksUpEveryAddressOnce()
    {
        // A wrong row count and an old item show that startScan() resizes and empties the table,
        // rather than relying on a blank one.
        table->setRowCount(3);
        table->setItem(0, 0, new QTableWidgetItem(QStringLiteral("stale")));
        scanner->startScan();

        QCOMPARE(resolver.requests.size(), 255);
        for (int i = 0; i < 255; ++i)
            QCOMPARE(resolver.requests.at(i).address, QStringLiteral("192.168.1.%1").arg(i + 1));
        QCOMPARE(table->rowCount(), 255);
        QCOMPARE(table->columnCount(), 2);
        QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("IP Address"));
        QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("Host Name"));
        QVERIFY(table->horizontalHeader()->stretchLastSection());
        QCOMPARE(table->horizontalHeader()->styleSheet(),
                 QStringLiteral("QHeaderView::section {color: blue;padding-left: 4px;font: bold;border: 1px solid #6c6c6c;}"));
        QVERIFY(!table->item(0, 0));
        QCOMPARE(scanner->scanNextRow(), 0);
    }

    void unnamedNetworkFillsEveryRow()
    {
        const QColor before = labelColour();
        scanner->startScan();
        // Answers arrive in any order; rows fill in order of arrival.
        for (int i = 254; i >= 0; --i)
            resolver.answer(i);

        QCOMPARE(scanner->scanNextRow(), 255);
        QCOMPARE(cell(0, 0), QStringLiteral("192.168.1.255"));
        QCOMPARE(cell(254, 0), QStringLiteral("192.168.1.1"));
        for (int row = 0; row < 255; ++row)
            QCOMPARE(cell(row, 1), QStringLiteral("No Devcie was found."));
        // NoBrush means that no text colour was set on the item, unlike the green of named hosts.
        QVERIFY(table->item(7, 1)->foreground().style() == Qt::NoBrush);
        QCOMPARE(labelColour(), before);
        QVERIFY(edit->text().isEmpty());
    }

    void namedHostsAreGreenAndSortedDescending()
    {
        scanner->startScan();
        resolver.answer(0, QStringLiteral("alpha"));
        QCOMPARE(labelColour(), QColor(Qt::red));
        resolver.answer(1);
        resolver.answer(2, QStringLiteral("zulu"));
        // The field holds the address of the latest named host: index 2 is 192.168.1.3. The
        // unnamed reply before it left no trace here.
        QCOMPARE(edit->text(), QStringLiteral("192.168.1.3"));
        resolver.answer(3, QStringLiteral("mike"));

        QCOMPARE(scanner->scanNextRow(), 4);
        const QStringList names{cell(0, 1), cell(1, 1), cell(2, 1), cell(3, 1)};
        QCOMPARE(names, (QStringList{QStringLiteral("zulu"), QStringLiteral("mike"), QStringLiteral("alpha"),
                                     QStringLiteral("No Devcie was found.")}));
        // Sorting has to move whole rows, so zulu keeps the address it was found under.
        QCOMPARE(cell(0, 0), QStringLiteral("192.168.1.3"));
        QCOMPARE(cell(1, 0), QStringLiteral("192.168.1.4"));
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(table->item(row, 0)->foreground().color(), QColor(Qt::darkGreen));
            QCOMPARE(table->item(row, 1)->foreground().color(), QColor(Qt::darkGreen));
        }
        QVERIFY(table->item(3, 1)->foreground().style() == Qt::NoBrush);
        // The next result still lands in the first empty row below the sorted ones.
        QVERIFY(!table->item(4, 0));
        QCOMPARE(labelColour(), QColor(Qt::green));
        QCOMPARE(edit->text(), QStringLiteral("192.168.1.4"));
    }

    // A named reply colours the label by the number of rows then filled: odd gives red, even gives
    // green, and from 254 on it is black. With 252 unnamed replies first, the named one is row 253
    // and therefore red.
    void labelColourFollowsRowCount_data()
    {
        QTest::addColumn<int>("unnamedBefore");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("first row") << 0 << QColor(Qt::red);
        QTest::newRow("second row") << 1 << QColor(Qt::green);
        QTest::newRow("253rd row") << 252 << QColor(Qt::red);
        QTest::newRow("254th row ends black") << 253 << QColor(Qt::black);
        QTest::newRow("last row") << 254 << QColor(Qt::black);
    }
    void labelColourFollowsRowCount()
    {
        QFETCH(int, unnamedBefore);
        QFETCH(QColor, colour);
        scanner->startScan();
        for (int i = 0; i < unnamedBefore; ++i)
            resolver.answer(i);
        resolver.answer(unnamedBefore, QStringLiteral("host"));
        QCOMPARE(labelColour(), colour);
        QCOMPARE(scanner->scanNextRow(), unnamedBefore + 1);
    }

    void failedLookupIsReportedWithoutRow()
    {
        // Must exist before the failing replies arrive, since it collects the message boxes they
        // raise.
        MessageRecorder recorder;
        scanner->startScan();
        resolver.answer(0, QString(), QStringLiteral("resolver unreachable"));
        resolver.answer(1, QString(), QStringLiteral("timed out"));

        QCOMPARE(recorder.boxes.size(), 2);
        QCOMPARE(recorder.boxes.at(0).kind, quillon::BoxKind::Information);
        QCOMPARE(recorder.boxes.at(0).title, QStringLiteral("Error"));
        QCOMPARE(recorder.boxes.at(0).text, QStringLiteral("Lookup failed:resolver unreachable"));
        QCOMPARE(recorder.boxes.at(1).text, QStringLiteral("Lookup failed:timed out"));
        // A failure takes no row, so the next good reply still lands in row 0.
        QCOMPARE(scanner->scanNextRow(), 0);
        QVERIFY(!table->item(0, 0));

        // The scan goes on after a failure.
        resolver.answer(2, QStringLiteral("printer"));
        QCOMPARE(cell(0, 1), QStringLiteral("printer"));
    }

    void secondScanTakesLateResultsOfTheFirst()
    {
        scanner->startScan();
        for (int i = 0; i < 10; ++i)
            resolver.answer(i, QStringLiteral("old%1").arg(i));
        QCOMPARE(scanner->scanNextRow(), 10);

        scanner->startScan();
        QCOMPARE(resolver.requests.size(), 510);
        // Restarting resets the row counter and clears the table, but the first scan's pending
        // requests stay valid.
        QCOMPARE(scanner->scanNextRow(), 0);
        QVERIFY(!table->item(0, 1));

        // The first scan's remaining answers arrive after the restart and take the new rows.
        for (int i = 10; i < 255; ++i)
            resolver.answer(i);
        // Ten of the first 255 requests were answered before the restart, leaving 245 to count
        // towards the new table.
        QCOMPARE(scanner->scanNextRow(), 245);
        QCOMPARE(cell(0, 0), QStringLiteral("192.168.1.11"));

        // The table is full before the second scan is done; the overflow has nowhere to go.
        for (int i = 255; i < 510; ++i)
            resolver.answer(i, i % 2 ? QStringLiteral("new%1").arg(i) : QString());
        QCOMPARE(scanner->scanNextRow(), 255);
        QCOMPARE(table->rowCount(), 255);
    }

    void preparePageGivesTheTableItsRows()
    {
        // Starting from zero rows proves that preparePage() sets the row count itself, and the
        // empty request list shows that it starts no scan.
        table->setRowCount(0);
        scanner->preparePage();
        QCOMPARE(table->rowCount(), 255);
        QVERIFY(table->horizontalHeader()->stretchLastSection());
        QVERIFY(resolver.requests.isEmpty());
    }

    void windowButtonsStartTheSameScan_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("START SCAN") << QStringLiteral("pushButton_AI_ScanIP");
        QTest::newRow("REFRESH LIST under System Log") << QStringLiteral("pushButton");
    }
    void windowButtonsStartTheSameScan()
    {
        QFETCH(QString, button);
        // Has to be set before the window is built, because connectSlotsByName warns during
        // construction when an on_... slot matches no object. Such a warning then fails the test.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QMetaObject::connectSlotsByName")));
        MessageRecorder recorder;
        EngineerWindow engineer;
        auto *stack = engineer.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
        QWidget *shownPage = stack->currentWidget();
        // The range fields are not read by the scan.
        engineer.findChild<QLineEdit *>(QStringLiteral("lineEdit_AI_Scan_StartIP"))->setText(QStringLiteral("010.000.000.001"));
        // Start and end span nine addresses in another network. If the scan used them, the request
        // count and the addresses checked below would differ.
        engineer.findChild<QLineEdit *>(QStringLiteral("lineEdit_AI_Scan_EndIP"))->setText(QStringLiteral("010.000.000.009"));

        // click() also works on an enabled button whose page is not the visible one, so the test
        // need not switch pages.
        engineer.findChild<QPushButton *>(button)->click();
        QCOMPARE(resolver.requests.size(), 255);
        QCOMPARE(resolver.requests.first().address, QStringLiteral("192.168.1.1"));
        QCOMPARE(resolver.requests.last().address, QStringLiteral("192.168.1.255"));
        // Starting a scan must leave the user on the same page.
        QCOMPARE(stack->currentWidget(), shownPage);

        // Index 4 is 192.168.1.5. As the first reply, it fills row 0 of the window's own table,
        // not the fixture's.
        resolver.answer(4, QStringLiteral("printer"));
        auto *hosts = engineer.findChild<QTableWidget *>(QStringLiteral("tableWidget_AI_Scan_Host"));
        QCOMPARE(hosts->item(0, 1)->text(), QStringLiteral("printer"));
        QCOMPARE(engineer.findChild<QLineEdit *>(QStringLiteral("lineEdit_AI_ScanningNow"))->text(),
                 QStringLiteral("192.168.1.5"));
    }
};

// Supplies main() with the application object that widgets need. The moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestLanScanner)
#include "tst_lan_scanner.moc"
