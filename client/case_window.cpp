/*
 * Shows one row of the Ticket table in a dialog: a summary line, the description and solution as
 * read-only text, and the message thread below them. The constructor builds the widgets but reads
 * nothing, so the window has no case to show until reload() has run. From then on a message added
 * in the thread runs reload() again, which keeps the summary in step with the stored status.
 */
#include "case_window.h"

#include "case_schema.h"
#include "case_thread_view.h"
#include "sql_run.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace quillon;

namespace {
QPlainTextEdit *readOnlyText(const QString &accessibleName, QWidget *parent)
{
    auto *edit = new QPlainTextEdit(parent);
    edit->setReadOnly(true);
    // Tab moves the focus on, so the keyboard can pass through the field.
    edit->setTabChangesFocus(true);
    edit->setAccessibleName(accessibleName);
    // The cap on the height leaves the spare room of a taller window to the thread, which is added
    // with a stretch of 1.
    edit->setMaximumHeight(80);
    return edit;
}
} // namespace

CaseWindow::CaseWindow(qint64 caseId, QWidget *parent)
    : QDialog(parent)
    , m_caseId(caseId)
{
    setObjectName(QStringLiteral("caseWindow_%1").arg(caseId));
    setWindowTitle(QStringLiteral("Case #%1").arg(caseId));
    // Closing deletes the dialog, so a pointer kept elsewhere must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(640, 600);

    auto *layout = new QVBoxLayout(this);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("label_CaseSummary"));
    m_summary->setWordWrap(true);
    // The summary holds text from the database; as plain text, a "<" in an engineer's name is
    // shown and not read as markup.
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_summary);

    auto *descriptionLabel = new QLabel(QStringLiteral("&Description:"), this);
    m_description = readOnlyText(QStringLiteral("Description"), this);
    m_description->setObjectName(QStringLiteral("plainTextEdit_CaseDescription"));
    descriptionLabel->setBuddy(m_description);
    layout->addWidget(descriptionLabel);
    layout->addWidget(m_description);

    m_solutionLabel = new QLabel(QStringLiteral("So&lution:"), this);
    m_solution = readOnlyText(QStringLiteral("Solution"), this);
    m_solution->setObjectName(QStringLiteral("plainTextEdit_CaseSolution"));
    m_solutionLabel->setBuddy(m_solution);
    layout->addWidget(m_solutionLabel);
    layout->addWidget(m_solution);

    m_thread = new CaseThreadView(CaseThreadView::Side::Employee, this);
    layout->addWidget(m_thread, 1);
    // A message to a case on hold puts it back to open: the window shows it.
    connect(m_thread, &CaseThreadView::messageAdded, this, [this] { reload(); });

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("pushButton_CloseCaseWindow"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

bool CaseWindow::reload()
{
    // The values are read by position below, so the column order here must match value(0) to
    // value(6).
    SqlRun run = runSql({QStringLiteral("read own case"),
                         QStringLiteral("SELECT issueType, issueLevel, issueStatus, itEngineer, issueCreateTime, "
                                        "issueDescription, solutionDescription FROM Ticket WHERE id = :id")},
                        {{QStringLiteral(":id"), m_caseId}});
    if (!run.ok() || !run.query.next()) {
        m_summary->setText(run.ok() ? QStringLiteral("Case #%1 is not one of your cases.").arg(m_caseId)
                                    : sqlFailureText(QStringLiteral("The case could not be read."), run.error));
        m_thread->clear();
        return false;
    }
    const QString status = run.query.value(2).toString();
    const QString engineer = run.query.value(3).toString().trimmed();
    const bool owned = !engineer.isEmpty() && engineer != QLatin1String("UnOwned");
    // The five strings go in with one arg() call, so a "%3" inside one of them is not taken for a
    // place to fill.
    m_summary->setText(QStringLiteral("Case #%1 · %2, level %3 · %4 · %5 · sent %6")
                           .arg(m_caseId)
                           .arg(run.query.value(0).toString(), run.query.value(1).toString(), status,
                                owned ? QStringLiteral("with ") + engineer : QStringLiteral("not taken yet"),
                                QLocale::c().toString(run.query.value(4).toDateTime(), QStringLiteral("d MMM yyyy HH:mm"))));
    m_description->setPlainText(run.query.value(5).toString());
    const QString solution = run.query.value(6).toString();
    m_solution->setPlainText(solution);
    // Label and field are hidden together while there is no solution text.
    m_solution->setVisible(!solution.isEmpty());
    m_solutionLabel->setVisible(!solution.isEmpty());
    // The result is the thread's, so false can come back even though the case row was read.
    return m_thread->showCase(m_caseId, status != schema::kStatusClosed);
}
