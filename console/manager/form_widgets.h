#pragma once

#include "form_child.h"
#include "platform_seams.h"
#include "sql_run.h"

#include <QComboBox>
#include <QStackedWidget>
#include <QString>
#include <QWidget>

#include <optional>

namespace quillon {

// Brings the page `pageName` of the window's `stackedWidget` to the front.
inline void showFormPage(QWidget *window, const QString &pageName)
{
    auto *stack = requireChild<QStackedWidget>(window, QStringLiteral("stackedWidget"));
    if (QWidget *page = stack->findChild<QWidget *>(pageName))
        stack->setCurrentWidget(page);
    else
        qWarning("form widget %s is missing", qPrintable(pageName));
}

// The boxes of the maintenance forms: modal, the window as parent, one OK button.
inline void warnBox(QWidget *window, const QString &title, const QString &text)
{
    showMessage(BoxKind::Warning, window, title, text);
}

inline void informBox(QWidget *window, const QString &text)
{
    showMessage(BoxKind::Information, window, QStringLiteral("Information"), text);
}

// The delete question: a "Remind" warning with Yes and No, No the default.
inline bool confirmDelete(QWidget *window, const QString &question)
{
    return showMessage(BoxKind::Warning, window, QStringLiteral("Remind"), question,
                       QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

// A name box with its "Select..." placeholder has no current item until the user picks one.
inline bool hasChoice(const QComboBox *box)
{
    return box->currentIndex() >= 0;
}

// What a delete form says at each step.
struct DeleteTexts {
    QString noChoice; // "Error" warning when no name is chosen
    QString question; // the "Remind" question
    QString failed;   // "Error" warning when the statement fails
    QString done;     // "Information" when it ran
};

// The delete flow all maintenance forms share: a chosen name, a Yes to the question,
// then one bound statement. True when it ran: a row someone else removed first is gone
// as asked, so a repeated delete is no failure.
inline bool deleteChosenRow(QWidget *window, const QComboBox *box, const SqlStatement &statement,
                            const QString &placeholder, const DeleteTexts &texts)
{
    if (!hasChoice(box)) {
        warnBox(window, QStringLiteral("Error"), texts.noChoice);
        return false;
    }
    if (!confirmDelete(window, texts.question))
        return false;
    const QString name = box->currentText().trimmed();
    const SqlRun run = runSql(statement, {{placeholder, name}});
    if (!run.ok()) {
        warnBox(window, QStringLiteral("Error"), sqlFailureText(texts.failed, run.error, name));
        return false;
    }
    informBox(window, texts.done);
    return true;
}

// Every value of `column` in the rows of `statement`; nullopt and `error` when it fails.
inline std::optional<QStringList> columnValues(const SqlStatement &statement, const QString &column, SqlError *error)
{
    SqlRun run = runSql(statement);
    if (!run.ok()) {
        *error = run.error;
        return std::nullopt;
    }
    QStringList values;
    while (run.query.next())
        values << run.query.value(column).toString();
    return values;
}

// One box for the lists a form could not read: "Could not read: the departments, ...".
inline void warnUnread(QWidget *window, const QStringList &unread, const SqlError &last)
{
    if (unread.isEmpty())
        return;
    warnBox(window, QStringLiteral("Error"),
            sqlFailureText(QStringLiteral("Could not read %1; the form shows what it could read.")
                               .arg(unread.join(QStringLiteral(", "))),
                           last));
}

// Selects the entry whose text equals `text`; any other text leaves the box as it was.
inline void selectEntry(QComboBox *box, const QString &text)
{
    const int index = box->findText(text);
    if (index >= 0)
        box->setCurrentIndex(index);
}

} // namespace quillon
