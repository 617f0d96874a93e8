#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// CSV as spreadsheet programs read it: quotes doubled, a field with a separator, quote
// or line break quoted, lines ended by CR LF, UTF-8. A cell a spreadsheet would run as
// a formula (it begins with = + - @, tab or carriage return) is written with a leading '.
namespace quillon::reports {

inline const QByteArray kUtf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

QString csvField(const QString &cell);
QByteArray csvRecord(const QStringList &cells);

} // namespace quillon::reports
