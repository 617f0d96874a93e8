/*
 * Builds the audit text that the case actions add to a remark: the time's text form, the filled-in
 * paragraph, and the remark as it reads with that paragraph at its end.
 */
#include "case_audit.h"

#include <QStringList>

namespace quillon::cases {

QString auditTime(const QDateTime &now)
{
    return now.toString(Qt::TextDate).trimmed();
}

QString auditParagraph(const QString &format, const QStringList &values, const QString &tail)
{
    // One multi-arg call, so a value holding "%1" is never substituted again.
    QString line;
    switch (values.size()) {
    case 3:
        line = format.arg(values.at(0), values.at(1), values.at(2));
        break;
    case 4:
        line = format.arg(values.at(0), values.at(1), values.at(2), values.at(3));
        break;
    default:
        line = format;
        for (const QString &value : values)
            line = line.arg(value);
        break;
    }
    return line + QLatin1Char('\n') + kAuditRule + tail;
}

QString remarkWithParagraph(const QString &remark, const QString &paragraph)
{
    if (remark.isEmpty())
        return paragraph.trimmed();
    // Trimming also drops a tail after the rule, so the stored text ends in the rule's last
    // asterisk.
    return (remark + QLatin1Char('\n') + paragraph).trimmed();
}

} // namespace quillon::cases
