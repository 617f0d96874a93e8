/*
 * Shows one case's messages in a browser, with a box beneath for adding to them. showCase sets the
 * case and whether writing is allowed, then reload reads the thread, which render turns into HTML.
 * send stores the box's text, reloads and emits messageAdded. The side fixed at construction
 * decides the table and which buttons exist, while m_caseId and m_writable gate both the buttons
 * and send.
 */
#include "case_thread_view.h"

#include "platform_seams.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

using namespace quillon::thread;

// Ends with clear(), which uses the view, the status label, the box and the buttons, so these must
// exist by then. m_note stays null on the employee side.
CaseThreadView::CaseThreadView(Side side, QWidget *parent)
    : QWidget(parent)
    , m_side(side)
{
    setObjectName(QStringLiteral("caseThreadView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *title = new QLabel(QStringLiteral("Con&versation:"), this);
    m_view = new QTextBrowser(this);
    m_view->setObjectName(QStringLiteral("textBrowser_Thread"));
    m_view->setAccessibleName(QStringLiteral("Conversation"));
    // Nothing in a message is ever followed or loaded: links stay text.
    m_view->setOpenLinks(false);
    m_view->setOpenExternalLinks(false);
    m_view->setMinimumHeight(120);
    m_view->setTabChangesFocus(true);
    title->setBuddy(m_view);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("label_ThreadStatus"));
    m_status->setWordWrap(true);

    auto *textLabel = new QLabel(side == Side::Staff ? QStringLiteral("Ne&w reply or note:")
                                                     : QStringLiteral("Ne&w message:"),
                                 this);
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("plainTextEdit_NewMessage"));
    m_text->setAccessibleName(side == Side::Staff ? QStringLiteral("New reply or note") : QStringLiteral("New message"));
    m_text->setTabChangesFocus(true);
    m_text->setMaximumHeight(90);
    textLabel->setBuddy(m_text);

    // Made without a parent; addLayout below hands it to the outer layout, which then owns it.
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    if (side == Side::Staff) {
        m_reply = new QPushButton(QStringLiteral("&Reply to Employee"), this);
        m_reply->setObjectName(QStringLiteral("pushButton_Reply"));
        m_reply->setAccessibleName(QStringLiteral("Reply to Employee"));
        m_reply->setToolTip(QStringLiteral("The employee reads this reply in their case window (Alt+R)"));
        m_note = new QPushButton(QStringLiteral("Add Internal &Note"), this);
        m_note->setObjectName(QStringLiteral("pushButton_InternalNote"));
        m_note->setAccessibleName(QStringLiteral("Add Internal Note"));
        m_note->setToolTip(QStringLiteral("Only the help-desk staff read internal notes (Alt+N)"));
        buttons->addWidget(m_note);
        connect(m_note, &QPushButton::clicked, this, [this] { send(Kind::InternalNote); });
    } else {
        m_reply = new QPushButton(QStringLiteral("&Send Message"), this);
        m_reply->setObjectName(QStringLiteral("pushButton_SendCaseMessage"));
        m_reply->setAccessibleName(QStringLiteral("Send Message"));
    }
    buttons->addWidget(m_reply);
    connect(m_reply, &QPushButton::clicked, this, [this] {
        send(m_side == Side::Staff ? Kind::EngineerReply : Kind::EmployeeMessage);
    });
    connect(m_text, &QPlainTextEdit::textChanged, this, &CaseThreadView::updateButtons);

    layout->addWidget(title);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_status);
    layout->addWidget(textLabel);
    layout->addWidget(m_text);
    layout->addLayout(buttons);
    clear();
}

// A draft survives when the same case is shown again, but is dropped when the case changes so that
// it cannot be sent to the wrong one. Returns what reload returns, so an id of 0 or less gives
// false.
bool CaseThreadView::showCase(qint64 caseId, bool writable)
{
    if (caseId != m_caseId) {
        m_text->clear();
        m_messages.clear();
    }
    m_caseId = caseId;
    m_writable = writable;
    m_text->setEnabled(writable);
    m_text->setPlaceholderText(writable ? QString()
                                        : QStringLiteral("The case is closed: messages go to open cases only."));
    updateButtons();
    return reload();
}

bool CaseThreadView::reload()
{
    if (m_caseId <= 0)
        return false;
    // send picks its table by the same rule, so change the two together.
    const Thread thread = readThread(m_side == Side::Staff ? kStaffTable : kEmployeeTable, m_caseId, m_connection);
    if (!thread.ok()) {
        m_lastError = quillon::sqlFailureText(QStringLiteral("The conversation could not be read."), thread.error);
        m_status->setText(m_lastError);
        return false;
    }
    m_lastError.clear();
    // Compared before m_messages is replaced. last() on the old list is reached only when both
    // sizes are equal and nonzero. Three messages ending in id 41, read again as three ending in
    // 41, count as unchanged, so a repeated reload does not throw a reader who scrolled up back to
    // the bottom.
    const bool changed = thread.messages.size() != m_messages.size()
                         || (!thread.messages.isEmpty() && thread.messages.last().id != m_messages.last().id);
    m_messages = thread.messages;
    m_status->setText(m_messages.isEmpty() ? QStringLiteral("No messages yet.") : QString());
    if (changed || m_view->document()->isEmpty())
        render();
    return true;
}

// The state fields are reset before the box is cleared, so a textChanged raised by that already
// finds no case. The closing updateButtons does not depend on that signal being raised.
void CaseThreadView::clear()
{
    m_caseId = 0;
    m_writable = false;
    m_messages.clear();
    m_lastError.clear();
    m_view->clear();
    m_status->clear();
    m_text->clear();
    m_text->setEnabled(false);
    updateButtons();
}

void CaseThreadView::render()
{
    QString html;
    for (const Message &m : std::as_const(m_messages)) {
        const QString shade = m.kind == Kind::InternalNote   ? QStringLiteral("#fff4d6")
                              : m.kind == Kind::EngineerReply ? QStringLiteral("#e8f0fe")
                                                              : QStringLiteral("#ffffff");
        // The three-value arg() fills all places in one pass, so a body containing "%1" stays as
        // typed. Newlines are swapped for break tags after the escaping, which would otherwise
        // turn those tags into visible text.
        html += QStringLiteral("<table width=\"100%\" cellpadding=\"4\" style=\"background-color:%1\"><tr><td>"
                               "<b>%2</b><br/>%3</td></tr></table>")
                    .arg(shade, heading(m).toHtmlEscaped(),
                         m.body.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br/>")));
    }
    m_view->setHtml(html);
    m_view->verticalScrollBar()->setValue(m_view->verticalScrollBar()->maximum());
}

void CaseThreadView::updateButtons()
{
    // One non-space character is enough; a box holding only spaces and newlines keeps the buttons
    // off.
    static const QRegularExpression visible(QStringLiteral("\\S"));
    // Too long is told on sending; an empty box has nothing to send.
    const bool can = m_caseId > 0 && m_writable && m_text->toPlainText().contains(visible);
    m_reply->setEnabled(can);
    if (m_note)
        m_note->setEnabled(can);
}

void CaseThreadView::send(Kind kind)
{
    if (m_caseId <= 0 || !m_writable)
        return;
    const QString table = m_side == Side::Staff ? kStaffTable : kEmployeeTable;
    const Sent sent = addMessage(table, m_caseId, kind, m_text->toPlainText(), m_connection);
    if (!sent.ok()) {
        // A problem text is shown as it is; without one, the SQL error is put into words. The
        // typed text stays in the box for another try.
        m_lastError = !sent.problem.isEmpty()
                          ? sent.problem
                          : quillon::sqlFailureText(QStringLiteral("The message could not be added."), sent.error);
        quillon::showMessage(quillon::BoxKind::Warning, this, QStringLiteral("Conversation"), m_lastError);
        return;
    }
    m_text->clear();
    // The message is already stored here, so messageAdded goes out even if this reload fails; the
    // status label then shows that failure.
    reload();
    emit messageAdded(m_caseId);
}
