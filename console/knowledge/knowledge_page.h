#pragma once

#include "case_console_config.h"
#include "knowledge_store.h"

#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace quillon::knowledge {

// Paints a cell's text with the search's matches marked, as plain text: the article's
// text is laid out, never read as markup.
class HighlightDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void setTyped(const QString &typed) { m_typed = typed; }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QString m_typed;
};

// The library page of both consoles: search, ranked results, the article, and, for the
// roles the settings allow, new / edit / delete and the published flag.
class KnowledgePage : public QWidget
{
    Q_OBJECT

public:
    KnowledgePage(QString role, std::function<QString()> userName, QWidget *parent = nullptr);

    // Reads the settings again and searches for what the box holds.
    void refresh();
    bool search();
    bool showArticle(int id);
    // Shows the article with its fields open for changes.
    void editArticle(int id);
    void newArticle();
    bool save();
    void deleteArticle();

    int currentArticleId() const { return m_article.id; }
    QString currentSolution() const { return m_article.solution; }
    bool isEditing() const { return m_editing; }
    const QList<ArticleHit> &hits() const { return m_hits; }
    KnowledgeSettings settings() const { return m_settings; }

signals:
    void useSolution(const QString &solution);

private:
    void setEditing(bool editing);
    void fillFields(const Article &article);
    void highlight();
    void updateButtons();
    bool tell(bool ok, const QString &error);

    QString m_role;
    std::function<QString()> m_user;
    KnowledgeStore m_store;
    KnowledgeSettings m_settings;
    QList<ArticleHit> m_hits;
    Article m_article; // the one shown; id 0 for none or a new one
    bool m_editing = false;
    QString m_searched;

    QLineEdit *m_search, *m_title, *m_caseType, *m_tags;
    QPushButton *m_searchButton, *m_new, *m_edit, *m_save, *m_cancel, *m_delete, *m_use;
    QTableWidget *m_results;
    HighlightDelegate *m_delegate;
    QPlainTextEdit *m_problem, *m_solution;
    QCheckBox *m_published;
    QLabel *m_source;
};

// The manager's settings: who may publish, who may write, employees' suggestions.
class KnowledgeSettingsPage : public QWidget
{
    Q_OBJECT

public:
    explicit KnowledgeSettingsPage(QWidget *parent = nullptr);
    bool load();
    bool save();

private:
    KnowledgeStore m_store;
    QCheckBox *m_publishEngineer, *m_publishManager, *m_editEngineer, *m_editManager, *m_suggestions;
};

// The knowledge pages of one console window, "Publish to Knowledge" on its case details
// page, and "Use this solution" into that page. The window's menu slots only call it.
class KnowledgeController : public QObject
{
    Q_OBJECT

public:
    KnowledgeController(QMainWindow *window, const cases::CaseConsoleConfig &config,
                        std::function<QString()> loginUserName);

    void showLibrary();
    void showSettings();
    // Files the case on the details page as a draft and opens it.
    void publishCase();
    void useSolution(const QString &solution);

    KnowledgePage *page() const { return m_page; }
    KnowledgeSettingsPage *settingsPage() const { return m_settingsPage; }

private:
    void showPage(QWidget *page);

    QMainWindow *m_window;
    const cases::CaseConsoleConfig m_config;
    std::function<QString()> m_user;
    KnowledgePage *m_page = nullptr;
    KnowledgeSettingsPage *m_settingsPage = nullptr;
};

} // namespace quillon::knowledge
