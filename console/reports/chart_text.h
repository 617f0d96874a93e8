#pragma once

#include <QString>

QT_BEGIN_NAMESPACE
class QChart;
QT_END_NAMESPACE

namespace quillon::reports {

// A chart's figures as one line of text, for screen readers: "Title: a 3, b 5."; bars
// with several sets name each set ("June: Created 4, Closed 2").
QString chartText(const QChart *chart);

} // namespace quillon::reports
