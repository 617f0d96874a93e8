#pragma once

#include <QString>

class QApplication;
class QWidget;

namespace quillon {

// Installs the first ":/i18n/<baseName><locale>" found for the user's UI languages.
bool installTranslator(QApplication &app, const QString &baseName);

// Shows `window` fading in from transparent over 1000 ms.
void fadeIn(QWidget *window);

} // namespace quillon
