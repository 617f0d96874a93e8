/*
 * Lets a manager view and edit the working hours, holidays, extra working days, pausing statuses
 * and targets per case level. install() adds the page and its menu action to an existing window,
 * open() reads the five tables into the fields, and save() parses the fields back and replaces the
 * tables' contents. Between the two, the data travels as one ServiceLevels value, with clock times
 * and targets held as seconds. The text helpers come in pairs, so what open() writes into a field
 * is in the form save() reads. Reading fills its result only when complete, and writing runs in
 * one transaction, so neither leaves a half-done state.
 */
#include "service_level_page.h"

#include "platform_seams.h"

#include <QAction>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace quillon {

namespace {

// Index 0 is Monday. The WorkWeekday table counts from 1, so index and stored number always differ
// by one.
const char *const kDayNames[7] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// Turns seconds since midnight into hh:mm, both parts padded to two digits: 30600 gives 8 hours
// and 1800 seconds left, so "08:30". An end of day at 86400 comes out as "24:00" and does not wrap
// to "00:00".
QString clockText(int seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 3600, 2, 10, QLatin1Char('0')).arg(seconds % 3600 / 60, 2, 10,
                                                                                   QLatin1Char('0'));
}

// The reverse of clockText() for a time read from the database: "08:30:00" gives 8 * 3600 + 30 *
// 60 = 30600. The seconds part is ignored, and a value without a colon, such as NULL, gives 0.
int secondsOf(const QVariant &time)
{
    // TIME '24:00:00' comes back as text the QTime type cannot hold.
    const QStringList parts = time.toString().split(QLatin1Char(':'));
    return parts.size() < 2 ? 0 : parts[0].toInt() * 3600 + parts[1].toInt() * 60;
}

// Binds the values in order to the question marks, so the list must follow the statement's column
// order. *error is written only on failure. Callers reuse one query object, and preparing the next
// statement drops the previous result, so rows must be read before the next call.
bool exec(QSqlQuery &q, const QString &sql, const QVariantList &values, QString *error)
{
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (q.exec())
        return true;
    *error = q.lastError().text();
    return false;
}

} // namespace

// Gives the ranges sorted by start, or nullopt if one cannot be read or two overlap. Blank text is
// valid and gives an empty list, which stands for a day not worked, so callers must tell that
// apart from nullopt.
std::optional<QList<WorkRange>> parseWorkRanges(const QString &text)
{
    QList<WorkRange> ranges;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // A trailing comma with a space after it leaves a blank part; it is passed over and does
        // not make the whole text invalid.
        if (part.trimmed().isEmpty())
            continue;
        WorkRange r;
        // The part is handed over untrimmed, so in "08:30-12:00, 13:00-17:30" the second one still
        // has its leading space.
        if (!parseWorkRange(part, &r))
            return std::nullopt;
        ranges << r;
    }
    // Once sorted by start, an overlap anywhere must show between two neighbours, so one pass
    // finds it and the user may type the ranges in any order.
    std::sort(ranges.begin(), ranges.end(), [](const WorkRange &a, const WorkRange &b) { return a.start < b.start; });
    // Ranges may touch: after 08:00-12:00 a start at 12:00 passes, as 43200 is not below 43200,
    // while 11:30 (41400) is refused.
    for (int i = 1; i < ranges.size(); ++i)
        if (ranges[i].start < ranges[i - 1].end)
            return std::nullopt;
    return ranges;
}

// Writes the ranges with the comma that parseWorkRanges() splits at; an empty list gives an empty
// text.
QString workRangesText(const QList<WorkRange> &ranges)
{
    QStringList parts;
    for (const WorkRange &r : ranges)
        parts << clockText(r.start) + QLatin1Char('-') + clockText(r.end);
    return parts.join(QStringLiteral(", "));
}

// Has three outcomes: blank text gives nullopt with *ok true, meaning no target; unreadable text
// gives nullopt with *ok false; anything else gives the seconds. The result alone cannot tell the
// first two apart, so callers must look at *ok.
std::optional<int> parseTargetDuration(const QString &text, bool *ok)
{
    *ok = true;
    if (text.trimmed().isEmpty())
        return std::nullopt;
    // Hours take one to four digits and may pass 24, as this is a duration and not a time of day;
    // minutes need two digits up to 59. "4:00" gives 14400, "0:5" does not match, and the largest,
    // 9999:59, is 35999940 seconds and fits an int.
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d{1,4}):([0-5]\\d)\\s*$"));
    const QRegularExpressionMatch m = pattern.match(text);
    const int seconds = m.hasMatch() ? m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 : 0;
    // Catches both a failed match and "0:00", which fits the pattern but is no usable target.
    // Leaving the field empty is the way to have none.
    if (seconds <= 0) {
        *ok = false;
        return std::nullopt;
    }
    return seconds;
}

// Hours are not padded, unlike in clockText(): 14400 gives "4:00" and 1800 gives "0:30". No target
// gives an empty text, which parseTargetDuration() reads back as no target.
QString targetDurationText(const std::optional<int> &seconds)
{
    if (!seconds)
        return QString();
    return QStringLiteral("%1:%2").arg(*seconds / 3600).arg(*seconds % 3600 / 60, 2, 10, QLatin1Char('0'));
}

// Collects everything in a local value and copies it to *out at the very end, so after a failed
// query *out is unchanged and *error holds the database's text.
bool readServiceLevels(const QSqlDatabase &db, ServiceLevels *out, QString *error)
{
    ServiceLevels levels;
    QSqlQuery q(db);
    if (!exec(q, QStringLiteral("SELECT weekday, startTime, endTime FROM WorkWeekday ORDER BY weekday, startTime"), {},
              error))
        return false;
    while (q.next()) {
        const int day = q.value(0).toInt();
        // Keeps the array index within 0 to 6; a row with any other weekday number is left out.
        // The query sorts by start time, so each day's ranges arrive in order.
        if (day >= 1 && day <= 7)
            levels.weekdays[day - 1] << WorkRange{secondsOf(q.value(1)), secondsOf(q.value(2))};
    }
    if (!exec(q, QStringLiteral("SELECT day FROM WorkHoliday ORDER BY day"), {}, error))
        return false;
    while (q.next())
        levels.holidays << q.value(0).toDate();
    if (!exec(q, QStringLiteral("SELECT day, startTime, endTime FROM WorkExtraDay ORDER BY day, startTime"), {}, error))
        return false;
    // A day with several ranges has several rows; they are gathered under its date, already sorted
    // by start.
    while (q.next())
        levels.extraDays[q.value(0).toDate()] << WorkRange{secondsOf(q.value(1)), secondsOf(q.value(2))};
    if (!exec(q, QStringLiteral("SELECT issueStatusName FROM PausingStatus ORDER BY issueStatusName"), {}, error))
        return false;
    while (q.next())
        levels.pausing << q.value(0).toString();
    // Every level of the lookup table, with or without a target, and targets of levels since removed.
    if (!exec(q, QStringLiteral("SELECT l.issueLevel, t.firstTakeSeconds, t.closeSeconds FROM issueLevel l "
                                "LEFT JOIN CaseLevelTarget t ON t.issueLevel = l.issueLevel "
                                "UNION SELECT t.issueLevel, t.firstTakeSeconds, t.closeSeconds FROM CaseLevelTarget t "
                                "WHERE t.issueLevel NOT IN (SELECT issueLevel FROM issueLevel) ORDER BY 1"),
              {}, error))
        return false;
    while (q.next()) {
        ServiceLevels::Target t;
        t.level = q.value(0).toString();
        // NULL has to stay an empty optional. toInt() would turn it into 0, which the page would
        // show as "0:00", a text save() refuses.
        if (!q.value(1).isNull())
            t.firstTake = q.value(1).toInt();
        if (!q.value(2).isNull())
            t.close = q.value(2).toInt();
        levels.targets << t;
    }
    *out = levels;
    return true;
}

// Replaces the contents of the five tables with `levels`: all of it is stored, or the transaction
// is rolled back and false is returned with the reason in *error. Rows not present in `levels` are
// gone afterwards, so callers must pass the complete set.
bool writeServiceLevels(const QSqlDatabase &db, const ServiceLevels &levels, QString *error)
{
    // transaction(), commit() and rollback() are not const, so a copy is needed; copies of a
    // QSqlDatabase refer to the same connection.
    QSqlDatabase handle = db;
    if (!handle.transaction()) {
        *error = handle.lastError().text();
        return false;
    }
    QSqlQuery q(handle);
    // Called on the spot, so any failing statement can return from the lambda and still pass the
    // single rollback below. exec() has filled *error by then.
    const auto ok = [&]() -> bool {
        // Clears the old rows before inserting, so entries the user removed do not survive. Table
        // names cannot be bound as values, so they are joined into the statement from these fixed
        // literals.
        for (const QString &table : {QStringLiteral("WorkWeekday"), QStringLiteral("WorkHoliday"),
                                     QStringLiteral("WorkExtraDay"), QStringLiteral("PausingStatus"),
                                     QStringLiteral("CaseLevelTarget")})
            if (!exec(q, QStringLiteral("DELETE FROM ") + table, {}, error))
                return false;
        for (int day = 0; day < 7; ++day)
            for (const WorkRange &r : levels.weekdays[day])
                if (!exec(q, QStringLiteral("INSERT INTO WorkWeekday (weekday, startTime, endTime) VALUES (?, ?, ?)"),
                          {day + 1, clockText(r.start), clockText(r.end)}, error))
                    return false;
        // With IGNORE, a date that meets an existing unique key is skipped, so a repeated line
        // does not make the whole save fail. Pausing statuses are written the same way.
        for (const QDate &d : levels.holidays)
            if (!exec(q, QStringLiteral("INSERT IGNORE INTO WorkHoliday (day) VALUES (?)"), {d}, error))
                return false;
        for (auto it = levels.extraDays.cbegin(); it != levels.extraDays.cend(); ++it)
            for (const WorkRange &r : it.value())
                if (!exec(q, QStringLiteral("INSERT INTO WorkExtraDay (day, startTime, endTime) VALUES (?, ?, ?)"),
                          {it.key(), clockText(r.start), clockText(r.end)}, error))
                    return false;
        for (const QString &status : levels.pausing)
            if (!exec(q, QStringLiteral("INSERT IGNORE INTO PausingStatus (issueStatusName) VALUES (?)"), {status},
                      error))
                return false;
        for (const ServiceLevels::Target &t : levels.targets) {
            // A level without targets gets no row; the next read still lists it through the join
            // with issueLevel. A level that is no longer in issueLevel was listed only because of
            // its target row, so clearing both its fields and saving makes it disappear.
            if (!t.firstTake && !t.close)
                continue;
            // An empty QVariant is bound as NULL, so a level may have one target without the
            // other.
            if (!exec(q, QStringLiteral("INSERT INTO CaseLevelTarget (issueLevel, firstTakeSeconds, closeSeconds) "
                                        "VALUES (?, ?, ?)"),
                      {t.level, t.firstTake ? QVariant(*t.firstTake) : QVariant(),
                       t.close ? QVariant(*t.close) : QVariant()},
                      error))
                return false;
        }
        return true;
    }();
    if (!ok) {
        handle.rollback();
        return false;
    }
    // The error text is fetched before rolling back, since the rollback is another operation on
    // the same connection and could replace it.
    if (!handle.commit()) {
        *error = handle.lastError().text();
        handle.rollback();
        return false;
    }
    return true;
}

// Only keeps the window; no widget is made until install(), which needs the window's form to
// exist.
ServiceLevelPage::ServiceLevelPage(QWidget *window) : m_window(window) {}

// Adds the page and its action to the window found at construction. It looks up the stack by
// object name and builds nothing if there is none. Meant to run once, since each call would add
// another page and action.
void ServiceLevelPage::install()
{
    QWidget *window = m_window;
    auto *stack = window->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    if (!stack)
        return;
    // The page belongs to the stack and the fields belong to the page, so Qt deletes them with the
    // window.
    m_page = new QWidget(stack);
    m_page->setObjectName(QStringLiteral("page_Service_Levels"));
    auto *layout = new QVBoxLayout(m_page);
    auto *title = new QLabel(QStringLiteral("Service levels: working time, pausing statuses and targets per case level. "
                                            "Times are the server's; due times move at each case's next write."),
                             m_page);
    title->setWordWrap(true);
    layout->addWidget(title);
    auto *form = new QFormLayout;
    for (int day = 0; day < 7; ++day) {
        m_days[day] = new QLineEdit(m_page);
        m_days[day]->setPlaceholderText(QStringLiteral("e.g. 08:30-12:00, 13:00-17:30 (empty: not worked)"));
        m_days[day]->setAccessibleName(QString::fromLatin1(kDayNames[day]));
        form->addRow(QString::fromLatin1(kDayNames[day]) + QLatin1Char(':'), m_days[day]);
    }
    m_holidays = new QPlainTextEdit(m_page);
    m_holidays->setPlaceholderText(QStringLiteral("one date a line: 2026-12-25"));
    m_holidays->setAccessibleName(QStringLiteral("Holidays"));
    m_holidays->setMaximumHeight(70);
    form->addRow(QStringLiteral("Holidays:"), m_holidays);
    m_extraDays = new QPlainTextEdit(m_page);
    m_extraDays->setPlaceholderText(QStringLiteral("one day a line: 2027-01-09 09:00-13:00"));
    m_extraDays->setAccessibleName(QStringLiteral("Extra working days"));
    m_extraDays->setMaximumHeight(70);
    form->addRow(QStringLiteral("Extra working days:"), m_extraDays);
    m_pausing = new QLineEdit(m_page);
    m_pausing->setAccessibleName(QStringLiteral("Statuses that pause the clock"));
    form->addRow(QStringLiteral("Statuses that pause the clock:"), m_pausing);
    layout->addLayout(form);
    // Starts without rows; open() makes one for each level it reads.
    m_targets = new QTableWidget(0, 3, m_page);
    m_targets->setObjectName(QStringLiteral("tableWidget_Service_Targets"));
    m_targets->setAccessibleName(QStringLiteral("Targets per case level"));
    m_targets->setHorizontalHeaderLabels({QStringLiteral("Case Level"), QStringLiteral("First take (h:mm)"),
                                          QStringLiteral("Close (h:mm)")});
    m_targets->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    layout->addWidget(m_targets);
    auto *save = new QPushButton(QStringLiteral("Save Service Levels"), m_page);
    save->setObjectName(QStringLiteral("pushButton_Save_Service_Levels"));
    // Here `save` is the local button, so the method has to be called through this->. Using m_page
    // as context ends the connection with the page, but the lambda still needs this object to be
    // alive for as long as the button can be clicked.
    QObject::connect(save, &QPushButton::clicked, m_page, [this] { this->save(); });
    layout->addWidget(save, 0, Qt::AlignRight);
    // Appended at the end, so the indexes of the form's own pages do not move.
    stack->addWidget(m_page);

    auto *action = new QAction(QStringLiteral("Service Levels"), window);
    action->setObjectName(QStringLiteral("actionService_Levels"));
    QObject::connect(action, &QAction::triggered, m_page, [this] { open(); });
    // Searches the menus for the lookup-table action by its object name, in order to place the new
    // entry directly below it.
    for (QMenu *menu : window->findChildren<QMenu *>()) {
        const QList<QAction *> actions = menu->actions();
        for (int i = 0; i < actions.size(); ++i)
            if (actions.at(i)->objectName() == QLatin1String("actionMaintain_Department_Level_Title")) {
                // insertAction() puts the action before the given one; with a null pointer, when
                // the found action is the menu's last, it appends.
                menu->insertAction(i + 1 < actions.size() ? actions.at(i + 1) : nullptr, action);
                return;
            }
    }
    // Reached only when no menu holds that action: the window itself then carries the new one.
    window->addAction(action);
}

// Reads the tables afresh each time, so edits not yet saved are overwritten. If the read fails,
// the user gets a warning and both the fields and the page on show stay as they were.
void ServiceLevelPage::open()
{
    if (!m_page)
        return;
    ServiceLevels levels;
    QString error;
    if (!readServiceLevels(QSqlDatabase::database(), &levels, &error)) {
        showMessage(BoxKind::Warning, m_window, QStringLiteral("Service Levels"),
                    QStringLiteral("The service levels could not be read: %1").arg(error));
        return;
    }
    for (int day = 0; day < 7; ++day)
        m_days[day]->setText(workRangesText(levels.weekdays[day]));
    QStringList holidays;
    for (const QDate &d : levels.holidays)
        holidays << d.toString(Qt::ISODate);
    m_holidays->setPlainText(holidays.join(QLatin1Char('\n')));
    QStringList extra;
    // Writes each day on one line, such as "2027-01-09 09:00-12:00, 13:00-17:00"; save() takes the
    // date up to the first space and the ranges from the rest.
    for (auto it = levels.extraDays.cbegin(); it != levels.extraDays.cend(); ++it)
        extra << it.key().toString(Qt::ISODate) + QLatin1Char(' ') + workRangesText(it.value());
    m_extraDays->setPlainText(extra.join(QLatin1Char('\n')));
    m_pausing->setText(levels.pausing.join(QStringLiteral(", ")));
    m_targets->setRowCount(int(levels.targets.size()));
    for (int row = 0; row < levels.targets.size(); ++row) {
        const ServiceLevels::Target &t = levels.targets.at(row);
        auto *level = new QTableWidgetItem(t.level);
        // The level name is what save() writes to the table beside the targets, so it must not be
        // edited here; only the two target columns can be.
        level->setFlags(level->flags() & ~Qt::ItemIsEditable);
        m_targets->setItem(row, 0, level);
        m_targets->setItem(row, 1, new QTableWidgetItem(targetDurationText(t.firstTake)));
        m_targets->setItem(row, 2, new QTableWidgetItem(targetDurationText(t.close)));
    }
    if (auto *stack = m_window->findChild<QStackedWidget *>(QStringLiteral("stackedWidget")))
        stack->setCurrentWidget(m_page);
}

// Checks every field before touching the database and stops at the first one it cannot read, so
// the user corrects one problem at a time. Returns true only after the write has been committed.
// It uses the fields directly, so install() must have built the page.
bool ServiceLevelPage::save()
{
    // The added sentence holds for each use: the field checks come before any write, and a failed
    // write is rolled back.
    const auto refuse = [this](const QString &text) {
        showMessage(BoxKind::Warning, m_window, QStringLiteral("Service Levels"), text + QStringLiteral(" Nothing was saved."));
        return false;
    };
    ServiceLevels levels;
    for (int day = 0; day < 7; ++day) {
        // An empty field passes as an empty list, so the day is stored without rows and counts as
        // not worked.
        const auto ranges = parseWorkRanges(m_days[day]->text());
        if (!ranges)
            return refuse(QStringLiteral("%1: write the hours as 08:30-12:00, 13:00-17:30, without overlaps.")
                              .arg(QString::fromLatin1(kDayNames[day])));
        levels.weekdays[day] = *ranges;
    }
    for (const QString &line : m_holidays->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QDate d = QDate::fromString(line.trimmed(), Qt::ISODate);
        if (!d.isValid())
            return refuse(QStringLiteral("Holidays: \"%1\" is not a date like 2026-12-25.").arg(line.trimmed()));
        levels.holidays << d;
    }
    for (const QString &line : m_extraDays->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString trimmed = line.trimmed();
        // Splits at the first space only: "2027-01-09 09:00-12:00, 13:00-17:00" gives the date and
        // "09:00-12:00, 13:00-17:00", with the later space kept.
        const QDate d = QDate::fromString(trimmed.section(QLatin1Char(' '), 0, 0), Qt::ISODate);
        const auto ranges = parseWorkRanges(trimmed.section(QLatin1Char(' '), 1));
        // A date without hours is refused because it would produce no row and be lost silently. A
        // date given twice is refused too, as the second insert would replace the first line's
        // hours; several ranges belong on one line.
        if (!d.isValid() || !ranges || ranges->isEmpty() || levels.extraDays.contains(d))
            return refuse(QStringLiteral("Extra working days: \"%1\" is not one day and its hours, like "
                                         "2027-01-09 09:00-13:00.")
                              .arg(trimmed));
        levels.extraDays.insert(d, *ranges);
    }
    // Names are trimmed and blanks skipped, but they are not compared with the known statuses
    // here.
    for (const QString &status : m_pausing->text().split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!status.trimmed().isEmpty())
            levels.pausing << status.trimmed();
    for (int row = 0; row < m_targets->rowCount(); ++row) {
        ServiceLevels::Target t;
        // A table cell may have no item, so a missing one is read as empty text and not
        // dereferenced.
        t.level = m_targets->item(row, 0) ? m_targets->item(row, 0)->text() : QString();
        // Each target has its own flag, because an empty result is valid for a blank cell and only
        // the flag marks an unreadable one.
        bool takeOk = true, closeOk = true;
        t.firstTake = parseTargetDuration(m_targets->item(row, 1) ? m_targets->item(row, 1)->text() : QString(), &takeOk);
        t.close = parseTargetDuration(m_targets->item(row, 2) ? m_targets->item(row, 2)->text() : QString(), &closeOk);
        if (!takeOk || !closeOk)
            return refuse(QStringLiteral("Level %1: write a target as hours:minutes, like 4:00 or 0:30, or leave it "
                                         "empty.")
                              .arg(t.level));
        levels.targets << t;
    }
    QString error;
    if (!writeServiceLevels(QSqlDatabase::database(), levels, &error))
        return refuse(QStringLiteral("The server refused the service levels: %1.").arg(error));
    showMessage(BoxKind::Information, m_window, QStringLiteral("Service Levels"),
                QStringLiteral("The service levels were saved. Each case's due times follow them from its next change."));
    return true;
}

} // namespace quillon
