#pragma once

#include "sql_run.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>

// A case's conversation: the employee's messages, the engineers' replies and internal
// notes. The server files each message under the signed-in account and its own clock;
// the programs only send the case, the kind (staff) and the text.
namespace quillon::thread {

enum class Kind { EmployeeMessage, EngineerReply, InternalNote };

// What staff read (every message) and what employees read (no internal notes; in the
// per-employee mode only their own cases) under the same words.
inline const QString kStaffTable = QStringLiteral("CaseMessage");
inline const QString kEmployeeTable = QStringLiteral("CaseThread");

// The server refuses longer ones (trg_message_written).
constexpr int kMaxLength = 20000;

struct Message {
    qint64 id = 0;
    qint64 caseId = 0;
    QDateTime sent;
    QString author;
    Kind kind = Kind::EmployeeMessage;
    QString body;
};

QString kindWord(Kind kind);
Kind kindFromWord(const QString &word);

// Why `body` cannot be sent, in words for the user; empty when it can.
QString textProblem(const QString &body);

struct Thread {
    SqlError error;
    QList<Message> messages; // oldest first
    bool ok() const { return !error.failed(); }
};

// Every message of one case that `table` shows, in the order written.
Thread readThread(const QString &table, qint64 caseId,
                  const QString &connection = QLatin1String(QSqlDatabase::defaultConnection));

struct Sent {
    SqlError error;
    QString problem; // the text was not sent: textProblem()
    bool ok() const { return problem.isEmpty() && !error.failed(); }
};

// Adds one message. Staff name the kind; an employee's message is always one (the
// employees' table takes no kind).
Sent addMessage(const QString &table, qint64 caseId, Kind kind, const QString &body,
                const QString &connection = QLatin1String(QSqlDatabase::defaultConnection));

// "Alice, 18 Dec 2026 10:04 · internal note": who, when and (but for the employee's own
// words) what kind, as a message's heading.
QString heading(const Message &message);

} // namespace quillon::thread
