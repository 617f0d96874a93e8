#pragma once

#include "database_connection.h"
#include "manager_form.h"
#include "test_database.h"

#include <QComboBox>
#include <QMainWindow>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

// The manager window's real form on a bare main window, connected as the console.
namespace managertest {

inline std::unique_ptr<QMainWindow> makeForm()
{
    auto window = std::make_unique<QMainWindow>();
    quillon::setupManagerForm(window.get());
    return window;
}

inline bool connectAsConsole()
{
    testsupport::useAccount(testsupport::Account::Console);
    return quillon::connectDatabase(quillon::Program::Console);
}

// Every widget the page code asks for must be on the form.
inline void failOnMissingWidgets()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral("form widget .* is missing")));
    QTest::failOnWarning(QRegularExpression(QStringLiteral("QMetaObject::connectSlotsByName")));
}

template <class T>
T *widget(QWidget *window, const char *name)
{
    T *found = window->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("the form has no %s", name);
    return found;
}

// What a user's pick does: select the entry, then the box reports the pick.
inline bool pick(QComboBox *box, const QString &text)
{
    const int index = box->findText(text);
    if (index < 0)
        return false;
    box->setCurrentIndex(index);
    emit box->activated(index);
    return true;
}

inline QStringList items(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

} // namespace managertest
