#pragma once

#include "console_settings.h"

#include <QMainWindow>

namespace Ui {
class EngineerWindow;
}

class DialogDonate;
class DialogHelp;
class DialogUpgrade;
class QTimer;
class QUdpSocket;
class mainWidget;

namespace quillon {
class LanScanner;
}

// The engineer's console: chat, contacts, case lists and details, the LAN scan page.
class EngineerWindow : public QMainWindow
{
    Q_OBJECT

public:
    // `loginWindow` owns this window and reconnects for it; null in tests that need no owner.
    explicit EngineerWindow(mainWidget *loginWindow = nullptr, QWidget *parent = nullptr);
    ~EngineerWindow() override;

    // The start after a successful sign-in.
    void initAfterLogin();

    QString loginUserName;

signals:
    void mySignal();

public slots:
    void toDialogSlot();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void autoUpdateContactList();
    void autoUpdateNewCasesTodayList();
    void autoUpdateSystemLogList();

    void on_actionConnect_Database_triggered();
    void on_actionExit_System_triggered();
    void on_actionMonitor_Winodw_triggered();
    void on_actionRemote_Command_triggered();
    void on_actionSettings_triggered();
    void on_actionAbout_Quillon_triggered();
    void on_actionDonate_to_Support_Quillon_triggered();
    void on_actionCheck_New_Version_triggered();

    void on_pushButton_AI_ScanIP_clicked();

    void on_pushButton_Chat_SendMessage_clicked();

private:
    void startTimers();

    Ui::EngineerWindow *ui;
    mainWidget *loginWindow;

    QString chatUserName;
    QString hostName;

    quillon::RefreshPeriods periods;
    QTimer *contactListTimer = nullptr;
    QTimer *casesTodayTimer = nullptr;
    QTimer *systemLogTimer = nullptr;

    QUdpSocket *udpSocket = nullptr;

    DialogHelp *helpDialog = nullptr;
    DialogDonate *donateDialog = nullptr;
    DialogUpgrade *upgradeDialog = nullptr;

    quillon::LanScanner *lanScanner = nullptr;
};
