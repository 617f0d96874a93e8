/*
 * Offers article titles while a description is being typed. Each edit restarts a single-shot
 * timer, its timeout hands the current text to the searcher, and the hits come back as a signal
 * that fills the list. Activating a row asks for that article by id, and the answer opens a window
 * beside the form. The description, label and list are passed in and used through plain pointers,
 * so they must live as long as this object.
 */
#include "knowledge_suggestions.h"

#include "platform_seams.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

using namespace quillon::knowledge;

namespace {
// Item data role under which a row keeps its article id, for the activation handler to read back.
constexpr int kIdRole = Qt::UserRole + 1;
}

KnowledgeSuggestions::KnowledgeSuggestions(QPlainTextEdit *description, QLabel *label, QListWidget *list,
                                           QWidget *window)
    : QObject(window)
    , m_description(description)
    , m_label(label)
    , m_list(list)
    , m_window(window)
    , m_pause(new QTimer(this))
    , m_searcher(new SuggestionSearcher(kMostTitles, this))
{
    m_pause->setObjectName(QStringLiteral("timer_Knowledge_Suggestions"));
    m_pause->setSingleShot(true);
    m_pause->setInterval(kPauseMs);
    connect(m_description, &QPlainTextEdit::textChanged, this, &KnowledgeSuggestions::typed);
    // The text is read when the timer fires, so the search gets the latest wording.
    connect(m_pause, &QTimer::timeout, this, [this] { m_searcher->request(m_description->toPlainText()); });
    connect(m_searcher, &SuggestionSearcher::found, this, &KnowledgeSuggestions::show);
    connect(m_searcher, &SuggestionSearcher::articleRead, this, &KnowledgeSuggestions::showArticle);
    connect(m_list, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { open(item->data(kIdRole).toInt()); });
    setShown(false);
}

void KnowledgeSuggestions::typed()
{
    if (m_description->toPlainText().trimmed().isEmpty()) {
        m_pause->stop();
        // Stopping the timer drops a search not yet asked for; this call is for one already handed
        // to the searcher.
        m_searcher->cancel();
        show({});
        // show() can reveal the place but does not hide it, so an emptied description has to do
        // that itself.
        setShown(false);
        return;
    }
    // Starting a running timer begins its 300 ms again: edits at 0, 200 and 400 ms lead to one
    // search, at 700 ms.
    m_pause->start();
}

void KnowledgeSuggestions::show(const QList<ArticleHit> &hits)
{
    // No repainting between clearing and refilling, which would flicker.
    m_list->setUpdatesEnabled(false);
    m_list->clear();
    for (const ArticleHit &hit : hits) {
        // Giving the list as parent appends the item and makes the list its owner; clear() deletes
        // it.
        auto *item = new QListWidgetItem(hit.title, m_list);
        item->setData(kIdRole, hit.id);
        item->setToolTip(hit.caseType);
    }
    m_list->setUpdatesEnabled(true);
    // Once shown, the place stays while the description has text: the form is not laid
    // out again for every answer.
    if (!hits.isEmpty())
        setShown(true);
}

void KnowledgeSuggestions::setShown(bool shown)
{
    // isHidden() tells whether the list itself was hidden, whereas isVisible() would also be false
    // while the window around it is not on screen.
    if (m_list->isHidden() != shown)
        return;
    m_label->setVisible(shown);
    m_list->setVisible(shown);
}

void KnowledgeSuggestions::open(int articleId)
{
    m_searcher->requestArticle(articleId);
}

void KnowledgeSuggestions::showArticle(const Article &article)
{
    // An id of 0 stands for an article that could not be had.
    if (article.id == 0) {
        quillon::showMessage(quillon::BoxKind::Information, m_window, QStringLiteral("Information"),
                             QStringLiteral("This answer cannot be read just now; it may have been withdrawn."));
        return;
    }
    // One article window at a time. The pointer turns null by itself when the employee has already
    // closed the window, because closing deletes it.
    if (m_articleWindow)
        m_articleWindow->close();
    // Not modal: the employee may read it while finishing the request.
    auto *dialog = new QDialog(m_window);
    dialog->setObjectName(QStringLiteral("dialog_Knowledge_Article"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Knowledge"));
    auto *layout = new QVBoxLayout(dialog);
    auto *form = new QFormLayout;
    auto *title = new QLineEdit(article.title, dialog);
    title->setObjectName(QStringLiteral("lineEdit_Knowledge_Title"));
    title->setReadOnly(true);
    // A title longer than the field is shown from its beginning.
    title->setCursorPosition(0);
    form->addRow(QStringLiteral("Title:"), title);
    for (const auto &[name, label, text] :
         {std::tuple{QStringLiteral("plainTextEdit_Knowledge_Problem"), QStringLiteral("Problem:"), article.problem},
          std::tuple{QStringLiteral("plainTextEdit_Knowledge_Solution"), QStringLiteral("Solution:"), article.solution}}) {
        auto *field = new QPlainTextEdit(dialog);
        field->setObjectName(name);
        field->setPlainText(text);
        field->setReadOnly(true);
        form->addRow(label, field);
    }
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    layout->addWidget(buttons);
    dialog->resize(560, 420);
    m_articleWindow = dialog;
    dialog->show();
}
