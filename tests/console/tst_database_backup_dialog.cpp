/*
 * Drives the backup dialog and the backup functions beneath it against a real test database, while
 * a recorder collects the message boxes. Tests fill in the widgets by object name, click the start
 * button and wait for the recorded box; the last test runs a backup directly and then hands its
 * outcome to a dialog. The connection settings are loaded once before the tests and shared by
 * them, so the test that changes the port puts the old values back.
 */
#include "database_backup.h"
#include "database_backup_dialog.h"
#include "console_settings.h"
#include "connection_settings.h"
#include "managerwindow.h"
#include "backup_task.h"
#include "message_recorder.h"
#include "server_tls.h"
#include "test_database.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

namespace bk = quillon::backup;

class TestDatabaseBackupDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void menuEntryOpensOneDialog();
    void backupWritesACheckedFileAndKeepsTheSettings_data();
    void backupWritesACheckedFileAndKeepsTheSettings();
    void emptyFolderIsRefused();
    void unreachableServerIsReportedOnce();
    void cancelDuringTheCheckKeepsTheFileAndSaysSo();

private:
    // Holds the settings folder for the whole run and removes it from disk when the test object is
    // destroyed.
    QTemporaryDir m_dir;
};

void TestDatabaseBackupDialog::initTestCase()
{
    // Qt prints this warning when a slot named after a widget finds no matching signal, for
    // instance after a widget was renamed.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("QMetaObject::connectSlotsByName")));
    testsupport::writeSettingsFolder(m_dir.path(), testsupport::Account::Console);
    quillon::loadConnectionSettings(quillon::Program::Console);
}

void TestDatabaseBackupDialog::menuEntryOpensOneDialog()
{
    MessageRecorder recorder;
    ManagerWindow window;
    auto *action = window.findChild<QAction *>(QStringLiteral("actionDatabase_Backup"));
    QVERIFY(action);
    action->trigger();
    // The second trigger must reuse the open dialog, so the count below stays at 1.
    action->trigger();
    const QList<DatabaseBackupDialog *> dialogs = window.findChildren<DatabaseBackupDialog *>();
    QCOMPARE(dialogs.size(), 1);
    QVERIFY(dialogs.first()->isVisible());
    QCOMPARE(dialogs.first()->windowTitle(), QStringLiteral("Database Backup"));
}

void TestDatabaseBackupDialog::backupWritesACheckedFileAndKeepsTheSettings_data()
{
    QTest::addColumn<int>("keep");
    QTest::addColumn<int>("oldFiles");
    QTest::addColumn<int>("filesLeft");
    // A keep value of 0 sets no limit: 2 old files plus the new one leave 3. With 2, the same 3
    // files are cut back to 2.
    QTest::newRow("keep all") << 0 << 2 << 3;
    QTest::newRow("keep two") << 2 << 2 << 2;
}

void TestDatabaseBackupDialog::backupWritesACheckedFileAndKeepsTheSettings()
{
    QFETCH(int, keep);
    QFETCH(int, oldFiles);
    QFETCH(int, filesLeft);
    MessageRecorder recorder;
    QTemporaryDir folder;
    for (int i = 0; i < oldFiles; ++i) {
        // Gives 20200101 and 20200102, dates that sort before the new backup's name, so the new
        // file is the last in the listing below.
        QFile old(folder.filePath(QStringLiteral("HelpDesk-2020010%1-000000.sql.gz").arg(i + 1)));
        QVERIFY(old.open(QIODevice::WriteOnly));
    }
    DatabaseBackupDialog dialog;
    dialog.findChild<QLineEdit *>(QStringLiteral("lineEdit_Backup_Folder"))->setText(folder.path());
    dialog.findChild<QSpinBox *>(QStringLiteral("spinBox_Backup_Keep"))->setValue(keep);
    auto *start = dialog.findChild<QPushButton *>(QStringLiteral("pushButton_Backup_Start"));
    auto *cancel = dialog.findChild<QPushButton *>(QStringLiteral("pushButton_Backup_Cancel"));
    QVERIFY(!cancel->isEnabled());
    QTest::mouseClick(start, Qt::LeftButton);
    // The click returns while the backup is still running, so the swapped button states can be
    // seen before the wait starts.
    QVERIFY(!start->isEnabled());
    QVERIFY(cancel->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(recorder.boxes.size(), 1, 120000);
    QCOMPARE(recorder.boxes.first().kind, quillon::BoxKind::Information);
    QCOMPARE(recorder.lastTitle(), QStringLiteral("Database Backup"));
    QVERIFY2(recorder.lastText().startsWith(QStringLiteral("Backup written and checked: ") + folder.path()),
             qPrintable(recorder.lastText()));
    QVERIFY(start->isEnabled());
    QCOMPARE(dialog.findChild<QProgressBar *>(QStringLiteral("progressBar_Backup"))->value(), 1000);

    // The date in the name makes text order equal time order, which is why the last entry is the
    // file just written.
    const QStringList files = QDir(folder.path()).entryList(QDir::Files, QDir::Name);
    QCOMPARE(files.size(), filesLeft);
    QVERIFY(bk::isBackupFileName(files.last()));
    QVERIFY(bk::verifyBackup(QDir(folder.path()).filePath(files.last())).ok);
    // The next dialog opens on the folder and number chosen here.
    const bk::BackupSettings saved = bk::loadBackupSettings(quillon::refreshSettingsPath());
    QCOMPARE(saved.folder, folder.path());
    QCOMPARE(saved.keep, keep);
    DatabaseBackupDialog again;
    QCOMPARE(again.findChild<QLineEdit *>(QStringLiteral("lineEdit_Backup_Folder"))->text(), folder.path());
}

void TestDatabaseBackupDialog::emptyFolderIsRefused()
{
    MessageRecorder recorder;
    DatabaseBackupDialog dialog;
    // Blanks rather than an empty text: a folder made only of spaces has to count as none.
    dialog.findChild<QLineEdit *>(QStringLiteral("lineEdit_Backup_Folder"))->setText(QStringLiteral("  "));
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("pushButton_Backup_Start")), Qt::LeftButton);
    // There is no wait here, so the refusal must come during the click itself; comparing the whole
    // list also rules out a second box.
    QCOMPARE(recorder.texts(), QStringList({QStringLiteral("Choose a folder for the backup.")}));
    QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("pushButton_Backup_Start"))->isEnabled());
}

void TestDatabaseBackupDialog::unreachableServerIsReportedOnce()
{
    MessageRecorder recorder;
    QTemporaryDir folder;
    // This is a copy, because the next line changes the shared settings through the returned
    // reference.
    const quillon::ConnectionSettings saved = quillon::connectionSettings();
    quillon::connectionSettings().port = 1; // nothing listens there
    DatabaseBackupDialog dialog;
    dialog.findChild<QLineEdit *>(QStringLiteral("lineEdit_Backup_Folder"))->setText(folder.path());
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("pushButton_Backup_Start")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.boxes.size(), 1, 60000);
    // Restored ahead of the checks below, since a failing check leaves the test at once.
    quillon::connectionSettings() = saved;
    QCOMPARE(recorder.boxes.first().kind, quillon::BoxKind::Warning);
    QVERIFY2(recorder.lastText().startsWith(QStringLiteral("The backup failed: cannot connect to the database server")),
             qPrintable(recorder.lastText()));
    // Hidden files are listed too, so a leftover partial file with a dot name would also be
    // noticed.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// Cancel pressed while the new file is checked: every row is in it by then. The file stays
// whole, older ones too, and the dialog says so and where, rather than "no file".
void TestDatabaseBackupDialog::cancelDuringTheCheckKeepsTheFileAndSaysSo()
{
    // More than one piece of the check (256 KiB of SQL), so the cancel is seen before its end.
    testsupport::resetTables({QStringLiteral("Ticket")});
    // The descriptions alone come to about 578,000 bytes: row 1 repeats the 7 characters of "case
    // 1 " 20 times, row 3000 repeats 10 characters. That is more than two pieces of 262,144 bytes.
    QVERIFY(testsupport::adminExec(QStringLiteral(
        "insert into Ticket (employeeName, issueDescription, issueCreateTime, issueStatus) "
        "select 'emp', repeat(concat('case ', seq, ' '), 20), now(), 'Open' from seq_1_to_3000")));
    QTemporaryDir folder;
    const QString old = folder.filePath(QStringLiteral("HelpDesk-20200101-000000.sql.gz"));
    QFile(old).open(QIODevice::WriteOnly);

    const quillon::ConnectionSettings &c = quillon::connectionSettings();
    bk::DbLogin login = bk::liveLogin(c.host, c.port, c.userName, c.password);
    QString why;
    QVERIFY2(quillon::settingsTlsConnectOptions(c, &login.connectOptions, &why), qPrintable(why));
    std::atomic_bool cancel{false};
    bk::Observer observer;
    // The observer keeps only a pointer, so the flag has to outlive the backup call.
    observer.cancel = &cancel;
    observer.progress = [&cancel](const bk::Progress &p) {
        // The check reports no table; the write always names one.
        if (p.table.isEmpty())
            cancel = true;
    };
    // With a limit of 1, the old file and the new one are one too many. The old file surviving
    // below shows that a cancelled check removes no earlier backup.
    const bk::Outcome outcome = bk::backupToFolder(login, folder.path(), 1, observer);
    // The rows go before the checks, so a failing check doesn't leave them in the table.
    testsupport::resetTables({QStringLiteral("Ticket")});
    QVERIFY(outcome.cancelled);
    QVERIFY(outcome.unchecked);
    QVERIFY(!outcome.ok);
    QVERIFY(QFileInfo::exists(old));
    QVERIFY(bk::isBackupFileName(QFileInfo(outcome.path).fileName()));
    // A second check, this time without a cancel flag, runs to its end and proves the kept file is
    // whole.
    const bk::Outcome check = bk::verifyBackup(outcome.path);
    QVERIFY2(check.ok, qPrintable(check.error));

    // What the dialog makes of it.
    MessageRecorder recorder;
    DatabaseBackupDialog dialog;
    auto *task = dialog.findChild<bk::BackupTask *>();
    QVERIFY(task);
    // Emitting the task's signal by hand takes the dialog through its finish handling without
    // running another backup.
    emit task->finished(outcome);
    const QString status = dialog.findChild<QLabel *>(QStringLiteral("label_Backup_Status"))->text();
    QVERIFY2(status.contains(QStringLiteral("complete backup was kept")), qPrintable(status));
    QVERIFY2(status.contains(QDir::toNativeSeparators(outcome.path)), qPrintable(status));
    QVERIFY2(!status.contains(QStringLiteral("no file was written")), qPrintable(status));
    // A cancelled backup is reported in the status label alone, without a message box.
    QVERIFY(recorder.boxes.isEmpty());
}

// Builds a main function with a QApplication, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestDatabaseBackupDialog)
#include "tst_database_backup_dialog.moc"
