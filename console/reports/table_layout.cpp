/*
 * Works out column widths for a table and breaks cell text into lines that fit them. Measuring a
 * column gives its natural and least width, the fitting step turns those needs into final widths,
 * and wrapping then applies a width to one cell's text. Measuring and wrapping should use the same
 * font and device, or the widths will not match the text. The needs include padding, while
 * wrapping compares bare text with the width it is given.
 */
#include "table_layout.h"

#include <QFont>
#include <QFontMetrics>
#include <QPaintDevice>
#include <QRegularExpression>
#include <QTextLayout>

#include <algorithm>
#include <numeric>

namespace quillon::reports {

namespace {

// "Room 12 34 open" splits into "Room", "12 34" and "open". Blank text gives 0.
int widestWord(const QString &text, const QFontMetrics &metrics)
{
    // Spaces between digits join: "2026-12-15 10:22:33" is one word.
    static const QRegularExpression breaks(QStringLiteral("(?<!\\d)\\s+|\\s+(?!\\d)"));
    int widest = 0;
    for (const QString &word : text.split(breaks, Qt::SkipEmptyParts))
        widest = std::max(widest, metrics.horizontalAdvance(word));
    return widest;
}

// Each line is measured by itself, as the metrics would otherwise take a text with line breaks as
// one long line.
int widestLine(const QString &text, const QFontMetrics &metrics)
{
    int widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// Shares `extra` out in proportion to `weights` (alike when they are all zero); the
// rounding remainder goes to the heaviest.
QList<int> share(int extra, const QList<int> &weights)
{
    QList<int> parts(weights.size(), 0);
    // The early return also keeps the search for the heaviest weight below from running on an
    // empty list.
    if (weights.isEmpty() || extra <= 0)
        return parts;
    const qint64 total = std::accumulate(weights.cbegin(), weights.cend(), qint64(0));
    int given = 0;
    for (qsizetype i = 0; i < weights.size(); ++i) {
        // Division rounds down, so the parts never exceed `extra`: 10 shared over weights 1, 1, 1
        // gives 3 each, and the 1 left goes to the first of the equal weights, making 4, 3, 3. The
        // product is taken in 64 bits.
        parts[i] = total > 0 ? int(extra * qint64(weights.at(i)) / total) : extra / int(weights.size());
        given += parts[i];
    }
    const auto heaviest = std::max_element(weights.cbegin(), weights.cend()) - weights.cbegin();
    parts[heaviest] += extra - given;
    return parts;
}

} // namespace

ColumnNeed measureColumn(const QString &heading, const QList<QStringList> &rows, int column, const QFont &cellFont,
                         const QFont &headingFont, const QPaintDevice *device, int padding)
{
    const QFontMetrics cells(cellFont, device);
    const QFontMetrics headings(headingFont, device);
    ColumnNeed need{headings.horizontalAdvance(heading), widestWord(heading, headings)};
    for (const QStringList &row : rows) {
        // Rows may be shorter than the heading row; a missing cell asks for no width.
        if (column >= row.size())
            continue;
        const QString &text = row.at(column);
        const int whole = widestLine(text, cells);
        need.natural = std::max(need.natural, whole);
        need.least = std::max(need.least, widestWord(text, cells));
    }
    // The cap is measured in the cell font and covers the heading's words as well.
    need.least = std::min(need.least, cells.horizontalAdvance(QString(kLongestWholeWord, QLatin1Char('M'))));
    // Digits on both sides of a line break count as one word, which can measure wider than the
    // widest line; least must not exceed natural.
    need.least = std::min(need.least, need.natural);
    // Laid-out text can come out a pixel wider than measured: a word that just fits must not break.
    constexpr int kSlack = 2;
    need.natural += padding + kSlack;
    need.least += padding + kSlack;
    return need;
}

// Take needs (natural 100, least 40) and (60, 60). With 200 available both fit, and the spare 40
// goes 25 and 15, giving 125 and 75. With 130 the bases are 40 and 60, and all the spare 30 goes
// to the first, giving 70 and 60. With 50 they shrink to 20 and 30.
QList<int> fitColumnWidths(const QList<ColumnNeed> &needs, int available)
{
    QList<int> widths;
    if (needs.isEmpty())
        return widths;
    int natural = 0, least = 0;
    for (const ColumnNeed &need : needs) {
        natural += need.natural;
        least += need.least;
    }
    QList<int> base, weights;
    if (natural <= available) {
        for (const ColumnNeed &need : needs) {
            base << need.natural;
            weights << need.natural;
        }
    } else if (least <= available) {
        for (const ColumnNeed &need : needs) {
            base << need.least;
            weights << need.natural - need.least;
        }
    } else {
        for (const ColumnNeed &need : needs) {
            base << int(qint64(need.least) * available / std::max(1, least));
            weights << need.least;
        }
    }
    // Shrinking rounds down too: three leasts of 70 in 100 become 33 each, and sharing the
    // leftover 1 brings the sum back to 100.
    const int used = std::accumulate(base.cbegin(), base.cend(), 0);
    const QList<int> extra = share(available - used, weights);
    for (qsizetype i = 0; i < base.size(); ++i)
        widths << base.at(i) + extra.at(i);
    return widths;
}

QStringList wrapCell(const QString &text, const QFont &font, const QPaintDevice *device, int width, int maxLines)
{
    const QFontMetrics metrics(font, device);
    QStringList lines;
    if (maxLines <= 0)
        return lines;
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    bool cut = false;
    for (const QString &paragraph : paragraphs) {
        // A further paragraph with no line left for it means text is lost, which calls for the
        // ellipsis.
        if (lines.size() == maxLines) {
            cut = true;
            break;
        }
        if (metrics.horizontalAdvance(paragraph) <= width) {
            lines << paragraph;
            continue;
        }
        QTextLayout layout(paragraph, font, const_cast<QPaintDevice *>(device));
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            if (lines.size() == maxLines) {
                cut = true;
                break;
            }
            // The width must be set before the line's start and length are read, since it decides
            // how much text the line takes.
            line.setLineWidth(width);
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        if (cut)
            break;
    }
    // The ellipsis is added first because a last line that fits would otherwise show no sign of
    // the cut: "a", "b", "c" on separate lines with two allowed gives "a" and "b …". If the
    // addition is too wide, eliding shortens it to the width.
    if (cut && !lines.isEmpty())
        lines.last() = metrics.elidedText(lines.last() + QStringLiteral(" \u2026"), Qt::ElideRight, width);
    return lines;
}

} // namespace quillon::reports
