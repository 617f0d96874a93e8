#pragma once

#include "case_filters.h"

#include <QList>
#include <QString>

namespace quillon::cases {

// One case list of a console: the view it fills and the page it brings to the front
// (no page for New Cases Today, which stays where it is).
struct CaseListPlace {
    CaseList list;
    QString view;
    QString page;
};

// The single-row updates of Ticket. Each names the columns it writes and ends in
// kUnchangedSinceRead, so a write never overwrites what another console stored meanwhile.
struct CaseStatements {
    QString take;        // :itEngineer
    QString takeRemark;  // :remarkInformation
    QString handover;    // :itEngineer, :remarkInformation
    QString update;      // :issueStatus, :solutionDescription, :remarkInformation
    QString close;       // :solutionDescription, :remarkInformation, :issueSolvedTime, :itEngineer
};

// The audit-line formats; %1 is always the audit time.
struct CaseAuditFormats {
    QString take;           // previous engineer, new engineer
    QString handover;       // previous engineer, chosen engineer, signed-in user
    QString handoverTail;   // after the rule
    QString update;         // status, signed-in user
    QString close;          // status before closing, signed-in user (in %4)
};

// Everything in which the engineer and the manager console differ on their case pages.
struct CaseConsoleConfig {
    QString name;
    QList<CaseListPlace> lists;
    QString detailsPage = QStringLiteral("page_Case_Details");
    QString statusBox;
    QString handoverBox;
    QString attachmentField;
    QString descriptionField;
    QString solutionField;
    QString remarkField;
    CaseStatements statements;
    CaseAuditFormats audit;
    QString takeRemarkFailed;
    // The manager's take shows the new engineer before any statement and reads the
    // audit line's new engineer back from the field.
    bool takeShowsNewEngineerFirst = false;
    bool hasSearchPage = false;
    // The details page's last action button (others are placed after it) and the staff
    // role this console's window is opened for.
    QString lastActionButton;
    QString staffRole;
};

// The condition every case write carries; bound with the values the page last read or wrote.
extern const QString kUnchangedSinceRead;
// Counts the case when it holds the given values; tells an identical write from a conflict.
extern const QString kCaseHolds;
extern const QString kStatusNames;   // "select * from issueStatus"
extern const QString kAccountNames;  // "select * from HelpDesk_Team"

const CaseConsoleConfig &engineerCaseConfig();
const CaseConsoleConfig &managerCaseConfig();

} // namespace quillon::cases
