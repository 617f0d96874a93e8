#pragma once

// What the cluster tests share: the employee's form filled and sent as a person does, and
// the node beside another.

#include "chat_endpoint.h"
#include "client_fixture.h"
#include "quillonclientdialog.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUdpSocket>
#include <QtTest>

namespace clustertest {

inline const QString kSent = QStringLiteral("Your case request has been sent to Helpdesk, they will hand it ASAP!");

inline void choose(QComboBox *box, const QString &text)
{
    const int index = box->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    box->setCurrentIndex(index);
    emit box->activated(index);
}

inline void fillRequest(QuillonClientDialog &dialog, const QString &description)
{
    using clientfixture::child;
    choose(child<QComboBox>(dialog, QStringLiteral("comboBox_IssueType")), QStringLiteral("Printer"));
    choose(child<QComboBox>(dialog, QStringLiteral("comboBox_IssueLevel")), QStringLiteral("2"));
    child<QPlainTextEdit>(dialog, QStringLiteral("plainTextEdit_Issue_Description"))->setPlainText(description);
}

inline void send(QuillonClientDialog &dialog)
{
    clientfixture::child<QPushButton>(dialog, QStringLiteral("pushButton_Send_Service_Request"))->click();
}

inline void submitRequest(QuillonClientDialog &dialog, const QString &description)
{
    fillRequest(dialog, description);
    send(dialog);
}

// The chat binds a port nobody else uses, so tests beside each other do not meet.
inline void useFreeChatPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    quillon::chat::setChatPortOverride(probe.localPort());
}

// Another node than `node`, to read from while `node` is away.
inline int otherNode(int node) { return node % 3 + 1; }

} // namespace clustertest
