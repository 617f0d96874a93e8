/*
 * Looks up host names across one address range and fills a table as answers arrive, which need not
 * be in address order. startScan empties the table and starts all the lookups at once; each answer
 * comes back to lookUp, which takes the next free row. m_scanNextRow is both the count of rows
 * filled and the row to fill next. Lookups go through a replaceable function, so a fake can stand
 * in for the network.
 */
#include "lan_scanner.h"

#include "platform_seams.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

namespace quillon {

namespace {

// Empty until setHostLookup fills it, and an empty hook sends lookups to QHostInfo.
HostLookup &hostLookupHook()
{
    static HostLookup hook;
    return hook;
}

void setTextColour(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

void startHostLookup(const QString &address, QObject *context,
                     std::function<void(const QHostInfo &)> done)
{
    if (hostLookupHook()) {
        hostLookupHook()(address, context, std::move(done));
        return;
    }
    QHostInfo::lookupHost(address, context, std::move(done));
}

void setHostLookup(HostLookup lookup) { hostLookupHook() = std::move(lookup); }

LanScanner::LanScanner(const LanScanWidgets &widgets, QWidget *window)
    : QObject(window), m_widgets(widgets), m_window(window)
{
}

void LanScanner::preparePage()
{
    m_widgets.table->horizontalHeader()->setStretchLastSection(true);
    m_widgets.table->setRowCount(kHostCount);
}

void LanScanner::startScan()
{
    QTableWidget *table = m_widgets.table;
    // clear() also drops the header labels, so they are set again below.
    table->clear();
    m_scanNextRow = 0;

    table->horizontalHeader()->setStretchLastSection(true);
    table->setRowCount(kHostCount);
    table->setColumnCount(2);
    table->setHorizontalHeaderLabels({QStringLiteral("IP Address"), QStringLiteral("Host Name")});
    table->horizontalHeader()->setStyleSheet(QStringLiteral(
        "QHeaderView::section {color: blue;padding-left: 4px;font: bold;border: 1px solid #6c6c6c;}"));
    // Wide enough for a whole address; the name column takes the rest.
    table->setColumnWidth(0, table->fontMetrics().horizontalAdvance(QStringLiteral("255.255.255.255")) + 24);

    for (int i = 1; i <= kHostCount; ++i) {
        // With this as context, a callback is dropped once the scanner is gone.
        startHostLookup(QStringLiteral("192.168.1.%1").arg(i), this,
                        [this](const QHostInfo &host) { lookUp(host); });
    }
}

void LanScanner::lookUp(const QHostInfo &host)
{
    const QList<QHostAddress> addresses = host.addresses();
    const QString addressText = addresses.isEmpty() ? QString() : addresses.first().toString();

    // A failed lookup takes no row, so a scan with failures leaves empty rows at the end.
    if (host.error() != QHostInfo::NoError) {
        showMessage(BoxKind::Information, m_window, QStringLiteral("Error"),
                    QStringLiteral("Lookup failed:") + host.errorString());
        return;
    }

    QTableWidget *table = m_widgets.table;
    // Results of an earlier scan still arriving after a restart take rows of the new one;
    // past the last row there is nowhere to put them.
    if (m_scanNextRow >= table->rowCount())
        return;

    auto *addressItem = new QTableWidgetItem(addressText);
    auto *nameItem = new QTableWidgetItem(host.hostName());

    // QHostInfo gives the address itself as the host name when it finds no name for it.
    if (host.hostName() == addressText) {
        nameItem->setText(QStringLiteral("No Devcie was found."));
        table->setItem(m_scanNextRow, 0, addressItem);
        table->setItem(m_scanNextRow, 1, nameItem);
        ++m_scanNextRow;
        return;
    }

    addressItem->setForeground(QColor(Qt::darkGreen));
    nameItem->setForeground(QColor(Qt::darkGreen));
    table->setItem(m_scanNextRow, 0, addressItem);
    table->setItem(m_scanNextRow, 1, nameItem);
    ++m_scanNextRow;

    // The count is already raised here: filling the first row gives 1 and red, the second gives 2
    // and green.
    setTextColour(m_widgets.scanningLabel, (m_scanNextRow % 2) ? QColor(Qt::red) : QColor(Qt::green));
    m_widgets.scanningEdit->setText(addressText);
    // Rows without an item in the sorted column go to the bottom in either order, so m_scanNextRow
    // still points at the first empty row.
    table->sortItems(1, Qt::DescendingOrder);
    if (m_scanNextRow > 253)
        setTextColour(m_widgets.scanningLabel, QColor(Qt::black));
}

} // namespace quillon
