#pragma once

#include <QAbstractItemView>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace quillon {

// The form's widget called `name`. The form is the contract, so a missing one is a
// build mistake: it is reported (window tests fail on the warning) and replaced by a
// hidden stand-in, so the code that uses it needs no null checks.
template <class T>
T *requireChild(QWidget *window, const QString &name)
{
    if (T *widget = window->findChild<T *>(name))
        return widget;
    qWarning("form widget %s is missing", qPrintable(name));
    auto *standIn = new T(window);
    standIn->setObjectName(name);
    standIn->hide();
    return standIn;
}

// Hands `view` its new model, then releases the one `current` held (its selection model
// goes with it). Deferred: a view signal carrying an index of the old model may be on the stack.
template <class Model>
void installModel(QAbstractItemView *view, Model *model, QPointer<Model> &current)
{
    view->setModel(model);
    if (current && current != model)
        current->deleteLater();
    current = model;
}

} // namespace quillon
