#pragma once

// Shared set-up of the case tests: the console account on the default connection,
// staff accounts and cases inserted as administrator, rows read back with plain SQL.

#include "case_controller.h"
#include "database_connection.h"
#include "engineerwindow.h"
#include "managerwindow.h"
#include "test_database.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextEdit>

#include <QCoreApplication>
#include <QMainWindow>
#include <QSqlDatabase>
#include <QtTest>

#include <memory>

namespace casetest {

using testsupport::adminExec;
using testsupport::adminRows;
using testsupport::adminScalar;

inline bool connectConsole()
{
    testsupport::useAccount(testsupport::Account::Console);
    return quillon::connectDatabase(quillon::Program::Console, nullptr);
}

inline void resetCases(const QStringList &accounts = {QStringLiteral("ann"), QStringLiteral("bob"),
                                                      QStringLiteral("max")})
{
    testsupport::resetTables({QStringLiteral("Ticket"), QStringLiteral("HelpDesk_Team")});
    for (const QString &name : accounts)
        adminExec(QStringLiteral("insert into HelpDesk_Team (userName, password, roleTitle, isActive) "
                                 "values (?, 'x', 'Engineer', 1)"),
                  {name});
}

struct NewCase {
    QString status = QStringLiteral("Open");
    QString engineer = QStringLiteral("UnOwned");
    QString created = QStringLiteral("2022-05-01 10:00:00");
    QVariant remark;  // NULL unless set
    QString description = QStringLiteral("Printer jams");
    QVariant solution;
    QString employee = QStringLiteral("emp1");
};

inline qlonglong insertCase(const NewCase &c)
{
    adminExec(QStringLiteral("insert into Ticket (employeeName, employeeDepartment, issueType, issueLevel, "
                             "issueDescription, issueCreateTime, issueStatus, solutionDescription, itEngineer, "
                             "remarkInformation) values (?, 'IT', 'Printer', '2', ?, ?, ?, ?, ?, ?)"),
              {c.employee, c.description, c.created, c.status, c.solution, c.engineer, c.remark});
    return adminScalar(QStringLiteral("select max(id) from Ticket")).toLongLong();
}

// engineer, status, remark, solution, solved time (as text) of one case.
inline QVariantList storedCase(qlonglong id)
{
    const auto rows = adminRows(QStringLiteral("select itEngineer, issueStatus, remarkInformation, "
                                               "solutionDescription, date_format(issueSolvedTime, "
                                               "'%Y-%m-%d %H:%i:%s') from Ticket where id = ?"),
                                {id});
    return rows.isEmpty() ? QVariantList() : rows.first();
}

inline QList<qlonglong> ids(const quillon::cases::CaseListModel *model)
{
    QList<qlonglong> result;
    for (int row = 0; row < model->rowCount(); ++row)
        result << model->record(row).value(0).toLongLong();
    return result;
}

// Released models first, then what their destruction released in turn.
inline void flushDeletes()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Points the default connection at a closed port: every statement now fails, as with
// a server that went away (closing alone is not enough: the next query reopens it).
inline void breakConnection()
{
    QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
    db.close();
    db.setPort(1);
    // The case actions' worker opens its session from the settings.
    quillon::connectionSettings().port = 1;
}

// A case action's outcome arrives from the controller's worker: wait for every one on the window.
inline void waitForCaseActions(QObject *window)
{
    for (auto *cases : window->findChildren<quillon::cases::CaseController *>())
        QVERIFY2(QTest::qWaitFor([cases] { return !cases->actionPending(); }, 60000), "a case action never finished");
}

// One of the details page's four actions, as its button calls it, waited for.
inline void act(quillon::cases::CaseController *cases, QObject *window, const QString &action)
{
    if (action == QLatin1String("take"))
        cases->takeCase();
    else if (action == QLatin1String("handover"))
        cases->handoverCase();
    else if (action == QLatin1String("update"))
        cases->updateCase();
    else
        cases->closeCase();
    waitForCaseActions(window);
}

// The time case pages' clocks show in tests.
inline const QDateTime kNow(QDate(2024, 3, 5), QTime(9, 7, 44));

// One console window with its case pages, driven the way its slots drive them.
struct Page {
    std::unique_ptr<QMainWindow> window;
    quillon::cases::CaseController *cases = nullptr;
    bool manager = false;

    Page(bool isManager, const QString &user) : manager(isManager)
    {
        if (manager)
            window = std::make_unique<ManagerWindow>();
        else
            window = std::make_unique<EngineerWindow>();
        cases = new quillon::cases::CaseController(window.get(), config(), [user] { return user; });
        cases->setClock([] { return kNow; });
    }
    const quillon::cases::CaseConsoleConfig &config() const
    {
        return manager ? quillon::cases::managerCaseConfig() : quillon::cases::engineerCaseConfig();
    }
    QLineEdit *edit(const char *name) const { return window->findChild<QLineEdit *>(QLatin1String(name)); }
    QComboBox *statusBox() const { return window->findChild<QComboBox *>(config().statusBox); }
    QComboBox *handoverBox() const { return window->findChild<QComboBox *>(config().handoverBox); }
    QWidget *field(const QString &name) const { return window->findChild<QWidget *>(name); }
    // What the field shows, paragraphs as line breaks (toPlainText would also turn
    // non-breaking spaces into spaces).
    QString text(const QString &name) const
    {
        QWidget *w = field(name);
        auto *plain = qobject_cast<QPlainTextEdit *>(w);
        QString raw = plain ? plain->document()->toRawText() : qobject_cast<QTextEdit *>(w)->document()->toRawText();
        return raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    }
    void setText(const QString &name, const QString &value) const
    {
        QWidget *w = field(name);
        if (auto *plain = qobject_cast<QPlainTextEdit *>(w))
            plain->setPlainText(value);
        else
            qobject_cast<QTextEdit *>(w)->setPlainText(value);
    }
    QString remark() const { return text(config().remarkField); }

    // Double-clicks the case's row in the All Cases list.
    bool open(qlonglong id) const
    {
        cases->setUpCaseList(quillon::cases::CaseList::All);
        quillon::cases::CaseListModel *model = cases->listModel(quillon::cases::CaseList::All);
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->record(row).value(0).toLongLong() == id) {
                cases->showCaseDetails(model->index(row, 3));
                return true;
            }
        return false;
    }
    void act(const QString &action) const { casetest::act(cases, window.get(), action); }
    void chooseHandover(const QString &name) const { handoverBox()->setCurrentIndex(handoverBox()->findText(name)); }
};

} // namespace casetest
