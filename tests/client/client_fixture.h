#pragma once

// Small helpers shared by the client dialog tests.

#include "quillonclientdialog.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QTextDocumentFragment>
#include <QWidget>
#include <QtTest>

namespace clientfixture {

// A renamed widget must break the test, not silently unbind a slot.
inline void failOnUnboundSlots()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral("QMetaObject::connectSlotsByName")));
}

template<class T>
T *child(const QWidget &dialog, const QString &name)
{
    T *widget = dialog.findChild<T *>(name);
    if (!widget)
        qWarning("missing widget %s", qPrintable(name));
    return widget;
}

// Picks an entry the way the user does: the combo box's activated signal.
inline void choose(QComboBox *box, const QString &text)
{
    const int index = box->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// The service request's two outcomes.
inline const QString kRequestSent = QStringLiteral("Your case request has been sent to Helpdesk, they will hand it ASAP!");
inline const QString kRequestFailed = QStringLiteral(
    "Sorry, your case request sent failure, pls try push <ConnectDB> button or check your network or call Helpdesk directly!");

inline QString plainText(const QString &maybeRich)
{
    return Qt::mightBeRichText(maybeRich) ? QTextDocumentFragment::fromHtml(maybeRich).toPlainText() : maybeRich;
}

inline bool showsIcon(const QIcon &icon, const QString &path)
{
    const QSize size(24, 24);
    return !icon.isNull() && icon.pixmap(size).toImage() == QIcon(path).pixmap(size).toImage();
}

} // namespace clientfixture
