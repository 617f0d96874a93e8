/*
 * Flattens a chart into a single sentence. chartText() goes through the series in chart order,
 * lets pieParts() or barParts() turn each one into text parts, and joins these behind the title.
 * Series of other kinds add nothing, so a chart with only such series reads "no figures".
 */
#include "chart_text.h"

#include <QAbstractBarSeries>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QPieSeries>
#include <QStringList>

#include <algorithm>

namespace quillon::reports {

namespace {

// A slice without a label is represented by its value alone, so it still counts in the text.
QStringList pieParts(const QPieSeries *pie)
{
    QStringList parts;
    for (const QPieSlice *slice : pie->slices())
        parts << (slice->label().isEmpty() ? QString::number(slice->value()) : slice->label());
    return parts;
}

QStringList barParts(const QChart *chart, QAbstractBarSeries *bars)
{
    // The names shown under the bars: the last visible category axis (a chart may keep a
    // numbered default axis hidden behind the one it shows).
    QStringList categories;
    for (QAbstractAxis *axis : chart->axes())
        if (auto *category = qobject_cast<QBarCategoryAxis *>(axis); category && category->isVisible())
            categories = category->categories();
    // The longest set decides how many categories are read; a shorter set counts as 0 beyond its
    // end. With sets A (3, 5) and B (2), the second category reads "A 5, B 0".
    const QList<QBarSet *> sets = bars->barSets();
    qsizetype count = 0;
    for (const QBarSet *set : sets)
        count = std::max<qsizetype>(count, set->count());
    QStringList parts;
    for (qsizetype i = 0; i < count; ++i) {
        QStringList values;
        for (const QBarSet *set : sets)
            values << (sets.size() > 1 ? set->label() + QLatin1Char(' ') : QString())
                          + QString::number(i < set->count() ? set->at(i) : 0);
        // value() gives an empty string past the end of the list, so bars without a category name,
        // or with a blank one, read "(none)". A single set needs no name: "June 4".
        const QString category = categories.value(i).trimmed();
        parts << (category.isEmpty() ? QStringLiteral("(none)") : category)
                     + (sets.size() > 1 ? QStringLiteral(": ") : QStringLiteral(" ")) + values.join(QStringLiteral(", "));
    }
    return parts;
}

} // namespace

QString chartText(const QChart *chart)
{
    QStringList parts;
    for (QAbstractSeries *series : chart->series()) {
        if (const auto *pie = qobject_cast<QPieSeries *>(series))
            parts << pieParts(pie);
        else if (auto *bars = qobject_cast<QAbstractBarSeries *>(series))
            parts << barParts(chart, bars);
    }
    const QString title = chart->title();
    return (title.isEmpty() ? QString() : title + QStringLiteral(": "))
           + (parts.isEmpty() ? QStringLiteral("no figures") : parts.join(QStringLiteral("; "))) + QLatin1Char('.');
}

} // namespace quillon::reports
