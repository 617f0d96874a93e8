/*
 * Builds the knowledge library in code: a page that searches, shows and edits articles, a page for
 * its settings, and a controller that places both in a window's stackedWidget. A search fills the
 * result table, choosing a row reads that article into the fields, and editing locks the search
 * and the table until it ends. The controller carries text both ways: publishCase turns an open
 * case into a draft article, and useSolution writes an article's solution into the case form.
 * Rights come from stored settings, which refresh must load before the buttons can reflect them.
 */
#include "knowledge_page.h"

#include "case_controller.h"
#include "knowledge_index.h"
#include "knowledge_text.h"
#include "platform_seams.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextLayout>

namespace quillon::knowledge {

namespace {

const QString kTitle = QStringLiteral("Knowledge Library");
const QString kServerTrouble = QStringLiteral("pls double check your server connection!");
constexpr int kResultLimit = 200;
// The title cell carries the article id under this role, so a row leads back to its article
// whatever its text says. Roles from Qt::UserRole upward are free for applications.
constexpr int kIdRole = Qt::UserRole + 1;

// The values are column positions, so their order must match the header labels. ColumnCount stays
// last and therefore equals the number of columns, 5.
enum Column { TitleColumn, CaseTypeColumn, TagsColumn, UpdatedColumn, StateColumn, ColumnCount };

QPushButton *button(const QString &objectName, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    return b;
}

// T needs a constructor that takes the parent widget. The object name lets findChild reach the
// widget, the way the controller finds the form's own widgets.
template <typename T> T *named(const QString &objectName, QWidget *parent)
{
    auto *w = new T(parent);
    w->setObjectName(objectName);
    return w;
}

// Turns each span found by matchSpans into a bold range on a lightened highlight colour: a span
// with start 4 and length 3 formats characters 4 to 6. The offsets count in text, so it must be
// the very string that is laid out.
QList<QTextLayout::FormatRange> highlightFormats(const QString &text, const QString &typed, const QPalette &palette)
{
    QList<QTextLayout::FormatRange> ranges;
    for (const Span &s : matchSpans(text, typed)) {
        QTextLayout::FormatRange range;
        range.start = int(s.start);
        range.length = int(s.length);
        range.format.setBackground(palette.color(QPalette::Highlight).lighter(160));
        range.format.setFontWeight(QFont::Bold);
        ranges << range;
    }
    return ranges;
}

} // namespace

// Draws a cell in two steps, since the style cannot format parts of a text: first the style paints
// the cell without its text, then a text layout draws one line with the matches marked.
void HighlightDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // Emptied so that the style paints only the rest of the cell; otherwise the text would be
    // drawn twice. The copy taken above is what gets laid out.
    opt.text.clear();
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const QRect rect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).adjusted(3, 0, -3, 0);
    // One line, as the cell shows it: line breaks and tabs are drawn as blanks.
    QString line = text;
    // One character replaces one, so the length stays the same: a carriage return with a line feed
    // becomes two blanks.
    for (QChar &c : line)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\t') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    QTextLayout layout(line, opt.font);
    layout.setFormats(highlightFormats(line, m_typed, opt.palette));
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(textOption);
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    // Only one line is created, and its width is far beyond any cell, so nothing is shortened
    // here. The clip rectangle below cuts off what does not fit.
    if (textLine.isValid())
        textLine.setLineWidth(1e6);
    layout.endLayout();
    // The painter is shared with the other cells, so the clip and pen set here must be undone by
    // restore.
    painter->save();
    painter->setClipRect(rect);
    painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    // Centres the line vertically: a rectangle 30 high with a layout 16 high starts the text 7
    // below the top.
    const qreal y = rect.top() + (rect.height() - layout.boundingRect().height()) / 2;
    layout.draw(painter, QPointF(rect.left(), y));
    painter->restore();
}

// Builds widgets and connections only; it runs no search and reads no settings. refresh has to
// follow before the table has rows and the buttons follow the stored rights.
KnowledgePage::KnowledgePage(QString role, std::function<QString()> userName, QWidget *parent)
    : QWidget(parent)
    , m_role(std::move(role))
    , m_user(std::move(userName))
{
    auto *outer = new QVBoxLayout(this);
    auto *group = new QGroupBox(kTitle, this);
    group->setObjectName(QStringLiteral("groupBox_Knowledge"));
    outer->addWidget(group);
    auto *layout = new QVBoxLayout(group);

    auto *searchRow = new QHBoxLayout;
    m_search = named<QLineEdit>(QStringLiteral("lineEdit_Knowledge_Search"), group);
    m_search->setPlaceholderText(QStringLiteral("Search titles, problems, solutions and tags..."));
    m_search->setClearButtonEnabled(true);
    m_search->setAccessibleName(QStringLiteral("Search the knowledge library"));
    m_searchButton = button(QStringLiteral("pushButton_Knowledge_Search"), QStringLiteral(" Search"), group);
    m_searchButton->setIcon(QIcon(QStringLiteral(":/Icon/search2.png")));
    m_new = button(QStringLiteral("pushButton_Knowledge_New"), QStringLiteral(" New Article"), group);
    searchRow->addWidget(m_search, 1);
    searchRow->addWidget(m_searchButton);
    searchRow->addWidget(m_new);
    layout->addLayout(searchRow);

    auto *splitter = new QSplitter(Qt::Horizontal, group);
    layout->addWidget(splitter, 1);
    m_results = named<QTableWidget>(QStringLiteral("tableWidget_Knowledge_Results"), splitter);
    m_results->setAccessibleName(QStringLiteral("Articles found"));
    m_results->setColumnCount(ColumnCount);
    m_results->setHorizontalHeaderLabels({QStringLiteral("Title"), QStringLiteral("Case Type"), QStringLiteral("Tags"),
                                          QStringLiteral("Updated"), QStringLiteral("State")});
    m_results->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_results->setSelectionMode(QAbstractItemView::SingleSelection);
    m_results->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_results->verticalHeader()->setVisible(false);
    m_results->setWordWrap(false);
    m_results->horizontalHeader()->setSectionResizeMode(TitleColumn, QHeaderView::Stretch);
    for (const auto &[column, width] : {std::pair{CaseTypeColumn, 90}, {TagsColumn, 130}, {UpdatedColumn, 125}, {StateColumn, 75}})
        m_results->setColumnWidth(column, width);
    // One delegate serves both columns, so a single setTyped call changes the marks in titles and
    // tags alike. The table does not take ownership of a delegate set on it, hence the parent
    // given here.
    m_delegate = new HighlightDelegate(m_results);
    m_results->setItemDelegateForColumn(TitleColumn, m_delegate);
    m_results->setItemDelegateForColumn(TagsColumn, m_delegate);

    auto *articleBox = new QWidget(splitter);
    auto *articleLayout = new QVBoxLayout(articleBox);
    articleLayout->setContentsMargins(0, 0, 0, 0);
    auto *form = new QFormLayout;
    m_title = named<QLineEdit>(QStringLiteral("lineEdit_Knowledge_Title"), articleBox);
    m_caseType = named<QLineEdit>(QStringLiteral("lineEdit_Knowledge_CaseType"), articleBox);
    m_tags = named<QLineEdit>(QStringLiteral("lineEdit_Knowledge_Tags"), articleBox);
    m_tags->setPlaceholderText(QStringLiteral("words that help finding it"));
    m_problem = named<QPlainTextEdit>(QStringLiteral("plainTextEdit_Knowledge_Problem"), articleBox);
    m_solution = named<QPlainTextEdit>(QStringLiteral("plainTextEdit_Knowledge_Solution"), articleBox);
    // Tab leaves a text box for the next control rather than typing a tab: the keyboard's way on.
    for (QPlainTextEdit *edit : {m_problem, m_solution})
        edit->setTabChangesFocus(true);
    m_published = named<QCheckBox>(QStringLiteral("checkBox_Knowledge_Published"), articleBox);
    m_published->setText(QStringLiteral("Published (employees can find it)"));
    m_source = named<QLabel>(QStringLiteral("label_Knowledge_Source"), articleBox);
    // Shows the author's name literally. With the label's automatic detection, text that looks
    // like markup would be rendered as such.
    m_source->setTextFormat(Qt::PlainText);
    form->addRow(QStringLiteral("Title:"), m_title);
    form->addRow(QStringLiteral("Case Type:"), m_caseType);
    form->addRow(QStringLiteral("Tags:"), m_tags);
    form->addRow(QStringLiteral("Problem:"), m_problem);
    form->addRow(QStringLiteral("Solution:"), m_solution);
    form->addRow(QString(), m_published);
    form->addRow(QString(), m_source);
    articleLayout->addLayout(form, 1);
    auto *buttons = new QHBoxLayout;
    m_use = button(QStringLiteral("pushButton_Knowledge_UseSolution"), QStringLiteral(" Use this solution"), articleBox);
    m_edit = button(QStringLiteral("pushButton_Knowledge_Edit"), QStringLiteral(" Edit"), articleBox);
    m_save = button(QStringLiteral("pushButton_Knowledge_Save"), QStringLiteral(" Save"), articleBox);
    m_cancel = button(QStringLiteral("pushButton_Knowledge_Cancel"), QStringLiteral(" Cancel"), articleBox);
    m_delete = button(QStringLiteral("pushButton_Knowledge_Delete"), QStringLiteral(" Delete"), articleBox);
    for (QPushButton *b : {m_use, m_edit, m_save, m_cancel, m_delete})
        buttons->addWidget(b);
    buttons->addStretch(1);
    articleLayout->addLayout(buttons);
    // The stretch factors share out later changes in width, 3 to 2, while setSizes gives the
    // starting proportion of 620 to 420.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    splitter->setSizes({620, 420});

    connect(m_search, &QLineEdit::returnPressed, this, &KnowledgePage::search);
    connect(m_searchButton, &QPushButton::clicked, this, &KnowledgePage::search);
    connect(m_new, &QPushButton::clicked, this, &KnowledgePage::newArticle);
    connect(m_edit, &QPushButton::clicked, this, [this] { editArticle(m_article.id); });
    connect(m_save, &QPushButton::clicked, this, &KnowledgePage::save);
    // For a stored article, cancelling reads it again, which drops the typed text. A new article
    // has id 0 and nothing to read back, so the fields are emptied instead.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_article.id)
            showArticle(m_article.id);
        else {
            fillFields(Article());
            setEditing(false);
        }
    });
    connect(m_delete, &QPushButton::clicked, this, &KnowledgePage::deleteArticle);
    // Sends the solution as it was loaded into m_article, not the text of the field.
    connect(m_use, &QPushButton::clicked, this, [this] { emit useSolution(m_article.solution); });
    // The row is -1 when the table has no current cell. While editing, the signal is ignored so
    // that the typed text is not replaced. Moving to another column of the same row also fires it
    // and reads the article again.
    connect(m_results, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (row >= 0 && !m_editing)
            showArticle(m_results->item(row, TitleColumn)->data(kIdRole).toInt());
    });
    // Puts the page into its viewing state. It touches the fields, the table and the buttons, so
    // it must come after all of them are created.
    setEditing(false);
}

// Hands ok back unchanged, so that a caller can report and leave in one statement: return
// tell(false, text) shows the warning and returns false.
bool KnowledgePage::tell(bool ok, const QString &error)
{
    if (!ok)
        showMessage(BoxKind::Warning, this, QStringLiteral("Error"), error);
    return ok;
}

// Runs whenever the library is shown. If the settings cannot be read, the earlier ones stay in
// force without a message. An article being edited is left alone, but the buttons are still
// updated because the rights may have changed.
void KnowledgePage::refresh()
{
    if (const auto settings = m_store.readSettings())
        m_settings = *settings;
    if (!m_editing)
        search();
    updateButtons();
}

// Refills the table from the store. On failure it shows a message and returns false before the
// table is touched, so the earlier rows stay.
bool KnowledgePage::search()
{
    // Kept apart from the search field, so that the marks go on showing the words last searched
    // for while new ones are being typed.
    m_searched = m_search->text();
    // Articles stored before the term index, or by hand, are found once indexed.
    QString error;
    const bool indexed = indexPendingArticles(m_store.database(), &error);
    const SearchResult result = indexed ? searchArticles(m_store.database(), Source::AllArticles, m_searched, kResultLimit)
                                        : SearchResult();
    if (!result.ok)
        return tell(false, QStringLiteral("Failure to search the knowledge library, ") + kServerTrouble);
    m_hits = result.hits;
    m_delegate->setTyped(m_searched);
    // Changing the rows can change the current cell, and the connected handler would then open an
    // article in the middle of the refill. Only the table's own signals are blocked; its model is
    // a separate object, so the view still follows the new contents.
    const QSignalBlocker blocker(m_results);
    // Deletes the old items but keeps the header labels, which clear() would remove too.
    m_results->clearContents();
    m_results->setRowCount(int(m_hits.size()));
    for (int row = 0; row < m_hits.size(); ++row) {
        const ArticleHit &hit = m_hits.at(row);
        auto *title = new QTableWidgetItem(hit.title);
        title->setData(kIdRole, hit.id);
        m_results->setItem(row, TitleColumn, title);
        m_results->setItem(row, CaseTypeColumn, new QTableWidgetItem(hit.caseType));
        m_results->setItem(row, TagsColumn, new QTableWidgetItem(hit.tags));
        m_results->setItem(row, UpdatedColumn,
                           new QTableWidgetItem(hit.updated.toString(QStringLiteral("yyyy-MM-dd hh:mm"))));
        m_results->setItem(row, StateColumn,
                           new QTableWidgetItem(hit.published ? QStringLiteral("Published") : QStringLiteral("Draft")));
    }
    // The article beside the table may come from an earlier search, so its marks have to be
    // renewed for the new words.
    highlight();
    return true;
}

// Reads the article again from the store and switches to viewing. An empty error is taken to mean
// that no article has this id, a filled one that the read failed. Either way it returns false and
// leaves the fields and the mode as they were.
bool KnowledgePage::showArticle(int id)
{
    QString error;
    const auto article = readArticle(m_store.database(), Source::AllArticles, id, &error);
    if (!article) {
        tell(false, error.isEmpty() ? QStringLiteral("The article no longer exists.")
                                    : QStringLiteral("Failure to read the article, ") + kServerTrouble);
        return false;
    }
    // Must come before setEditing, whose button update looks at the id in m_article.
    fillFields(*article);
    setEditing(false);
    return true;
}

// For a stored article the text is read again first, so editing starts from what the store holds
// now. showArticle switches editing off, which is why setEditing(true) comes last. With id 0
// nothing is read and the present fields are opened for editing.
void KnowledgePage::editArticle(int id)
{
    if (!mayEdit(m_settings, m_role) || (id && !showArticle(id)))
        return;
    setEditing(true);
}

void KnowledgePage::newArticle()
{
    if (!mayEdit(m_settings, m_role))
        return;
    // Replaces the article shown, so that save sees id 0 and inserts instead of overwriting that
    // article.
    fillFields(Article());
    setEditing(true);
    m_title->setFocus();
}

// Checks the rights and the article, then inserts or updates it. Each failure returns before
// m_editing is cleared, so the typed text stays on the page and saving can be tried again. The
// result is true once the store has accepted the article.
bool KnowledgePage::save()
{
    if (!m_editing)
        return false;
    // The settings may have changed since the page was opened.
    if (const auto settings = m_store.readSettings())
        m_settings = *settings;
    if (!mayEdit(m_settings, m_role))
        return tell(false, QStringLiteral("Your role may not write articles any more."));
    // Starts from a copy so that values without an editable field, such as the id, author and
    // source case, are kept. m_article itself stays as loaded if saving fails.
    Article a = m_article;
    a.title = m_title->text();
    a.caseType = m_caseType->text().trimmed();
    a.tags = m_tags->text();
    a.problem = cases::fieldText(m_problem);
    a.solution = cases::fieldText(m_solution);
    // Without the right to publish, the loaded value is kept: such a role can correct a published
    // article and it remains published.
    if (mayPublish(m_settings, m_role))
        a.published = m_published->isChecked();
    if (const QString problem = articleProblem(a); !problem.isEmpty())
        return tell(false, problem);
    // The user's name is set only for a new article. When someone else edits it later, the first
    // author is passed on unchanged.
    if (a.id == 0) {
        a.author = m_user();
        const auto id = m_store.insert(a);
        if (!id)
            return tell(false, QStringLiteral("Failure to save the article, ") + kServerTrouble);
        a.id = *id;
    } else if (!m_store.update(a)) {
        // An update that fails without a database error is taken to mean that no such article was
        // left to change, so the two cases get different messages.
        return tell(false, m_store.lastError().isEmpty()
                               ? QStringLiteral("The article no longer exists; it was deleted meanwhile.")
                               : QStringLiteral("Failure to save the article, ") + kServerTrouble);
    }
    // Cleared before the search so that its call to highlight marks matches again. showArticle
    // then reads back what was stored, and shows the article even if it does not match the current
    // search words.
    m_editing = false;
    search();
    showArticle(a.id);
    showMessage(BoxKind::Information, this, QStringLiteral("Information"), QStringLiteral("The article is saved."));
    return true;
}

void KnowledgePage::deleteArticle()
{
    if (!m_article.id || !mayEdit(m_settings, m_role))
        return;
    // No is the default button, so pressing Enter by habit does not delete the article.
    if (showMessage(BoxKind::Question, this, QStringLiteral("Delete Article"),
                    QStringLiteral("Delete the article shown? This cannot be undone."),
                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    if (!m_store.remove(m_article.id)) {
        tell(false, QStringLiteral("Failure to delete the article, ") + kServerTrouble);
        return;
    }
    // The removed article must be dropped from m_article before the buttons are updated; with its
    // id still there, Edit and Delete would stay enabled.
    fillFields(Article());
    setEditing(false);
    search();
}

// Makes the given article the current one. m_article and the fields must change together, because
// save takes the id from the first and the text from the second.
void KnowledgePage::fillFields(const Article &a)
{
    m_article = a;
    m_title->setText(a.title);
    m_caseType->setText(a.caseType);
    m_tags->setText(a.tags);
    cases::setFieldText(m_problem, a.problem);
    cases::setFieldText(m_solution, a.solution);
    m_published->setChecked(a.published);
    // Stays empty for an article that has no id yet. With a source case 12 the line begins "From
    // case 12 by", otherwise "Written by". Passing both values to one arg call keeps a percent
    // sign in the first from being taken for a placeholder.
    QString source;
    if (a.id) {
        source = a.sourceCaseId.isNull() ? QStringLiteral("Written by %1").arg(a.author)
                                         : QStringLiteral("From case %1 by %2").arg(a.sourceCaseId.toString(), a.author);
        source += QStringLiteral(", updated %1").arg(a.updated.toString(QStringLiteral("yyyy-MM-dd hh:mm")));
    }
    m_source->setText(source);
    highlight();
}

// Marks the words last searched for in the problem and solution. Extra selections are only drawn
// on top, so neither the text nor the undo history changes. While editing, the list stays empty,
// which removes earlier marks.
void KnowledgePage::highlight()
{
    for (QPlainTextEdit *field : {m_problem, m_solution}) {
        QList<QTextEdit::ExtraSelection> selections;
        if (!m_editing) {
            for (const Span &s : matchSpans(field->toPlainText(), m_searched)) {
                QTextEdit::ExtraSelection selection;
                selection.cursor = QTextCursor(field->document());
                // The first call sets the anchor and the second extends the selection: start 10
                // and length 4 give positions 10 to 14, which covers characters 10 to 13.
                selection.cursor.setPosition(int(s.start));
                selection.cursor.setPosition(int(s.start + s.length), QTextCursor::KeepAnchor);
                selection.format.setBackground(palette().color(QPalette::Highlight).lighter(160));
                selection.format.setFontWeight(QFont::Bold);
                selections << selection;
            }
        }
        field->setExtraSelections(selections);
    }
    // The table does not know that the delegate's search words changed, so its cells must be asked
    // to repaint.
    m_results->viewport()->update();
}

// Switches the page between viewing and editing. The flag must be set first, since both highlight
// and updateButtons read it.
void KnowledgePage::setEditing(bool editing)
{
    m_editing = editing;
    for (QLineEdit *field : {m_title, m_caseType, m_tags})
        field->setReadOnly(!editing);
    for (QPlainTextEdit *field : {m_problem, m_solution})
        field->setReadOnly(!editing);
    highlight();
    updateButtons();
}

// Derives the state of the controls from the role's rights, whether a stored article is shown, and
// the mode. For example, a role without the edit right that views an article gets Use, the search
// and the table, but not New, Edit or Delete. Call it after any of the three changes.
void KnowledgePage::updateButtons()
{
    const bool edit = mayEdit(m_settings, m_role);
    const bool shown = m_article.id != 0;
    m_new->setEnabled(edit && !m_editing);
    m_edit->setEnabled(edit && shown && !m_editing);
    m_delete->setEnabled(edit && shown && !m_editing);
    m_save->setEnabled(m_editing);
    m_cancel->setEnabled(m_editing);
    m_use->setEnabled(shown && !m_editing);
    m_published->setEnabled(m_editing && mayPublish(m_settings, m_role));
    // Locked while editing, because another search or row would compete with the text being typed.
    m_results->setEnabled(!m_editing);
    m_search->setEnabled(!m_editing);
    m_searchButton->setEnabled(!m_editing);
}

// Builds the boxes without reading the stored settings. load must run before they show what is in
// force, and showSettings does that each time the page is opened.
KnowledgeSettingsPage::KnowledgeSettingsPage(QWidget *parent) : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    auto *group = new QGroupBox(QStringLiteral("Knowledge Library Settings"), this);
    group->setObjectName(QStringLiteral("groupBox_KnowledgeSettings"));
    outer->addWidget(group);
    outer->addStretch(1);
    auto *layout = new QVBoxLayout(group);
    auto *roles = new QGridLayout;
    roles->addWidget(new QLabel(QStringLiteral("Engineer"), group), 0, 1);
    roles->addWidget(new QLabel(QStringLiteral("Manager"), group), 0, 2);
    roles->addWidget(new QLabel(QStringLiteral("May publish cases and articles:"), group), 1, 0);
    roles->addWidget(new QLabel(QStringLiteral("May write, edit and delete articles:"), group), 2, 0);
    m_publishEngineer = named<QCheckBox>(QStringLiteral("checkBox_Knowledge_Publish_Engineer"), group);
    m_publishManager = named<QCheckBox>(QStringLiteral("checkBox_Knowledge_Publish_Manager"), group);
    m_editEngineer = named<QCheckBox>(QStringLiteral("checkBox_Knowledge_Edit_Engineer"), group);
    m_editManager = named<QCheckBox>(QStringLiteral("checkBox_Knowledge_Edit_Manager"), group);
    roles->addWidget(m_publishEngineer, 1, 1);
    roles->addWidget(m_publishManager, 1, 2);
    roles->addWidget(m_editEngineer, 2, 1);
    roles->addWidget(m_editManager, 2, 2);
    // A grid cell's box has no text of its own: say what ticking it allows.
    m_publishEngineer->setAccessibleName(QStringLiteral("Engineers may publish cases and articles"));
    m_publishManager->setAccessibleName(QStringLiteral("Managers may publish cases and articles"));
    m_editEngineer->setAccessibleName(QStringLiteral("Engineers may write, edit and delete articles"));
    m_editManager->setAccessibleName(QStringLiteral("Managers may write, edit and delete articles"));
    // The empty fourth column takes the spare width, so the boxes stay close to their labels.
    roles->setColumnStretch(3, 1);
    layout->addLayout(roles);
    m_suggestions = named<QCheckBox>(QStringLiteral("checkBox_Knowledge_ClientSuggestions"), group);
    m_suggestions->setText(QStringLiteral("Employees see published articles as suggestions while they describe a problem"));
    layout->addWidget(m_suggestions);
    auto *row = new QHBoxLayout;
    auto *saveButton = button(QStringLiteral("pushButton_Knowledge_Settings_Save"), QStringLiteral(" Save"), group);
    saveButton->setIcon(QIcon(QStringLiteral(":/Icon/btn_ok.png")));
    row->addWidget(saveButton);
    row->addStretch(1);
    layout->addLayout(row);
    connect(saveButton, &QPushButton::clicked, this, &KnowledgeSettingsPage::save);
}

// Fills the boxes from the store. If the read fails, it shows a message, returns false and leaves
// the boxes as they were.
bool KnowledgeSettingsPage::load()
{
    const auto settings = m_store.readSettings();
    if (!settings) {
        showMessage(BoxKind::Warning, this, QStringLiteral("Error"),
                    QStringLiteral("Failure to read the knowledge library settings, ") + kServerTrouble);
        return false;
    }
    // Asks the same functions that guard publishing and editing, so a ticked box means that the
    // role really passes those checks. The role names must match the ones save writes.
    m_publishEngineer->setChecked(mayPublish(*settings, QStringLiteral("Engineer")));
    m_publishManager->setChecked(mayPublish(*settings, QStringLiteral("Manager")));
    m_editEngineer->setChecked(mayEdit(*settings, QStringLiteral("Engineer")));
    m_editManager->setChecked(mayEdit(*settings, QStringLiteral("Manager")));
    m_suggestions->setChecked(settings->clientSuggestions);
    return true;
}

// Builds complete settings from the boxes and writes them in one call, replacing both role lists
// rather than changing single entries.
bool KnowledgeSettingsPage::save()
{
    KnowledgeSettings settings;
    // Turns a pair of boxes into a list of role names: Engineer ticked and Manager not gives one
    // entry, and neither ticked gives an empty list, so neither role is named.
    auto roles = [](QCheckBox *engineer, QCheckBox *manager) {
        QStringList list;
        if (engineer->isChecked())
            list << QStringLiteral("Engineer");
        if (manager->isChecked())
            list << QStringLiteral("Manager");
        return list;
    };
    settings.publishRoles = roles(m_publishEngineer, m_publishManager);
    settings.editRoles = roles(m_editEngineer, m_editManager);
    settings.clientSuggestions = m_suggestions->isChecked();
    if (!m_store.writeSettings(settings)) {
        showMessage(BoxKind::Warning, this, QStringLiteral("Error"),
                    QStringLiteral("Failure to save the knowledge library settings, ") + kServerTrouble);
        return false;
    }
    showMessage(BoxKind::Information, this, QStringLiteral("Information"),
                QStringLiteral("The knowledge library settings are saved."));
    return true;
}

// Finds the form's widgets by object name, so the window's form must be set up first. Without a
// stackedWidget it stops before creating a page, and the other methods test the page pointers for
// that reason.
KnowledgeController::KnowledgeController(QMainWindow *window, const cases::CaseConsoleConfig &config,
                                         std::function<QString()> loginUserName)
    : QObject(window)
    , m_window(window)
    , m_config(config)
    , m_user(std::move(loginUserName))
{
    auto *stack = window->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    if (!stack)
        return;
    m_page = new KnowledgePage(config.staffRole, m_user, stack);
    m_page->setObjectName(QStringLiteral("page_Knowledge"));
    stack->addWidget(m_page);
    connect(m_page, &KnowledgePage::useSolution, this, &KnowledgeController::useSolution);
    // Windows without a search page get no settings page, and showSettings then does nothing.
    if (config.hasSearchPage) {
        m_settingsPage = new KnowledgeSettingsPage(stack);
        m_settingsPage->setObjectName(QStringLiteral("page_KnowledgeSettings"));
        stack->addWidget(m_settingsPage);
    }
    // "Publish to Knowledge" sits after the details page's last action.
    if (auto *last = window->findChild<QPushButton *>(config.lastActionButton)) {
        // A widget does not say which layout holds it, and the button may sit in a nested one, so
        // the parent's layout and those inside it are searched.
        auto *row = last->parentWidget() ? last->parentWidget()->layout() : nullptr;
        QBoxLayout *box = nullptr;
        // findChildren leaves out the object it is called on, so the top layout is added to the
        // list. indexOf gives -1 for a layout that does not hold the button directly. If only
        // another kind of layout holds it, box stays null and no publish button is made.
        for (QLayout *l : row ? row->findChildren<QLayout *>() << row : QList<QLayout *>{})
            if (auto *b = qobject_cast<QBoxLayout *>(l); b && b->indexOf(last) >= 0)
                box = b;
        if (box) {
            auto *publish = button(QStringLiteral("pushButton_Publish_Knowledge"), QStringLiteral(" Publish to Knowledge"),
                                   last->parentWidget());
            publish->setIcon(QIcon(QStringLiteral(":/Icon/library.png")));
            // Looks like its neighbours, whatever the form gave them.
            publish->setFont(last->font());
            publish->setMinimumSize(last->minimumSize());
            publish->setIconSize(last->iconSize());
            // Inserted at the next index, so it also comes before a trailing stretch: with the
            // last action at 4 it goes to 5.
            box->insertWidget(box->indexOf(last) + 1, publish);
            connect(publish, &QPushButton::clicked, this, &KnowledgeController::publishCase);
        }
    }
}

// Accepts a null page, so callers can pass the result of findChild directly; the window then stays
// on its present page.
void KnowledgeController::showPage(QWidget *page)
{
    if (auto *stack = m_window->findChild<QStackedWidget *>(QStringLiteral("stackedWidget")); stack && page)
        stack->setCurrentWidget(page);
}

void KnowledgeController::showLibrary()
{
    if (!m_page)
        return;
    // Shown before the refresh, so a failure message appears over the library and not over the
    // page being left.
    showPage(m_page);
    m_page->refresh();
}

void KnowledgeController::showSettings()
{
    if (!m_settingsPage)
        return;
    showPage(m_settingsPage);
    m_settingsPage->load();
}

// Files the case on the details page as a draft article. The checks run in order and the first
// that fails ends the method; nothing is written before the insert, so each of those returns
// leaves the library unchanged.
void KnowledgeController::publishCase()
{
    if (!m_page)
        return;
    bool numeric = false;
    auto *idField = m_window->findChild<QLineEdit *>(QStringLiteral("lineEdit_Details_ID"));
    // Empty text or "abc" leaves numeric false, as does a missing field. "0" does parse, so the
    // range test is needed to refuse it.
    const int caseId = idField ? idField->text().trimmed().toInt(&numeric) : 0;
    if (!numeric || caseId <= 0) {
        showMessage(BoxKind::Information, m_window, QStringLiteral("Information"), QStringLiteral("Pls open a case first!"));
        return;
    }
    // Uses its own store and reads the settings now, so rights changed since the library was last
    // opened count here.
    KnowledgeStore store;
    const auto settings = store.readSettings();
    if (!settings) {
        showMessage(BoxKind::Warning, m_window, QStringLiteral("Error"),
                    QStringLiteral("Failure to read the knowledge library settings, ") + kServerTrouble);
        return;
    }
    if (!mayPublish(*settings, m_config.staffRole)) {
        showMessage(BoxKind::Information, m_window, QStringLiteral("Information"),
                    QStringLiteral("Your role may not publish cases to the knowledge library."));
        return;
    }
    // Taken from the form field, so text typed there but not yet saved to the case goes into the
    // draft as well.
    const QString solution = cases::fieldText(m_window->findChild<QWidget *>(m_config.solutionField));
    if (solution.trimmed().isEmpty()) {
        showMessage(BoxKind::Information, m_window, QStringLiteral("Information"),
                    QStringLiteral("The case has no solution to publish yet!"));
        return;
    }
    // If the count cannot be read there is no value, and publishing goes on without the question.
    // Answering Yes files a further article for the same case.
    const auto earlier = store.countFromCase(caseId);
    if (earlier && *earlier > 0
        && showMessage(BoxKind::Question, m_window, QStringLiteral("Publish to Knowledge"),
                       QStringLiteral("This case is in the knowledge library already. File another draft?"),
                       QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               != QMessageBox::Yes)
        return;
    auto *typeField = m_window->findChild<QLineEdit *>(QStringLiteral("lineEdit_Details_CaseType"));
    const Article draft = draftFromCase(caseId, typeField ? typeField->text() : QString(),
                                        cases::fieldText(m_window->findChild<QWidget *>(m_config.descriptionField)),
                                        solution, m_user());
    if (const QString problem = articleProblem(draft); !problem.isEmpty()) {
        showMessage(BoxKind::Warning, m_window, QStringLiteral("Error"), problem);
        return;
    }
    const auto id = store.insert(draft);
    if (!id) {
        showMessage(BoxKind::Warning, m_window, QStringLiteral("Error"),
                    QStringLiteral("Failure to save the article, ") + kServerTrouble);
        return;
    }
    // Refreshes the settings and results first, because editArticle below decides by the page's
    // own copy of the settings.
    showLibrary();
    // Not made redundant by the next call: for a role that may publish but not edit, editArticle
    // returns at once, and this call is what puts the draft on the page.
    m_page->showArticle(*id);
    m_page->editArticle(*id);
    showMessage(BoxKind::Information, m_window, QStringLiteral("Information"),
                QStringLiteral("The case is filed as a draft article; check it and publish it when it reads well."));
}

// Replaces the text of the open case's solution field and switches to the details page. It only
// changes the form and makes no store call, so the case itself still has to be saved there.
// Without an open case it shows a message and changes nothing.
void KnowledgeController::useSolution(const QString &solution)
{
    auto *idField = m_window->findChild<QLineEdit *>(QStringLiteral("lineEdit_Details_ID"));
    QWidget *field = m_window->findChild<QWidget *>(m_config.solutionField);
    if (!idField || idField->text().trimmed().isEmpty() || !field) {
        showMessage(BoxKind::Information, m_window, QStringLiteral("Information"), QStringLiteral("Pls open a case first!"));
        return;
    }
    cases::setFieldText(field, solution);
    showPage(m_window->findChild<QWidget *>(m_config.detailsPage));
}

} // namespace quillon::knowledge
