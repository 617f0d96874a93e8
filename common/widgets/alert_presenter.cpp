/*
 * Tells the user of an alert through a tray message or, where no tray is available, a banner
 * inside the window. present() remembers the alert before showing it, and a click on the message,
 * the banner, its button or the shortcut ends in open(), which emits `activated` with that
 * remembered alert. Only the latest alert can therefore be opened. The tray icon and the banner
 * are made at first need and reused; the event filter keeps the banner placed when the window is
 * resized and catches clicks on it.
 */
#include "alert_presenter.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QTimer>

namespace quillon::alerts {

const QKeySequence kOpenAlertKey(QStringLiteral("Ctrl+Shift+A"));

QSystemTrayIcon *makeTrayIcon(QWidget *window)
{
    const QIcon bird2(QStringLiteral(":/Icon/bird2.png"));
    auto *icon = new QSystemTrayIcon(bird2, window);
    icon->setToolTip(QStringLiteral("Quillon"));
    // QSystemTrayIcon does not take ownership of its context menu, so the window is made the
    // parent of both.
    auto *menu = new QMenu(window);
    QAction *show = menu->addAction(bird2, QStringLiteral("Show Quillon"));
    QAction *exit = menu->addAction(QIcon(QStringLiteral(":/Icon/bird.png")), QStringLiteral("EXIT"));
    icon->setContextMenu(menu);
    QObject::connect(show, &QAction::triggered, window, &QWidget::showNormal);
    QObject::connect(exit, &QAction::triggered, window, [] { QCoreApplication::exit(0); });
    return icon;
}

AlertPresenter::AlertPresenter(QWidget *window, std::function<QSystemTrayIcon *()> tray)
    : QObject(window)
    , m_window(window)
    , m_tray(std::move(tray))
    , m_trayAvailable([] { return QSystemTrayIcon::isSystemTrayAvailable(); })
{
}

// With a tray function the icon is the caller's, who also handles its activation and visibility.
// Otherwise our own is made on the first call, and made again if it has been deleted, as the
// QPointer is then null.
QSystemTrayIcon *AlertPresenter::trayIcon()
{
    QSystemTrayIcon *icon = nullptr;
    if (m_tray) {
        icon = m_tray();
    } else {
        if (!m_ownTray) {
            m_ownTray = makeTrayIcon(m_window);
            connect(m_ownTray, &QSystemTrayIcon::activated, m_window, [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    m_window->showNormal();
            });
            m_ownTray->setVisible(true);
        }
        icon = m_ownTray;
    }
    // Connected once, to the first icon that is not null, so a message click calls open() a single
    // time. The tray function must keep returning the same icon; a null result is simply tried
    // again at the next alert.
    if (icon && !m_trayConnected) {
        connect(icon, &QSystemTrayIcon::messageClicked, this, &AlertPresenter::open);
        m_trayConnected = true;
    }
    return icon;
}

void AlertPresenter::present(const Alert &alert)
{
    // An empty text also leaves the remembered alert as it was.
    if (alert.text.isEmpty())
        return;
    m_last = alert;
    QSystemTrayIcon *icon = trayIcon();
    if (icon && m_trayAvailable())
        icon->showMessage(QStringLiteral("Quillon"), alert.text, QIcon(QStringLiteral(":/Icon/bird2.png")));
    else
        showBanner(alert.text);
    QApplication::alert(m_window);
    if (m_sound)
        QApplication::beep();
}

void AlertPresenter::showBanner(const QString &text)
{
    // Built once; later alerts change only the text, so the connections, shortcut and event
    // filters are not added twice.
    if (!m_banner) {
        m_banner = new QFrame(m_window);
        m_banner->setObjectName(QStringLiteral("frame_AlertBanner"));
        m_banner->setFrameShape(QFrame::StyledPanel);
        m_banner->setAutoFillBackground(true);
        m_banner->setStyleSheet(QStringLiteral(
            "#frame_AlertBanner { background: #FFF4C2; border: 1px solid #B2B6B9; border-radius: 5px; }"));
        m_banner->setCursor(Qt::PointingHandCursor);
        auto *layout = new QHBoxLayout(m_banner);
        layout->setContentsMargins(10, 6, 6, 6);
        auto *icon = new QLabel(m_banner);
        icon->setPixmap(QIcon(QStringLiteral(":/Icon/bird2.png")).pixmap(24, 24));
        m_bannerText = new QLabel(m_banner);
        m_bannerText->setObjectName(QStringLiteral("label_AlertBanner"));
        m_bannerText->setWordWrap(true);
        // The banner's click, for the keyboard and screen readers.
        auto *openButton = new QPushButton(QStringLiteral("Open"), m_banner);
        openButton->setObjectName(QStringLiteral("pushButton_AlertBanner_Open"));
        openButton->setAccessibleName(QStringLiteral("Open alert"));
        openButton->setToolTip(QStringLiteral("Open what the alert tells of (%1)")
                                   .arg(kOpenAlertKey.toString(QKeySequence::NativeText)));
        auto *close = new QPushButton(QStringLiteral("\u00D7"), m_banner);
        close->setObjectName(QStringLiteral("pushButton_AlertBanner_Close"));
        close->setAccessibleName(QStringLiteral("Close alert"));
        close->setFlat(true);
        close->setFixedWidth(28);
        layout->addWidget(icon);
        layout->addWidget(m_bannerText, 1);
        layout->addWidget(openButton);
        layout->addWidget(close);
        connect(openButton, &QPushButton::clicked, this, &AlertPresenter::open);
        connect(close, &QPushButton::clicked, m_banner, &QWidget::hide);
        // The shortcut belongs to the window and stays active while the banner is hidden, hence
        // the visibility check in its slot.
        auto *shortcut = new QShortcut(kOpenAlertKey, m_window);
        shortcut->setObjectName(QStringLiteral("shortcut_AlertBanner_Open"));
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (m_banner->isVisible())
                open();
        });
        // The label covers much of the banner and receives the clicks made on it, so it is watched
        // as well; the window is watched for its resizes.
        m_banner->installEventFilter(this);
        m_bannerText->installEventFilter(this);
        m_window->installEventFilter(this);
        m_bannerTimer = new QTimer(this);
        m_bannerTimer->setSingleShot(true);
        connect(m_bannerTimer, &QTimer::timeout, m_banner, &QWidget::hide);
    }
    m_bannerText->setText(text);
    m_banner->setAccessibleName(QStringLiteral("Alert: ") + text);
    // Placed after the text is set, because the banner's height depends on how that text wraps.
    placeBanner();
    m_banner->show();
    m_banner->raise();
    // Setting a label's text does not make a screen reader speak, so the alert is announced
    // explicitly.
    QAccessibleEvent shown(m_bannerText, QAccessible::Alert);
    QAccessible::updateAccessibility(&shown);
    // Starting a running timer begins it anew, so an alert that replaces another still gets its
    // full 20 seconds.
    m_bannerTimer->start(kBannerMs);
}

void AlertPresenter::placeBanner()
{
    if (!m_banner)
        return;
    // Between 200 and 520 pixels wide, with 12 to spare on each side where the window allows it. A
    // window of 800 gives a width of 520 at x = 268, one of 400 gives 376 at x = 12.
    const int width = qMin(520, m_window->width() - 24);
    m_banner->setFixedWidth(qMax(200, width));
    m_banner->adjustSize();
    int top = 8;
    // Below the menu bar of a main window.
    if (auto *main = qobject_cast<QMainWindow *>(m_window); main && main->menuWidget())
        top += main->menuWidget()->sizeHint().height();
    m_banner->move(m_window->width() - m_banner->width() - 12, top);
}

void AlertPresenter::open()
{
    // Hidden before the signal goes out, so a slot that presents another alert keeps its new
    // banner on screen.
    if (m_banner)
        m_banner->hide();
    emit activated(m_last);
}

// A resize is passed on after the banner has moved, as the window still has to handle it itself. A
// left click is consumed, which keeps a click on the label from reaching the banner too and
// opening the alert twice.
bool AlertPresenter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Resize)
        placeBanner();
    else if ((watched == m_banner || watched == m_bannerText) && event->type() == QEvent::MouseButtonRelease
             && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        open();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quillon::alerts
