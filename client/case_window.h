#pragma once

#include <QDialog>

class CaseThreadView;
class QLabel;
class QPlainTextEdit;

// One of the employee's own cases in a window of its own: what was asked, where it stands,
// and the conversation with the help desk. Opened from the open and closed case lists.
class CaseWindow : public QDialog
{
    Q_OBJECT

public:
    explicit CaseWindow(qint64 caseId, QWidget *parent = nullptr);

    qint64 caseId() const { return m_caseId; }
    // Reads the case and its thread again; false when the case could not be read (the
    // window then says why).
    bool reload();
    CaseThreadView *thread() const { return m_thread; }

private:
    const qint64 m_caseId;
    QLabel *m_summary = nullptr;
    QPlainTextEdit *m_description = nullptr;
    QPlainTextEdit *m_solution = nullptr;
    QLabel *m_solutionLabel = nullptr;
    CaseThreadView *m_thread = nullptr;
};
