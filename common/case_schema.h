/*
 * Holds the shared table names, column names and fixed values as inline constants, so every source
 * that includes them uses one spelling. The ticket columns are described three times, as enum
 * positions, database names and header labels, and the three are tied together only by their
 * order. A column added, removed or moved in one must change at the same place in the others.
 */
#pragma once

#include "program.h"

#include <QString>
#include <QStringList>

// Table, column and fixed words that the two programs and the database agree on.
namespace quillon::schema {

inline const QString kTicket = QStringLiteral("Ticket");
inline const QString kHelpDeskTeam = QStringLiteral("HelpDesk_Team");
inline const QString kEmployee = QStringLiteral("Employee");
inline const QString kChatList = QStringLiteral("ChatList");
inline const QString kNews = QStringLiteral("News");
inline const QString kTraining = QStringLiteral("Training");
inline const QString kDepartment = QStringLiteral("Department");
inline const QString kTitle = QStringLiteral("Title");
inline const QString kLevel = QStringLiteral("Level");
inline const QString kIssueType = QStringLiteral("issueType");
inline const QString kIssueLevel = QStringLiteral("issueLevel");
inline const QString kIssueStatus = QStringLiteral("issueStatus");

// Ticket columns by position; the case views address them so.
enum TicketColumn {
    // Counting starts at 0 and rises by one, so TicketIssueStatus is 7 and the closing
    // TicketColumnCount is 13. That last entry is a count, not a column, and has to stay at the
    // end.
    TicketId = 0,
    TicketEmployeeName,
    TicketEmployeeDepartment,
    TicketIssueType,
    TicketIssueLevel,
    TicketIssueDescription,
    TicketIssueCreateTime,
    TicketIssueStatus,
    TicketSolutionDescription,
    TicketIssueSolvedTime,
    TicketAttachedFile,
    TicketItEngineer,
    TicketRemarkInformation,
    TicketColumnCount
};

// Indexed by TicketColumn: position 7 holds "issueStatus", matching TicketIssueStatus. The
// compiler does not check this pairing.
inline const QStringList kTicketColumns = {
    QStringLiteral("id"),
    QStringLiteral("employeeName"),
    QStringLiteral("employeeDepartment"),
    QStringLiteral("issueType"),
    QStringLiteral("issueLevel"),
    QStringLiteral("issueDescription"),
    QStringLiteral("issueCreateTime"),
    QStringLiteral("issueStatus"),
    QStringLiteral("solutionDescription"),
    QStringLiteral("issueSolvedTime"),
    QStringLiteral("attachedFile"),
    QStringLiteral("itEngineer"),
    QStringLiteral("remarkInformation"),
};

// Header labels of the thirteen columns; the two programs differ at 0 and 7.
inline QStringList ticketHeaderLabels(Program program)
{
    // Any program other than Console gets the shorter labels "ID" and "Status".
    const bool console = program == Program::Console;
    return {
        console ? QStringLiteral("ID Num") : QStringLiteral("ID"),
        QStringLiteral("Employee Name"),
        QStringLiteral("Department"),
        QStringLiteral("Case Type"),
        QStringLiteral("Case Level"),
        QStringLiteral("Description"),
        QStringLiteral("Create Time"),
        console ? QStringLiteral("Case Status") : QStringLiteral("Status"),
        QStringLiteral("Solution"),
        QStringLiteral("Solved Time"),
        QStringLiteral("Attachment"),
        QStringLiteral("HelpDesk"),
        QStringLiteral("Remark"),
    };
}

inline const QString kStatusOpen = QStringLiteral("Open");
inline const QString kStatusHold = QStringLiteral("Hold");
inline const QString kStatusClosed = QStringLiteral("Closed");
inline const QString kUnOwned = QStringLiteral("UnOwned");
inline const QString kRoleEngineer = QStringLiteral("Engineer");
inline const QString kRoleManager = QStringLiteral("Manager");
// MM is the month and mm the minutes; hh without an AM/PM marker runs from 00 to 23. Five past two
// in the afternoon on 3 April 2026 becomes "2026-04-03 14:05:00". With fixed widths and the
// largest unit first, such texts sort in time order.
inline const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

} // namespace quillon::schema
