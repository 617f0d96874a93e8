#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace quillon::backup {
class BackupTask;
struct Outcome;
struct Progress;
} // namespace quillon::backup

// "Database Backup": the folder and how many backups to keep, a backup on a
// worker thread with progress and Cancel, the outcome reported once.
class DatabaseBackupDialog : public QDialog
{
    Q_OBJECT
public:
    explicit DatabaseBackupDialog(QWidget *parent = nullptr);
    ~DatabaseBackupDialog() override;

    // Opens one modeless dialog per parent, or brings the open one forward.
    static DatabaseBackupDialog *showFor(QWidget *parent);

public slots:
    void startBackup();
    void reject() override;

private:
    void showProgress(const quillon::backup::Progress &progress);
    void showOutcome(const quillon::backup::Outcome &outcome);
    void setRunning(bool running);

    QLineEdit *m_folder;
    QSpinBox *m_keep;
    QProgressBar *m_progress;
    QLabel *m_status;
    QPushButton *m_browse;
    QPushButton *m_start;
    QPushButton *m_cancel;
    QPushButton *m_close;
    quillon::backup::BackupTask *m_task;
};
