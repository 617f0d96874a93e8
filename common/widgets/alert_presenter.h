#pragma once

#include <QKeySequence>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QFrame;
class QLabel;
class QSystemTrayIcon;
class QTimer;
class QWidget;

namespace quillon::alerts {

// Opens the banner's alert from anywhere in the window, as a click on it does.
extern const QKeySequence kOpenAlertKey;

// What a click on an alert leads to.
enum class AlertTarget { None, Case, CaseList, Chat };

// One thing the user is told about: a desktop notification, or a banner where no tray runs.
struct Alert {
    QString text;
    AlertTarget target = AlertTarget::None;
    qint64 caseId = 0;          // the case a click opens (target Case)
    QList<qint64> caseIds;      // every case this alert tells of, a merged one included
};

// The tray icon of a Quillon window: its window icon, tooltip "Quillon", menu
// "Show Quillon" / "EXIT". The caller connects `activated` and makes it visible.
QSystemTrayIcon *makeTrayIcon(QWidget *window);

// Shows alerts for one window: a tray message when the desktop has a tray, otherwise
// a banner across the top of the window, and the taskbar entry is flagged either way.
class AlertPresenter : public QObject
{
    Q_OBJECT

public:
    static constexpr int kBannerMs = 20000;

    // `tray` gives the icon to show messages on (created on first use); null makes one of our own.
    explicit AlertPresenter(QWidget *window, std::function<QSystemTrayIcon *()> tray = {});

    void present(const Alert &alert);
    void setSound(bool on) { m_sound = on; }

    // Tests choose the path; by default QSystemTrayIcon::isSystemTrayAvailable().
    void setTrayAvailability(std::function<bool()> available) { m_trayAvailable = std::move(available); }
    QSystemTrayIcon *trayIcon();
    QFrame *banner() const { return m_banner; }
    Alert lastAlert() const { return m_last; }

signals:
    // The user clicked the notification or the banner of `alert`.
    void activated(const quillon::alerts::Alert &alert);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showBanner(const QString &text);
    void placeBanner();
    void open();

    QWidget *m_window;
    std::function<QSystemTrayIcon *()> m_tray;
    std::function<bool()> m_trayAvailable;
    QPointer<QSystemTrayIcon> m_ownTray;
    QFrame *m_banner = nullptr;
    QLabel *m_bannerText = nullptr;
    QTimer *m_bannerTimer = nullptr;
    Alert m_last;
    bool m_sound = false;
    bool m_trayConnected = false;
};

} // namespace quillon::alerts

Q_DECLARE_METATYPE(quillon::alerts::Alert)
