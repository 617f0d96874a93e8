/*
 * Fills a rich-text box with fixed help text while the dialog is being constructed. Headings go in
 * as HTML and paragraphs as plain text, each appended at the end, so the order of the calls in the
 * constructor is the order on the screen.
 */
#include "dialoghelp.h"
#include "ui_dialoghelp.h"

#include <QTextCursor>

namespace {
void addHeading(QTextEdit *edit, const QString &text)
{
    // Inserting happens at the edit's cursor and would replace a selection; moving to the end
    // clears the selection and makes this an append.
    edit->moveCursor(QTextCursor::End);
    // The text is escaped because it is placed inside markup. The space after the closing bold tag
    // carries normal weight, and the text inserted next takes its format from it.
    edit->insertHtml(QStringLiteral("<p style=\"margin:0px; padding:0px;\"><b>%1</b>&nbsp;</p>")
                         .arg(text.toHtmlEscaped()));
    edit->insertPlainText(QStringLiteral("\n"));
}

// Takes the text literally, so quotes and ampersands need no escaping. The two line breaks leave
// an empty line before the next heading.
void addParagraph(QTextEdit *edit, const QString &text)
{
    edit->moveCursor(QTextCursor::End);
    edit->insertPlainText(text + QStringLiteral("\n\n"));
}
} // namespace

DialogHelp::DialogHelp(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::DialogHelp)
{
    ui->setupUi(this);
    QTextEdit *help = ui->textEdit_Help;
    addHeading(help, QStringLiteral("Quillon System Help:"));
    addParagraph(help, QStringLiteral(
        "Quillon is written and published by Brindlewick, a small team that builds tools for the IT "
        "departments of small and medium organisations."));
    addHeading(help, QStringLiteral("Quillon System consists of three modules:"));
    addHeading(help, QStringLiteral("Manager Module:"));
    addParagraph(help, QStringLiteral(
        "The manager module watches the daily work of the help-desk team and builds reports through nine "
        "functions: current open cases per IT engineer; current held cases per IT engineer; all cases by case "
        "status; all cases per IT engineer; open and held cases per department; cases per month over the past "
        "12 months; cases per department in the last month; cases per department over the past 12 months; and "
        "maintenance of the IT engineer accounts (add, update, delete, check)."));
    addHeading(help, QStringLiteral("IT Engineer Module:"));
    addParagraph(help, QStringLiteral(
        "Every IT engineer sees the requests that come from the client module and answers each case with "
        "\"Take Case\", \"Handover Case\", \"Update Case\" and \"Close Case\"."));
    addHeading(help, QStringLiteral("Client module:"));
    addParagraph(help, QStringLiteral(
        "The client needs only the database server's address, its port (3306 by default), a database login "
        "name and password. They are kept in setting.json in the setting folder of the program's folder. Once "
        "one computer is set up, the file can be copied to the other users' computers so that they need no "
        "set-up; the stored database password is scrambled."));
    addParagraph(help, QStringLiteral(
        "Contact: Brindlewick help-desk tools team.\nQuillon and its documentation are owned by Brindlewick."));

    // Appending left the cursor at the end; without this the box could open scrolled to the last
    // lines.
    help->moveCursor(QTextCursor::Start);
    help->ensureCursorVisible();
}

DialogHelp::~DialogHelp()
{
    delete ui;
}

void DialogHelp::on_pushButton_clicked()
{
    hide();
}
