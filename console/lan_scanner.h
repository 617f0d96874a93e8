#pragma once

#include <QHostInfo>
#include <QObject>
#include <QPointer>

#include <functional>

class QLabel;
class QLineEdit;
class QTableWidget;

namespace quillon {

// Starts an asynchronous host-name lookup of `address`; `done` runs on `context`'s thread
// unless `context` is gone first. The default asks the name service through QHostInfo;
// tests and benchmarks install a fake so nothing is sent for the scanned addresses.
using HostLookup = std::function<void(const QString &address, QObject *context,
                                      std::function<void(const QHostInfo &)> done)>;
void startHostLookup(const QString &address, QObject *context,
                     std::function<void(const QHostInfo &)> done);
void setHostLookup(HostLookup lookup);

// The scan page's widgets, owned by the window.
struct LanScanWidgets {
    QTableWidget *table = nullptr;   // tableWidget_AI_Scan_Host
    QLabel *scanningLabel = nullptr; // label_AI_ScanningNow
    QLineEdit *scanningEdit = nullptr; // lineEdit_AI_ScanningNow
};

// Looks up the names of 192.168.1.1 .. 192.168.1.255 and lists the results as they arrive.
class LanScanner : public QObject
{
    Q_OBJECT
public:
    static constexpr int kHostCount = 255;

    // Boxes are parented to `window`; the widgets must outlive the scanner.
    LanScanner(const LanScanWidgets &widgets, QWidget *window);

    int scanNextRow() const { return m_scanNextRow; }

    // Stretches the last column and gives the table its 255 rows (the page being shown).
    void preparePage();

public slots:
    void startScan();
    void lookUp(const QHostInfo &host);

private:
    LanScanWidgets m_widgets;
    QPointer<QWidget> m_window;
    int m_scanNextRow = 0;
};

} // namespace quillon
