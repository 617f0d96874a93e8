#!/usr/bin/env bash
# Gives the generated cases a case history with the spreads of time a help desk has
# (the shape is described in bench/history.md), sets each closed case's solved time to
# its last close, then loads the schema again: that restores the Ticket triggers
# dropped here and fills the report days from the rows written.
#   generate-history.sh DIR [SEED]
# The same cases and SEED give the same history, row for row: every draw is a hash of
# the seed, the case and the draw's name, never of the order rows are read in.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
dir=${1:?usage: generate-history.sh DIR [SEED]}
seed=${2:-37}
[[ $seed =~ ^[0-9]+$ ]] || { echo "generate-history.sh: SEED must be a number" >&2; exit 2; }
bash "$here/../scripts/db.sh" sql "$dir" HelpDesk <<SQL
TRUNCATE TABLE CaseHistory;
-- The report days start again; the schema load below fills them from the rows written here.
CALL RefillCaseReportDays();
SET SESSION unique_checks = 0;
-- A draw in [0, 1) per case and name.
CREATE OR REPLACE FUNCTION bench_draw(caseId INT, name VARCHAR(16)) RETURNS DOUBLE DETERMINISTIC
RETURN CRC32(CONCAT('$seed/', caseId, '/', name)) / 4294967296;

-- Offsets in seconds from the creation, per case (see bench/history.md).
CREATE OR REPLACE TABLE bench_plan (
    id INT NOT NULL PRIMARY KEY,
    created DATETIME NOT NULL,
    engineer VARCHAR(191) NOT NULL,
    firstEngineer VARCHAR(191) NOT NULL,
    status VARCHAR(64) NOT NULL,
    age BIGINT NOT NULL,
    take BIGINT NOT NULL, handover BIGINT NULL, hold BIGINT NULL, resume BIGINT NULL,
    close1 BIGINT NULL, reopen BIGINT NULL, close2 BIGINT NULL, last BIGINT NULL
) ENGINE=InnoDB;
INSERT INTO bench_plan
SELECT id, created, engineer,
       IF(handedOver, CONCAT('eng', LPAD((SUBSTRING(engineer, 4) + 1 + FLOOR(bench_draw(id, 'giver') * 19)) % 20, 2, '0')),
          engineer),
       status, age, take,
       -- A case on hold is handed over before it waits.
       IF(handedOver, take + 1 + FLOOR((IF(onHold, 60, close1 - take) - 2) * bench_draw(id, 'handAt')), NULL),
       IF(onHold, take + 60 + FLOOR(600 * bench_draw(id, 'holdAt')), NULL),
       IF(onHold AND status = 'Closed', take + 661 + FLOOR((close1 - take - 662) * bench_draw(id, 'resume')), NULL),
       IF(status = 'Closed', close1, NULL),
       IF(reopened, close1 + 3600 + FLOOR(255600 * bench_draw(id, 'reopenAt')), NULL),
       IF(reopened, close1 + 3600 + FLOOR(255600 * bench_draw(id, 'reopenAt')) + 300
                    + FLOOR(86100 * POW(bench_draw(id, 'close2'), 2)), NULL),
       NULL
FROM (SELECT id, created, engineer, status, age, take, handedOver, reopened,
             status = 'Hold' OR (status = 'Closed' AND bench_draw(id, 'hold') < 0.1) AS onHold,
             -- At least 12 minutes after the take, so that a hold and its resume fit before it.
             take + GREATEST(300 + FLOOR(172500 * POW(bench_draw(id, 'close'), 3)), 720) AS close1
      FROM (SELECT id, issueCreateTime AS created, itEngineer AS engineer, issueStatus AS status,
                   TIMESTAMPDIFF(SECOND, issueCreateTime, NOW()) AS age,
                   IF(bench_draw(id, 'late') < 0.05, 86400 + FLOOR(4 * 86400 * bench_draw(id, 'take')),
                      60 + FLOOR(14340 * POW(bench_draw(id, 'take'), 2))) AS take,
                   bench_draw(id, 'handover') < 1 / 12 AS handedOver,
                   issueStatus = 'Closed' AND bench_draw(id, 'reopen') < 1 / 40 AS reopened
            FROM Ticket
            WHERE issueCreateTime IS NOT NULL AND itEngineer <> 'UnOwned') AS drawn) AS timed
ORDER BY id;
-- Offsets that would reach past now are squeezed into the case's age, order kept.
UPDATE bench_plan
SET last = GREATEST(take, COALESCE(handover, 0), COALESCE(hold, 0), COALESCE(close1, 0), COALESCE(close2, 0));
UPDATE bench_plan
SET take = FLOOR(take * (age - 60) / last),
    handover = FLOOR(handover * (age - 60) / last),
    hold = FLOOR(hold * (age - 60) / last),
    resume = FLOOR(resume * (age - 60) / last),
    close1 = FLOOR(close1 * (age - 60) / last),
    reopen = FLOOR(reopen * (age - 60) / last),
    close2 = FLOOR(close2 * (age - 60) / last)
WHERE last > age - 60;
UPDATE bench_plan SET take = GREATEST(take, 0), handover = GREATEST(handover, 0), hold = GREATEST(hold, 0),
                      resume = GREATEST(resume, 0), close1 = GREATEST(close1, 0), reopen = GREATEST(reopen, 0),
                      close2 = GREATEST(close2, 0)
WHERE age < 61;

-- One statement per kind, each in case order, keeps the server's temporary space small.
-- Rows are written as the history trigger would write them for the console's actions.
INSERT INTO CaseHistory (caseId, actionTime, actorName, action, engineerBefore, engineerAfter,
                         statusBefore, statusAfter, caseCreated, firstOfAction)
SELECT id, issueCreateTime, employeeName, 'created', NULL, 'UnOwned', NULL, 'Open', issueCreateTime, 1
FROM Ticket ORDER BY id;
INSERT INTO CaseHistory (caseId, actionTime, actorName, action, engineerBefore, engineerAfter,
                         statusBefore, statusAfter, caseCreated, firstOfAction)
SELECT id, created + INTERVAL take SECOND, firstEngineer, 'taken', 'UnOwned', firstEngineer, 'Open', 'Open', created, 1
FROM bench_plan ORDER BY id;
INSERT INTO CaseHistory (caseId, actionTime, actorName, action, engineerBefore, engineerAfter,
                         statusBefore, statusAfter, caseCreated, firstOfAction)
SELECT id, created + INTERVAL handover SECOND, firstEngineer, 'handed over', firstEngineer, engineer, 'Open', 'Open',
       created, 1
FROM bench_plan WHERE handover IS NOT NULL ORDER BY id;
INSERT INTO CaseHistory (caseId, actionTime, actorName, action, engineerBefore, engineerAfter,
                         statusBefore, statusAfter, caseCreated, firstOfAction)
SELECT id, created + INTERVAL hold SECOND, engineer, 'updated', engineer, engineer, 'Open', 'Hold', created, 1
FROM bench_plan WHERE hold IS NOT NULL ORDER BY id;
INSERT INTO CaseHistory (caseId, actionTime, actorName, action, engineerBefore, engineerAfter,
                         statusBefore, statusAfter, caseCreated, firstOfAction)
SELECT id, created + INTERVAL resume SECOND, engineer, 'updated', engineer, engineer, 'Hold', 'Open', created, 0
FROM bench_plan WHERE resume IS NOT NULL ORDER BY id;
INSERT INTO CaseHistory (caseId, actionTime, actorName, action, engineerBefore, engineerAfter,
                         statusBefore, statusAfter, caseCreated, firstOfAction)
SELECT id, created + INTERVAL close1 SECOND, engineer, 'closed', engineer, engineer, 'Open', 'Closed', created, 1
FROM bench_plan WHERE close1 IS NOT NULL ORDER BY id;
INSERT INTO CaseHistory (caseId, actionTime, actorName, action, engineerBefore, engineerAfter,
                         statusBefore, statusAfter, caseCreated, firstOfAction)
SELECT id, created + INTERVAL reopen SECOND, engineer, 'updated', engineer, engineer, 'Closed', 'Open', created,
       resume IS NULL
FROM bench_plan WHERE reopen IS NOT NULL ORDER BY id;
INSERT INTO CaseHistory (caseId, actionTime, actorName, action, engineerBefore, engineerAfter,
                         statusBefore, statusAfter, caseCreated, firstOfAction)
SELECT id, created + INTERVAL close2 SECOND, engineer, 'closed', engineer, engineer, 'Open', 'Closed', created, 0
FROM bench_plan WHERE close2 IS NOT NULL ORDER BY id;

-- The lists show the last close as the solved time. Only that column changes, so the
-- triggers (put back by the schema load below) have nothing to count or write.
DROP TRIGGER IF EXISTS ticket_counts_update;
DROP TRIGGER IF EXISTS trg_history_ticket_changed;
UPDATE Ticket t JOIN bench_plan p ON p.id = t.id
SET t.issueSolvedTime = p.created + INTERVAL COALESCE(p.close2, p.close1) SECOND
WHERE p.close1 IS NOT NULL;
DROP TABLE bench_plan;
DROP FUNCTION bench_draw;
ANALYZE TABLE CaseHistory;
SQL
bash "$here/../scripts/db.sh" sql "$dir" <"$here/../db/schema.sql"
