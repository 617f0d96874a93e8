/*
 * Runs the contacts code against a live test database, either by calling its free functions
 * directly or by driving a ContactPanel placed over a small chat page. initTestCase opens the
 * default connection once under the client account, and init clears the tables before each test
 * run, so a case starts from the rows it seeds itself. Results are checked from two sides: what
 * the page widgets and the panel's model show, and what the admin helpers read from ChatList. One
 * test breaks the shared connection on purpose and has to restore it for the tests after it.
 */
#include "contact_directory.h"
#include "contact_panel.h"
#include "database_connection.h"
#include "message_recorder.h"
#include "test_database.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSqlDatabase>
#include <QTableView>
#include <QVBoxLayout>
#include <QtTest>

using namespace quillon::contacts;
using testsupport::adminExec;
using testsupport::adminRows;
using testsupport::adminScalar;

namespace {
// Ten minutes is part of the text here and has no quotes around it. The client rows expect this
// line even when the refresh period is set to two minutes.
const QString kTen = QStringLiteral(
    "Your new IP address has been updated to server and all users will auto update in 10 minutes.");
// Here the minutes are filled in and stand between single quotes, so the two success texts differ
// even when the number is 10.
const QString kQuoted = QStringLiteral(
    "Your new IP address has been updated to server and all users will auto update in '%1' minutes.");
const QString kRegisterFailure = QStringLiteral("Sorry, update IP address failure, pls contact with IT.");
// Expected only from updateIp under the client profile. A failed registerContact gives the shorter
// text above in all three profiles.
const QString kClientUpdateIpFailure =
    QStringLiteral("Sorry, update IP address failure, pls try click <ConnectDB> button or contact with IT.");

// The contacts part of a chat page, with the object names the forms use.
struct ChatPageFixture {
    // Must stay the first member: members are initialised in declaration order and the widgets
    // below take it as their parent. It also deletes them, so the fixture needs no destructor.
    QWidget window;
    QTableView *view = new QTableView(&window);
    QLineEdit *search = new QLineEdit(&window);
    QComboBox *addresses = new QComboBox(&window);
    QLabel *partner = new QLabel(&window);
    QPlainTextEdit *messages = new QPlainTextEdit(&window);
    QLineEdit *localAddress = new QLineEdit(&window);

    // The tests hand the panel only the window, so these object names are what tells apart
    // children of the same type, such as the two line edits.
    ChatPageFixture()
    {
        view->setObjectName("tableView_HelpDesk_Contact");
        search->setObjectName("lineEdit_Chat_Search");
        addresses->setObjectName("comboBox_Chat_UpdateIP");
        partner->setObjectName("label_ChatWithName");
        messages->setObjectName("plainTextEdit_Chat_Messages");
        localAddress->setObjectName("lineEdit_IPAddress");
        auto *layout = new QVBoxLayout(&window);
        // The list type is spelled out because the pointers have different widget types, and a
        // bare braced list could not be deduced.
        for (QWidget *w : std::initializer_list<QWidget *>{view, search, addresses, partner, messages, localAddress})
            layout->addWidget(w);
    }
    // Skipping empty parts makes an untouched box give an empty list instead of one empty string,
    // so a test can compare the exact set of reported lines.
    QStringList lines() const { return messages->toPlainText().split('\n', Qt::SkipEmptyParts); }
};

// Any name other than "client" and "engineer" gives the manager profile, so a misspelt name in a
// data row would quietly run as manager.
PanelProfile profileNamed(const QString &name)
{
    if (name == "client")
        return PanelProfile::client();
    if (name == "engineer")
        return PanelProfile::engineer();
    return PanelProfile::manager();
}

// Reads column 1, the employee name, in the model's own row order. Tests that care about sorting
// compare the result directly, while search() sorts it first.
QStringList listedNames(const ContactPanel &panel)
{
    QStringList names;
    for (int row = 0; row < panel.model()->rowCount(); ++row)
        names << panel.model()->index(row, 1).data().toString();
    return names;
}

// The names are bound as values, so quotes and backslashes reach the table unchanged. All rows
// share one address and computer name, which lets a later publish be recognised by its different
// values. By default a failing QVERIFY leaves only this helper: the calling test is marked failed
// but runs on.
void seedContacts(const QStringList &names)
{
    for (const QString &name : names)
        QVERIFY(adminExec("insert into ChatList(employeeName, ipAddress, computerName, Level) values(?, ?, ?, 1)",
                          {name, "10.0.0.1", "pc"}));
}
} // namespace

class TestContactDirectory : public QObject
{
    Q_OBJECT

    ChatIdentity ann{QStringLiteral("ann"), QStringLiteral("desk-ann")};

private slots:
    // The connection opened here is the default one and stays open for the later tests, which rely
    // on it without connecting again.
    void initTestCase()
    {
        testsupport::useAccount(testsupport::Account::Client);
        MessageRecorder rec;
        QVERIFY(quillon::connectDatabase(quillon::Program::Client));
    }
    // No staff: a staff member's name is theirs alone to publish under.
    void init() { testsupport::resetTables({"ChatList", "HelpDesk_Team"}); }

    void qualifyingAddresses_data()
    {
        QTest::addColumn<QStringList>("interfaces");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("loopback, IPv6 and two IPv4")
            << QStringList{"127.0.0.1", "fe80::1", "192.168.1.20", "::1", "10.1.2.3"}
            << QStringList{"192.168.1.20", "10.1.2.3"};
        QTest::newRow("only loopback") << QStringList{"127.0.0.1", "::1"} << QStringList{};
        // An empty string makes a null QHostAddress, which must be dropped without disturbing the
        // entries after it.
        QTest::newRow("null skipped") << QStringList{"", "172.16.0.9"} << QStringList{"172.16.0.9"};
        QTest::newRow("IPv4-mapped IPv6 is not IPv4") << QStringList{"::ffff:10.0.0.7"} << QStringList{};
    }
    void qualifyingAddresses()
    {
        QFETCH(QStringList, interfaces);
        QFETCH(QStringList, expected);
        QList<QHostAddress> addresses;
        for (const QString &text : interfaces)
            addresses << QHostAddress(text);
        // The full qualification is needed because this slot has the same name and would hide the
        // namespace function.
        QCOMPARE(quillon::contacts::qualifyingAddresses(addresses), expected);
    }

    void publishKeepsOneRowPerName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "ann";
        QTest::newRow("quote") << "O'Brien";
        QTest::newRow("backslash") << "dom\\ann";
        // If the name were pasted into the SQL text, this one would end the statement and empty
        // the table. The count at the end of the test would then miss the bystander.
        QTest::newRow("statement") << "x'); delete from ChatList; --";
        // As a LIKE pattern this matches every non-empty name, so a lookup by pattern would find
        // the bystander and the first publish would not report Inserted.
        QTest::newRow("wildcards") << "%_";
        QTest::newRow("non-ASCII") << "张三";
    }
    void publishKeepsOneRowPerName()
    {
        QFETCH(QString, name);
        // The unrelated row shows that neither the insert nor the update touches other people's
        // entries.
        seedContacts({"bystander"});
        QCOMPARE(publishContact(name, "10.0.0.5", "pc-1"), PublishOutcome::Inserted);
        // A second start, on another machine, overwrites the same row.
        QCOMPARE(publishContact(name, "10.0.0.6", "pc-2"), PublishOutcome::Updated);
        const auto rows = adminRows("select employeeName, ipAddress, computerName, Level from ChatList "
                                    "where employeeName <> 'bystander'");
        QCOMPARE(rows.size(), 1);
        // The address and computer name come from the second call, and Level is 1 although
        // publishContact is not given one.
        QCOMPARE(rows.first(), (QVariantList{name, "10.0.0.6", "pc-2", 1}));
        // Two rows are the bystander and the published name. A second insert instead of an update
        // would make three.
        QCOMPARE(adminScalar("select count(*) from ChatList").toInt(), 2);
    }

    void registerReports_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<bool>("existing");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("published");
        QTest::newRow("client insert") << "client" << false << kTen << "10.9.9.9";
        QTest::newRow("client update") << "client" << true << kTen << "10.9.9.9";
        QTest::newRow("engineer insert") << "engineer" << false << kTen << "10.0.0.5";
        QTest::newRow("engineer update") << "engineer" << true << kQuoted.arg(2) << "10.0.0.5";
        QTest::newRow("manager insert") << "manager" << false << kQuoted.arg(2) << "10.0.0.5";
        QTest::newRow("manager update") << "manager" << true << kQuoted.arg(2) << "10.0.0.5";
    }
    void registerReports()
    {
        QFETCH(QString, profile);
        QFETCH(bool, existing);
        QFETCH(QString, line);
        QFETCH(QString, published);
        if (existing)
            seedContacts({"ann"});
        ChatPageFixture page;
        page.localAddress->setText(" 10.9.9.9 ");
        page.addresses->addItems({" 10.0.0.5 ", "10.0.0.6"});
        ContactPanel panel(&page.window, profileNamed(profile), ann);
        // One millisecond short of three minutes: 179999 / 60000 is 2 with whole-number division,
        // whereas rounding would give 3 and fail the quoted cases.
        panel.setRefreshPeriodMs(179999); // whole minutes only: 2

        const PublishOutcome outcome = panel.registerContact();
        QCOMPARE(outcome, existing ? PublishOutcome::Updated : PublishOutcome::Inserted);
        QCOMPARE(page.lines(), QStringList{line});
        QCOMPARE(adminRows("select ipAddress, computerName from ChatList where employeeName = 'ann'"),
                 (QList<QVariantList>{{published, "desk-ann"}}));
        // No reload is called here, so registerContact itself must have filled the list.
        QCOMPARE(listedNames(panel), QStringList{"ann"});
    }

    // Unlike registration, the wording here does not depend on whether the row existed: the client
    // gets the fixed text and the others the quoted one. No refresh period is set, so the 10 in
    // the quoted text is the panel's default.
    void updateIpCreatesMissingRowAndRebinds_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<bool>("existing");
        QTest::addColumn<QString>("line");
        QTest::newRow("client, no row yet") << "client" << false << kTen;
        QTest::newRow("client, row") << "client" << true << kTen;
        QTest::newRow("engineer, no row yet") << "engineer" << false << kQuoted.arg(10);
        QTest::newRow("manager, row") << "manager" << true << kQuoted.arg(10);
    }
    void updateIpCreatesMissingRowAndRebinds()
    {
        QFETCH(QString, profile);
        QFETCH(bool, existing);
        QFETCH(QString, line);
        if (existing)
            seedContacts({"ann"});
        ChatPageFixture page;
        page.localAddress->setText("10.9.9.9");
        page.addresses->addItems({"10.0.0.5", " 10.0.0.6 "});
        page.addresses->setCurrentIndex(1);
        ContactPanel panel(&page.window, profileNamed(profile), ann);

        // The callback writes into the same box as the report, which turns the order of the two
        // steps into something the test can compare: rebinding comes first, the success line after
        // it.
        const PublishOutcome outcome =
            panel.updateIp([&] { page.messages->appendPlainText("**rebound**"); });
        QCOMPARE(outcome, existing ? PublishOutcome::Updated : PublishOutcome::Inserted);
        QCOMPARE(page.lines(), (QStringList{"**rebound**", line}));
        QCOMPARE(adminRows("select ipAddress, computerName, Level from ChatList where employeeName = 'ann'"),
                 (QList<QVariantList>{{"10.0.0.6", "desk-ann", 1}}));
        QCOMPARE(listedNames(panel), QStringList{"ann"});
    }

    void databaseFailureIsReportedInTheMessagesBox_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("updateIpLine");
        QTest::newRow("client") << "client" << kClientUpdateIpFailure;
        QTest::newRow("engineer") << "engineer" << kRegisterFailure;
        QTest::newRow("manager") << "manager" << kRegisterFailure;
    }
    void databaseFailureIsReportedInTheMessagesBox()
    {
        QFETCH(QString, profile);
        QFETCH(QString, updateIpLine);
        // One known row makes both later checks meaningful: the panel must list 0 rows although
        // the table holds 1, and the count must still be 1 after the failed publishes.
        seedContacts({"bob"});
        {
            // Not connected, as after a failed start-up connect.
            MessageRecorder rec;
            // Changes the shared settings, so the working account has to be selected again before
            // the reconnect below.
            quillon::connectionSettings().password = QStringLiteral("wrong");
            QVERIFY(!quillon::connectDatabase(quillon::Program::Client));
        }
        ChatPageFixture page;
        page.addresses->addItem("10.0.0.5");
        ContactPanel panel(&page.window, profileNamed(profile), ann);
        bool rebound = false;
        QCOMPARE(panel.registerContact(), PublishOutcome::Failed);
        // The callback must not run when publishing fails, since rebinding would move the program
        // to an address the directory does not hold.
        QCOMPARE(panel.updateIp([&] { rebound = true; }), PublishOutcome::Failed);
        panel.reloadContacts();
        // The count is taken while disconnected but compared only after the reconnect. A failed
        // comparison returns from the test, and doing it here would leave the later tests without
        // a connection.
        const int listed = panel.model()->rowCount();
        MessageRecorder rec;
        testsupport::useAccount(testsupport::Account::Client);
        QVERIFY(quillon::connectDatabase(quillon::Program::Client));
        QCOMPARE(listed, 0);

        // Exactly two lines are expected, one for each failed publish, so the failed
        // reloadContacts adds nothing to the box.
        QCOMPARE(page.lines(), (QStringList{kRegisterFailure, updateIpLine}));
        QVERIFY(!rebound);
        QCOMPARE(adminScalar("select count(*) from ChatList").toInt(), 1);
    }

    void unsetAccountNameRegistersNoName()
    {
        // Saved before the changes and put back before the first comparison, because a failed
        // QCOMPARE returns at once and would leave the process with altered variables.
        const QByteArray saved[] = {qgetenv("USERNAME"), qgetenv("USER"), qgetenv("LOGNAME")};
        qunsetenv("USERNAME");
        qunsetenv("USER");
        // Set but empty, unlike the two variables above, so the fallback name must also cover an
        // empty value.
        qputenv("LOGNAME", "");
        const ChatIdentity identity = ChatIdentity::current();
        qputenv("USERNAME", saved[0]);
        qputenv("USER", saved[1]);
        qputenv("LOGNAME", saved[2]);
        QCOMPARE(identity.userName, QStringLiteral("NoName"));

        ChatPageFixture page;
        ContactPanel panel(&page.window, PanelProfile::client(), identity);
        // Both address widgets are empty on this page, and registration is still expected to
        // insert a row.
        QCOMPARE(panel.registerContact(), PublishOutcome::Inserted);
        QCOMPARE(adminScalar("select employeeName from ChatList").toString(), QStringLiteral("NoName"));
    }

    void contactsTableShowsNameAndAddressSorted()
    {
        // Seeded out of order, so the sorted result below cannot come from insertion order. The
        // markup in one name must come through as ordinary text.
        seedContacts({"zoe", "ann", "<b>mike</b>"});
        ChatPageFixture page;
        ContactPanel panel(&page.window, PanelProfile::engineer(), ann);
        panel.reloadContacts();
        // A QPointer turns null when its object is destroyed, which lets the test see whether the
        // old model is still alive after the second reload.
        QPointer<QSqlTableModel> first = panel.model();
        panel.reloadContacts();
        // Each reload releases the previous model, deferred: a view signal may still carry its index.
        QVERIFY(!first.isNull());
        // No event loop runs inside the test, so deferred deletions have to be delivered by hand.
        // The null receiver means those of all objects.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(first.isNull());
        QCOMPARE(page.view->model(), panel.model());
        QCOMPARE(listedNames(panel), (QStringList{"<b>mike</b>", "ann", "zoe"}));
        QCOMPARE(panel.model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("User Name"));
        QCOMPARE(panel.model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("IP Address"));
        // Compares each column's hidden state with whether it should be hidden, so only columns 1
        // and 2, name and address, may be visible.
        for (int column = 0; column < panel.model()->columnCount(); ++column)
            QCOMPARE(page.view->isColumnHidden(column), column != 1 && column != 2);
        QVERIFY(page.view->verticalHeader()->isHidden());
        QCOMPARE(page.view->verticalHeader()->defaultAlignment(), Qt::AlignVCenter);
        QCOMPARE(page.view->horizontalHeader()->styleSheet(),
                 QStringLiteral("QHeaderView::section {color: blue;padding-left: 4px;border: 1px solid #6c6c6c;}"));
        QCOMPARE(page.view->horizontalHeader()->sectionResizeMode(1), QHeaderView::ResizeToContents);
        QCOMPARE(page.view->editTriggers(), QAbstractItemView::NoEditTriggers);
        // Manual submit keeps changes in the model until they are submitted explicitly, so nothing
        // is written to the table merely because the current row changes.
        QCOMPARE(panel.model()->editStrategy(), QSqlTableModel::OnManualSubmit);
    }

    void search_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("part of names") << "an" << QStringList{"ann", "anna", "joann"};
        QTest::newRow("blanks around the word") << "  an " << QStringList{"ann", "anna", "joann"};
        // Blanks count as input, unlike an empty field: the trimmed word is empty and matches all
        // nine seeded names. The expected list is in code unit order, with digits before capitals
        // and capitals before small letters.
        QTest::newRow("only blanks lists everyone")
            << "   " << QStringList{"50%off", "O'Brien", "a_b", "ann", "anna", "axb", "back\\slash", "bob", "joann"};
        // Left unescaped in a LIKE pattern, this would match all nine names instead of the one
        // that contains a percent sign.
        QTest::newRow("percent is literal") << "%" << QStringList{"50%off"};
        // An unescaped underscore stands for any single character, so the pattern would also find
        // "axb", which is seeded for this purpose.
        QTest::newRow("underscore is literal") << "a_b" << QStringList{"a_b"};
        QTest::newRow("backslash is literal") << "\\" << QStringList{"back\\slash"};
        QTest::newRow("quote") << "'" << QStringList{"O'Brien"};
        QTest::newRow("injection attempt") << "' or '1'='1" << QStringList{};
        QTest::newRow("no match") << "carl" << QStringList{};
    }
    void search()
    {
        QFETCH(QString, word);
        QFETCH(QStringList, expected);
        seedContacts({"ann", "anna", "joann", "bob", "50%off", "a_b", "axb", "back\\slash", "O'Brien"});
        ChatPageFixture page;
        ContactPanel panel(&page.window, PanelProfile::client(), ann);
        page.search->setText(word);
        MessageRecorder rec;
        QVERIFY(panel.search());
        // Applies to the rows without a match too: an empty result counts as a successful search
        // and raises no message box.
        QVERIFY(rec.boxes.isEmpty());
        QStringList names = listedNames(panel);
        // Sorting in code removes any dependence on the database's collation, which may order
        // capitals and symbols differently.
        names.sort();
        QCOMPARE(names, expected);
        // Trimming is for the query only. The field keeps the word as typed, blanks included.
        QCOMPARE(page.search->text(), word);
    }

    void emptySearchAsksForAName()
    {
        seedContacts({"ann", "bob"});
        ChatPageFixture page;
        ContactPanel panel(&page.window, PanelProfile::manager(), ann);
        panel.reloadContacts();
        QSqlTableModel *before = panel.model();
        MessageRecorder rec;
        QVERIFY(!panel.search());
        QCOMPARE(rec.boxes.size(), 1);
        QCOMPARE(rec.boxes.first().kind, quillon::BoxKind::Information);
        QCOMPARE(rec.lastTitle(), QStringLiteral("Remind"));
        QCOMPARE(rec.lastText(), QStringLiteral("Pls input search name first!"));
        // The same model object is still in place, so the refused search did not reload or filter
        // the list. A reload would have replaced it.
        QCOMPARE(panel.model(), before);
    }

    // The profiles differ only in what an automatic update does to the search field. The list
    // itself returns to all contacts in each of them.
    void periodicAndManualRefresh_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("wordAfterAutoUpdate");
        QTest::newRow("client keeps the word") << "client" << "bo";
        QTest::newRow("engineer empties it") << "engineer" << "";
        QTest::newRow("manager empties it") << "manager" << "";
    }
    void periodicAndManualRefresh()
    {
        QFETCH(QString, profile);
        QFETCH(QString, wordAfterAutoUpdate);
        seedContacts({"ann", "bob"});
        ChatPageFixture page;
        ContactPanel panel(&page.window, profileNamed(profile), ann);
        page.search->setText("bo");
        QVERIFY(panel.search());
        QCOMPARE(listedNames(panel), QStringList{"bob"});

        // Called directly instead of waiting for a timer. The filter is dropped even for the
        // client, so its field can show "bo" while both contacts are listed.
        panel.autoUpdate();
        QCOMPARE(listedNames(panel), (QStringList{"ann", "bob"}));
        QCOMPARE(page.search->text(), wordAfterAutoUpdate);

        page.search->setText("bo");
        QVERIFY(panel.search());
        // A manual refresh empties the field in all three profiles, including the client that
        // keeps its word on an automatic one.
        panel.refreshList();
        QCOMPARE(listedNames(panel), (QStringList{"ann", "bob"}));
        QCOMPARE(page.search->text(), QString());
    }

    void doubleClickChoosesPartner()
    {
        seedContacts({"ann"});
        QVERIFY(adminExec("insert into ChatList(employeeName, ipAddress) values('<i>bob</i>', '10.0.0.8')"));
        ChatPageFixture page;
        ContactPanel panel(&page.window, PanelProfile::client(), ann);
        panel.reloadContacts();
        // Row 0 is the bob entry because '<' sorts before 'a'. The index points at the address
        // column, so the name has to be taken from the row and not from the clicked cell.
        const auto chosen = panel.chooseContact(panel.model()->index(0, 2));
        QVERIFY(chosen);
        QCOMPARE(chosen->name, QStringLiteral("<i>bob</i>"));
        QCOMPARE(chosen->address, QStringLiteral("10.0.0.8"));
        QCOMPARE(page.partner->text(), QStringLiteral("<i>bob</i>"));
        // With the label's default automatic format the tags would be read as markup and the name
        // shown in italics without them.
        QCOMPARE(page.partner->textFormat(), Qt::PlainText);
        // An invalid index gives no contact, and the partner chosen before stays on the label.
        QVERIFY(!panel.chooseContact(QModelIndex()));
        QCOMPARE(page.partner->text(), QStringLiteral("<i>bob</i>"));
    }

    void fillAddressListMatchesTheMachine()
    {
        ChatPageFixture page;
        // Filling must replace the old entries; if it only appended, this one would remain and the
        // comparison would fail.
        page.addresses->addItem("stale");
        ContactPanel panel(&page.window, PanelProfile::engineer(), ann);
        panel.fillAddressList();
        QStringList items;
        for (int i = 0; i < page.addresses->count(); ++i)
            items << page.addresses->itemText(i);
        QCOMPARE(items, localAddresses());
        QVERIFY(!items.contains("127.0.0.1"));
    }

    void senderIsCheckedAgainstTheDirectory_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("shown");
        QTest::newRow("registered here") << QByteArray("hi///ann") << "127.0.0.1" << "ann";
        QTest::newRow("registered elsewhere") << QByteArray("hi///bob") << "127.0.0.1" << "bob (unverified)";
        QTest::newRow("stored with blanks") << QByteArray("hi///cat") << "10.0.0.3" << "cat";
        QTest::newRow("not in the directory") << QByteArray("hi///eve") << "127.0.0.1" << "eve (unverified)";
        QTest::newRow("case differs") << QByteArray("hi///ANN") << "127.0.0.1" << "ANN (unverified)";
        QTest::newRow("no address stored") << QByteArray("hi///dan") << "127.0.0.1" << "dan (unverified)";
        QTest::newRow("no sender field") << QByteArray("hi") << "127.0.0.1" << "(unknown sender)";
    }
    void senderIsCheckedAgainstTheDirectory()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, source);
        QFETCH(QString, shown);
        QVERIFY(adminExec("insert into ChatList(employeeName, ipAddress) values"
                          "('ann', '127.0.0.1'), ('bob', '10.0.0.2'), ('cat', ' 10.0.0.3 '), ('dan', '')"));
        // Two identical messages show that the check covers the whole list and that a repeated
        // sender gets the same verdict each time.
        QList<quillon::chat::ReceivedMessage> messages(2);
        for (auto &message : messages) {
            message.payload = quillon::chat::parsePayload(payload);
            message.sender = QHostAddress(source);
        }
        verifySenders(messages);
        QCOMPARE(messages.at(0).displayName(), shown);
        QCOMPARE(messages.at(1).displayName(), shown);
        // Without a sender field there is no name to look up. Otherwise the single lookup must
        // agree with what verifySenders recorded for the same name and address.
        if (messages.first().payload.hasSender)
            QCOMPARE(isRegisteredAt(messages.first().payload.senderName, QHostAddress(source)),
                     messages.first().verified);
    }
};

QTEST_MAIN(TestContactDirectory)
#include "tst_contact_directory.moc"
