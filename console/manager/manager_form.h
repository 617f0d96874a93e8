#pragma once

#include <QtGlobal>

QT_BEGIN_NAMESPACE
class QMainWindow;
QT_END_NAMESPACE

namespace quillon {

// Builds the manager window's designer form on a bare main window, without the
// window's own behaviour, so page code can be driven through the real widgets.
void setupManagerForm(QMainWindow *window);

} // namespace quillon
