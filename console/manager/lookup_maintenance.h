#pragma once

#include <QList>
#include <QString>

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

namespace quillon {

// The one-column vocabularies the other forms offer: departments, titles,
// levels and case types. They differ only in what this table holds.
struct LookupKind {
    QString table;
    QString column;
    // Statements; the entry is bound to the placeholder named after the column.
    QString listQuery, existsQuery, insertStatement, deleteStatement;
    // Widgets of the kind's add and delete forms.
    QString addEdit, addButton, deleteBox, deleteButton;
    // Texts of the add form.
    QString emptyText, existsText, addedText, addFailedText;
    // Texts of the delete form.
    QString noChoiceText, question, deletedText, deleteFailedText;
    // What its list is called where a read of it failed ("the departments").
    QString listName;
};

enum class LookupId { Department, Title, Level, CaseType };

const LookupKind &lookupKind(LookupId id);

// The add and delete forms of the four kinds on the window's lookup page.
class LookupMaintenance
{
public:
    explicit LookupMaintenance(QWidget *window);

    // "Maintain Department&&Level&&Title": fresh lists, then the page.
    void openPage();
    void loadLookupLists();

    void addEntry(LookupId id);
    void deleteEntry(LookupId id);

private:
    QWidget *m_window;
};

} // namespace quillon
