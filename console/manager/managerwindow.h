#pragma once

#include "console_settings.h"

#include <QMainWindow>

namespace Ui {
class ManagerWindow;
}

class DialogDonate;
class DialogHelp;
class QTimer;
class QUdpSocket;
class mainWidget;

// The manager's console: dashboard, chat, case lists and search, maintenance pages.
class ManagerWindow : public QMainWindow
{
    Q_OBJECT

public:
    // `loginWindow` owns this window and reconnects for it; null in tests that need no owner.
    explicit ManagerWindow(mainWidget *loginWindow = nullptr, QWidget *parent = nullptr);
    ~ManagerWindow() override;

    // The start after a successful sign-in.
    void initAfterLogin();

    QString loginUserName;
    const QString versionText = QStringLiteral("2.5");

signals:
    void mySignal();

public slots:
    void toDialogSlot();
    void on_actionMonitor_Window_triggered();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void Delay_MSec();
    void autoUpdateContactList();
    void autoUpdateNewCasesTodayList();

    void on_actionChat_Window_triggered();
    void on_actionConnect_Database_triggered();
    void on_actionExit_triggered();
    void on_actionHelp_triggered();
    void on_actionAbout_triggered();
    void on_actionBrindlewick_triggered();
    void on_actionDonate_to_support_Quillon_triggered();
    void on_actionTools_Manager_Remote_Command_triggered();
    void on_actionSettings_Manager_ReadParameters_triggered();

    void on_pushButton_Chat_SendMessage_clicked();

private:
    Ui::ManagerWindow *ui;
    mainWidget *loginWindow;

    QString chatUserName;
    QString computerName;
    QString localAddress;

    quillon::RefreshPeriods periods;
    QTimer *contactListTimer = nullptr;
    QTimer *casesTodayTimer = nullptr;

    QUdpSocket *udpSocket = nullptr;

    DialogHelp *helpDialog = nullptr;
    DialogDonate *donateDialog = nullptr;
};
