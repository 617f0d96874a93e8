/*
 * Lets the user choose a folder and a number of backups to keep, then runs a backup through a
 * BackupTask and shows how it goes. startBackup checks the input, builds a login from the current
 * session and hands both to the task. From there the task drives the dialog by signals:
 * showProgress moves the bar and the status line, and showOutcome unlocks the form and reports the
 * end. setRunning switches the controls between the idle and the running state.
 */
#include "database_backup_dialog.h"

#include "backup_task.h"
#include "connection_settings.h"
#include "database_session.h"
#include "console_settings.h"
#include "platform_seams.h"
#include "server_tls.h"

#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace bk = quillon::backup;

namespace {
const QString kTitle = QStringLiteral("Database Backup");

// Summed in 64 bits, as the row counts of many tables together can pass the range of int.
qint64 totalRows(const bk::Manifest &m)
{
    qint64 rows = 0;
    for (const bk::TableEntry &t : m.tables)
        rows += t.rows;
    return rows;
}
} // namespace

DatabaseBackupDialog::DatabaseBackupDialog(QWidget *parent)
    : QDialog(parent),
      m_folder(new QLineEdit(this)),
      m_keep(new QSpinBox(this)),
      m_progress(new QProgressBar(this)),
      m_status(new QLabel(this)),
      m_browse(new QPushButton(QStringLiteral("Browse..."), this)),
      m_start(new QPushButton(QStringLiteral("Start Backup"), this)),
      m_cancel(new QPushButton(QStringLiteral("Cancel"), this)),
      m_close(new QPushButton(QStringLiteral("Close"), this)),
      m_task(new bk::BackupTask(this))
{
    setObjectName(QStringLiteral("DatabaseBackupDialog"));
    setWindowTitle(kTitle);
    setWindowIcon(QIcon(QStringLiteral(":/Icon/database.png")));
    m_folder->setObjectName(QStringLiteral("lineEdit_Backup_Folder"));
    m_keep->setObjectName(QStringLiteral("spinBox_Backup_Keep"));
    m_progress->setObjectName(QStringLiteral("progressBar_Backup"));
    m_status->setObjectName(QStringLiteral("label_Backup_Status"));
    m_browse->setObjectName(QStringLiteral("pushButton_Backup_Browse"));
    m_start->setObjectName(QStringLiteral("pushButton_Backup_Start"));
    m_cancel->setObjectName(QStringLiteral("pushButton_Backup_Cancel"));
    m_close->setObjectName(QStringLiteral("pushButton_Backup_Close"));

    // startBackup saves to the same path, so the dialog opens with the folder and number last
    // saved there.
    const bk::BackupSettings settings = bk::loadBackupSettings(quillon::refreshSettingsPath());
    m_folder->setText(settings.folder);
    // The range starts at 0 because a spin box shows its special text in place of the minimum: 0
    // reads as "all". The range must be set before the value, which would otherwise be cut to the
    // default maximum of 99.
    m_keep->setRange(0, bk::kMaxKeep);
    m_keep->setSpecialValueText(QStringLiteral("all"));
    m_keep->setValue(settings.keep);
    // Thousandths instead of rows: the bar takes int, while row counts are 64-bit.
    m_progress->setRange(0, 1000);
    m_progress->setValue(0);
    m_status->setWordWrap(true);
    m_status->setText(QStringLiteral("Every table is read at one instant; the file is checked before older ones are removed."));

    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(m_folder, 1);
    folderRow->addWidget(m_browse);
    auto *form = new QFormLayout;
    // The row is a layout: name the field itself, or a screen reader reads it without a name.
    auto *folderLabel = new QLabel(QStringLiteral("Backup folder:"), this);
    folderLabel->setBuddy(m_folder);
    form->addRow(folderLabel, folderRow);
    form->addRow(QStringLiteral("Backups to keep:"), m_keep);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_start);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_progress);
    layout->addWidget(m_status);
    layout->addLayout(buttons);
    // Comes after the layout is built, since the height hint is taken from what the layout holds.
    resize(520, sizeHint().height());

    connect(m_start, &QPushButton::clicked, this, &DatabaseBackupDialog::startBackup);
    connect(m_cancel, &QPushButton::clicked, m_task, &bk::BackupTask::cancel);
    connect(m_close, &QPushButton::clicked, this, &DatabaseBackupDialog::reject);
    connect(m_browse, &QPushButton::clicked, this, [this] {
        // Not the static chooser: a window-modal one never blocks the event loop.
        auto *chooser = new QFileDialog(this, QStringLiteral("Backup folder"), m_folder->text());
        chooser->setAttribute(Qt::WA_DeleteOnClose);
        chooser->setFileMode(QFileDialog::Directory);
        chooser->setOption(QFileDialog::ShowDirsOnly);
        connect(chooser, &QFileDialog::fileSelected, m_folder, &QLineEdit::setText);
        chooser->open();
    });
    connect(m_task, &bk::BackupTask::progressed, this, &DatabaseBackupDialog::showProgress);
    connect(m_task, &bk::BackupTask::finished, this, &DatabaseBackupDialog::showOutcome);
    // New buttons start enabled; this turns Cancel off until a backup runs.
    setRunning(false);
}

DatabaseBackupDialog::~DatabaseBackupDialog() = default;

// Closing hides the dialog and does not delete it, so a later call finds the same one, with its
// last status or with a cancelled backup still ending. Only direct children are searched, so the
// dialog of a nested widget is not taken for this parent's. With a null parent each call makes a
// new dialog.
DatabaseBackupDialog *DatabaseBackupDialog::showFor(QWidget *parent)
{
    auto *dialog = parent ? parent->findChild<DatabaseBackupDialog *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!dialog)
        dialog = new DatabaseBackupDialog(parent);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

// Close stays enabled in both states, because reject() deals with a running backup.
void DatabaseBackupDialog::setRunning(bool running)
{
    m_folder->setEnabled(!running);
    m_keep->setEnabled(!running);
    m_browse->setEnabled(!running);
    m_start->setEnabled(!running);
    m_cancel->setEnabled(running);
}

void DatabaseBackupDialog::startBackup()
{
    // The Start button is disabled during a run, but this is a public slot that can also be called
    // directly.
    if (m_task->isRunning())
        return;
    const QString folder = m_folder->text().trimmed();
    if (folder.isEmpty()) {
        quillon::showMessage(quillon::BoxKind::Warning, this, kTitle, QStringLiteral("Choose a folder for the backup."));
        return;
    }
    if (!bk::saveBackupSettings(quillon::refreshSettingsPath(), {folder, m_keep->value()}))
        m_status->setText(QStringLiteral("The folder and the number to keep could not be saved; the backup runs anyway."));
    // The signed-in manager's own account takes the backup.
    const quillon::ConnectionSettings c = quillon::sessionSettings();
    bk::DbLogin login = bk::liveLogin(c.host, c.port, c.userName, c.password);
    QString why;
    // Completes the login with its TLS options before the task gets it. On failure the form has
    // not been locked yet, so another try is possible at once.
    if (!quillon::settingsTlsConnectOptions(c, &login.connectOptions, &why)) {
        quillon::showMessage(quillon::BoxKind::Warning, this, kTitle, QStringLiteral("The backup failed: %1").arg(why));
        return;
    }
    m_progress->setValue(0);
    m_status->setText(QStringLiteral("Starting..."));
    // Locks the form before the task starts: in the other order, an outcome delivered during
    // start() would unlock the form first and this call would then lock it for good.
    setRunning(true);
    m_task->start(login, folder, m_keep->value());
}

// The bar shows thousandths: 250 of 2000 rows give 250 * 1000 / 2000 = 125. The cap at 1000 covers
// a count that passes the expected total, and a total of 0 leaves the bar where it is, which also
// avoids dividing by zero.
void DatabaseBackupDialog::showProgress(const bk::Progress &p)
{
    if (p.rowsTotal > 0)
        m_progress->setValue(int(qMin<qint64>(1000, p.rows * 1000 / p.rowsTotal)));
    const QLocale locale;
    // An empty table name marks the checking stage. Otherwise the table in work is the one after
    // those done: with 3 of 12 done it reads "4 of 12", and qMin keeps the last one from reading
    // "13 of 12".
    m_status->setText(p.table.isEmpty()
                          ? QStringLiteral("Checking the new file...")
                          : QStringLiteral("Table %1 (%2 of %3), %4 rows so far")
                                .arg(p.table)
                                .arg(qMin(p.tablesDone + 1, p.tablesTotal))
                                .arg(p.tablesTotal)
                                .arg(locale.toString(p.rows)));
}

void DatabaseBackupDialog::showOutcome(const bk::Outcome &outcome)
{
    setRunning(false);
    // Must be tested before the plain cancelled case, which would report that no file was written
    // although a complete one was kept.
    if (outcome.cancelled && outcome.unchecked) {
        m_status->setText(QStringLiteral("Cancelled while checking the new file. The complete backup was kept, "
                                         "not checked: %1\nNo older backup was removed.")
                              .arg(QDir::toNativeSeparators(outcome.path)));
        return;
    }
    if (outcome.cancelled) {
        m_progress->setValue(0);
        m_status->setText(QStringLiteral("Cancelled; no file was written."));
        return;
    }
    if (!outcome.ok) {
        m_status->setText(QStringLiteral("The backup failed."));
        quillon::showMessage(quillon::BoxKind::Warning, this, kTitle,
                             QStringLiteral("The backup failed: %1").arg(outcome.error));
        return;
    }
    // Set to full here because the last progress report need not have reached 1000.
    m_progress->setValue(1000);
    QString text = QStringLiteral("Backup written and checked: %1\n%2 tables, %3 rows.")
                       .arg(outcome.path)
                       .arg(outcome.manifest.tables.size())
                       .arg(QLocale().toString(totalRows(outcome.manifest)));
    if (!outcome.removed.isEmpty())
        text += QStringLiteral("\n%1 older backup(s) removed.").arg(outcome.removed.size());
    // A successful backup can still bring an error text; it is added to the success message
    // instead of turning the result into a failure.
    if (!outcome.error.isEmpty())
        text += QLatin1Char('\n') + outcome.error;
    m_status->setText(text);
    quillon::showMessage(quillon::BoxKind::Information, this, kTitle, text);
}

// The Close button, Escape and the window's own close control all arrive here, so each of them
// stops a running backup.
void DatabaseBackupDialog::reject()
{
    // Closing stops a running backup; the task leaves no partial file.
    if (m_task->isRunning())
        m_task->cancel();
    QDialog::reject();
}
