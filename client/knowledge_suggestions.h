#pragma once

#include "knowledge_search.h"

#include <QObject>
#include <QPointer>

class QDialog;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QTimer;

// Published articles offered under the service form while the employee describes the
// problem: searched off the GUI thread after a pause in typing; opening one shows its
// solution. Submitting never waits for it.
class KnowledgeSuggestions : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPauseMs = 300;
    static constexpr int kMostTitles = 5;

    KnowledgeSuggestions(QPlainTextEdit *description, QLabel *label, QListWidget *list, QWidget *window);

    // Reads one article and shows it in a window of its own.
    void open(int articleId);
    QDialog *articleWindow() const { return m_articleWindow; }
    QTimer *pauseTimer() const { return m_pause; }

private:
    void typed();
    void show(const QList<quillon::knowledge::ArticleHit> &hits);
    void setShown(bool shown);
    void showArticle(const quillon::knowledge::Article &article);

    QPlainTextEdit *m_description;
    QLabel *m_label;
    QListWidget *m_list;
    QWidget *m_window;
    QTimer *m_pause;
    quillon::knowledge::SuggestionSearcher *m_searcher;
    QPointer<QDialog> m_articleWindow;
};
