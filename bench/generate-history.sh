#!/usr/bin/env bash
# Gives the generated cases a case history as the console would have written it:
# created (unowned) at the create time, taken half an hour later by the case's
# engineer, closed at the solved time. Then loads the schema again, which restores
# the Ticket triggers that renumbering the cases dropped with the old table.
#   generate-history.sh DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
dir=${1:?usage: generate-history.sh DIR}
bash "$here/../scripts/db.sh" sql "$dir" HelpDesk <<'SQL'
TRUNCATE TABLE CaseHistory;
-- The report days start again; the schema load below fills them from the rows written here.
CALL RefillCaseReportDays();
SET SESSION unique_checks = 0;
-- One statement per kind, each in case order, keeps the server's temporary space small.
INSERT INTO CaseHistory (caseId, actionTime, actorName, action, engineerBefore, engineerAfter,
                         statusBefore, statusAfter, caseCreated, firstOfAction)
SELECT id, issueCreateTime, employeeName, 'created', NULL, 'UnOwned', NULL, 'Open', issueCreateTime, 1 FROM Ticket ORDER BY id;
INSERT INTO CaseHistory (caseId, actionTime, actorName, action, engineerBefore, engineerAfter,
                         statusBefore, statusAfter, caseCreated, firstOfAction)
SELECT id, issueCreateTime + INTERVAL 30 MINUTE, itEngineer, 'taken', 'UnOwned', itEngineer, 'Open', 'Open', issueCreateTime, 1
FROM Ticket WHERE itEngineer <> 'UnOwned' ORDER BY id;
INSERT INTO CaseHistory (caseId, actionTime, actorName, action, engineerBefore, engineerAfter,
                         statusBefore, statusAfter, caseCreated, firstOfAction)
SELECT id, issueCreateTime + INTERVAL 40 MINUTE, itEngineer, 'updated', itEngineer, itEngineer, 'Open', 'Hold', issueCreateTime, 1
FROM Ticket WHERE issueStatus = 'Hold' ORDER BY id;
INSERT INTO CaseHistory (caseId, actionTime, actorName, action, engineerBefore, engineerAfter,
                         statusBefore, statusAfter, caseCreated, firstOfAction)
SELECT id, issueSolvedTime, itEngineer, 'closed', itEngineer, itEngineer, 'Open', 'Closed', issueCreateTime, 1
FROM Ticket WHERE issueStatus = 'Closed' ORDER BY id;
ANALYZE TABLE CaseHistory;
SQL
bash "$here/../scripts/db.sh" sql "$dir" <"$here/../db/schema.sql"
