#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QFont;
class QPaintDevice;

// How a table fits the width of a printed page: columns sized to their content, long
// texts wrapped, dates and words never broken.
namespace quillon::reports {

// What one column asks for, padding included: its widest cell on one line, and the
// least it can take without breaking a short value or a word.
struct ColumnNeed {
    int natural = 0;
    int least = 0;
};

// A word wider than this many "M"s may break inside: a long path must not take the page.
inline constexpr int kLongestWholeWord = 24;

// The column's need from its heading and sample cells. Text may wrap between words, but
// never at a space between two digits: a date with its time stays on one line.
ColumnNeed measureColumn(const QString &heading, const QList<QStringList> &rows, int column, const QFont &cellFont,
                         const QFont &headingFont, const QPaintDevice *device, int padding);

// Widths that add up to `available`: every column its natural width when all fit (the
// rest shared out in proportion); else each its least and the rest to the columns that
// wrap, in proportion to what they lack; when even the least do not fit, all shrink alike.
QList<int> fitColumnWidths(const QList<ColumnNeed> &needs, int available);

// The cell's lines at `width`: broken at line breaks and between words (inside a word
// only when it is wider than the column), at most `maxLines`, the last one elided when
// text is left over.
QStringList wrapCell(const QString &text, const QFont &font, const QPaintDevice *device, int width, int maxLines);

} // namespace quillon::reports
