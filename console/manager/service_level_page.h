#pragma once

#include "work_time.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

QT_BEGIN_NAMESPACE
class QLineEdit;
class QPlainTextEdit;
class QSqlDatabase;
class QTableWidget;
class QWidget;
QT_END_NAMESPACE

namespace quillon {

// The manager's service levels as the page edits them: working hours, holidays, extra
// days, pausing statuses and the targets per case level. Read and written whole.
struct ServiceLevels {
    QList<WorkRange> weekdays[7];
    QList<QDate> holidays;
    QMap<QDate, QList<WorkRange>> extraDays;
    QStringList pausing;
    struct Target {
        QString level;
        std::optional<int> firstTake, close; // seconds
    };
    QList<Target> targets;
};

// "08:30-12:00, 13:00-17:30" (empty: no working time). Overlapping ranges are refused.
std::optional<QList<WorkRange>> parseWorkRanges(const QString &text);
QString workRangesText(const QList<WorkRange> &ranges);
// "4:00" or "0:30" (hours:minutes), empty for no target; nullopt with *ok false when unreadable.
std::optional<int> parseTargetDuration(const QString &text, bool *ok);
QString targetDurationText(const std::optional<int> &seconds);

bool readServiceLevels(const QSqlDatabase &db, ServiceLevels *out, QString *error);
// In one transaction: everything or nothing.
bool writeServiceLevels(const QSqlDatabase &db, const ServiceLevels &levels, QString *error);

// The manager's page beside the lookup tables; opened from the Maintain menu.
class ServiceLevelPage
{
public:
    explicit ServiceLevelPage(QWidget *window);
    // Adds the page to the window's stack and its entry after the lookup tables' (once the form is built).
    void install();
    void open();
    // Reads the form; a clear message and nothing written when any field is unreadable.
    bool save();

private:
    QWidget *m_window;
    QWidget *m_page = nullptr;
    QLineEdit *m_days[7] = {};
    QPlainTextEdit *m_holidays = nullptr;
    QPlainTextEdit *m_extraDays = nullptr;
    QLineEdit *m_pausing = nullptr;
    QTableWidget *m_targets = nullptr;
};

} // namespace quillon
