#!/usr/bin/env bash
# Fills Ticket of a private server (scripts/db.sh start DIR) with N generated cases.
#   generate-cases.sh DIR N [YEARS]
# Cases spread evenly over the last YEARS years (default 5). As at a real help
# desk, work in progress is recent: of the last 30 days' cases 30 % are open and
# 10 % on hold; older cases are closed but for one in 1000 still open and one in
# 500 on hold. 20 engineers, "UnOwned" for half of the open cases, 12 departments.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
dir=${1:?usage: generate-cases.sh DIR N}
n=${2:?usage: generate-cases.sh DIR N [YEARS]}
years=${3:-5}
[[ $n =~ ^[1-9][0-9]*$ ]] || { echo "generate-cases.sh: N must be a positive number" >&2; exit 2; }
[[ $years =~ ^[1-9][0-9]*$ ]] || { echo "generate-cases.sh: YEARS must be a positive number" >&2; exit 2; }

bash "$here/../scripts/db.sh" sql "$dir" HelpDesk <<SQL
SET SESSION unique_checks = 0;
TRUNCATE TABLE Ticket;
-- Counting the new cases once at the end (the schema load below) is much
-- quicker than a trigger call for each; the load puts the trigger back.
DROP TRIGGER IF EXISTS ticket_counts_insert;
INSERT INTO Ticket (employeeName, employeeDepartment, issueType, issueLevel, issueDescription,
                    issueCreateTime, issueStatus, solutionDescription, issueSolvedTime,
                    attachedFile, itEngineer, remarkInformation)
SELECT CONCAT('user', seq % 5000),
       ELT(1 + seq % 12, 'Finance', 'Sales', 'Marketing', 'Human Resources', 'Legal', 'Logistics',
           'Purchasing', 'Production', 'Quality', 'Research', 'Support', 'Board'),
       ELT(1 + (seq * 7) % 6, 'Printer', 'Network', 'Email', 'Desktop', 'Software', 'Account'),
       1 + seq % 4,
       CONCAT('Case ', seq, ': the screen stays dark after the morning update'),
       t.created,
       t.status,
       IF(t.status = 'Closed', 'Reinstalled the driver and restarted', ''),
       IF(t.status = 'Closed', t.created + INTERVAL 2 HOUR, NULL),
       '',
       IF(t.status = 'Open' AND seq % 2 = 0, 'UnOwned', CONCAT('eng', LPAD(seq % 20, 2, '0'))),
       ''
FROM (SELECT seq,
             NOW() - INTERVAL age SECOND AS created,
             CASE WHEN age < 30 * 86400 THEN
                      CASE WHEN seq % 10 < 3 THEN 'Open' WHEN seq % 10 = 3 THEN 'Hold' ELSE 'Closed' END
                  WHEN seq % 1000 = 0 THEN 'Open'
                  WHEN seq % 500 = 1 THEN 'Hold'
                  ELSE 'Closed' END AS status
      FROM (SELECT seq, FLOOR(seq * ($years * 365 * 86400) / $n) AS age FROM seq_1_to_$n) AS s) AS t;
ANALYZE TABLE Ticket;
-- Write the new pages out now, so that flushing them does not run beside the timings.
FLUSH TABLES Ticket FOR EXPORT;
UNLOCK TABLES;
SQL
bash "$here/../scripts/db.sh" sql "$dir" <"$here/../db/schema.sql"
