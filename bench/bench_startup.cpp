// Starts one window as its program's main() does, without the fade-in and with the
// fixed pauses made zero, and prints when the window first painted:
//   READY <ms since spawn> <ms since /proc starttime> <resident KiB>
// The spawn time comes from the parent (QUILLON_BENCH_SPAWN_NS, CLOCK_MONOTONIC);
// /proc starttime counts in 10 ms ticks and is printed as a cross-check.
// Built three times: BENCH_WINDOW 0 = empty QWidget, 1 = client dialog, 2 = console login.

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>

#if BENCH_WINDOW != 0
#include "app_startup.h"
#include "chat_endpoint.h"
#include "connection_settings.h"
#include "platform_seams.h"
#endif
#if BENCH_WINDOW == 1
#include "quillonclientdialog.h"
#elif BENCH_WINDOW == 2
#include "mainwidget.h"
#endif

#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace {

double nowMs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double startTimeMs()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which may hold blanks, start after the last ')'.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // starttime is field 22 of the line, the 20th after the name.
    return fields.size() > 19 ? fields.at(19).toDouble() * 1000.0 / sysconf(_SC_CLK_TCK) : 0;
}

long residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

class FirstPaint : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // Read once the paint has been done and flushed.
            QTimer::singleShot(0, [] {
                const double now = nowMs(CLOCK_MONOTONIC);
                const double spawn = qEnvironmentVariable("QUILLON_BENCH_SPAWN_NS").toDouble() / 1e6;
                std::printf("READY %.2f %.2f %ld\n", spawn > 0 ? now - spawn : -1,
                            nowMs(CLOCK_BOOTTIME) - startTimeMs(), residentKiB());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    bool m_seen = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
#if BENCH_WINDOW != 0
    quillon::setPauseHook([](int) {});
    quillon::setMessageHook([](quillon::BoxKind, QWidget *, const QString &title, const QString &text,
                               QMessageBox::StandardButtons) {
        std::fprintf(stderr, "message box %s: %s\n", qPrintable(title), qPrintable(text));
        return QMessageBox::Ok;
    });
    quillon::setSettingsDirectoryOverride(qEnvironmentVariable("QUILLON_BENCH_SETTINGS"));
    quillon::chat::setChatPortOverride(quint16(qEnvironmentVariableIntValue("QUILLON_BENCH_CHAT_PORT")));
#endif
    FirstPaint firstPaint;
#if BENCH_WINDOW == 1
    quillon::installTranslator(app, QStringLiteral("QuillonClient_"));
    QuillonClientDialog window;
    window.installEventFilter(&firstPaint);
    window.show();
#elif BENCH_WINDOW == 2
    quillon::installTranslator(app, QStringLiteral("Quillon3_"));
    mainWidget window;
    window.installEventFilter(&firstPaint);
    window.showNormal();
#else
    QWidget window;
    window.resize(400, 300);
    window.installEventFilter(&firstPaint);
    window.show();
#endif
    return app.exec();
}
