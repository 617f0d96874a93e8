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
INSERT INTO CaseHistory (caseId, actionTime, actorName, action, engineerBefore, engineerAfter,
                         statusBefore, statusAfter)
SELECT caseId, actionTime, actorName, action, engineerBefore, engineerAfter, statusBefore, statusAfter
FROM (
    SELECT id AS caseId, issueCreateTime AS actionTime, employeeName AS actorName, 'created' AS action,
           NULL AS engineerBefore, 'UnOwned' AS engineerAfter, NULL AS statusBefore,
           'Open' AS statusAfter, 0 AS step
    FROM Ticket
    UNION ALL
    SELECT id, issueCreateTime + INTERVAL 30 MINUTE, itEngineer, 'taken', 'UnOwned', itEngineer,
           'Open', 'Open', 1
    FROM Ticket WHERE itEngineer <> 'UnOwned'
    UNION ALL
    SELECT id, issueCreateTime + INTERVAL 40 MINUTE, itEngineer, 'updated', itEngineer, itEngineer,
           'Open', 'Hold', 2
    FROM Ticket WHERE issueStatus = 'Hold'
    UNION ALL
    SELECT id, issueSolvedTime, itEngineer, 'closed', itEngineer, itEngineer, 'Open', 'Closed', 3
    FROM Ticket WHERE issueStatus = 'Closed'
) AS generated
ORDER BY actionTime, caseId, step;
ANALYZE TABLE CaseHistory;
SQL
bash "$here/../scripts/db.sh" sql "$dir" <"$here/../db/schema.sql"
