#pragma once

#include <QString>

// The look of list headers in both programs, kept in one place.
namespace quillon {

// Every list header.
inline const QString kHeaderStyle =
    QStringLiteral("QHeaderView::section {color: blue;padding-left: 4px;border: 1px solid #6c6c6c;}");
// New Cases Today, on the console's chat page.
inline const QString kTodayHeaderStyle =
    QStringLiteral("QHeaderView::section {color: black;padding-left: 4px;border: 1px solid #6c6c6c;}");
// The console's chat list of senders seen.
inline const QString kChatListHeaderStyle = QStringLiteral(
    "QHeaderView::section {color: blue;padding-left: 4px;font: bold;border: 1px solid #6c6c6c;}");

} // namespace quillon
