/*
 * Reads and writes the messages of a case and turns them into text for display. Message kinds
 * travel as fixed words, converted in both directions here, while the table name passed in decides
 * which rows are read and which form of INSERT is used. A new message is checked locally first,
 * and only an acceptable one reaches the database.
 */
#include "case_thread.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSqlRecord>

namespace quillon::thread {

namespace {
// These words are both matched against the kind column and shown in headings. If one changes, rows
// holding the old word read back as employee messages.
const QString kEmployeeWord = QStringLiteral("employee message");
const QString kReplyWord = QStringLiteral("engineer reply");
const QString kNoteWord = QStringLiteral("internal note");
} // namespace

QString kindWord(Kind kind)
{
    switch (kind) {
    case Kind::EngineerReply:
        return kReplyWord;
    case Kind::InternalNote:
        return kNoteWord;
    case Kind::EmployeeMessage:
        break;
    }
    return kEmployeeWord;
}

Kind kindFromWord(const QString &word)
{
    if (word == kReplyWord)
        return Kind::EngineerReply;
    if (word == kNoteWord)
        return Kind::InternalNote;
    // Any other word, including an empty one from a NULL column, falls back to an employee
    // message.
    return Kind::EmployeeMessage;
}

QString textProblem(const QString &body)
{
    // One non-whitespace character is enough; empty text and text of only spaces or line breaks
    // are refused.
    static const QRegularExpression visible(QStringLiteral("\\S"));
    if (!body.contains(visible))
        return QStringLiteral("Write a message first.");
    // Characters as the server counts them (code points, not UTF-16 units).
    if (body.toUcs4().size() > kMaxLength)
        return QStringLiteral("A message holds at most %1 characters; this one has %2.")
            .arg(kMaxLength)
            .arg(body.toUcs4().size());
    return {};
}

Thread readThread(const QString &table, qint64 caseId, const QString &connection)
{
    Thread thread;
    // A table name cannot be a bound value, so it is placed into the SQL text and must come from
    // the fixed names, not from user input. The case id is bound.
    SqlRun run = runSql({QStringLiteral("read case thread"),
                         QStringLiteral("SELECT id, caseId, sentTime, authorName, kind, body FROM %1 "
                                        "WHERE caseId = :caseId ORDER BY id")
                             .arg(table)},
                        {{QStringLiteral(":caseId"), caseId}}, SqlRows::Any, QString(), connection);
    if (!run.ok()) {
        thread.error = run.error;
        return thread;
    }
    // Values are read by position, so the order here must follow the SELECT list.
    while (run.query.next()) {
        Message m;
        m.id = run.query.value(0).toLongLong();
        m.caseId = run.query.value(1).toLongLong();
        m.sent = run.query.value(2).toDateTime();
        m.author = run.query.value(3).toString();
        m.kind = kindFromWord(run.query.value(4).toString());
        m.body = run.query.value(5).toString();
        thread.messages << m;
    }
    return thread;
}

Sent addMessage(const QString &table, qint64 caseId, Kind kind, const QString &body, const QString &connection)
{
    Sent sent;
    // A refused text is reported in problem and leaves error untouched, so the caller can tell bad
    // input from a database failure.
    sent.problem = textProblem(body);
    if (!sent.problem.isEmpty())
        return sent;
    // Only an exact match with the staff table selects the INSERT with a kind column; any other
    // table gets the shorter form.
    const bool staff = table == kStaffTable;
    const SqlStatement statement{
        staff ? QStringLiteral("add reply or note") : QStringLiteral("add message"),
        staff ? QStringLiteral("INSERT INTO %1 (caseId, kind, body) VALUES (:caseId, :kind, :body)").arg(table)
              : QStringLiteral("INSERT INTO %1 (caseId, body) VALUES (:caseId, :body)").arg(table)};
    sent.error = runSql(statement,
                        {{QStringLiteral(":caseId"), caseId}, {QStringLiteral(":kind"), kindWord(kind)},
                         {QStringLiteral(":body"), body}},
                        SqlRows::One, QString(), connection)
                     .error;
    return sent;
}

QString heading(const Message &message)
{
    QString text = message.author.isEmpty() ? QStringLiteral("(unknown)") : message.author;
    // The C locale keeps month names in English whatever the system language is.
    text += QStringLiteral(", ") + QLocale::c().toString(message.sent, QStringLiteral("d MMM yyyy HH:mm"));
    if (message.kind != Kind::EmployeeMessage)
        text += QStringLiteral(" \u00b7 ") + kindWord(message.kind);
    return text;
}

} // namespace quillon::thread
