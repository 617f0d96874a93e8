/*
 * Checks the rules of a service request through plain function calls. One table-driven test feeds
 * combinations of chosen type, chosen level and description to the check and compares both the
 * result code and the text shown for it. The other builds insert statements and looks at the SQL
 * text and the bound values separately. Both start from the same filled-in request and change only
 * the fields they are about.
 */
#include "service_request.h"

#include <QtTest>

using namespace quillon::service;

namespace {
ServiceRequest complete()
{
    ServiceRequest request;
    request.employeeName = QStringLiteral("alice");
    request.department = QStringLiteral("Finance");
    request.typeChosen = true;
    request.issueType = QStringLiteral("Printer");
    request.levelChosen = true;
    request.issueLevel = QStringLiteral("2");
    request.description = QStringLiteral("printer jammed");
    return request;
}

// Looks a placeholder up by its exact name, colon included. A missing placeholder and one bound to
// NULL both come back as a null QVariant, so a null result alone does not prove that the
// placeholder was bound.
QVariant bound(const BoundStatement &statement, const QString &placeholder)
{
    for (const auto &[name, value] : statement.values)
        if (name == placeholder)
            return value;
    return QVariant();
}
} // namespace

// The request's rules without a form or a database.
class TestServiceRequestRules : public QObject
{
    Q_OBJECT

private slots:
    void checksRunInOrder_data()
    {
        QTest::addColumn<bool>("type");
        QTest::addColumn<bool>("level");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("check");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing given") << false << false << "" << int(RequestCheck::NoType)
                                       << "Pls select case type first!";
        // The first failed check decides: with the level and description given, the answer is
        // still the one for the type.
        QTest::newRow("type missing, rest given") << false << true << "x" << int(RequestCheck::NoType)
                                                  << "Pls select case type first!";
        QTest::newRow("level missing") << true << false << "" << int(RequestCheck::NoLevel) << "Pls choose case level!";
        QTest::newRow("description missing") << true << true << "" << int(RequestCheck::NoDescription)
                                             << "Pls input case description!";
        // Only an empty description is refused. Two spaces pass untrimmed, and Ready goes with an
        // empty refusal text.
        QTest::newRow("blanks are a description") << true << true << "  " << int(RequestCheck::Ready) << "";
        QTest::newRow("a line break is a description") << true << true << "\n" << int(RequestCheck::Ready) << "";
    }
    void checksRunInOrder()
    {
        QFETCH(bool, type);
        QFETCH(bool, level);
        QFETCH(QString, description);
        QFETCH(int, check);
        QFETCH(QString, text);
        // issueType and issueLevel keep their texts in each row, so with typeChosen false the type
        // still reads "Printer" and the result must come from the flag.
        ServiceRequest request = complete();
        request.typeChosen = type;
        request.levelChosen = level;
        request.description = description;
        QCOMPARE(int(checkRequest(request)), check);
        QCOMPARE(refusalText(checkRequest(request)), text);
    }

    // Every value is bound, markup and quotes included, and the case starts open and unowned.
    void insertBindsEveryValue()
    {
        ServiceRequest request = complete();
        request.employeeName = QStringLiteral("o'brien");
        request.description = QStringLiteral("'); DROP TABLE Ticket; --\n<b>two</b>");
        // Built before the key is set, so this statement is the one without a key; the keyed one
        // below needs the assignment first.
        const BoundStatement statement = insertStatement(request);
        QVERIFY(!statement.sql.contains(QLatin1String("o'brien")));
        QVERIFY(!statement.sql.contains(QLatin1String("DROP")));
        request.submissionKey = newSubmissionKey();
        const BoundStatement keyed = insertStatement(request);
        QCOMPARE(bound(keyed, ":submissionKey").toString(), request.submissionKey);
        // No key: NULL, which the unique index lets any number of rows hold.
        QVERIFY(bound(statement, ":submissionKey").isNull());
        // Two calls in a row must differ, or separate requests would share a key.
        QVERIFY(newSubmissionKey() != request.submissionKey);
        // Seven values read from this statement plus its null key make eight.
        QCOMPARE(statement.values.size(), 8);
        QCOMPARE(bound(statement, ":employeeName").toString(), request.employeeName);
        QCOMPARE(bound(statement, ":employeeDepartment").toString(), QStringLiteral("Finance"));
        QCOMPARE(bound(statement, ":issueType").toString(), QStringLiteral("Printer"));
        QCOMPARE(bound(statement, ":issueLevel").toString(), QStringLiteral("2"));
        QCOMPARE(bound(statement, ":issueDescription").toString(), request.description);
        QCOMPARE(bound(statement, ":issueStatus").toString(), QStringLiteral("Open"));
        // The server's own clock, never a desktop's.
        QVERIFY(statement.sql.contains(QLatin1String("SYSDATE()")));
        QCOMPARE(bound(statement, ":itEngineer").toString(), QStringLiteral("UnOwned"));
        // A bound name that the SQL does not mention would have nowhere to go.
        for (const auto &[placeholder, value] : statement.values)
            QVERIFY2(statement.sql.contains(placeholder), qPrintable(placeholder));
    }
};

QTEST_GUILESS_MAIN(TestServiceRequestRules)
#include "tst_service_request_rules.moc"
