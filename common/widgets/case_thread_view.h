#pragma once

#include "case_thread.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTextBrowser;

// A case's conversation and a box to add to it, for the console's case details (reply,
// internal note) and the client's case window (message). Reads and writes through the
// named connection; the server decides who may write what, this only offers it.
class CaseThreadView : public QWidget
{
    Q_OBJECT

public:
    enum class Side { Staff, Employee };

    explicit CaseThreadView(Side side, QWidget *parent = nullptr);

    void setConnectionName(const QString &name) { m_connection = name; }
    // Shows the case's thread; `writable` false leaves the box and its buttons off (a
    // closed case on the employee's side).
    bool showCase(qint64 caseId, bool writable = true);
    // Reads the shown case's thread again; false (and the old thread kept) when it failed.
    bool reload();
    void clear();

    qint64 caseId() const { return m_caseId; }
    const QList<quillon::thread::Message> &messages() const { return m_messages; }
    // The last reading's or sending's failure in words for the user; empty when none.
    QString lastError() const { return m_lastError; }

signals:
    void messageAdded(qint64 caseId);

private:
    void send(quillon::thread::Kind kind);
    void render();
    void updateButtons();

    const Side m_side;
    QString m_connection = QLatin1String(QSqlDatabase::defaultConnection);
    qint64 m_caseId = 0;
    bool m_writable = false;
    QList<quillon::thread::Message> m_messages;
    QString m_lastError;
    QTextBrowser *m_view = nullptr;
    QLabel *m_status = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QPushButton *m_reply = nullptr; // staff: reply; employee: send
    QPushButton *m_note = nullptr;  // staff only
};
