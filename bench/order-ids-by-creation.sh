#!/usr/bin/env bash
# Renumbers the generated cases so that ids follow creation time, as an
# auto-increment key does on a real server (the generator numbers the newest
# case 1). Lists ordered by id then meet old cases first, as they would in use.
#   order-ids-by-creation.sh DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
dir=${1:?usage: order-ids-by-creation.sh DIR}
columns="employeeName, employeeDepartment, issueType, issueLevel, issueDescription, issueCreateTime,
         issueStatus, solutionDescription, issueSolvedTime, attachedFile, itEngineer, remarkInformation"
# Grants are kept by table name, so the renamed copy keeps the accounts' rights;
# the triggers went with the old table, so the schema is loaded again for them
# (and it counts the cases again).
bash "$here/../scripts/db.sh" sql "$dir" HelpDesk <<SQL
DROP TABLE IF EXISTS Ticket_by_creation, Ticket_as_generated;
CREATE TABLE Ticket_by_creation LIKE Ticket;
INSERT INTO Ticket_by_creation ($columns)
SELECT $columns FROM Ticket ORDER BY issueCreateTime, id DESC;
RENAME TABLE Ticket TO Ticket_as_generated, Ticket_by_creation TO Ticket;
DROP TABLE Ticket_as_generated;
ANALYZE TABLE Ticket;
SQL
bash "$here/../scripts/db.sh" sql "$dir" <"$here/../db/schema.sql"
