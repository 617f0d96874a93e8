#pragma once

#include <QDialog>
#include <QModelIndex>
#include <QPointer>
#include <QSystemTrayIcon>

#include "background_session.h"
#include "connect_retry.h"
#include "own_case_watch.h"
#include "service_request.h"

#include <functional>
#include <memory>

class KnowledgeSuggestions;
class QSqlTableModel;
class QTableView;
class QTimer;

namespace quillon::chat {
class ChatEndpoint;
}
namespace quillon::contacts {
class ContactPanel;
}
namespace quillon::alerts {
class AlertPresenter;
}

namespace Ui {
class QuillonClientDialog;
}

// The employee's one window: service requests, chat, news, training, about and settings.
class QuillonClientDialog : public QDialog
{
    Q_OBJECT

public:
    explicit QuillonClientDialog(QWidget *parent = nullptr);

    // Every desktop asks; a longer period than the consoles' keeps a large office's load small.
    static constexpr int kOwnCasesCheckMs = 5000;
    static constexpr int kContactsRefreshMs = 600000;
    ~QuillonClientDialog() override;

    // Tray icon activation; connected by hand, so it is no slot for connectSlotsByName.
    void on_activatedSysTrayIcon(QSystemTrayIcon::ActivationReason reason);
    // The chat socket's readyRead; connected by hand for the same reason.
    void on_readyRead();

    // "E X I T" ends the process at once; tests replace the ending.
    static void setProcessEnder(std::function<void(int)> ender);

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void autoUpdateContactList();
    void on_pushButton_Exit_clicked();
    void on_comboBox_IssueType_activated();
    void on_pushButton_Send_Service_Request_clicked();
    void on_comboBox_IssueLevel_activated();
    void on_pushButton_DB_Connect_Status_clicked();
    void on_pushButton_Settings_clicked();
    void on_pushButton_Settings_Exit_clicked();
    void on_pushButton_Settings_Save_clicked();
    void on_pushButton_Service_clicked();
    void on_pushButton_Chat_clicked();
    void on_pushButton_News_clicked();
    void on_pushButton_Trainning_clicked();
    void on_pushButton_Information_clicked();
    void on_pushButton_SendMessage_clicked();
    void on_tableView_HelpDesk_Contact_doubleClicked(const QModelIndex &index);
    // The chat page: contacts table and address list.
    void tableView_HelpDesk_Contact();
    void on_pushButton_Chat_RefreshList_clicked();
    void comboBox_Chat_UpdateIP();
    void on_pushButton_Chat_UpdateIP_clicked();
    void on_tableView_News_activated();
    void on_tableView_Trainning_activated();
    void on_tableView_Trainning_doubleClicked(const QModelIndex &index);
    void on_tableView_News_doubleClicked(const QModelIndex &index);
    void on_pushButton_Training_Clear_clicked();
    void on_pushButton_News_Clear_clicked();
    void on_pushButton_News_Search_clicked();
    void on_pushButton_Trainning_Search_clicked();
    void on_pushButton_Chat_Search_clicked();

private:
    void initialiseDialog();
    void showConnectedState();
    // A session came (a retry or Connect DB): the window fills as at a connected start.
    void connectedAgain();
    void showDisconnectedState();
    void setConnectionWidgetsEnabled(bool enabled);

    void loadIssueTypes();
    void loadIssueLevels();
    void loadDepartment();
    void loadOpenCases();

    // One of the two link lists (news, training), filtered when `word` is set.
    struct InfoList;
    InfoList newsList() const;
    InfoList trainingList() const;
    void loadInfoList(const InfoList &list, QPointer<QSqlTableModel> &model, const QString *word);
    void searchInfoList(const InfoList &list, QPointer<QSqlTableModel> &model);
    void openInfoLink(const InfoList &list, QSqlTableModel *model, const QModelIndex &index);

    void fillAboutPage();
    void createTrayIcon();
    // The own-cases timer: tells what staff did to the employee's cases, refreshes the list.
    // The check runs on its own thread and session; what it found comes back here.
    void checkOwnCases();
    void ownCasesChecked(const OwnCaseWatch::Result &result);

    // Registration in the contact directory and the socket bind.
    void registerChatContact();
    void bindChatPort();

    Ui::QuillonClientDialog *ui;

    QString userName;
    QString hostName;
    QString selectedIssueType;
    QString selectedIssueLevel;
    // The last request whose sending failed, with its key: the same request sent again keeps
    // the key, so a first attempt that was stored after all is not stored twice.
    quillon::service::ServiceRequest unsentRequest;

    QPointer<QSqlTableModel> openCasesModel;
    QPointer<QSqlTableModel> newsModel;
    QPointer<QSqlTableModel> trainingModel;

    quillon::contacts::ContactPanel *contactPanel = nullptr;
    quillon::chat::ChatEndpoint *chatEndpoint = nullptr;
    QString chatPartnerAddress;
    QTimer *contactsTimer = nullptr;

    KnowledgeSuggestions *suggestions = nullptr;
    QSystemTrayIcon *trayIcon = nullptr;
    bool trayIconShown = false;

    std::shared_ptr<OwnCaseWatch> ownCases = std::make_shared<OwnCaseWatch>();
    bool linkTroubleTold = false;
    QTimer *ownCasesTimer = nullptr;
    quillon::alerts::AlertPresenter *notices = nullptr;
    // Brings the window in by itself after a refusal that passes (a full or restarting server).
    quillon::ConnectRetry *connectRetry = nullptr;
    QString baseTitle;
    // Last, so it goes first: a check still running ends before the dialog's parts do.
    std::unique_ptr<quillon::BackgroundSession> checks =
        std::make_unique<quillon::BackgroundSession>(QStringLiteral("quillon_client_checks"));
};
