#pragma once

#include <QDateTime>
#include <QString>

namespace quillon::cases {

// The rule under every audit line of a case's remark.
inline const QString kAuditRule = QString(53, QLatin1Char('*'));

// The time an audit line names: the toolkit's text form, e.g. "Tue Mar 5 09:07:44 2024".
QString auditTime(const QDateTime &now);

// One audit paragraph: the format filled in ascending placeholder order (as QString::arg
// does, so a format without %3 puts the third value into %4), a line break, the rule,
// then `tail` (the manager's handover ends in a space).
QString auditParagraph(const QString &format, const QStringList &values,
                       const QString &tail = QString());

// The remark text after appending `paragraph` as a new paragraph, trimmed: what the
// remark field reads as plain text once the paragraph is appended, and what is stored.
QString remarkWithParagraph(const QString &remark, const QString &paragraph);

} // namespace quillon::cases
