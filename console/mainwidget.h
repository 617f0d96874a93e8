#pragma once

#include "engineerwindow.h"
#include "managerwindow.h"

#include <QWidget>

namespace Ui {
class mainWidget;
}

// The console's login window: signs staff in and opens the console their role calls for.
class mainWidget : public QWidget
{
    Q_OBJECT

public:
    explicit mainWidget(QWidget *parent = nullptr);
    ~mainWidget() override;

    // Before sign-in: whether the server answers; after it: opens the signed-in account's session.
    // Warns with this window as parent.
    bool connectDatabase();

    bool connected = false;
    QString userName;

    // Both consoles exist from start so their timers run before anyone signs in.
    ManagerWindow managerWindow{this};
    EngineerWindow engineerWindow{this};

signals:
    void mySignal();

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_loginOKButton_clicked();
    void on_passwordEdit_returnPressed();
    void on_loginCancelButton_clicked();
    void on_pushButton_MainWidget_Settings_clicked();
    void on_pushButton_Exit_Settings_clicked();
    void on_pushButton_Save_Settings_clicked();

private:
    void showConnectState();
    QString replaceFirstPassword(const QString &name, const QString &password);

    Ui::mainWidget *ui;
};
