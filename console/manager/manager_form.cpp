#include "manager_form.h"

#include "ui_managerwindow.h"

#include <QMainWindow>

namespace quillon {

void setupManagerForm(QMainWindow *window)
{
    auto *form = new Ui::ManagerWindow;
    form->setupUi(window);
    // The form object only points at the window's widgets.
    QObject::connect(window, &QObject::destroyed, [form] { delete form; });
}

} // namespace quillon
