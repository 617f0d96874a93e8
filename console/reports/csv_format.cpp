/*
 * Builds one CSV line from a row: csvRecord() passes each cell through csvField() and puts the
 * separators and the line end around the results.
 */
#include "csv_format.h"

namespace quillon::reports {

QString csvField(const QString &cell)
{
    QString text = cell;
    // The apostrophe goes in before the quoting, since a quote mark added first would hide the
    // leading sign from this test. The cell =A1,B1 becomes "'=A1,B1", and -5 becomes '-5.
    if (!text.isEmpty()) {
        const QChar first = text.front();
        if (first == QLatin1Char('=') || first == QLatin1Char('+') || first == QLatin1Char('-')
            || first == QLatin1Char('@') || first == QLatin1Char('\t') || first == QLatin1Char('\r'))
            text.prepend(QLatin1Char('\''));
    }
    const bool quote = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"'))
        || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
    if (!quote)
        return text;
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// An empty list still gives a line, holding just the line end.
QByteArray csvRecord(const QStringList &cells)
{
    QString line;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            line += QLatin1Char(',');
        line += csvField(cells.at(i));
    }
    return line.toUtf8() + QByteArrayLiteral("\r\n");
}

} // namespace quillon::reports
