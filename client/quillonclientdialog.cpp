/*
 * Runs the employee's main window: the service form with the open cases, chat, news, training,
 * settings and the about page. The constructor tries the database and fills the pages through
 * initialiseDialog(); a later connection, made by the button or by ConnectRetry, fills them again
 * through connectedAgain(). Two timers refresh the contacts and look for changes in the employee's
 * cases. Those case checks are posted as jobs, and their results return by queued call before any
 * widget is touched. Minimising hides the window behind a tray icon, while closing it quits the
 * program.
 */
#include "quillonclientdialog.h"
#include "ui_quillonclientdialog.h"

#include "alert_presenter.h"
#include "case_schema.h"
#include "chat_endpoint.h"
#include "chat_view.h"
#include "contact_panel.h"
#include "header_style.h"
#include "settings_save.h"
#include "contact_directory.h"
#include "connection_settings.h"
#include "database_connection.h"
#include "employee_identity.h"
#include "knowledge_suggestions.h"
#include "mariadb_driver.h"
#include "form_child.h"
#include "platform_seams.h"
#include "quillon_version.h"
#include "service_request.h"
#include "sql_filters.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHostInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTimer>
#include <QUdpSocket>
#include <QUrl>

#include <cstdlib>

using namespace quillon;

namespace {

const QString kErrorTitle = QStringLiteral("Error");
const QString kRemindTitle = QStringLiteral("Remind");

// A static inside the function is built on first use, so it does not depend on the order in which
// globals are set up. It stays empty until setProcessEnder() fills it.
std::function<void(int)> &processEnder()
{
    static std::function<void(int)> ender;
    return ender;
}

} // namespace

// The news and training pages are one feature over two tables.
struct QuillonClientDialog::InfoList {
    QString table;
    // The search word is matched against this column.
    QString titleColumn;
    // The text of this column is opened as a link on a double click.
    QString linkColumn;
    // The view and the search field belong to the form; the struct just points to them.
    QTableView *view;
    QLineEdit *searchEdit;
};

QuillonClientDialog::QuillonClientDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::QuillonClientDialog)
{
    // Besides building the widgets, setupUi() connects the slots named on_<widget>_<signal> by
    // name. Renaming such a slot or its widget on one side cuts the link without a compile error.
    ui->setupUi(this);
    // The form writes "%1" where the version goes.
    setWindowTitle(windowTitle().arg(kVersionText) + unencryptedNote());
    // Kept free of any connection status, so the retry can append its text to it and
    // connectedAgain() can put the plain title back.
    baseTitle = windowTitle();

    loadConnectionSettings(Program::Client);
    if (connectDatabase(Program::Client, this))
        showConnectedState();
    else
        showDisconnectedState();

    // Replaces the default flags of a dialog. The minimise button is needed for the way into the
    // tray, see changeEvent().
    setWindowFlags(Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/Icon/bird2.png")));

    // Also runs without a connection; checkOwnCases() then returns at once, and loadInfoList()
    // copes with a model that has no columns.
    initialiseDialog();
    // The text is appended to the page, so this belongs here and not in initialiseDialog(), where
    // every reconnect would add it again.
    fillAboutPage();
    // Made once for the same reason: a second object would answer the same edits a second time.
    suggestions = new KnowledgeSuggestions(ui->plainTextEdit_Issue_Description, ui->label_Knowledge_Suggestions,
                                           ui->listWidget_Knowledge_Suggestions, this);

    contactsTimer = new QTimer(this);
    contactsTimer->setObjectName(QStringLiteral("timer_ContactList"));
    connect(contactsTimer, &QTimer::timeout, this, &QuillonClientDialog::autoUpdateContactList);
    contactsTimer->start(kContactsRefreshMs);

    // The presenter gets a function instead of an icon, so the tray icon is not made before a
    // notice or the first minimising needs it.
    notices = new alerts::AlertPresenter(this, [this] {
        if (!trayIconShown)
            createTrayIcon();
        return trayIcon;
    });
    // Activating a notice brings the window back on the service page, where the open cases are
    // listed.
    connect(notices, &alerts::AlertPresenter::activated, this, [this] {
        showNormal();
        on_pushButton_Service_clicked();
    });
    ownCasesTimer = new QTimer(this);
    ownCasesTimer->setObjectName(QStringLiteral("timer_OwnCases"));
    connect(ownCasesTimer, &QTimer::timeout, this, &QuillonClientDialog::checkOwnCases);
    ownCasesTimer->start(kOwnCasesCheckMs);

    // The box at start was the one: later tries say their state in the title only.
    connectRetry = new ConnectRetry(Program::Client, this);
    connect(connectRetry, &ConnectRetry::waiting, this,
            [this](const QString &status) { setWindowTitle(baseTitle + QStringLiteral(" - ") + status); });
    connect(connectRetry, &ConnectRetry::connected, this, &QuillonClientDialog::connectedAgain);
    // Started after both signals are connected, so that no state change goes unheard.
    if (!isDatabaseConnected())
        connectRetry->startIfTransient();
}

// The Ui object is no QObject child and has to be deleted by hand; the widgets it points to go
// with the dialog.
QuillonClientDialog::~QuillonClientDialog()
{
    delete ui;
}

// Sets what the Exit button calls in place of ending the process. An empty function brings the
// default back.
void QuillonClientDialog::setProcessEnder(std::function<void(int)> ender)
{
    processEnder() = std::move(ender);
}

// Runs at start-up and again after every successful "Connect DB"; the order matters,
// later steps read what earlier ones filled in.
void QuillonClientDialog::initialiseDialog()
{
    // The name comes first: the department is looked up from the field, and the open cases, the
    // watch and the contact identity use the member.
    userName = identity::clientUserName();
    ui->lineEdit_UserName->setText(userName);

    hostName = QHostInfo::localHostName();
    ui->lineEdit_HostName->setText(hostName);

    ui->lineEdit_IPAddress->setText(contacts::localAddress());

    loadIssueTypes();
    loadIssueLevels();
    loadDepartment();
    loadOpenCases();
    // A reconnect starts with a new watch, whose first check is silent. A job still running keeps
    // the old one alive through its own shared pointer.
    ownCases = std::make_shared<OwnCaseWatch>(userName);
    checkOwnCases();

    // The panel outlives a reconnect; the identity is handed over anew each time, before the calls
    // that load and register contacts.
    if (!contactPanel)
        contactPanel = new contacts::ContactPanel(this, contacts::PanelProfile::client(), {});
    contactPanel->setIdentity({userName, hostName});
    tableView_HelpDesk_Contact();
    comboBox_Chat_UpdateIP();
    registerChatContact();
    // One endpoint serves the whole life of the dialog, so readyRead is connected once. Just the
    // bind is repeated on a reconnect.
    if (!chatEndpoint) {
        chatEndpoint = new chat::ChatEndpoint(this);
        connect(chatEndpoint->socket(), &QUdpSocket::readyRead, this, &QuillonClientDialog::on_readyRead);
    }
    bindChatPort();

    // Installing the same filter again moves it and does not add a second one, so a reconnect does
    // not make one key press send twice.
    ui->plainTextEdit_Send_Messages->installEventFilter(this);

    // The slots are called directly here to load both lists unfiltered.
    on_tableView_Trainning_activated();
    on_tableView_News_activated();
}

// Navigation, the settings page and the connect button are left out, so the employee can correct
// the settings and try again while there is no connection.
void QuillonClientDialog::setConnectionWidgetsEnabled(bool enabled)
{
    ui->pushButton_SendMessage->setEnabled(enabled);
    ui->pushButton_Send_Service_Request->setEnabled(enabled);
    ui->tableView->setEnabled(enabled);
    ui->plainTextEdit_Issue_Description->setEnabled(enabled);
    ui->plainTextEdit_Send_Messages->setEnabled(enabled);
}

void QuillonClientDialog::showConnectedState()
{
    ui->pushButton_DB_Connect_Status->setIcon(QIcon(QStringLiteral(":/Icon/connect2.png")));
    ui->pushButton_DB_Connect_Status->setToolTip(QStringLiteral("Sucess to connected database server!"));
    setConnectionWidgetsEnabled(true);
}

void QuillonClientDialog::showDisconnectedState()
{
    ui->pushButton_DB_Connect_Status->setIcon(QIcon(QStringLiteral(":/Icon/disconnect.png")));
    ui->pushButton_DB_Connect_Status->setToolTip(
        QStringLiteral("Sorry, failure to connect database server! pls check database server or network"));
    setConnectionWidgetsEnabled(false);
}

void QuillonClientDialog::on_pushButton_DB_Connect_Status_clicked()
{
    ui->stackedWidget->setCurrentWidget(ui->page_SendMessage);
    // Read again on each try, so that settings saved since the start are the ones used.
    loadConnectionSettings(Program::Client);
    if (!connectDatabase(Program::Client, this)) {
        showDisconnectedState();
        // After a failed manual try the automatic retry may take over; connectedAgain() ends it.
        connectRetry->startIfTransient();
        return;
    }
    connectedAgain();
}

// Shared by the connect button and the automatic retry.
void QuillonClientDialog::connectedAgain()
{
    // Stopped first, so a connection made by hand does not leave a retry running behind it.
    connectRetry->stop();
    setWindowTitle(baseTitle);
    showConnectedState();
    initialiseDialog();
    showConnectedState();
}

// ---- navigation ------------------------------------------------------------

void QuillonClientDialog::on_pushButton_Service_clicked()
{
    // Despite its name this is the page with the service form; chat has page_Chat.
    ui->stackedWidget->setCurrentWidget(ui->page_SendMessage);
}

void QuillonClientDialog::on_pushButton_Chat_clicked()
{
    ui->stackedWidget->setCurrentWidget(ui->page_Chat);
}

void QuillonClientDialog::on_pushButton_News_clicked()
{
    ui->stackedWidget->setCurrentWidget(ui->page_News);
}

void QuillonClientDialog::on_pushButton_Trainning_clicked()
{
    ui->stackedWidget->setCurrentWidget(ui->page_Trainning);
}

void QuillonClientDialog::on_pushButton_Information_clicked()
{
    ui->stackedWidget->setCurrentWidget(ui->page_Information);
}

// ---- service request -------------------------------------------------------

void QuillonClientDialog::loadIssueTypes()
{
    // A reconnect comes through here again, and without clearing the entries would pile up.
    ui->comboBox_IssueType->clear();
    ui->comboBox_IssueType->addItems(service::issueTypes());
    // Index -1 means nothing is chosen yet, which sending reads as typeChosen being false.
    ui->comboBox_IssueType->setCurrentIndex(-1);
}

void QuillonClientDialog::loadIssueLevels()
{
    ui->comboBox_IssueLevel->clear();
    ui->comboBox_IssueLevel->addItems(service::issueLevels());
    // No level is preselected, so levelChosen stays false until the employee picks one.
    ui->comboBox_IssueLevel->setCurrentIndex(-1);
}

void QuillonClientDialog::loadDepartment()
{
    // Reads the name from the form, so lineEdit_UserName must be filled before this is called.
    ui->lineEdit_DepartMent->setText(service::departmentOf(ui->lineEdit_UserName->text().trimmed()));
}

void QuillonClientDialog::loadOpenCases()
{
    QSqlTableModel *model = service::newOpenCasesModel(userName, this);
    installModel(ui->tableView, model, openCasesModel);
    // Columns the database may add after the thirteen are not part of the list.
    for (int column = 0; column < model->columnCount(); ++column)
        ui->tableView->setColumnHidden(column, column >= schema::TicketColumnCount);
    ui->tableView->resizeColumnsToContents();
}

void QuillonClientDialog::on_comboBox_IssueType_activated()
{
    // activated comes from a choice by the user, not from setCurrentIndex(), so resetting the box
    // to -1 leaves the earlier text in this member.
    selectedIssueType = ui->comboBox_IssueType->currentText().trimmed();
}

void QuillonClientDialog::on_comboBox_IssueLevel_activated()
{
    selectedIssueLevel = ui->comboBox_IssueLevel->currentText().trimmed();
}

void QuillonClientDialog::on_pushButton_Send_Service_Request_clicked()
{
    service::ServiceRequest request;
    request.employeeName = ui->lineEdit_UserName->text();
    request.department = ui->lineEdit_DepartMent->text();
    // The index is asked as well because selectedIssueType can still hold the choice of the
    // previous request.
    request.typeChosen = ui->comboBox_IssueType->currentIndex() >= 0;
    request.issueType = selectedIssueType;
    request.levelChosen = ui->comboBox_IssueLevel->currentIndex() >= 0;
    request.issueLevel = selectedIssueLevel;
    request.description = ui->plainTextEdit_Issue_Description->toPlainText();
    // A refused request goes no further: the form keeps its contents and unsentRequest stays as it
    // was.
    const service::RequestCheck check = service::checkRequest(request);
    if (check != service::RequestCheck::Ready) {
        showMessage(BoxKind::Warning, this, kErrorTitle, service::refusalText(check));
        return;
    }

    // A request equal in all five fields to the one that last failed is a repeat and carries the
    // same key. Changing one word of the description makes it a new request with a new key.
    const bool sameAsUnsent = !unsentRequest.submissionKey.isEmpty()
        && unsentRequest.employeeName == request.employeeName && unsentRequest.department == request.department
        && unsentRequest.issueType == request.issueType && unsentRequest.issueLevel == request.issueLevel
        && unsentRequest.description == request.description;
    request.submissionKey = sameAsUnsent ? unsentRequest.submissionKey : service::newSubmissionKey();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const service::Submission sent = service::submit(request);
    // Override cursors are stacked, so each one set needs its restore. It is done before the
    // message box, which would otherwise show the wait cursor.
    QGuiApplication::restoreOverrideCursor();
    // Once stored, nothing is remembered, so the same text sent later gets a key of its own. After
    // a failure the request is kept for the comparison above.
    unsentRequest = sent.outcome == service::Submission::Stored ? service::ServiceRequest{} : request;
    if (sent.outcome == service::Submission::Stored) {
        showMessage(BoxKind::Information, this, QStringLiteral("Success"),
                    QStringLiteral("Your case request has been sent to Helpdesk, they will hand it ASAP!"));
        // The form is emptied after success only; after a failure it stays filled, ready to be
        // sent again unchanged.
        ui->comboBox_IssueType->setCurrentIndex(-1);
        ui->comboBox_IssueLevel->setCurrentIndex(-1);
        // Clearing the text also fires textChanged, through which KnowledgeSuggestions hides its
        // list.
        ui->plainTextEdit_Issue_Description->clear();
    } else {
        showMessage(BoxKind::Warning, this, kErrorTitle,
                    QStringLiteral("Sorry, your case request sent failure, pls try push <ConnectDB> button or "
                                   "check your network or call Helpdesk directly!"));
    }
    // Done after a failure as well, so the list shows what the database holds now.
    loadOpenCases();
}

// ---- news and training -----------------------------------------------------

void QuillonClientDialog::loadInfoList(const InfoList &list, QPointer<QSqlTableModel> &model, const QString *word)
{
    // A null word means the whole list, otherwise the title column is filtered by it.
    QSqlTableModel *fresh =
        service::newInfoListModel(list.table, word ? containsFilter(list.titleColumn, *word) : QString(), this);
    fresh->setHeaderData(1, Qt::Horizontal, QStringLiteral("Title"));
    fresh->setHeaderData(2, Qt::Horizontal, QStringLiteral("HyperLink Address"));
    fresh->setHeaderData(3, Qt::Horizontal, QStringLiteral("Release By"));
    fresh->setHeaderData(4, Qt::Horizontal, QStringLiteral("Release Date"));

    // The new model goes into the view before the header is set up, since the settings for column
    // 0 need its section to exist.
    installModel(list.view, fresh, model);

    QTableView *view = list.view;
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStyleSheet(kHeaderStyle);
    view->verticalHeader()->setDefaultAlignment(Qt::AlignVCenter);
    // This sets the mode of all sections, so the fixed mode of column 0 has to come after it.
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // The key column stays narrow; a filtered list shows it a little wider. Without the
    // server the model has no columns at all, and the header must not be asked about one.
    if (view->horizontalHeader()->count() > 0) {
        // The usual minimum section size is larger than the 10 or 15 pixels wanted for the key
        // column and would override them.
        view->horizontalHeader()->setMinimumSectionSize(10);
        view->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
        view->setColumnWidth(0, word ? 15 : 10);
    }
    // A double click is meant to open the link, not to start editing the cell.
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void QuillonClientDialog::searchInfoList(const InfoList &list, QPointer<QSqlTableModel> &model)
{
    // An empty field asks for a word; going back to the full list is what the Clear buttons do.
    if (list.searchEdit->text().isEmpty()) {
        showMessage(BoxKind::Information, this, kRemindTitle, QStringLiteral("Pls input search content first!"));
        return;
    }
    const QString word = list.searchEdit->text().trimmed();
    loadInfoList(list, model, &word);
}

void QuillonClientDialog::openInfoLink(const InfoList &list, QSqlTableModel *model, const QModelIndex &index)
{
    // The model pointer is null when no list has been loaded or its model is gone.
    if (!model || !index.isValid())
        return;
    // The link is looked up by column name in the clicked row, so a double click on any column
    // opens it.
    const QString link = model->record(index.row()).value(list.linkColumn).toString();
    // Tolerant mode repairs small slips in a typed address, such as a space, which becomes %20.
    openUrl(QUrl(link, QUrl::TolerantMode));
}

QuillonClientDialog::InfoList QuillonClientDialog::newsList() const
{
    // The values follow the field order of InfoList; the first three are all strings, so a swap
    // would still compile.
    return {schema::kNews, QStringLiteral("newsTitle"), QStringLiteral("newsLinkAddress"), ui->tableView_News,
            ui->lineEdit_News_Search};
}

QuillonClientDialog::InfoList QuillonClientDialog::trainingList() const
{
    return {schema::kTraining, QStringLiteral("trainingTitle"), QStringLiteral("trainingLinkAddress"),
            ui->tableView_Trainning, ui->lineEdit_Trainning_Search};
}

void QuillonClientDialog::on_tableView_News_activated()
{
    loadInfoList(newsList(), newsModel, nullptr);
}

void QuillonClientDialog::on_tableView_Trainning_activated()
{
    loadInfoList(trainingList(), trainingModel, nullptr);
}

void QuillonClientDialog::on_pushButton_News_Search_clicked()
{
    searchInfoList(newsList(), newsModel);
}

void QuillonClientDialog::on_pushButton_Trainning_Search_clicked()
{
    searchInfoList(trainingList(), trainingModel);
}

void QuillonClientDialog::on_pushButton_News_Clear_clicked()
{
    // The field is emptied along with the filter, so it does not show a word that no longer
    // applies.
    ui->lineEdit_News_Search->clear();
    on_tableView_News_activated();
}

void QuillonClientDialog::on_pushButton_Training_Clear_clicked()
{
    ui->lineEdit_Trainning_Search->clear();
    on_tableView_Trainning_activated();
}

void QuillonClientDialog::on_tableView_News_doubleClicked(const QModelIndex &index)
{
    // The index must come from the view that shows this very model, as its row is used to read the
    // record.
    openInfoLink(newsList(), newsModel, index);
}

void QuillonClientDialog::on_tableView_Trainning_doubleClicked(const QModelIndex &index)
{
    openInfoLink(trainingList(), trainingModel, index);
}

// ---- settings and about ----------------------------------------------------

void QuillonClientDialog::on_pushButton_Settings_clicked()
{
    ui->stackedWidget->setCurrentWidget(ui->page_Settings);
    // The fields are refilled on each visit, which discards edits that were not saved. The
    // password field is not filled.
    const ConnectionSettings &settings = connectionSettings();
    ui->lineEdit_Settings_IP->setText(settings.host);
    ui->lineEdit_Settings_Port->setText(settings.portText);
    ui->lineEdit_Settings_LoginName->setText(settings.userName);
    ui->lineEdit_Settings_CaFile->setText(settings.tls.caFile);
    ui->checkBox_Settings_VerifyName->setChecked(settings.tls.verifyHostName);
}

void QuillonClientDialog::on_pushButton_Settings_Save_clicked()
{
    // The fields are passed on as typed, the port as text too; nothing is checked at this point.
    saveConnectionSettings(this, Program::Client, ui->lineEdit_Settings_IP->text(),
                           ui->lineEdit_Settings_LoginName->text(), ui->lineEdit_Settings_Password->text(),
                           ui->lineEdit_Settings_Port->text(),
                           {ui->lineEdit_Settings_CaFile->text(), ui->checkBox_Settings_VerifyName->isChecked()});
}

void QuillonClientDialog::on_pushButton_Settings_Exit_clicked()
{
    ui->stackedWidget->setCurrentWidget(ui->page_SendMessage);
}

void QuillonClientDialog::fillAboutPage()
{
    QTextCursor cursor(ui->textBrowser->document());
    // Text already in the form's browser stays, and the paragraphs go after it.
    cursor.movePosition(QTextCursor::End);
    // Opens a new block with the given alignment; whatever is inserted next lands in it.
    const auto paragraph = [&cursor](Qt::Alignment alignment) {
        QTextBlockFormat format;
        format.setAlignment(alignment);
        cursor.insertBlock(format);
    };
    const auto heading = [&](const QString &text) {
        paragraph(Qt::AlignHCenter);
        // Escaped because the heading goes in as HTML, where "&" or "<" would otherwise be read as
        // markup.
        cursor.insertHtml(QStringLiteral("<b>") + text.toHtmlEscaped() + QStringLiteral("</b>"));
    };
    const auto text = [&](const QString &text) {
        paragraph(Qt::AlignJustify);
        // The explicit default format keeps the bold of a preceding heading from carrying over.
        cursor.insertText(text, QTextCharFormat());
    };

    cursor.insertText(QString()); // the opening blank line
    heading(QStringLiteral("Quillon Help-Desk Team"));
    text(QString());
    text(QStringLiteral(
        "We are a small team that builds tools for the IT departments of small and medium organisations. "
        "Our aim is simple software that does its daily work quietly and reliably."));
    heading(QStringLiteral("About Quillon Software"));
    text(QString());
    text(QStringLiteral(
        "Quillon collects the IT problems of every employee and has them handled through one fixed procedure. "
        "Every action on a case is logged, so the IT manager can audit the engineers' work, and every solution "
        "is stored for engineers to consult later. The manager console shows the load of the IT department and "
        "the state of all requests; the engineer console takes, updates and hands over cases."));
    text(QStringLiteral("Thank you for choosing Quillon."));
    paragraph(Qt::AlignHCenter);
    cursor.insertText(QStringLiteral("Copyright (C) Quillon Help-Desk Team. All rights reserved."),
                      QTextCharFormat());
    paragraph(Qt::AlignHCenter);
    cursor.insertText(QStringLiteral("Release date: 2026-12-15"), QTextCharFormat());
}

// ---- window shell ----------------------------------------------------------

bool QuillonClientDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true consumes the key press, so sending does not also put a line break into the
    // box. Other events take the normal way.
    if (watched == ui->plainTextEdit_Send_Messages && quillon::chat::isSendKeyEvent(event)) {
        on_pushButton_SendMessage_clicked();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// ---- chat page -------------------------------------------------------------

void QuillonClientDialog::tableView_HelpDesk_Contact() { contactPanel->reloadContacts(); }

void QuillonClientDialog::comboBox_Chat_UpdateIP() { contactPanel->fillAddressList(); }

void QuillonClientDialog::registerChatContact() { contactPanel->registerContact(); }

void QuillonClientDialog::bindChatPort()
{
    // Each line the bind returns is shown in the chat log.
    for (const QString &line : chatEndpoint->bindChatPort(chat::kClientBind))
        chat::appendLine(ui->plainTextEdit_Chat_Messages, line);
}

void QuillonClientDialog::autoUpdateContactList() { contactPanel->autoUpdate(); }

void QuillonClientDialog::on_pushButton_Chat_Search_clicked() { contactPanel->search(); }

void QuillonClientDialog::on_pushButton_Chat_RefreshList_clicked() { contactPanel->refreshList(); }

void QuillonClientDialog::on_pushButton_Chat_UpdateIP_clicked()
{
    // Passed as a callback, so the panel decides when the port is bound again.
    contactPanel->updateIp([this] { bindChatPort(); });
}

void QuillonClientDialog::on_tableView_HelpDesk_Contact_doubleClicked(const QModelIndex &index)
{
    // When the row yields no contact the current partner stays.
    if (const auto chosen = contactPanel->chooseContact(index))
        chatPartnerAddress = chosen->address;
}

void QuillonClientDialog::on_pushButton_SendMessage_clicked()
{
    // The address is that of the contact last double-clicked or of the last message received,
    // whichever came later.
    chat::sendFromBox({this, ui->plainTextEdit_Send_Messages, ui->plainTextEdit_Chat_Messages}, *chatEndpoint,
                      ui->label_ChatWithName->text(), chatPartnerAddress, userName);
}

void QuillonClientDialog::on_readyRead()
{
    QList<chat::ReceivedMessage> messages = chatEndpoint->readPending();
    // Runs before any name is shown, because displayName() below depends on its outcome.
    contacts::verifySenders(messages);
    for (const chat::ReceivedMessage &message : messages) {
        // Whoever wrote last becomes the partner; an unverified claim shows its mark.
        ui->label_ChatWithName->setText(message.displayName());
        // Replies go to the address the message came from. With messages from A and then B
        // pending, B ends up as the partner.
        chatPartnerAddress = message.sender.toString();
        chat::appendLine(ui->plainTextEdit_Chat_Messages,
                         chat::receivedLine(message.displayName(), message.payload.message),
                         chat::receivedColour());
    }
}

void QuillonClientDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange && isMinimized()) {
        hide();
        event->ignore();
        // A hidden window has no taskbar entry, so the tray icon must exist as the way back.
        if (!trayIconShown)
            createTrayIcon();
        return;
    }
    QDialog::changeEvent(event);
}

void QuillonClientDialog::checkOwnCases()
{
    if (!isDatabaseConnected())
        return;
    // The job holds its own reference to the watch and uses the connection it is handed, not the
    // default one.
    checks->post([this, watch = ownCases](const QSqlDatabase &db) {
        const OwnCaseWatch::Result result = watch->check(db);
        // Queued to the dialog, since widgets must be touched on the GUI thread alone.
        QMetaObject::invokeMethod(this, [this, watch, result] {
            // A check of the watch a reconnect replaced tells nothing about the new one.
            if (watch == ownCases)
                ownCasesChecked(result);
        }, Qt::QueuedConnection);
    });
}

void QuillonClientDialog::ownCasesChecked(const OwnCaseWatch::Result &result)
{
    // Said once, quietly, until a check gets through again: not a box every few seconds.
    if (!result.ok) {
        // Failures with other error codes are passed over without a message.
        if (!linkTroubleTold && sql::isRetryableError(result.error.nativeErrorCode())) {
            linkTroubleTold = true;
            notices->present({QStringLiteral("The help-desk server cannot be reached; your cases are checked again "
                                             "as soon as it answers."),
                              alerts::AlertTarget::None, 0, {}});
        }
        return;
    }
    // A successful check arms the message again: ten failures in a row tell it once, and a failure
    // after this can tell it anew.
    linkTroubleTold = false;
    // The list is reloaded even for changes without a notice, such as a case given back to nobody.
    if (result.changed)
        loadOpenCases();
    // One message at a time fits a tray: several at once are told together.
    if (!result.notices.isEmpty())
        notices->present({result.notices.join(QLatin1Char('\n')), alerts::AlertTarget::None, 0, {}});
}

void QuillonClientDialog::createTrayIcon()
{
    trayIcon = alerts::makeTrayIcon(this);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &QuillonClientDialog::on_activatedSysTrayIcon);

    trayIcon->setVisible(true);
    // Both places that call this test the flag first, so there is one icon.
    trayIconShown = true;
}

void QuillonClientDialog::on_activatedSysTrayIcon(QSystemTrayIcon::ActivationReason reason)
{
    // A single click and a double click both restore the window; other activations, such as the
    // context menu, are left alone.
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
        showNormal();
}

void QuillonClientDialog::closeEvent(QCloseEvent *event)
{
    Q_UNUSED(event);
    // Quits even when the tray icon is shown; minimising is the way to keep the client running.
    QCoreApplication::quit();
}

void QuillonClientDialog::on_pushButton_Exit_clicked()
{
    // The false argument keeps Qt from opening a closed connection merely to close it.
    QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).close();
    // With an ender set the function returns normally afterwards, so the process goes on unless
    // the ender stops it.
    if (processEnder()) {
        processEnder()(0);
        return;
    }
    // _Exit runs no destructors or exit handlers, which is why the default connection is closed by
    // hand above.
    std::_Exit(0);
}
