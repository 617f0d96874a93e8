/*
 * Drives the case pages of a console window: it fills the lists, opens a case on the details page
 * and writes take, handover, update and close. An action reads the fields on the window's thread
 * into a planner; runAction has the planner and its statements run on a worker session and brings
 * the outcome back to the page. m_case holds the engineer, status and remark last read or written,
 * and the writes are conditioned on them, so it may change only together with what the server
 * holds. m_pending keeps it to one action at a time.
 */
#include "case_controller.h"

#include "case_audit.h"
#include "case_history.h"
#include "case_schema.h"
#include "database_session.h"
#include "form_child.h"
#include "mariadb_driver.h"
#include "header_style.h"
#include "employee_identity.h"
#include "job_runner.h"
#include "platform_seams.h"
#include "sql_run.h"
#include "write_retry.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStackedWidget>
#include <QTableView>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QUuid>

#include <algorithm>
#include <optional>

namespace quillon::cases {

namespace {

const QString kInformation = QStringLiteral("Information");
const QString kError = QStringLiteral("Error");
const QString kServerFailure = QStringLiteral("Failure to update record, pls double check your server!");

// A bound text value is never a null QString: the driver would send NULL instead of ''.
QVariant textValue(const QString &text)
{
    // The QLatin1String form gives a text that is empty but not null, which is the difference the
    // driver goes by.
    return QVariant(text.isNull() ? QString(QLatin1String("")) : text);
}

// The two edit classes have no common base that offers document(), so each is tried in turn.
// Another kind of widget, or a null one, gives nullptr, which fieldText turns into an empty text.
QTextDocument *documentOf(QWidget *field)
{
    if (auto *plain = qobject_cast<QPlainTextEdit *>(field))
        return plain->document();
    if (auto *rich = qobject_cast<QTextEdit *>(field))
        return rich->document();
    return nullptr;
}

void appendParagraph(QWidget *field, const QString &paragraph)
{
    if (auto *plain = qobject_cast<QPlainTextEdit *>(field)) {
        plain->appendPlainText(paragraph);
    } else if (auto *rich = qobject_cast<QTextEdit *>(field)) {
        // QTextEdit::append would take a line holding "<...>" for markup.
        QTextCursor cursor(rich->document());
        cursor.movePosition(QTextCursor::End);
        // An empty document already has one block; a further one would leave a blank first line
        // above the paragraph.
        if (!rich->document()->isEmpty())
            cursor.insertBlock();
        // insertText takes the line breaks in the paragraph as new blocks, so the rule lands on a
        // line of its own, as it does in a plain text edit.
        cursor.insertText(paragraph);
    }
}

void clearField(QWidget *field)
{
    if (auto *plain = qobject_cast<QPlainTextEdit *>(field))
        plain->clear();
    else if (auto *rich = qobject_cast<QTextEdit *>(field))
        rich->clear();
}

} // namespace

// The field's whole text with paragraphs as line breaks; unlike toPlainText it keeps
// non-breaking spaces, so a stored remark or solution comes back as it went in.
QString fieldText(QWidget *field)
{
    QTextDocument *document = documentOf(field);
    if (!document)
        return QString();
    QString text = document->toRawText();
    for (QChar &ch : text) {
        const char16_t c = ch.unicode();
        // One character is replaced by one, so two paragraphs "a" and "b" come back as a, one line
        // break and b.
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator || c == 0xfdd0 || c == 0xfdd1)
            ch = QLatin1Char('\n');
    }
    return text;
}

// Both consoles show case texts as plain text: a value that looks like markup would
// otherwise lose its tags on the next update or close.
void setFieldText(QWidget *field, const QString &text)
{
    if (auto *plain = qobject_cast<QPlainTextEdit *>(field)) {
        plain->clear();
        plain->appendPlainText(text);
    } else if (auto *rich = qobject_cast<QTextEdit *>(field)) {
        rich->setPlainText(text);
    }
}

// A database null shows as an empty field. Date-times take the format in which closeCase stores
// and shows the solved time, so a case reads the same when it is opened again as it did right
// after closing.
QString caseCellText(const QVariant &value)
{
    if (value.isNull())
        return QString();
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toString(schema::kDateTimeFormat);
    return value.toString();
}

// Looks up the widgets once, by the names in the configuration, and collects the names that are
// not found so that one warning lists them all. The window is the parent, so the controller goes
// when the window does.
CaseController::CaseController(QWidget *window, const CaseConsoleConfig &config,
                               std::function<QString()> loginUserName)
    : QObject(window)
    , m_window(window)
    , m_config(config)
    , m_loginUserName(std::move(loginUserName))
{
    m_stack = widget<QStackedWidget>(QStringLiteral("stackedWidget"));
    m_detailsPage = widget<QWidget>(config.detailsPage);
    m_id = widget<QLineEdit>(QStringLiteral("lineEdit_Details_ID"));
    m_employee = widget<QLineEdit>(QStringLiteral("lineEdit_Details_EmployeeName"));
    m_department = widget<QLineEdit>(QStringLiteral("lineEdit_Details_Department"));
    m_caseType = widget<QLineEdit>(QStringLiteral("lineEdit_Details_CaseType"));
    m_caseLevel = widget<QLineEdit>(QStringLiteral("lineEdit_Details_CaseLevel"));
    m_createTime = widget<QLineEdit>(QStringLiteral("lineEdit_Details_CreateTime"));
    m_solvedTime = widget<QLineEdit>(QStringLiteral("lineEdit_Details_SolvedTime"));
    m_engineer = widget<QLineEdit>(QStringLiteral("lineEdit_Details_ITEngineer"));
    m_statusBox = widget<QComboBox>(config.statusBox);
    m_handoverBox = widget<QComboBox>(config.handoverBox);
    m_attachment = widget<QWidget>(config.attachmentField);
    m_description = widget<QWidget>(config.descriptionField);
    m_solution = widget<QWidget>(config.solutionField);
    m_remark = widget<QWidget>(config.remarkField);
    for (const CaseListPlace &place : config.lists) {
        m_views.insert(int(place.list), widget<QTableView>(place.view));
        if (!place.page.isEmpty())
            m_pages.insert(int(place.list), widget<QWidget>(place.page));
    }
    if (config.hasSearchPage) {
        m_searchEngineer = widget<QComboBox>(QStringLiteral("comboBox_By_Engineer"));
        m_searchStatus = widget<QComboBox>(QStringLiteral("comboBox_By_Cases_Status"));
        m_searchStart = widget<QDateTimeEdit>(QStringLiteral("dateEdit_Start_Date"));
        m_searchEnd = widget<QDateTimeEdit>(QStringLiteral("dateEdit_End_Date"));
        m_searchView = widget<QTableView>(QStringLiteral("tableView_SearchByEngineer"));
        m_searchPage = widget<QWidget>(QStringLiteral("page_Cases_By_Engineer"));
    }
    QList<QTableView *> views = m_views.values();
    views << m_searchView;
    for (QTableView *view : views) {
        if (!view)
            continue;
        // A filter sees a key before the view does, so eventFilter can take Return and the Alt
        // keys away from the view's own handling.
        view->installEventFilter(this);
        view->setAccessibleDescription(kListKeysHint);
    }
    if (!m_missing.isEmpty())
        qWarning("Case pages of the %s console lack: %s", qPrintable(config.name),
                 qPrintable(m_missing.join(QStringLiteral(", "))));
}

CaseController::~CaseController()
{
    // Deleted here although it is also a child: child objects go in QObject's destructor, after
    // this class's members are destroyed, while the jobs read m_clock and m_beforeCommit through
    // this controller. Before the first action there is no runner, and deleting null does nothing.
    delete m_jobs;
}

// The plain lookup only records a missing name; the widget returned comes from requireChild.
template <typename T> T *CaseController::widget(const QString &name)
{
    if (!m_window->findChild<T *>(name))
        m_missing << name;
    return requireChild<T>(m_window, name);
}

QString CaseController::userName() const
{
    return m_loginUserName ? m_loginUserName() : QString();
}

CaseListModel *CaseController::newCaseModel()
{
    auto *model = new CaseListModel(m_window);
    model->setTable(schema::kTicket);
    return model;
}

const QString CaseController::kListKeysHint =
    QStringLiteral("Return opens the selected case; Alt+Up and Alt+Down sort by the current column");

// Sorts only by a column the model accepts. The arrow is set in either case, from the model: a
// click on the header may already have moved it, and after a refused column it must go back to the
// order the list really has.
void CaseController::sortList(QTableView *view, CaseListModel *model, int column, Qt::SortOrder order)
{
    if (model->sorts(column))
        model->sort(column, order);
    view->horizontalHeader()->setSortIndicator(model->sortColumn(), model->sortOrder());
}

bool CaseController::eventFilter(QObject *watched, QEvent *event)
{
    auto *view = qobject_cast<QTableView *>(watched);
    // A view that has not been filled yet has no CaseListModel; its keys are left alone.
    auto *model = view ? qobject_cast<CaseListModel *>(view->model()) : nullptr;
    if (event->type() != QEvent::KeyPress || !model)
        return QObject::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    // The Enter key of the number pad carries KeypadModifier, which would otherwise fail the test
    // for no modifiers.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    const QModelIndex current = view->currentIndex();
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        // Taken here, before the view's activation, which reloads New Cases Today.
        if (current.isValid())
            showCaseDetails(current);
        // Taken even without a current row, so the key does not reach the view.
        return true;
    }
    if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) && modifiers == Qt::AltModifier) {
        // Without a current cell the column the list is sorted by is used, so Alt+Up and Alt+Down
        // can still change its direction.
        const int column = current.isValid() ? current.column() : model->sortColumn();
        sortList(view, model, column, key->key() == Qt::Key_Up ? Qt::AscendingOrder : Qt::DescendingOrder);
        // The sort moves the rows, so the current cell goes to the first row but keeps its column;
        // the next Alt+Up or Alt+Down then sorts the same column. In an empty list the index is
        // invalid and no cell is current.
        view->setCurrentIndex(model->index(0, column));
        return true;
    }
    return false;
}

void CaseController::sortOnHeaderClicks(QTableView *view, CaseListModel *model)
{
    QHeaderView *header = view->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(model->sortColumn(), model->sortOrder());
    // Not QTableView's own sorting: enabling it would sort at once by whatever the header shows.
    connect(header, &QHeaderView::sectionClicked, model, [view, model](int column) {
        // The model is the connection's context, so this handler ends with it. A replaced model
        // lives on until the event loop deletes it, though, and without this test a click in
        // between would also sort the old one and set the arrow by it.
        if (view->model() != model)
            return;
        // A click on another column starts ascending, and further clicks on the same one
        // alternate. In a list sorted by column 0, two clicks on a sortable column 2 give
        // ascending, then descending.
        const bool again = column == model->sortColumn();
        sortList(view, model, column,
                 again && model->sortOrder() == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder);
    });
}

void CaseController::labelColumns(CaseListModel *model) const
{
    // Labels are matched by position: label 0 goes to column 0, and so on. The label list must
    // therefore keep the order of the table's columns.
    const QStringList labels = schema::ticketHeaderLabels(Program::Console);
    for (int column = 0; column < labels.size(); ++column)
        model->setHeaderData(column, Qt::Horizontal, labels.at(column), Qt::EditRole);
}

void CaseController::installModel(QTableView *view, CaseListModel *model, QPointer<CaseListModel> &slot)
{
    // The view gets its new model before the old one is released (the view's selection
    // models go with it); deferred, since a view signal may be on the stack.
    view->setModel(model);
    // The slot is empty at the first fill; later it holds the model shown until now. It is taken
    // by reference because it must end up holding the new one.
    if (slot)
        slot->deleteLater();
    slot = model;
}

// Reading a list again means building a new model: filter and pinned columns are set first, then
// select() reads, then the model replaces the one shown. The user name is asked for at each call,
// so the filter follows whoever is signed in at that moment.
void CaseController::setUpCaseList(CaseList list)
{
    auto place = std::find_if(m_config.lists.cbegin(), m_config.lists.cend(),
                              [list](const CaseListPlace &p) { return p.list == list; });
    // A list this console does not have, such as Open for the engineer, is ignored.
    if (place == m_config.lists.cend())
        return;
    QTableView *view = m_views.value(int(list));

    CaseListModel *model = newCaseModel();
    const QString filter = caseListFilter(list, userName());
    if (!filter.isEmpty())
        model->setFilter(filter);
    model->setPinnedColumns(caseListPinnedColumns(list));
    model->select();
    installModel(view, model, m_models[int(list)]);
    labelColumns(model);
    sortOnHeaderClicks(view, model);
    const bool today = list == CaseList::Today;
    if (today) {
        // Hiding works on the header's sections, which come with the model, so this follows
        // installModel. The numbers count the table's columns in their own order: of columns 0 to
        // 12, only 0, 1, 2 and 6 stay visible, and a changed table layout needs this list changed.
        for (int column : {3, 4, 5, 7, 8, 9, 10, 11, 12})
            view->hideColumn(column);
        view->horizontalHeader()->setStyleSheet(kTodayHeaderStyle);
    }
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    if (today) {
        view->verticalHeader()->setDefaultAlignment(Qt::AlignVCenter);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    } else {
        // Today is the one list without a page name in both configurations, so the lists that get
        // here have an entry in m_pages.
        m_stack->setCurrentWidget(m_pages.value(int(list)));
    }
}

CaseListModel *CaseController::listModel(CaseList list) const
{
    return m_models.value(int(list));
}

// Adds to what the box already holds, so callers that refill a box clear it first. A failed query
// shows a warning and leaves the box as it was.
void CaseController::appendNames(QComboBox *box, const SqlStatement &statement, const QString &column,
                                 const QString &what) const
{
    if (!box)
        return;
    SqlRun run = runSql(statement);
    if (!run.ok()) {
        showMessage(BoxKind::Warning, m_window, kError,
                    sqlFailureText(QStringLiteral("Could not read %1; the list stays empty.").arg(what), run.error));
        return;
    }
    while (run.query.next())
        box->addItem(run.query.value(column).toString());
}

void CaseController::appendStatusNames(QComboBox *box) const
{
    appendNames(box, {QStringLiteral("list case states"), kStatusNames}, QStringLiteral("issueStatusName"),
                QStringLiteral("the case states"));
}

void CaseController::appendAccountNames(QComboBox *box) const
{
    appendNames(box, {QStringLiteral("list accounts"), kAccountNames}, QStringLiteral("userName"),
                QStringLiteral("the staff accounts"));
}

// Index -1 is what handoverCase reads as nobody chosen. Without the reset the first account added
// could be preselected, and one click would hand the case to it.
void CaseController::appendHandoverNames() const
{
    appendAccountNames(m_handoverBox);
    // A box with a placeholder offers no choice after a fill.
    m_handoverBox->setCurrentIndex(-1);
}

void CaseController::showCaseDetails(const QModelIndex &index)
{
    // refreshRow changes the model, while an index hands out a const pointer; hence the cast. An
    // index from another kind of model, or an invalid one, leaves the page as it is.
    auto *model = qobject_cast<CaseListModel *>(const_cast<QAbstractItemModel *>(index.model()));
    if (!model || !index.isValid())
        return;
    // The list may be minutes old: show (and later guard) what the server holds now.
    model->refreshRow(index.row());
    const QSqlRecord row = model->record(index.row());
    if (row.isEmpty())
        return;

    for (QLineEdit *edit : {m_id, m_employee, m_department, m_caseLevel, m_caseType, m_createTime,
                            m_solvedTime, m_engineer})
        edit->clear();
    for (QWidget *field : {m_attachment, m_description, m_solution, m_remark})
        clearField(field);
    m_statusBox->clear();
    m_handoverBox->clear();

    // The names come before setCurrentText: a box that is not editable can only select a text it
    // already lists.
    appendStatusNames(m_statusBox);
    appendHandoverNames();
    m_statusBox->setCurrentText(caseCellText(row.value(schema::TicketIssueStatus)).trimmed());

    const QList<QPair<QLineEdit *, int>> edits = {
        {m_id, schema::TicketId},
        {m_employee, schema::TicketEmployeeName},
        {m_department, schema::TicketEmployeeDepartment},
        {m_caseLevel, schema::TicketIssueLevel},
        {m_caseType, schema::TicketIssueType},
        {m_createTime, schema::TicketIssueCreateTime},
        {m_solvedTime, schema::TicketIssueSolvedTime},
        {m_engineer, schema::TicketItEngineer},
    };
    for (const auto &[edit, column] : edits)
        edit->setText(caseCellText(row.value(column)));
    setFieldText(m_description, caseCellText(row.value(schema::TicketIssueDescription)));
    setFieldText(m_solution, caseCellText(row.value(schema::TicketSolutionDescription)));
    setFieldText(m_attachment, caseCellText(row.value(schema::TicketAttachedFile)));
    setFieldText(m_remark, caseCellText(row.value(schema::TicketRemarkInformation)));

    // Counted up for each case opened, also when the same one is opened again. runAction compares
    // the count to tell whether the page still shows what an action was started on.
    ++m_caseShown;
    m_case.loaded = true;
    m_case.id = row.value(schema::TicketId).toLongLong();
    // Kept as the server's own values, not as the texts in the fields. The byte comparison tells
    // null from an empty text and "Open" from "Open " with a trailing blank, and the fields have
    // lost such differences.
    m_case.engineer = row.value(schema::TicketItEngineer);
    m_case.status = row.value(schema::TicketIssueStatus);
    m_case.remark = row.value(schema::TicketRemarkInformation);

    m_stack->setCurrentWidget(m_detailsPage);
}

// Opens a case by its number, whether or not a list shows it, through a model of one row. If the
// read fails or the case does not exist, the details page and the model kept from last time stay
// as they were.
void CaseController::showCase(qlonglong id)
{
    CaseListModel *model = newCaseModel();
    model->setFilter(QStringLiteral("id = %1").arg(id));
    if (!model->select() || model->rowCount() == 0) {
        model->deleteLater();
        return;
    }
    // Kept until the next one: the details page's record comes from it.
    if (m_oneCaseModel)
        m_oneCaseModel->deleteLater();
    m_oneCaseModel = model;
    labelColumns(model);
    showCaseDetails(model->index(0, 0));
}

// The gate in front of the four actions: true only if the number in the field is that of the case
// in m_case. A field without a number, or a page on which no case was opened, gives the same
// message and no write.
bool CaseController::loadedCaseId(qlonglong *id)
{
    bool ok = false;
    const qlonglong typed = m_id ? m_id->text().trimmed().toLongLong(&ok) : 0;
    // The page's read values belong to the case it opened; another id typed into the field
    // would write that case's remark over a case nobody looked at.
    if (!ok || !m_case.loaded || typed != m_case.id) {
        showMessage(BoxKind::Information, m_window, kInformation,
                    QStringLiteral("Pls open a case from a case list first!"));
        return false;
    }
    *id = typed;
    return true;
}

void CaseController::reportConflict()
{
    showMessage(BoxKind::Warning, m_window, QStringLiteral("Warning"),
                QStringLiteral("This case was changed by another console after you opened it, so nothing "
                               "was saved. Pls open the case again from a case list and redo your change!"));
}

// A conflict gets its own text because repeating the action would send the same read values again;
// only opening the case anew replaces them. For other failures the caller's text is shown.
void CaseController::showFailure(const ActionOutcome &outcome, const QString &text)
{
    if (outcome.result == WriteResult::Conflict)
        reportConflict();
    else
        showMessage(BoxKind::Warning, m_window, kError, text);
}

void CaseController::setActionButtonsEnabled(bool enabled)
{
    // Covers the push buttons found under the details page at the time of the call, so one added
    // later is included as well.
    for (QPushButton *button : m_detailsPage->findChildren<QPushButton *>())
        button->setEnabled(enabled);
}

// The window keeps answering while the server (or a dying link) takes its time: the statements
// and their paced retries run on a worker session of this controller's own.
void CaseController::runAction(Planner planner, std::function<void(const ActionOutcome &)> shown)
{
    // One action at a time: a further one started meanwhile is dropped, not queued, since it would
    // be planned from values the running one is about to change.
    if (m_pending)
        return;
    // Read anew for each action, so changed connection settings reach a runner that already
    // exists.
    const ConnectionSettings settings = sessionSettings();
    if (!m_jobs)
        m_jobs = new JobRunner(settings, QStringLiteral("quillon-case-actions-%1").arg(quintptr(this)),
                               identity::kSharedDatabase, this);
    else
        m_jobs->setSettings(settings);
    m_pending = true;
    // Disabling a button takes the keyboard focus from it, so the widget is remembered here and
    // gets the focus back when the action ends.
    QWidget *focused = QApplication::focusWidget();
    setActionButtonsEnabled(false);
    const int caseShown = m_caseShown;
    m_jobs->post<ActionOutcome>(
        QStringLiteral("case-action-%1").arg(++m_actions), this,
        [this, planner = std::move(planner)](const JobSession &session, const CancelToken &) {
            // Without an open session nothing is sent and the outcome keeps the result it was
            // created with. It still carries a plan, timed by the local clock because there is no
            // server to ask.
            if (!session.db.isOpen()) {
                ActionOutcome outcome;
                outcome.plan = planner(m_clock ? m_clock() : QDateTime::currentDateTime());
                return outcome;
            }
            return perform(session.db, planner);
        },
        [this, caseShown, focused = QPointer<QWidget>(focused), shown = std::move(shown)](ActionOutcome outcome) {
            m_pending = false;
            setActionButtonsEnabled(true);
            // The widget may be deleted or hidden by the time the action ends: QPointer turns null
            // for the first, and isVisible covers the second.
            if (focused && focused->isVisible())
                focused->setFocus();
            // The page went on to another case meanwhile: its fields are not this write's.
            if (caseShown != m_caseShown) {
                // Only a message is shown: m_case already belongs to the case now open, and taking
                // over this plan's values would guard that case's writes with another case's
                // remark.
                if (outcome.result == WriteResult::Written)
                    showMessage(BoxKind::Information, m_window, kInformation,
                                QStringLiteral("Sucess to update records!"));
                else
                    showFailure(outcome, kServerFailure);
            } else {
                // The page still shows the case the action began on, so the callback may move
                // m_case and the fields on to the written values.
                shown(outcome);
            }
            // Comes after both branches, so a listener finds m_pending released and m_case already
            // moved on.
            emit actionFinished();
        });
}

CaseController::ActionOutcome CaseController::perform(QSqlDatabase db, const Planner &planner) const
{
    ActionOutcome outcome;
    // The server's clock times the action unless m_clock is set. The planner runs once, before the
    // first attempt, so a repeated attempt sends the same audit time and text, and its after
    // values still describe what an earlier attempt may have stored.
    outcome.plan = planner(m_clock ? m_clock() : serverTime(db));
    // failedStep receives the index of the step tried last: 0 for the first statement, 1 for the
    // second one of a take.
    outcome.result = writeAll(db, outcome.plan, &outcome.failedStep);
    // Without a transaction the first statement may stand alone; the page then guards that.
    if (outcome.result != WriteResult::Written && outcome.failedStep > 0)
        outcome.firstStepStands = caseHolds(db, outcome.plan.steps.first().after) == WriteResult::Written;
    return outcome;
}

// Writes one step if the row still holds step.read. When no row changed, caseHolds decides between
// Written and Conflict. Example: a user takes a case that already has that user as engineer; the
// first statement changes nothing, caseHolds finds the wanted engineer with the old status and
// remark, and the take goes on to its remark.
CaseController::WriteResult CaseController::write(QSqlDatabase db, const WriteSpec &step, const QString &user,
                                                  const QString &action) const
{
    // The history row the server appends with this write names the signed-in person. A
    // dropped connection shows here first and is retried like the write itself.
    if (const QSqlError named = history::nameActor(user, action, db); named.isValid())
        return failure(named);
    QSqlQuery query(db);
    if (!query.prepare(step.statement))
        return failure(query.lastError());
    for (auto it = step.values.cbegin(); it != step.values.cend(); ++it)
        query.bindValue(it.key(), it.value());
    // These names are the ones kUnchangedSinceRead uses. They bind what the row must still hold,
    // while step.values above binds what it is to get.
    query.bindValue(QStringLiteral(":id"), step.read.id);
    query.bindValue(QStringLiteral(":readEngineer"), step.read.engineer);
    query.bindValue(QStringLiteral(":readStatus"), step.read.status);
    query.bindValue(QStringLiteral(":readRemark"), step.read.remark);
    if (!query.exec())
        return failure(query.lastError());
    if (query.numRowsAffected() > 0)
        return WriteResult::Written;

    // The server counts changed rows only: no change means the case either holds these
    // values already or was changed elsewhere first.
    return caseHolds(db, step.after);
}

// A lost session, a node not ready, or a commit that lost certification to another node's.
CaseController::WriteResult CaseController::failure(const QSqlError &error)
{
    return sql::isRetryableError(error.nativeErrorCode()) ? WriteResult::Retry : WriteResult::Failed;
}

// Asks whether the case now holds the given values: Written if so, Conflict if it holds others or
// no longer exists. The answer does not tell who wrote them.
CaseController::WriteResult CaseController::caseHolds(QSqlDatabase db, const LoadedCase &values)
{
    QSqlQuery check(db);
    if (!check.prepare(kCaseHolds))
        return failure(check.lastError());
    check.bindValue(QStringLiteral(":id"), values.id);
    check.bindValue(QStringLiteral(":readEngineer"), values.engineer);
    check.bindValue(QStringLiteral(":readStatus"), values.status);
    check.bindValue(QStringLiteral(":readRemark"), values.remark);
    // count(*) returns one row even when nothing matches, so a missing row is an error and not a
    // conflict.
    if (!check.exec() || !check.next())
        return failure(check.lastError());
    return check.value(0).toLongLong() > 0 ? WriteResult::Written : WriteResult::Conflict;
}

// Sends the whole plan once, in one transaction where the session gives one. The steps run until
// one is not Written, and the caller gets that result with the step's index. Retry means that the
// attempt may be repeated, not that nothing was stored.
CaseController::WriteResult CaseController::attemptOnce(QSqlDatabase db, const ActionPlan &plan, const QString &key,
                                                        int *failedStep) const
{
    *failedStep = 0;
    // A session lost in the last attempt is opened again by this attempt's first statement, with
    // every check of the first session, and the whole transaction is sent again.
    const bool transaction = db.transaction();
    // Only a lost link or a similar passing error ends the attempt here. If a transaction is
    // refused for another reason, the steps still run, each standing on its own, and perform
    // afterwards checks whether the first one stayed.
    if (!transaction && failure(db.lastError()) == WriteResult::Retry)
        return WriteResult::Retry;
    const QSqlError named = history::nameActionKey(key, db);
    WriteResult result = named.isValid() ? failure(named) : WriteResult::Written;
    for (int i = 0; i < plan.steps.size() && result == WriteResult::Written; ++i) {
        *failedStep = i;
        result = write(db, plan.steps.at(i), plan.user, plan.action);
    }
    // Runs the hook in the controller's thread while the worker waits with its transaction open. A
    // blocking queued call needs two different threads; if this method ran in the controller's own
    // thread, it would wait for itself forever.
    if (result == WriteResult::Written && m_beforeCommit)
        QMetaObject::invokeMethod(const_cast<CaseController *>(this), m_beforeCommit, Qt::BlockingQueuedConnection);
    // A commit that reports a lost link may still have taken effect. It gives Retry here, and
    // writeAll then asks for the key before it sends anything again.
    if (result == WriteResult::Written && transaction && !db.commit())
        result = failure(db.lastError());
    if (result != WriteResult::Written && transaction)
        db.rollback();
    // The history row takes the key when one is written; it is never left for a later write.
    history::nameActionKey(QString(), db);
    return result;
}

// Repeats attemptOnce until the result is definite or the pauses run out. Example: the reply to
// the commit is lost, so the attempt gives Retry and answerLost is set; after the pause
// actionLanded finds the key, and the action counts as Written without being sent twice. If the
// key is not found, the same plan goes out again under the same key and the same read values.
CaseController::WriteResult CaseController::writeAll(QSqlDatabase db, const ActionPlan &plan, int *failedStep) const
{
    // The action's own key: the history row its write appends carries it. After an attempt whose
    // answer was lost (a node gone at the commit, a cluster not ready) the action asks whether it
    // landed before it sends itself again, and before it calls a changed case a conflict or gives up.
    const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Shared by both waits below, so asking again and sending again draw on the same object; once
    // pause() gives false the action ends.
    sql::WriteRetry retry;
    bool answerLost = false;
    for (;;) {
        if (answerLost) {
            QSqlError error;
            const history::Landed landed = history::actionLanded(key, &error, db);
            if (landed == history::Landed::Yes)
                return WriteResult::Written;
            // Not knowing whether the write landed, the loop asks again rather than sending. It
            // ends in Failed if the error is not a passing one or no pause is left.
            if (landed == history::Landed::Unknown) {
                if (failure(error) == WriteResult::Retry && retry.pause())
                    continue;
                return WriteResult::Failed;
            }
        }
        const WriteResult result = attemptOnce(db, plan, key, failedStep);
        if (result == WriteResult::Retry) {
            // Stays set for the rest of the action, as a later attempt does not show what became
            // of an earlier one.
            answerLost = true;
            // A session closed on purpose gets no new one: nothing to wait for.
            if (db.isOpen() && retry.pause())
                continue;
        }
        if (result == WriteResult::Written)
            return result;
        // A lost answer's commit may land after the check above: a changed case may be this action's own.
        if (answerLost && history::actionLanded(key, nullptr, db) == history::Landed::Yes)
            return WriteResult::Written;
        // Retry matters only between attempts; the page gets Written, Conflict or Failed.
        return result == WriteResult::Retry ? WriteResult::Failed : result;
    }
}

void CaseController::takeCase()
{
    qlonglong id = 0;
    if (!loadedCaseId(&id))
        return;
    const QString previous = m_engineer->text().trimmed();
    const QString user = userName();
    QString newEngineer = user;
    // Here the audit line names what the field holds after the set, trimmed, while the column
    // still gets the user name as it came. In the other case both use the same text.
    if (m_config.takeShowsNewEngineerFirst) {
        m_engineer->setText(user);
        newEngineer = m_engineer->text().trimmed();
    }
    // The widgets are read here, on the window's thread. The planner runs on the worker and works
    // from copies alone, which is why the configuration is captured by copy too.
    const QString oldRemark = fieldText(m_remark);
    const LoadedCase read = m_case;
    // Both statements or neither: an engineer without the take line is a lost audit line.
    Planner planner = [config = m_config, read, user, previous, newEngineer, oldRemark](const QDateTime &moment) {
        ActionPlan plan{history::kTaken, user, {}, auditParagraph(config.audit.take, {auditTime(moment), previous, newEngineer}), moment};
        const QString remark = remarkWithParagraph(oldRemark, plan.paragraph);
        // The states form a chain: read, then taken with the new engineer, then stored with the
        // new remark as well. The second statement is guarded by taken, because the first has
        // already changed the engineer in the row; guarded by read it would match nothing whenever
        // the engineer really changed, and the take would end as a conflict.
        LoadedCase taken = read;
        taken.engineer = textValue(user);
        LoadedCase stored = taken;
        stored.remark = textValue(remark);
        plan.steps = {{config.statements.take, {{QStringLiteral(":itEngineer"), textValue(user)}}, read, taken},
                      {config.statements.takeRemark, {{QStringLiteral(":remarkInformation"), textValue(remark)}},
                       taken, stored}};
        return plan;
    };
    runAction(std::move(planner), [this, user](const ActionOutcome &outcome) {
        if (outcome.result != WriteResult::Written) {
            // The first statement stands without the second. m_case moves on to what the server
            // now holds, so a new try is not refused as a conflict.
            if (outcome.firstStepStands)
                m_case = outcome.plan.steps.first().after;
            if (outcome.result == WriteResult::Conflict)
                reportConflict();
            else
                showMessage(BoxKind::Warning, m_window, kError,
                            outcome.failedStep == 0 ? kServerFailure : m_config.takeRemarkFailed);
            return;
        }
        // The next action on this page is guarded by the values just stored, not by those read
        // when the case was opened.
        m_case = outcome.plan.steps.last().after;
        appendParagraph(m_remark, outcome.plan.paragraph);
        showMessage(BoxKind::Information, m_window, kInformation, QStringLiteral("Sucess to update records!"));
        if (!m_config.takeShowsNewEngineerFirst)
            m_engineer->setText(user);
    });
}

// Engineer and remark go out in one statement, so there is no state between them to handle. The
// audit line's last name is the signed-in user, who need not be the previous or the chosen
// engineer.
void CaseController::handoverCase()
{
    qlonglong id = 0;
    if (!loadedCaseId(&id))
        return;
    if (m_handoverBox->currentIndex() == -1) {
        showMessage(BoxKind::Information, m_window, kInformation,
                    QStringLiteral("Pls select handover IT Engineer first!"));
        return;
    }
    const QString previous = m_engineer->text().trimmed();
    const QString chosen = m_handoverBox->currentText().trimmed();
    const QString oldRemark = fieldText(m_remark);
    const LoadedCase read = m_case;
    Planner planner = [config = m_config, read, user = userName(), previous, chosen,
                       oldRemark](const QDateTime &moment) {
        ActionPlan plan{history::kHandedOver, user, {},
                        auditParagraph(config.audit.handover, {auditTime(moment), previous, chosen, user},
                                       config.audit.handoverTail),
                        moment};
        const QString remark = remarkWithParagraph(oldRemark, plan.paragraph);
        LoadedCase after = read;
        after.engineer = textValue(chosen);
        after.remark = textValue(remark);
        plan.steps = {{config.statements.handover,
                       {{QStringLiteral(":itEngineer"), textValue(chosen)},
                        {QStringLiteral(":remarkInformation"), textValue(remark)}},
                       read, after}};
        return plan;
    };
    runAction(std::move(planner), [this, chosen](const ActionOutcome &outcome) {
        if (outcome.result != WriteResult::Written)
            return showFailure(outcome, kServerFailure);
        m_case = outcome.plan.steps.last().after;
        appendParagraph(m_remark, outcome.plan.paragraph);
        showMessage(BoxKind::Information, m_window, kInformation, QStringLiteral("Sucess to handover the case!"));
        // Set only after the write, so a failed handover leaves the previous engineer in the
        // field.
        m_engineer->setText(chosen);
    });
}

void CaseController::updateCase()
{
    qlonglong id = 0;
    if (!loadedCaseId(&id))
        return;
    const QString status = m_statusBox->currentText().trimmed();
    // An empty box means the status list could not be read, not a status to store.
    if (status.isEmpty()) {
        showMessage(BoxKind::Information, m_window, kInformation, QStringLiteral("Pls select the case status first!"));
        return;
    }
    // The solution is trimmed before it is stored, while the old remark is taken whole and trimmed
    // only once the paragraph has been added.
    const QString solution = fieldText(m_solution).trimmed();
    const QString oldRemark = fieldText(m_remark);
    const LoadedCase read = m_case;
    Planner planner = [config = m_config, read, user = userName(), status, solution,
                       oldRemark](const QDateTime &moment) {
        ActionPlan plan{history::kUpdated, user, {}, auditParagraph(config.audit.update, {auditTime(moment), status, user}),
                        moment};
        const QString remark = remarkWithParagraph(oldRemark, plan.paragraph);
        // The statement leaves the engineer alone, so this copy keeps the one that was read; only
        // the columns written and also guarded change in it.
        LoadedCase after = read;
        after.status = textValue(status);
        after.remark = textValue(remark);
        plan.steps = {{config.statements.update,
                       {{QStringLiteral(":issueStatus"), textValue(status)},
                        {QStringLiteral(":solutionDescription"), textValue(solution)},
                        {QStringLiteral(":remarkInformation"), textValue(remark)}},
                       read, after}};
        return plan;
    };
    runAction(std::move(planner), [this](const ActionOutcome &outcome) {
        if (outcome.result != WriteResult::Written)
            return showFailure(outcome, QStringLiteral("Failure to update case, pls double check your server!"));
        m_case = outcome.plan.steps.last().after;
        appendParagraph(m_remark, outcome.plan.paragraph);
        showMessage(BoxKind::Information, m_window, kInformation, QStringLiteral("Sucess to update the case!"));
    });
}

// Unlike updateCase this stores the closed status whatever the box shows, sets the solved time and
// makes the signed-in user the case's engineer, all in one statement.
void CaseController::closeCase()
{
    qlonglong id = 0;
    if (!loadedCaseId(&id))
        return;
    const QString previousStatus = m_statusBox->currentText().trimmed();
    const QString solution = fieldText(m_solution).trimmed();
    const QString oldRemark = fieldText(m_remark);
    const LoadedCase read = m_case;
    Planner planner = [config = m_config, read, user = userName(), previousStatus, solution,
                       oldRemark](const QDateTime &moment) {
        ActionPlan plan{history::kClosed, user, {},
                        auditParagraph(config.audit.close, {auditTime(moment), previousStatus, user}), moment};
        const QString remark = remarkWithParagraph(oldRemark, plan.paragraph);
        LoadedCase after = read;
        after.engineer = textValue(user);
        // The close statement sets the status itself, so it is not among the bound values. It is
        // recorded here because caseHolds and the next write compare against it.
        after.status = textValue(schema::kStatusClosed);
        after.remark = textValue(remark);
        plan.steps = {{config.statements.close,
                       {{QStringLiteral(":solutionDescription"), textValue(solution)},
                        {QStringLiteral(":remarkInformation"), textValue(remark)},
                        {QStringLiteral(":issueSolvedTime"), moment.toString(schema::kDateTimeFormat)},
                        {QStringLiteral(":itEngineer"), textValue(user)}},
                       read, after}};
        return plan;
    };
    runAction(std::move(planner), [this](const ActionOutcome &outcome) {
        if (outcome.result != WriteResult::Written)
            return showFailure(outcome, QStringLiteral("Failure to close case, pls double check your server!"));
        m_case = outcome.plan.steps.last().after;
        appendParagraph(m_remark, outcome.plan.paragraph);
        // Taken from the plan and not from a clock read here, so the field shows the time that was
        // stored and that the audit line names.
        m_solvedTime->setText(outcome.plan.moment.toString(schema::kDateTimeFormat));
        showMessage(BoxKind::Information, m_window, kInformation, QStringLiteral("Sucess to close the case!"));
        m_statusBox->setCurrentText(schema::kStatusClosed);
    });
}

// The page comes to the front before its boxes are filled from the server. Both are emptied and
// read again at each opening, which also drops an earlier choice.
void CaseController::openSearchPage()
{
    if (!m_config.hasSearchPage)
        return;
    m_stack->setCurrentWidget(m_searchPage);
    fillSearchStatusBox();
    fillSearchEngineerBox();
}

void CaseController::fillSearchEngineerBox()
{
    if (!m_config.hasSearchPage)
        return;
    m_searchEngineer->clear();
    appendAccountNames(m_searchEngineer);
    // Nothing is preselected: search() takes index -1 as no condition on the engineer.
    m_searchEngineer->setCurrentIndex(-1);
}

void CaseController::fillSearchStatusBox()
{
    if (!m_config.hasSearchPage)
        return;
    m_searchStatus->clear();
    appendStatusNames(m_searchStatus);
    // Index -1 likewise leaves the status open in search().
    m_searchStatus->setCurrentIndex(-1);
}

void CaseController::search()
{
    if (!m_config.hasSearchPage)
        return;
    m_searchView->clearSelection();
    const QDateTime start = m_searchStart->dateTime();
    const QDateTime end = m_searchEnd->dateTime();
    // Equal times are accepted. A refused range leaves the earlier result in the list, as the
    // model is replaced only further down.
    if (end < start) {
        showMessage(BoxKind::Warning, m_window, kError, QStringLiteral("Your start time is later than end time!"));
        return;
    }
    // An unset optional stands for nothing chosen in the box, which an empty text could not be
    // told from.
    std::optional<QString> engineer, status;
    if (m_searchEngineer->currentIndex() != -1)
        engineer = m_searchEngineer->currentText();
    if (m_searchStatus->currentIndex() != -1)
        status = m_searchStatus->currentText();

    CaseListModel *model = newCaseModel();
    // A creation-time range reads only its range through the index in this order.
    model->setOrder(schema::TicketIssueCreateTime, Qt::AscendingOrder);
    // Any other order would have the server read the whole range before its first page.
    model->setSortableColumns({schema::TicketIssueCreateTime});
    // Order, sortable columns and filter are all set before select(), so the first read already
    // uses them.
    model->setFilter(caseSearchFilter(start, end, engineer, status));
    model->select();
    installModel(m_searchView, model, m_searchModel);
    labelColumns(model);
    sortOnHeaderClicks(m_searchView, model);
    m_searchView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_stack->setCurrentWidget(m_searchPage);
}

} // namespace quillon::cases
