#pragma once

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTabBar>
#include <QTextEdit>
#include <QWidget>

namespace testsupport {

// What a screen reader calls `w` on this platform, from our side: its own accessible
// name, the text of a label that is its buddy (a sibling, as the accessibility layer
// looks for one), or its own text. A group box title does not count: every field in
// the box would be read by the same words.
inline QString spokenName(const QWidget *w)
{
    if (!w->accessibleName().trimmed().isEmpty())
        return w->accessibleName();
    if (const QWidget *parent = w->parentWidget())
        for (const QLabel *label : parent->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
            if (label->buddy() == w && !label->text().trimmed().isEmpty())
                return label->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(w))
        return QString(button->text()).remove(QLatin1Char('&')).trimmed();
    if (const auto *label = qobject_cast<const QLabel *>(w))
        return label->text().trimmed();
    if (const auto *box = qobject_cast<const QGroupBox *>(w))
        return box->isCheckable() ? box->title() : QStringLiteral("group");
    if (const auto *tabs = qobject_cast<const QTabBar *>(w)) {
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i).trimmed().isEmpty() && tabs->tabToolTip(i).isEmpty())
                return QString();
        return QStringLiteral("tabs");
    }
    return QString();
}

// A combo box's name on Linux is its current value: only a buddy label names it.
inline bool comboHasBuddy(const QComboBox *box)
{
    if (const QWidget *parent = box->parentWidget())
        for (const QLabel *label : parent->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
            if (label->buddy() == box && !label->text().trimmed().isEmpty())
                return true;
    return false;
}

// Object names (or class names) of every control a person can reach under `root` that
// no screen reader could name. Parts of another control (a combo box's or spin box's
// own line edit, a scroll area's viewport) are that control's business.
inline QStringList unnamedControls(const QWidget *root)
{
    QStringList unnamed;
    QList<QWidget *> all = root->findChildren<QWidget *>();
    for (const QWidget *w : std::as_const(all)) {
        // Explicitly hidden widgets are out of reach; pages of a stack are hidden only through their page.
        if (w->focusPolicy() == Qt::NoFocus
            || (w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->testAttribute(Qt::WA_WState_Hidden)))
            continue;
        const QWidget *parent = w->parentWidget();
        const auto *area = qobject_cast<const QAbstractScrollArea *>(parent);
        // A combo box's popup is a window of its own, read as the combo box's list.
        if (w->window() != root->window() || qobject_cast<const QComboBox *>(parent)
            || qobject_cast<const QAbstractSpinBox *>(parent) || (area && area->viewport() == w)
            || w->inherits("QScrollBar") || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        const auto *combo = qobject_cast<const QComboBox *>(w);
        const bool named = combo ? comboHasBuddy(combo) : !spokenName(w).isEmpty();
        if (!named)
            unnamed << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('@')
                                                        + (parent ? parent->objectName() : QString())
                                                  : w->objectName());
    }
    return unnamed;
}

// Text boxes under `root` that swallow Tab: a keyboard user can get in but not on.
inline QStringList tabTraps(const QWidget *root)
{
    QStringList traps;
    for (const QPlainTextEdit *edit : root->findChildren<QPlainTextEdit *>())
        if (!edit->tabChangesFocus())
            traps << edit->objectName();
    for (const QTextEdit *edit : root->findChildren<QTextEdit *>())
        if (!edit->tabChangesFocus())
            traps << edit->objectName();
    return traps;
}

} // namespace testsupport
