#pragma once

#include "case_console_config.h"
#include "case_list_model.h"
#include "sql_run.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>

class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QSqlError;
class QStackedWidget;
class QTableView;
class QWidget;

namespace quillon {
class JobRunner;
}

namespace quillon::cases {

// A case column's value as the case pages and exports show it.
QString caseCellText(const QVariant &value);

// A multi-line case field's text exactly as it holds it, and setting it as plain text
// (either edit kind: QPlainTextEdit or QTextEdit).
QString fieldText(QWidget *field);
void setFieldText(QWidget *field, const QString &text);

// The case pages of one console window: its lists, the details page with its four
// actions and (manager) the search page. It finds the page widgets in the window by
// object name (requireChild); the window's slots only call it.
class CaseController : public QObject
{
    Q_OBJECT

public:
    CaseController(QWidget *window, const CaseConsoleConfig &config,
                   std::function<QString()> loginUserName);
    // Waits for an action on its way: its statements read this controller's members.
    ~CaseController() override;

    // Builds the list afresh and shows its page (New Cases Today stays on the current page).
    void setUpCaseList(CaseList list);
    CaseListModel *listModel(CaseList list) const;

    // Copies the double-clicked row, read again from the server, onto the details page.
    void showCaseDetails(const QModelIndex &index);
    // Opens one case by id on the details page, the same way (an alert's click).
    void showCase(qlonglong id);

    // Each action's statements run on the controller's own worker session; the page takes the
    // outcome when it arrives. While one is on its way the page's action buttons are off.
    void takeCase();
    void handoverCase();
    void updateCase();
    void closeCase();
    bool actionPending() const { return m_pending; }

    void appendAccountNames(QComboBox *box) const;
    // Appends every account name to the handover box and leaves it on its placeholder
    // (the engineer window's own slot; callers empty the box first).
    void appendHandoverNames() const;

    // Search page (manager).
    void openSearchPage();
    void fillSearchEngineerBox();
    void fillSearchStatusBox();
    void search();
    CaseListModel *searchModel() const { return m_searchModel; }

    // Object names the window lacks; empty when every page widget was found.
    QStringList missingWidgets() const { return m_missing; }

    // Keys of every case list: what a mouse does there, a keyboard does too.
    static const QString kListKeysHint;

    // Tests fix the time the audit lines and the solved time name.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    // Tests act here as another console would: after an action's statements, before its commit
    // (called on the controller's thread while the worker waits).
    void setBeforeCommit(std::function<void()> hook) { m_beforeCommit = std::move(hook); }

signals:
    // An action's outcome was shown (or dropped, the page having moved to another case).
    void actionFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The case as this page last read or wrote it; every write requires the server to still hold it.
    struct LoadedCase {
        bool loaded = false;
        qlonglong id = 0;
        QVariant engineer, status, remark;
    };
    // Retry: the server refused the attempt as a whole (a concurrent write on another cluster
    // node certified first, or the connection dropped); nothing of it stays.
    enum class WriteResult { Written, Failed, Conflict, Retry };
    // One guarded UPDATE of the case: bound with the values it was read with (`read`).
    struct WriteSpec {
        QString statement;
        QVariantMap values;
        LoadedCase read, after;
    };
    // What an action writes, made on the worker once the server's time is known.
    struct ActionPlan {
        QString action;   // the history row's kind
        QString user;
        QList<WriteSpec> steps;
        QString paragraph;   // the audit line appended to the remark
        QDateTime moment;
    };
    struct ActionOutcome {
        WriteResult result = WriteResult::Failed;
        int failedStep = 0;
        bool firstStepStands = false;   // the first statement landed without the rest
        ActionPlan plan;
    };
    using Planner = std::function<ActionPlan(const QDateTime &moment)>;

    template <typename T> T *widget(const QString &name);
    CaseListModel *newCaseModel();
    // A click on an indexed column's header reads the list again in that order (again: reversed).
    void sortOnHeaderClicks(QTableView *view, CaseListModel *model);
    static void sortList(QTableView *view, CaseListModel *model, int column, Qt::SortOrder order);
    void installModel(QTableView *view, CaseListModel *model, QPointer<CaseListModel> &slot);
    void labelColumns(CaseListModel *model) const;
    void appendStatusNames(QComboBox *box) const;
    void appendNames(QComboBox *box, const SqlStatement &statement, const QString &column, const QString &what) const;
    bool loadedCaseId(qlonglong *id);
    void runAction(Planner planner, std::function<void(const ActionOutcome &)> shown);
    void setActionButtonsEnabled(bool enabled);
    // Worker thread: these touch no widget and no member but the constant configuration.
    ActionOutcome perform(QSqlDatabase db, const Planner &planner) const;
    WriteResult write(QSqlDatabase db, const WriteSpec &step, const QString &user, const QString &action) const;
    WriteResult writeAll(QSqlDatabase db, const ActionPlan &plan, int *failedStep) const;
    WriteResult attemptOnce(QSqlDatabase db, const ActionPlan &plan, const QString &key, int *failedStep) const;
    static WriteResult caseHolds(QSqlDatabase db, const LoadedCase &values);
    static WriteResult failure(const QSqlError &error);
    void reportConflict();
    void showFailure(const ActionOutcome &outcome, const QString &text);
    QString userName() const;

    QWidget *m_window;
    const CaseConsoleConfig m_config;
    std::function<QString()> m_loginUserName;
    std::function<QDateTime()> m_clock;
    std::function<void()> m_beforeCommit;
    QStringList m_missing;
    QHash<int, QPointer<CaseListModel>> m_models;
    QHash<int, QTableView *> m_views;
    QHash<int, QWidget *> m_pages;
    QPointer<CaseListModel> m_searchModel;
    QPointer<CaseListModel> m_oneCaseModel;
    LoadedCase m_case;
    int m_caseShown = 0;   // counts the cases the details page opened
    JobRunner *m_jobs = nullptr;
    bool m_pending = false;
    int m_actions = 0;

    QStackedWidget *m_stack = nullptr;
    QWidget *m_detailsPage = nullptr;
    QLineEdit *m_id = nullptr, *m_employee = nullptr, *m_department = nullptr, *m_caseType = nullptr,
              *m_caseLevel = nullptr, *m_createTime = nullptr, *m_solvedTime = nullptr,
              *m_engineer = nullptr;
    QComboBox *m_statusBox = nullptr, *m_handoverBox = nullptr;
    QWidget *m_attachment = nullptr, *m_description = nullptr, *m_solution = nullptr,
            *m_remark = nullptr;
    QComboBox *m_searchEngineer = nullptr, *m_searchStatus = nullptr;
    QDateTimeEdit *m_searchStart = nullptr, *m_searchEnd = nullptr;
    QTableView *m_searchView = nullptr;
    QWidget *m_searchPage = nullptr;
};

} // namespace quillon::cases
