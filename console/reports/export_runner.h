#pragma once

#include "export_job.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QProgressDialog;
class QTableView;
class QThread;
class QWidget;

namespace quillon::reports {

// Asks where to write; empty when the user cancelled. Tests install their own.
using ExportPathChooser = std::function<QString(QWidget *parent, ExportFormat *format)>;
void setExportPathChooser(ExportPathChooser chooser);

// Runs one export job on its own thread behind a progress dialog with Cancel, and
// tells the user the outcome once.
class ExportRunner : public QObject
{
    Q_OBJECT

public:
    ExportRunner(QWidget *parent, ExportTable table, ExportFormat format, QString path);
    ~ExportRunner() override;

    // Asks for the file and starts; null when the user chose none. `describe` runs only
    // once a file was chosen.
    static ExportRunner *ask(QWidget *parent, ExportTable table);
    static ExportRunner *ask(QWidget *parent, const std::function<ExportTable()> &describe);

    void start();
    void cancel();

signals:
    void done(bool written, bool cancelled);

private:
    void finish(bool written, bool cancelled, qint64 rows);

    QPointer<QWidget> m_parent;
    ExportJob *m_job = nullptr;
    QThread *m_thread = nullptr;
    QProgressDialog *m_progress = nullptr;
    QString m_path;
};

// The view's table as an export: a case list is read again from the server whole, under
// its filter and in its order; any other table is copied as shown (sorted, visible
// columns and headers).
ExportTable tableFromView(const QTableView *view, const QString &title);

// Adds "Export..." to the view's right-click menu.
void addExportAction(QTableView *view, const QString &title, const QString &periodText = QString());
void addExportAction(QTableView *view, std::function<ExportTable()> describe);

} // namespace quillon::reports
