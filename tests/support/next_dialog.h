#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>

namespace testsupport {

// Runs `fill` on the next modal dialog once it is open (a test's way past exec()).
inline void onNextDialog(const std::function<void(QDialog *)> &fill)
{
    QTimer::singleShot(0, [fill] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            qFatal("no modal dialog open");
        fill(dialog);
    });
}

} // namespace testsupport
