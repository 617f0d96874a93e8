/*
 * Runs the sign-in window: it tests the server, lets staff sign in, and hands over to the engineer
 * or manager window. The constructor loads the settings, tries the server once and leaves further
 * tries to ConnectRetry. The member connected carries the result, and showConnectState turns it
 * into enabled or disabled sign-in fields, so it has to follow a change. A sign-in that fails
 * leaves this window open; one that succeeds opens the role's window and hides this one. A second
 * page in the same window edits the connection settings.
 */
#include "mainwidget.h"
#include "ui_mainwidget.h"

#include "connect_retry.h"
#include "connection_settings.h"
#include "database_connection.h"
#include "database_session.h"
#include "platform_seams.h"
#include "settings_save.h"
#include "staff_login.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPixmap>
#include <QSqlDatabase>

mainWidget::mainWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::mainWidget)
{
    ui->setupUi(this);
    ui->stackedWidget->setCurrentWidget(ui->page_Login);
    ui->progressBar->setValue(24);

    // Loaded before connectDatabase, which uses them for its try.
    quillon::loadConnectionSettings(quillon::Program::Console);
    setWindowTitle(windowTitle() + quillon::unencryptedNote());
    connectDatabase();

    // Changing the flags hides a window already shown, so this belongs in the constructor, before
    // main shows it.
    setWindowFlags(windowFlags() | Qt::Dialog);
    setWindowIcon(QIcon(QStringLiteral(":/Icon/bird2.png")));
    ui->label_UserName->setPixmap(
        QPixmap(QStringLiteral(":/Icon/user.png")).scaled(28, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    ui->label_Password->setPixmap(QPixmap(QStringLiteral(":/Icon/password.png"))
                                      .scaled(28, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    ui->progressBar->setFixedHeight(15);
    showConnectState();

    // Started before its server, or refused by a full one: sign-in opens as soon as a try gets in.
    auto *retry = new quillon::ConnectRetry(quillon::Program::Console, this);
    // Kept so that each status is added to the plain title and not to the status before it.
    const QString title = windowTitle();
    connect(retry, &quillon::ConnectRetry::waiting, this,
            [this, title](const QString &status) { setWindowTitle(title + QStringLiteral(" - ") + status); });
    connect(retry, &quillon::ConnectRetry::connected, this, [this, title] {
        connected = true;
        setWindowTitle(title);
        showConnectState();
    });
    if (!connected)
        retry->startIfTransient();
}

mainWidget::~mainWidget()
{
    delete ui;
}

// Before sign-in, connected only means that the server answered; with an account signed in, it
// holds the result of opening the session.
bool mainWidget::connectDatabase()
{
    // Before anyone signs in there is no account to open a session with: the server is asked
    // only whether it answers (and shows the certificate the settings trust).
    if (quillon::signedInAccount().isEmpty()) {
        QString why;
        connected = quillon::serverAnswers(quillon::connectionSettings(), &why);
        if (!connected)
            quillon::showMessage(quillon::BoxKind::Warning, this, QStringLiteral("Database Error"),
                                 QStringLiteral("Could not connect to database, pls check...")
                                     + (why.isEmpty() ? QString() : QStringLiteral("\n\nReason: %1.").arg(why)));
        return connected;
    }
    connected = quillon::connectDatabase(quillon::Program::Console, this);
    return connected;
}

// Both branches set the same widgets, so this can run again whenever connected changes.
void mainWidget::showConnectState()
{
    if (connected) {
        ui->progressBar->setValue(100);
        ui->label_ConnectDB->setText(QStringLiteral("Connecting Database:"));
        ui->usernameEdit->setEnabled(true);
        ui->passwordEdit->setEnabled(true);
        ui->loginOKButton->setEnabled(true);
        return;
    }
    ui->progressBar->setValue(0);
    ui->label_ConnectDB->setText(QStringLiteral("Connect DB failure!"));
    ui->usernameEdit->setEnabled(false);
    ui->passwordEdit->setEnabled(false);
    ui->loginOKButton->setEnabled(false);
}

// A first password is changed before the console opens: asked twice, then set by the server.
QString mainWidget::replaceFirstPassword(const QString &name, const QString &password)
{
    const QString title = QStringLiteral("Change Password");
    const QString first = quillon::askSecret(
        this, title, QStringLiteral("Your password must be changed before you sign in.\nNew password:"));
    // A blank entry gives up without a message; the empty return tells the caller to stop.
    if (first.trimmed().isEmpty())
        return {};
    const QString again = quillon::askSecret(this, title, QStringLiteral("Type the new password again:"));
    // Compared and set without outer spaces, because sign-in trims what is typed: a password kept
    // with spaces around it could not be entered again.
    if (again.trimmed() != first.trimmed()) {
        quillon::showMessage(quillon::BoxKind::Warning, this, title,
                             QStringLiteral("The two passwords differ; the password was not changed."));
        return {};
    }
    QString why;
    if (!quillon::changeExpiredPassword(quillon::connectionSettings(), name, password, first.trimmed(), &why)) {
        quillon::showMessage(quillon::BoxKind::Warning, this, title,
                             QStringLiteral("The password was not changed.\n\nReason: %1.").arg(why));
        return {};
    }
    // The caller signs in again with this, so it must be the exact text the server was given.
    return first.trimmed();
}

void mainWidget::on_loginOKButton_clicked()
{
    userName = ui->usernameEdit->text().trimmed();
    QString password = ui->passwordEdit->text().trimmed();
    quillon::SignInResult result = quillon::signInStaff(userName, password);
    // Changing the password does not sign anyone in; a second signInStaff with the new one does.
    if (result.outcome == quillon::SignInOutcome::PasswordExpired) {
        password = replaceFirstPassword(userName, password);
        if (password.isEmpty())
            return;
        result = quillon::signInStaff(userName, password);
    }

    switch (result.outcome) {
    case quillon::SignInOutcome::Refused:
    // Expired here means that the second sign-in still reports it after the change, and it is
    // treated as a refusal.
    case quillon::SignInOutcome::PasswordExpired:
        quillon::showMessage(quillon::BoxKind::Warning, this, QStringLiteral("Login Failure"),
                             QStringLiteral("Sorry, Your username or password error, Pls double check and try again!"));
        return;
    case quillon::SignInOutcome::Disabled:
        quillon::showMessage(quillon::BoxKind::Warning, this, QStringLiteral("Login Error"),
                             QStringLiteral("Sorry, Your Account was disabled!"));
        return;
    case quillon::SignInOutcome::NoServer:
        quillon::showMessage(quillon::BoxKind::Warning, this, QStringLiteral("Database Error"),
                             QStringLiteral("Could not connect to database, pls check...")
                                 + (result.why.isEmpty() ? QString()
                                                         : QStringLiteral("\n\nReason: %1.").arg(result.why)));
        return;
    case quillon::SignInOutcome::Engineer:
        // From here on the name is the one the sign-in returned, not the one typed.
        userName = result.userName;
        // This window is only hidden, so the field would otherwise keep the password.
        ui->passwordEdit->clear();
        // Set before initAfterLogin, so the name is there when that runs.
        engineerWindow.loginUserName = userName;
        engineerWindow.initAfterLogin();
        engineerWindow.showMaximized();
        break;
    case quillon::SignInOutcome::Manager:
        userName = result.userName;
        ui->passwordEdit->clear();
        managerWindow.loginUserName = userName;
        managerWindow.initAfterLogin();
        managerWindow.on_actionMonitor_Window_triggered();
        managerWindow.showMaximized();
        break;
    }
    // Only the two signed-in cases get here. It is hide() and not close(), since closeEvent quits
    // the program.
    hide();
}

void mainWidget::on_passwordEdit_returnPressed()
{
    on_loginOKButton_clicked();
}

void mainWidget::on_loginCancelButton_clicked()
{
    // The false argument keeps database() from opening a closed connection only to close it.
    if (connected)
        QSqlDatabase::database(QString::fromLatin1(QSqlDatabase::defaultConnection), false).close();
    QCoreApplication::quit();
}

// The fields, except the password, are refilled at each opening, so edits left unsaved are
// replaced by the settings in use.
void mainWidget::on_pushButton_MainWidget_Settings_clicked()
{
    const quillon::ConnectionSettings &settings = quillon::connectionSettings();
    ui->stackedWidget->setCurrentWidget(ui->page_Setting);
    ui->lineEdit_Settings_IP->setText(settings.host);
    ui->lineEdit_Settings_Port->setText(settings.portText);
    ui->lineEdit_Settings_LoginName->setText(settings.userName);
    ui->lineEdit_Settings_CaFile->setText(settings.tls.caFile);
    ui->checkBox_Settings_VerifyName->setChecked(settings.tls.verifyHostName);
}

void mainWidget::on_pushButton_Exit_Settings_clicked()
{
    ui->stackedWidget->setCurrentWidget(ui->page_Login);
}

// Passes the fields on as typed, the port as text too; this slot itself changes neither the page
// nor connected.
void mainWidget::on_pushButton_Save_Settings_clicked()
{
    quillon::saveConnectionSettings(this, quillon::Program::Console, ui->lineEdit_Settings_IP->text(),
                                    ui->lineEdit_Settings_LoginName->text(),
                                    ui->lineEdit_Settings_Password->text(), ui->lineEdit_Settings_Port->text(),
                                    {ui->lineEdit_Settings_CaFile->text(), ui->checkBox_Settings_VerifyName->isChecked()});
}

// Quits explicitly, so closing this window ends the program whatever other windows are open.
void mainWidget::closeEvent(QCloseEvent *event)
{
    event->accept();
    QCoreApplication::quit();
}
