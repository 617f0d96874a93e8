-- The HelpDesk database shared by the request client and the staff console.
CREATE DATABASE IF NOT EXISTS HelpDesk CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
USE HelpDesk;

CREATE TABLE IF NOT EXISTS Ticket (
    id INT NOT NULL AUTO_INCREMENT,
    employeeName VARCHAR(191) NULL,
    employeeDepartment VARCHAR(191) NULL,
    issueType VARCHAR(191) NULL,
    issueLevel VARCHAR(191) NULL,
    issueDescription TEXT NULL,
    issueCreateTime DATETIME NULL,
    issueStatus VARCHAR(64) NULL,
    solutionDescription TEXT NULL,
    issueSolvedTime DATETIME NULL,
    attachedFile TEXT NULL,
    itEngineer VARCHAR(191) NULL,
    remarkInformation MEDIUMTEXT NULL,
    PRIMARY KEY (id),
    -- Status lists, newest first, and "today" / month ranges.
    KEY idx_ticket_status_created (issueStatus, issueCreateTime),
    -- An engineer's own lists and the load per engineer.
    KEY idx_ticket_engineer_status (itEngineer, issueStatus, issueCreateTime),
    -- The client's own open cases.
    KEY idx_ticket_employee_status (employeeName, issueStatus),
    KEY idx_ticket_created (issueCreateTime),
    -- The dashboard: the first case of a name (see the counts below), and the
    -- cases of the day a chart's window starts in.
    KEY idx_ticket_engineer (itEngineer),
    KEY idx_ticket_status_engineer (issueStatus, itEngineer),
    KEY idx_ticket_status_department (issueStatus, employeeDepartment),
    KEY idx_ticket_created_department (issueCreateTime, employeeDepartment)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- The case lists sorted by a column header: each index ends in the id (the primary
-- key), so a list's filter, its order "column, then id" and its next page come from
-- one index. Created apart so that loading this file again adds them to older tables.
CREATE INDEX IF NOT EXISTS idx_ticket_status ON Ticket (issueStatus);
CREATE INDEX IF NOT EXISTS idx_ticket_engineer_created ON Ticket (itEngineer, issueCreateTime);
CREATE INDEX IF NOT EXISTS idx_ticket_engineer_status_id ON Ticket (itEngineer, issueStatus);
-- The reports count the cases created in a period by type, level, department and engineer:
-- all four in one index (with the status the key would be too long), so a year is read from it alone.
CREATE INDEX IF NOT EXISTS idx_ticket_created_report
    ON Ticket (issueCreateTime, issueType, issueLevel, employeeDepartment, itEngineer);

-- Databases made before the dashboard read kept counts.
ALTER TABLE Ticket DROP INDEX IF EXISTS idx_ticket_month_department, DROP COLUMN IF EXISTS issueCreateMonth;

CREATE TABLE IF NOT EXISTS HelpDesk_Team (
    id INT NOT NULL AUTO_INCREMENT,
    userName VARCHAR(191) NOT NULL,
    password VARCHAR(255) NOT NULL DEFAULT '',
    roleTitle VARCHAR(64) NULL,
    isActive INT NOT NULL DEFAULT 1,
    PRIMARY KEY (id),
    UNIQUE KEY uq_team_username (userName)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS Employee (
    id INT NOT NULL AUTO_INCREMENT,
    employeeName VARCHAR(191) NOT NULL,
    workNumber VARCHAR(191) NULL,
    employeeDepartment VARCHAR(191) NULL,
    employeeLevel VARCHAR(191) NULL,
    employeeTitle VARCHAR(191) NULL,
    PRIMARY KEY (id),
    UNIQUE KEY uq_employee_name (employeeName)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS Department (
    departmentName VARCHAR(191) NOT NULL,
    PRIMARY KEY (departmentName)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS Title (
    employeeTitle VARCHAR(191) NOT NULL,
    PRIMARY KEY (employeeTitle)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS Level (
    employeeLevel VARCHAR(191) NOT NULL,
    PRIMARY KEY (employeeLevel)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS issueType (
    issueType VARCHAR(191) NOT NULL,
    PRIMARY KEY (issueType)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS issueLevel (
    issueLevel VARCHAR(191) NOT NULL,
    PRIMARY KEY (issueLevel)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS issueStatus (
    issueStatusName VARCHAR(64) NOT NULL,
    PRIMARY KEY (issueStatusName)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS ChatList (
    id INT NOT NULL AUTO_INCREMENT,
    employeeName VARCHAR(191) NOT NULL,
    ipAddress VARCHAR(64) NULL,
    computerName VARCHAR(255) NULL,
    Level INT NULL,
    PRIMARY KEY (id),
    UNIQUE KEY uq_chatlist_name (employeeName)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS News (
    id INT NOT NULL AUTO_INCREMENT,
    newsTitle VARCHAR(500) NULL,
    newsLinkAddress VARCHAR(2000) NULL,
    newsReleaseBy VARCHAR(191) NULL,
    newsReleaseDate DATETIME NULL,
    PRIMARY KEY (id),
    KEY idx_news_date (newsReleaseDate)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS Training (
    id INT NOT NULL AUTO_INCREMENT,
    trainingTitle VARCHAR(500) NULL,
    trainingLinkAddress VARCHAR(2000) NULL,
    trainingReleaseBy VARCHAR(191) NULL,
    trainingReleaseDate DATETIME NULL,
    PRIMARY KEY (id),
    KEY idx_training_date (trainingReleaseDate)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

INSERT IGNORE INTO issueStatus (issueStatusName) VALUES ('Open'), ('Hold'), ('Closed');
INSERT IGNORE INTO issueLevel (issueLevel) VALUES ('1'), ('2'), ('3'), ('4');

-- What happened to each case, by whom and when: one row per case write, appended in the
-- same statement as the write by the triggers below. The reports stand on it; the
-- remark's audit lines stay the people's own record.
CREATE TABLE IF NOT EXISTS CaseHistory (
    id BIGINT NOT NULL AUTO_INCREMENT,
    caseId INT NOT NULL,
    actionTime DATETIME NOT NULL,
    actorName VARCHAR(191) NULL,
    action ENUM('created', 'taken', 'handed over', 'updated', 'closed') NOT NULL,
    engineerBefore VARCHAR(191) NULL,
    engineerAfter VARCHAR(191) NULL,
    statusBefore VARCHAR(64) NULL,
    statusAfter VARCHAR(64) NULL,
    -- The case's create time and whether this is its first row of this action: time to
    -- first take and to close are read from the history alone, without a join.
    caseCreated DATETIME NULL,
    firstOfAction TINYINT NOT NULL DEFAULT 0,
    PRIMARY KEY (id),
    KEY idx_history_case (caseId, actionTime),
    KEY idx_history_time (actionTime),
    KEY idx_history_actor_time (actorName, actionTime),
    -- Reports count one kind of event in a period, per engineer.
    KEY idx_history_action_time (action, actionTime, engineerAfter, engineerBefore, caseId, firstOfAction,
                                 caseCreated),
    -- Open cases at a period's end are worked out over the events before or since it.
    KEY idx_history_time_state (actionTime, action, statusBefore, statusAfter, engineerBefore, engineerAfter, caseId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Dashboard counts, kept exact by the triggers on Ticket below, so that the
-- start page reads a few hundred rows however many cases there are.
-- One row per exact spelling (binary, no padding) of the grouped names, NULL
-- kept apart by a flag: the charts group these under the table's collation as
-- the plain grouping of Ticket would, and can tell when one group holds more
-- than one spelling. A count that falls to zero keeps its row.
CREATE TABLE IF NOT EXISTS CaseCountByStatusEngineer (
    statusIsNull TINYINT NOT NULL,
    issueStatus VARCHAR(64) COLLATE utf8mb4_nopad_bin NOT NULL,
    engineerIsNull TINYINT NOT NULL,
    itEngineer VARCHAR(191) COLLATE utf8mb4_nopad_bin NOT NULL,
    cases INT NOT NULL,
    PRIMARY KEY (statusIsNull, issueStatus, engineerIsNull, itEngineer)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS CaseCountByStatusDepartment (
    statusIsNull TINYINT NOT NULL,
    issueStatus VARCHAR(64) COLLATE utf8mb4_nopad_bin NOT NULL,
    departmentIsNull TINYINT NOT NULL,
    employeeDepartment VARCHAR(191) COLLATE utf8mb4_nopad_bin NOT NULL,
    cases INT NOT NULL,
    PRIMARY KEY (statusIsNull, issueStatus, departmentIsNull, employeeDepartment)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Cases by day and by month (its first day) of creation. Cases without a
-- valid creation time are in no time window, so in neither table. The months
-- are also kept by case type, level and engineer: a report over whole months
-- counts them from here instead of from every case of the period.
CREATE TABLE IF NOT EXISTS CaseCountByDayDepartment (
    createDay DATE NOT NULL,
    departmentIsNull TINYINT NOT NULL,
    employeeDepartment VARCHAR(191) COLLATE utf8mb4_nopad_bin NOT NULL,
    cases INT NOT NULL,
    PRIMARY KEY (createDay, departmentIsNull, employeeDepartment)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS CaseCountByMonthDepartment (
    createMonth DATE NOT NULL,
    departmentIsNull TINYINT NOT NULL,
    employeeDepartment VARCHAR(191) COLLATE utf8mb4_nopad_bin NOT NULL,
    typeIsNull TINYINT NOT NULL,
    issueType VARCHAR(191) COLLATE utf8mb4_nopad_bin NOT NULL,
    levelIsNull TINYINT NOT NULL,
    issueLevel VARCHAR(191) COLLATE utf8mb4_nopad_bin NOT NULL,
    engineerIsNull TINYINT NOT NULL,
    itEngineer VARCHAR(191) COLLATE utf8mb4_nopad_bin NOT NULL,
    cases INT NOT NULL,
    PRIMARY KEY (createMonth, departmentIsNull, employeeDepartment, typeIsNull, issueType, levelIsNull, issueLevel,
                 engineerIsNull, itEngineer)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

DELIMITER //
-- Databases whose month counts were kept by department alone: the rows are counted
-- again below (RefillCaseCounts) under the wider key.
BEGIN NOT ATOMIC
    IF NOT EXISTS (SELECT 1 FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = 'HelpDesk'
                   AND TABLE_NAME = 'CaseCountByMonthDepartment' AND COLUMN_NAME = 'itEngineer') THEN
        DELETE FROM CaseCountByMonthDepartment;
        ALTER TABLE CaseCountByMonthDepartment
            ADD COLUMN typeIsNull TINYINT NOT NULL AFTER employeeDepartment,
            ADD COLUMN issueType VARCHAR(191) COLLATE utf8mb4_nopad_bin NOT NULL AFTER typeIsNull,
            ADD COLUMN levelIsNull TINYINT NOT NULL AFTER issueType,
            ADD COLUMN issueLevel VARCHAR(191) COLLATE utf8mb4_nopad_bin NOT NULL AFTER levelIsNull,
            ADD COLUMN engineerIsNull TINYINT NOT NULL AFTER issueLevel,
            ADD COLUMN itEngineer VARCHAR(191) COLLATE utf8mb4_nopad_bin NOT NULL AFTER engineerIsNull,
            DROP PRIMARY KEY,
            ADD PRIMARY KEY (createMonth, departmentIsNull, employeeDepartment, typeIsNull, issueType, levelIsNull,
                             issueLevel, engineerIsNull, itEngineer);
    END IF;
END//
DELIMITER ;
-- Counted both day and month when the month was kept by department alone.
DROP PROCEDURE IF EXISTS CountByCreation;

-- A console's alert check: the signed-in user's newest history rows, read by id.
CREATE INDEX IF NOT EXISTS idx_history_engineer_after ON CaseHistory (engineerAfter);

DELIMITER //

-- The signed-in account: USER() is the session's own 'account@host' even inside a
-- trigger or a definer routine; the account is everything before the last '@'. Staff
-- accounts are named as the person (HelpDesk_Team.userName).
CREATE OR REPLACE FUNCTION SessionAccount() RETURNS VARCHAR(200) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin
    NOT DETERMINISTIC NO SQL SQL SECURITY INVOKER
RETURN LEFT(USER(), CHAR_LENGTH(USER()) - CHAR_LENGTH(SUBSTRING_INDEX(USER(), '@', -1)) - 1)//

-- Whether the session's account holds SUPER: the administrator, who may write history and
-- cases directly anyway, replays dated writes and named actors in imports and tests.
CREATE OR REPLACE FUNCTION SessionIsAdministrator() RETURNS BOOLEAN NOT DETERMINISTIC READS SQL DATA
    SQL SECURITY DEFINER
RETURN EXISTS (SELECT 1 FROM mysql.global_priv
               WHERE Host IN ('%', 'localhost', SUBSTRING_INDEX(USER(), '@', -1))
                 AND User = SessionAccount()
                 AND JSON_VALUE(Priv, '$.access') & 32768)//

-- The time a history row carries: the server's own clock, which no session can move with
-- SET timestamp (the administrator's session keeps its own, see above).
CREATE OR REPLACE FUNCTION HistoryClock() RETURNS DATETIME NOT DETERMINISTIC READS SQL DATA SQL SECURITY DEFINER
RETURN IF(SessionIsAdministrator(), NOW(), SYSDATE())//

-- Who acted: the signed-in account's person. No session variable can name someone else;
-- only the administrator's replay names the actor in @quillon_actor.
CREATE OR REPLACE FUNCTION HistoryActor() RETURNS VARCHAR(191) NOT DETERMINISTIC READS SQL DATA SQL SECURITY DEFINER
RETURN IF(SessionIsAdministrator() AND COALESCE(@quillon_actor, '') <> '', @quillon_actor, SessionAccount())//

-- Which account is which employee (the optional per-employee accounts). Keyed on the
-- employee's id, so renaming an employee keeps their account.
CREATE TABLE IF NOT EXISTS EmployeeAccount (
    accountName VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL,
    employeeId INT NOT NULL,
    PRIMARY KEY (accountName),
    UNIQUE KEY uq_employeeaccount_employee (employeeId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci//

-- A new case is the employee's request and nothing more: whatever a desktop sends, it
-- opens unowned, now, without remark or solution, and under the signed-in employee's own
-- name where the account is an employee's.
CREATE OR REPLACE TRIGGER trg_ticket_submitted BEFORE INSERT ON Ticket FOR EACH ROW
BEGIN
    DECLARE own VARCHAR(191) DEFAULT NULL;
    IF NOT SessionIsAdministrator() THEN
        SET own = (SELECT e.employeeName FROM EmployeeAccount a JOIN Employee e ON e.id = a.employeeId
                   WHERE a.accountName = SessionAccount());
        IF own IS NOT NULL THEN
            SET NEW.employeeName = own;
        END IF;
        SET NEW.issueStatus = 'Open', NEW.itEngineer = 'UnOwned', NEW.remarkInformation = NULL,
            NEW.solutionDescription = NULL, NEW.issueSolvedTime = NULL, NEW.issueCreateTime = SYSDATE();
    END IF;
END//

-- A case's solved time is the server's, stamped when it changes.
CREATE OR REPLACE TRIGGER trg_ticket_solved_time BEFORE UPDATE ON Ticket FOR EACH ROW
BEGIN
    IF NOT (NEW.issueSolvedTime <=> OLD.issueSolvedTime) AND NEW.issueSolvedTime IS NOT NULL
            AND NOT SessionIsAdministrator() THEN
        SET NEW.issueSolvedTime = SYSDATE();
    END IF;
END//

-- The acting name: a submission is its employee's own act.
CREATE OR REPLACE TRIGGER trg_history_ticket_created AFTER INSERT ON Ticket FOR EACH ROW
BEGIN
    INSERT INTO CaseHistory (caseId, actionTime, actorName, action, engineerBefore, engineerAfter,
                             statusBefore, statusAfter, caseCreated, firstOfAction)
    VALUES (NEW.id, HistoryClock(), COALESCE(NULLIF(NEW.employeeName, ''), HistoryActor()),
            'created', NULL, NEW.itEngineer, NULL, NEW.issueStatus, NEW.issueCreateTime, 1);
END//

-- The action is read from what changed, so no client can misname it. Byte comparison:
-- the columns' collation ignores case and trailing blanks, a change must not. A write
-- that only adds to the remark is an update, except the take's own remark line, which
-- the console marks with @quillon_action = 'taken'.
CREATE OR REPLACE TRIGGER trg_history_ticket_changed AFTER UPDATE ON Ticket FOR EACH ROW
BEGIN
    DECLARE actor VARCHAR(191) DEFAULT HistoryActor();
    DECLARE kind VARCHAR(16) DEFAULT NULL;
    IF NOT (CAST(OLD.issueStatus AS BINARY) <=> CAST(NEW.issueStatus AS BINARY))
            AND NEW.issueStatus = 'Closed' THEN
        SET kind = 'closed';
    ELSEIF NOT (CAST(OLD.itEngineer AS BINARY) <=> CAST(NEW.itEngineer AS BINARY)) THEN
        IF CAST(NEW.itEngineer AS BINARY) <=> CAST(actor AS BINARY)
                OR COALESCE(OLD.itEngineer, '') IN ('', 'UnOwned') THEN
            SET kind = 'taken';
        ELSE
            SET kind = 'handed over';
        END IF;
    ELSEIF NOT (CAST(OLD.issueStatus AS BINARY) <=> CAST(NEW.issueStatus AS BINARY))
            OR NOT (CAST(OLD.solutionDescription AS BINARY) <=> CAST(NEW.solutionDescription AS BINARY)) THEN
        SET kind = 'updated';
    ELSEIF NOT (CAST(OLD.remarkInformation AS BINARY) <=> CAST(NEW.remarkInformation AS BINARY))
            AND NOT (COALESCE(@quillon_action, '') <=> 'taken') THEN
        SET kind = 'updated';
    END IF;
    IF kind IS NOT NULL THEN
        INSERT INTO CaseHistory (caseId, actionTime, actorName, action, engineerBefore, engineerAfter,
                                 statusBefore, statusAfter, caseCreated, firstOfAction)
        VALUES (NEW.id, HistoryClock(), actor, kind, OLD.itEngineer, NEW.itEngineer, OLD.issueStatus, NEW.issueStatus,
                NEW.issueCreateTime,
                -- By the case's own rows only: this read locks what it reads, and through the
                -- action's index it would lock other cases' rows and gaps, which deadlocks
                -- staff closing cases at the same moment.
                NOT EXISTS (SELECT 1 FROM CaseHistory h FORCE INDEX (idx_history_case)
                            WHERE h.caseId = NEW.id AND h.action = kind));
    END IF;
END//

-- History is never edited, not even by an administrator's slip.
CREATE OR REPLACE TRIGGER trg_history_no_update BEFORE UPDATE ON CaseHistory FOR EACH ROW
BEGIN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'CaseHistory is append-only';
END//

CREATE OR REPLACE TRIGGER trg_history_no_delete BEFORE DELETE ON CaseHistory FOR EACH ROW
BEGIN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'CaseHistory is append-only';
END//

-- One case more (delta 1) or fewer (-1) in each count. Each is an upsert on a
-- primary key, so it locks that one row and no gap.
CREATE OR REPLACE PROCEDURE CountByStatusEngineer(IN status VARCHAR(64), IN engineer VARCHAR(191), IN delta INT)
    MODIFIES SQL DATA
    INSERT INTO CaseCountByStatusEngineer (statusIsNull, issueStatus, engineerIsNull, itEngineer, cases)
    VALUES (status IS NULL, IFNULL(status, ''), engineer IS NULL, IFNULL(engineer, ''), delta)
    ON DUPLICATE KEY UPDATE cases = cases + delta//

CREATE OR REPLACE PROCEDURE CountByStatusDepartment(IN status VARCHAR(64), IN department VARCHAR(191), IN delta INT)
    MODIFIES SQL DATA
    INSERT INTO CaseCountByStatusDepartment (statusIsNull, issueStatus, departmentIsNull, employeeDepartment, cases)
    VALUES (status IS NULL, IFNULL(status, ''), department IS NULL, IFNULL(department, ''), delta)
    ON DUPLICATE KEY UPDATE cases = cases + delta//

CREATE OR REPLACE PROCEDURE CountByCreateDay(IN created DATETIME, IN department VARCHAR(191), IN delta INT)
    MODIFIES SQL DATA
    IF created >= '1000-01-01' THEN
        INSERT INTO CaseCountByDayDepartment (createDay, departmentIsNull, employeeDepartment, cases)
        VALUES (DATE(created), department IS NULL, IFNULL(department, ''), delta)
        ON DUPLICATE KEY UPDATE cases = cases + delta;
    END IF//

CREATE OR REPLACE PROCEDURE CountByCreateMonth(IN created DATETIME, IN department VARCHAR(191),
    IN type VARCHAR(191), IN level VARCHAR(191), IN engineer VARCHAR(191), IN delta INT)
    MODIFIES SQL DATA
    IF created >= '1000-01-01' THEN
        INSERT INTO CaseCountByMonthDepartment (createMonth, departmentIsNull, employeeDepartment, typeIsNull,
                                                issueType, levelIsNull, issueLevel, engineerIsNull, itEngineer, cases)
        VALUES (DATE(created) - INTERVAL DAYOFMONTH(created) - 1 DAY, department IS NULL, IFNULL(department, ''),
                type IS NULL, IFNULL(type, ''), level IS NULL, IFNULL(level, ''), engineer IS NULL,
                IFNULL(engineer, ''), delta)
        ON DUPLICATE KEY UPDATE cases = cases + delta;
    END IF//

-- Moves an updated case's counts from its old values to its new ones. The two
-- rows of a table are taken in key order and the tables always in the same
-- order (as inserts and deletes take them), so writers changing cases at once
-- wait for each other but never deadlock.
CREATE OR REPLACE PROCEDURE CountCaseChange(
    IN oldStatus VARCHAR(64), IN oldEngineer VARCHAR(191), IN oldDepartment VARCHAR(191), IN oldCreated DATETIME,
    IN oldType VARCHAR(191), IN oldLevel VARCHAR(191),
    IN newStatus VARCHAR(64), IN newEngineer VARCHAR(191), IN newDepartment VARCHAR(191), IN newCreated DATETIME,
    IN newType VARCHAR(191), IN newLevel VARCHAR(191))
    MODIFIES SQL DATA
BEGIN
    DECLARE oldS VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin DEFAULT IFNULL(oldStatus, '');
    DECLARE newS VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin DEFAULT IFNULL(newStatus, '');
    DECLARE oldE VARCHAR(191) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin DEFAULT IFNULL(oldEngineer, '');
    DECLARE newE VARCHAR(191) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin DEFAULT IFNULL(newEngineer, '');
    DECLARE oldD VARCHAR(191) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin DEFAULT IFNULL(oldDepartment, '');
    DECLARE newD VARCHAR(191) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin DEFAULT IFNULL(newDepartment, '');
    DECLARE oldT VARCHAR(191) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin DEFAULT IFNULL(oldType, '');
    DECLARE newT VARCHAR(191) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin DEFAULT IFNULL(newType, '');
    DECLARE oldL VARCHAR(191) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin DEFAULT IFNULL(oldLevel, '');
    DECLARE newL VARCHAR(191) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin DEFAULT IFNULL(newLevel, '');
    DECLARE sameStatus BOOLEAN DEFAULT BINARY oldStatus <=> BINARY newStatus;
    DECLARE sameDepartment BOOLEAN DEFAULT BINARY oldDepartment <=> BINARY newDepartment;
    DECLARE oldDated BOOLEAN DEFAULT IFNULL(oldCreated >= '1000-01-01', FALSE);
    DECLARE newDated BOOLEAN DEFAULT IFNULL(newCreated >= '1000-01-01', FALSE);
    DECLARE oldMonth DATE DEFAULT DATE(oldCreated) - INTERVAL DAYOFMONTH(oldCreated) - 1 DAY;
    DECLARE newMonth DATE DEFAULT DATE(newCreated) - INTERVAL DAYOFMONTH(newCreated) - 1 DAY;

    IF NOT (sameStatus AND BINARY oldEngineer <=> BINARY newEngineer) THEN
        IF (oldStatus IS NULL, oldS, oldEngineer IS NULL, oldE) < (newStatus IS NULL, newS, newEngineer IS NULL, newE) THEN
            CALL CountByStatusEngineer(oldStatus, oldEngineer, -1);
            CALL CountByStatusEngineer(newStatus, newEngineer, 1);
        ELSE
            CALL CountByStatusEngineer(newStatus, newEngineer, 1);
            CALL CountByStatusEngineer(oldStatus, oldEngineer, -1);
        END IF;
    END IF;

    IF NOT (sameStatus AND sameDepartment) THEN
        IF (oldStatus IS NULL, oldS, oldDepartment IS NULL, oldD) < (newStatus IS NULL, newS, newDepartment IS NULL, newD) THEN
            CALL CountByStatusDepartment(oldStatus, oldDepartment, -1);
            CALL CountByStatusDepartment(newStatus, newDepartment, 1);
        ELSE
            CALL CountByStatusDepartment(newStatus, newDepartment, 1);
            CALL CountByStatusDepartment(oldStatus, oldDepartment, -1);
        END IF;
    END IF;

    IF NOT (oldDated <=> newDated AND (NOT oldDated OR (sameDepartment AND DATE(oldCreated) = DATE(newCreated)))) THEN
        IF (DATE(oldCreated), oldDepartment IS NULL, oldD) < (DATE(newCreated), newDepartment IS NULL, newD) THEN
            CALL CountByCreateDay(oldCreated, oldDepartment, -1);
            CALL CountByCreateDay(newCreated, newDepartment, 1);
        ELSE
            CALL CountByCreateDay(newCreated, newDepartment, 1);
            CALL CountByCreateDay(oldCreated, oldDepartment, -1);
        END IF;
    END IF;

    IF NOT (oldDated <=> newDated
            AND (NOT oldDated OR (sameDepartment AND oldMonth = newMonth AND BINARY oldType <=> BINARY newType
                                  AND BINARY oldLevel <=> BINARY newLevel
                                  AND BINARY oldEngineer <=> BINARY newEngineer))) THEN
        IF (oldMonth, oldDepartment IS NULL, oldD, oldType IS NULL, oldT, oldLevel IS NULL, oldL, oldEngineer IS NULL, oldE)
           < (newMonth, newDepartment IS NULL, newD, newType IS NULL, newT, newLevel IS NULL, newL, newEngineer IS NULL, newE) THEN
            CALL CountByCreateMonth(oldCreated, oldDepartment, oldType, oldLevel, oldEngineer, -1);
            CALL CountByCreateMonth(newCreated, newDepartment, newType, newLevel, newEngineer, 1);
        ELSE
            CALL CountByCreateMonth(newCreated, newDepartment, newType, newLevel, newEngineer, 1);
            CALL CountByCreateMonth(oldCreated, oldDepartment, oldType, oldLevel, oldEngineer, -1);
        END IF;
    END IF;
END//

-- Sets a count table to a recount held in the temporary table `recount`:
-- rows already right are left alone, so loading the schema again on a busy
-- server leaves nothing for the server to clean up where nothing changed.
CREATE OR REPLACE PROCEDURE ApplyRecount(IN target VARCHAR(64), IN keyColumns VARCHAR(255))
    MODIFIES SQL DATA
BEGIN
    SET @apply = CONCAT('INSERT INTO ', target, ' (', keyColumns, ', cases) SELECT ', keyColumns,
                        ', cases FROM recount ON DUPLICATE KEY UPDATE cases = VALUES(cases)');
    PREPARE statement FROM @apply;
    EXECUTE statement;
    DEALLOCATE PREPARE statement;
    -- Without an index every count row would scan the whole recount (tens of seconds for
    -- five years of days); the first key column (the day, the month) narrows it enough.
    SET @apply = CONCAT('ALTER TABLE recount ADD INDEX (', SUBSTRING_INDEX(keyColumns, ',', 1), ')');
    PREPARE statement FROM @apply;
    EXECUTE statement;
    DEALLOCATE PREPARE statement;
    SET @apply = CONCAT('UPDATE ', target, ' t SET t.cases = 0 WHERE t.cases <> 0 AND NOT EXISTS ',
                        '(SELECT 1 FROM recount r WHERE (', REPLACE(CONCAT('r.', keyColumns), ', ', ', r.'),
                        ') = (', REPLACE(CONCAT('t.', keyColumns), ', ', ', t.'), '))');
    PREPARE statement FROM @apply;
    EXECUTE statement;
    DEALLOCATE PREPARE statement;
    DROP TEMPORARY TABLE recount;
END//

-- Counts every case again. Every case (and the gaps between them) is locked
-- for reading first, so no write slips between the count and its use; a
-- writer waits and is counted by its trigger afterwards.
CREATE OR REPLACE PROCEDURE RefillCaseCounts()
    MODIFIES SQL DATA
BEGIN
    DECLARE locked BIGINT;
    START TRANSACTION;
    SELECT COUNT(*) INTO locked FROM Ticket FORCE INDEX (PRIMARY) LOCK IN SHARE MODE;

    CREATE TEMPORARY TABLE recount
    SELECT issueStatus IS NULL AS statusIsNull, IFNULL(issueStatus, '') COLLATE utf8mb4_nopad_bin AS issueStatus,
           itEngineer IS NULL AS engineerIsNull, IFNULL(itEngineer, '') COLLATE utf8mb4_nopad_bin AS itEngineer,
           COUNT(*) AS cases
    FROM Ticket GROUP BY 1, 2, 3, 4;
    CALL ApplyRecount('CaseCountByStatusEngineer', 'statusIsNull, issueStatus, engineerIsNull, itEngineer');

    CREATE TEMPORARY TABLE recount
    SELECT issueStatus IS NULL AS statusIsNull, IFNULL(issueStatus, '') COLLATE utf8mb4_nopad_bin AS issueStatus,
           employeeDepartment IS NULL AS departmentIsNull,
           IFNULL(employeeDepartment, '') COLLATE utf8mb4_nopad_bin AS employeeDepartment, COUNT(*) AS cases
    FROM Ticket GROUP BY 1, 2, 3, 4;
    CALL ApplyRecount('CaseCountByStatusDepartment', 'statusIsNull, issueStatus, departmentIsNull, employeeDepartment');

    CREATE TEMPORARY TABLE recount
    SELECT DATE(issueCreateTime) AS createDay, employeeDepartment IS NULL AS departmentIsNull,
           IFNULL(employeeDepartment, '') COLLATE utf8mb4_nopad_bin AS employeeDepartment, COUNT(*) AS cases
    FROM Ticket WHERE issueCreateTime >= '1000-01-01' GROUP BY 1, 2, 3;
    CALL ApplyRecount('CaseCountByDayDepartment', 'createDay, departmentIsNull, employeeDepartment');

    CREATE TEMPORARY TABLE recount
    SELECT DATE(issueCreateTime) - INTERVAL DAYOFMONTH(issueCreateTime) - 1 DAY AS createMonth,
           employeeDepartment IS NULL AS departmentIsNull,
           IFNULL(employeeDepartment, '') COLLATE utf8mb4_nopad_bin AS employeeDepartment,
           issueType IS NULL AS typeIsNull, IFNULL(issueType, '') COLLATE utf8mb4_nopad_bin AS issueType,
           issueLevel IS NULL AS levelIsNull, IFNULL(issueLevel, '') COLLATE utf8mb4_nopad_bin AS issueLevel,
           itEngineer IS NULL AS engineerIsNull, IFNULL(itEngineer, '') COLLATE utf8mb4_nopad_bin AS itEngineer,
           COUNT(*) AS cases
    FROM Ticket WHERE issueCreateTime >= '1000-01-01' GROUP BY 1, 2, 3, 4, 5, 6, 7, 8, 9;
    CALL ApplyRecount('CaseCountByMonthDepartment', 'createMonth, departmentIsNull, employeeDepartment, typeIsNull, '
                      'issueType, levelIsNull, issueLevel, engineerIsNull, itEngineer');
    COMMIT;
END//

CREATE OR REPLACE TRIGGER ticket_counts_insert AFTER INSERT ON Ticket FOR EACH ROW
BEGIN
    CALL CountByStatusEngineer(NEW.issueStatus, NEW.itEngineer, 1);
    CALL CountByStatusDepartment(NEW.issueStatus, NEW.employeeDepartment, 1);
    CALL CountByCreateDay(NEW.issueCreateTime, NEW.employeeDepartment, 1);
    CALL CountByCreateMonth(NEW.issueCreateTime, NEW.employeeDepartment, NEW.issueType, NEW.issueLevel, NEW.itEngineer, 1);
END//

CREATE OR REPLACE TRIGGER ticket_counts_update AFTER UPDATE ON Ticket FOR EACH ROW
BEGIN
    -- Most case writes change other columns (remarks, solution): skip the call.
    IF NOT (BINARY OLD.issueStatus <=> BINARY NEW.issueStatus AND BINARY OLD.itEngineer <=> BINARY NEW.itEngineer
            AND BINARY OLD.employeeDepartment <=> BINARY NEW.employeeDepartment
            AND OLD.issueCreateTime <=> NEW.issueCreateTime
            AND BINARY OLD.issueType <=> BINARY NEW.issueType AND BINARY OLD.issueLevel <=> BINARY NEW.issueLevel) THEN
        CALL CountCaseChange(OLD.issueStatus, OLD.itEngineer, OLD.employeeDepartment, OLD.issueCreateTime,
                             OLD.issueType, OLD.issueLevel,
                             NEW.issueStatus, NEW.itEngineer, NEW.employeeDepartment, NEW.issueCreateTime,
                             NEW.issueType, NEW.issueLevel);
    END IF;
END//

CREATE OR REPLACE TRIGGER ticket_counts_delete AFTER DELETE ON Ticket FOR EACH ROW
BEGIN
    CALL CountByStatusEngineer(OLD.issueStatus, OLD.itEngineer, -1);
    CALL CountByStatusDepartment(OLD.issueStatus, OLD.employeeDepartment, -1);
    CALL CountByCreateDay(OLD.issueCreateTime, OLD.employeeDepartment, -1);
    CALL CountByCreateMonth(OLD.issueCreateTime, OLD.employeeDepartment, OLD.issueType, OLD.issueLevel, OLD.itEngineer, -1);
END//

DELIMITER ;

-- Cases written before the history existed get it once: created at their create time
-- and, when closed, closed at their solved time. A case with any history row is skipped,
-- so loading the schema again adds nothing.
INSERT INTO CaseHistory (caseId, actionTime, actorName, action, engineerBefore, engineerAfter,
                         statusBefore, statusAfter, caseCreated, firstOfAction)
SELECT caseId, actionTime, actorName, action, engineerBefore, engineerAfter, statusBefore, statusAfter,
       caseCreated, 1
FROM (
    SELECT t.id AS caseId, COALESCE(t.issueCreateTime, t.issueSolvedTime, NOW()) AS actionTime,
           t.employeeName AS actorName, 'created' AS action, NULL AS engineerBefore,
           t.itEngineer AS engineerAfter, NULL AS statusBefore,
           IF(t.issueStatus = 'Closed', 'Open', t.issueStatus) AS statusAfter, t.issueCreateTime AS caseCreated,
           0 AS step
    FROM Ticket t
    WHERE NOT EXISTS (SELECT 1 FROM CaseHistory h WHERE h.caseId = t.id)
    UNION ALL
    SELECT t.id, GREATEST(COALESCE(t.issueSolvedTime, t.issueCreateTime, NOW()),
                          COALESCE(t.issueCreateTime, t.issueSolvedTime, NOW())),
           t.itEngineer, 'closed', t.itEngineer, t.itEngineer, 'Open', t.issueStatus, t.issueCreateTime, 1
    FROM Ticket t
    WHERE t.issueStatus = 'Closed' AND NOT EXISTS (SELECT 1 FROM CaseHistory h WHERE h.caseId = t.id)
) AS missing
ORDER BY actionTime, caseId, step;

-- A schema loaded on an existing database counts the cases it already holds;
-- so does every load, which also mends counts after a TRUNCATE of Ticket.
CALL RefillCaseCounts();

-- Report figures of finished days. History rows carry the server's time and are never
-- changed, so a day that has ended keeps its figures for good: the reports read these
-- rows for the days before CaseReportState.filledThrough and the history itself only
-- from there on (normally today's rows). Nothing here is written by the Ticket triggers;
-- TopUpCaseReportDays() adds the days that ended since, when a report asks for them.
--
-- Case events, grouped by what the reports filter and count on. kind: taken, closed,
-- handed over, reopened (left Closed), or open (the change in the cases not Closed that
-- `engineer` holds: +1 after an event, -1 before one, as the history tells it).
-- engineer: the engineer after the event ('' for none); engineerBefore: a hand-over's
-- giver. A case counts once in a period, at its first event of the kind there, so each
-- row keeps the day of the case's previous event of its kind (prevAnyDay) and of its
-- previous one to the same engineer (prevMineDay); NULL when there is none.
CREATE TABLE IF NOT EXISTS CaseReportDay (
    id BIGINT NOT NULL AUTO_INCREMENT,
    day DATE NOT NULL,
    kind ENUM('taken', 'closed', 'handed over', 'reopened', 'open') NOT NULL,
    engineerBefore VARCHAR(191) NOT NULL,
    engineer VARCHAR(191) NOT NULL,
    prevAnyDay DATE NULL,
    prevMineDay DATE NULL,
    events BIGINT NOT NULL,
    PRIMARY KEY (kind, day, id),
    KEY idx_report_day_id (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Seconds from a case's creation to its first take, or to a close, with how many events
-- took them. A case's time to close in a period is its longest close there: a close
-- counts when no longer close of the case (ties: the later row) lies in the period, so
-- each keeps the nearest days before and after with one (any engineer / same engineer).
CREATE TABLE IF NOT EXISTS CaseReportTime (
    id BIGINT NOT NULL AUTO_INCREMENT,
    day DATE NOT NULL,
    kind ENUM('first take', 'close') NOT NULL,
    engineer VARCHAR(191) NOT NULL,
    seconds BIGINT NOT NULL,
    prevAnyDay DATE NULL,
    nextAnyDay DATE NULL,
    prevMineDay DATE NULL,
    nextMineDay DATE NULL,
    events BIGINT NOT NULL,
    PRIMARY KEY (kind, day, id),
    KEY idx_report_time_id (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Medians and 90th percentiles pick values at given ranks. Sorting a year's durations for
-- that grows with the cases, so durations also fall in buckets (exact below 16 s, then eight
-- per doubling: at most 1/8 wide) and each month's bucket counts are kept: counting up the
-- buckets finds the one holding a rank, and only that bucket's rows are sorted. A row that
-- counts in every period holding its day ("plain": no other close of its case to weigh
-- against) is in the month counts; the few others are read one by one with the period's test.
-- A bucket's rows are read from its index alone (the group's, the day and what the test needs).
ALTER TABLE CaseReportTime
    ADD COLUMN IF NOT EXISTS bucket INT
        AS (IF(seconds < 16, seconds, 16 + (LENGTH(BIN(seconds)) - 5) * 8 + ((seconds >> (LENGTH(BIN(seconds)) - 4)) & 7)))
        PERSISTENT,
    ADD COLUMN IF NOT EXISTS anyPlain TINYINT AS (prevAnyDay IS NULL AND nextAnyDay IS NULL) PERSISTENT,
    ADD COLUMN IF NOT EXISTS minePlain TINYINT AS (prevMineDay IS NULL AND nextMineDay IS NULL) PERSISTENT,
    ADD INDEX IF NOT EXISTS idx_report_time_bucket_rows (kind, bucket, day, seconds, events, prevAnyDay, nextAnyDay),
    ADD INDEX IF NOT EXISTS idx_report_time_own_bucket_rows
        (kind, engineer, bucket, day, seconds, events, prevMineDay, nextMineDay),
    ADD INDEX IF NOT EXISTS idx_report_time_any_plain (kind, anyPlain, day),
    ADD INDEX IF NOT EXISTS idx_report_time_mine_plain (kind, minePlain, day);

-- The plain rows' events per month and bucket: team 1 for the whole team (engineer ''),
-- 0 for each engineer's own. Written with CaseReportTime, by the same procedure.
CREATE TABLE IF NOT EXISTS CaseReportTimeMonth (
    kind ENUM('first take', 'close') NOT NULL,
    team TINYINT NOT NULL,
    engineer VARCHAR(191) NOT NULL,
    month DATE NOT NULL,
    bucket INT NOT NULL,
    events BIGINT NOT NULL,
    PRIMARY KEY (kind, team, engineer, month, bucket)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- filledThrough: the first day not in the two tables; filledId: the newest history row
-- when they were filled (a row above it dated before filledThrough came late).
CREATE TABLE IF NOT EXISTS CaseReportState (
    id TINYINT NOT NULL,
    filledThrough DATE NOT NULL,
    filledId BIGINT NOT NULL,
    PRIMARY KEY (id),
    CONSTRAINT ck_case_report_state_one_row CHECK (id = 1)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

INSERT IGNORE INTO CaseReportState (id, filledThrough, filledId) VALUES (1, '1000-01-01', 0);

-- The history from filledThrough on, grouped as the tables are: the reports read the
-- table and the view together, and the top-up copies the view's finished days. The
-- state row is joined (a constant) so that the time range uses idx_history_time.
CREATE OR REPLACE SQL SECURITY DEFINER VIEW CaseReportDayFresh AS
SELECT day, kind, engineerBefore, engineer, prevAnyDay, prevMineDay, SUM(events) AS events
FROM (
    SELECT DATE(h.actionTime) AS day, CAST(h.action AS CHAR(16)) AS kind,
           IF(h.action = 'handed over', IFNULL(h.engineerBefore, ''), '') AS engineerBefore,
           IFNULL(h.engineerAfter, '') AS engineer,
           IF(h.action = 'handed over', NULL,
              (SELECT DATE(MAX(p.actionTime)) FROM CaseHistory p
               WHERE p.caseId = h.caseId AND p.action = h.action AND p.actionTime <= h.actionTime
                 AND (p.actionTime < h.actionTime OR p.id < h.id))) AS prevAnyDay,
           IF(h.action = 'handed over', NULL,
              (SELECT DATE(MAX(p.actionTime)) FROM CaseHistory p
               WHERE p.caseId = h.caseId AND p.action = h.action AND p.engineerAfter <=> h.engineerAfter
                 AND p.actionTime <= h.actionTime AND (p.actionTime < h.actionTime OR p.id < h.id))) AS prevMineDay,
           1 AS events
    FROM CaseReportState s JOIN CaseHistory h ON h.actionTime >= s.filledThrough
    WHERE s.id = 1 AND h.action IN ('taken', 'closed', 'handed over')
    UNION ALL
    SELECT DATE(h.actionTime), 'reopened', '', IFNULL(h.engineerAfter, ''),
           (SELECT DATE(MAX(p.actionTime)) FROM CaseHistory p
            WHERE p.caseId = h.caseId AND p.statusBefore = 'Closed' AND NOT (p.statusAfter <=> 'Closed')
              AND p.actionTime <= h.actionTime AND (p.actionTime < h.actionTime OR p.id < h.id)),
           (SELECT DATE(MAX(p.actionTime)) FROM CaseHistory p
            WHERE p.caseId = h.caseId AND p.statusBefore = 'Closed' AND NOT (p.statusAfter <=> 'Closed')
              AND p.engineerAfter <=> h.engineerAfter
              AND p.actionTime <= h.actionTime AND (p.actionTime < h.actionTime OR p.id < h.id)),
           1
    FROM CaseReportState s JOIN CaseHistory h ON h.actionTime >= s.filledThrough
    WHERE s.id = 1 AND h.statusBefore = 'Closed' AND NOT (h.statusAfter <=> 'Closed')
    UNION ALL
    SELECT DATE(h.actionTime), 'open', '', IFNULL(h.engineerAfter, ''), NULL, NULL, 1
    FROM CaseReportState s JOIN CaseHistory h ON h.actionTime >= s.filledThrough
    WHERE s.id = 1 AND NOT (h.statusAfter <=> 'Closed')
    UNION ALL
    SELECT DATE(h.actionTime), 'open', '', IFNULL(h.engineerBefore, ''), NULL, NULL, -1
    FROM CaseReportState s JOIN CaseHistory h ON h.actionTime >= s.filledThrough
    WHERE s.id = 1 AND h.action <> 'created' AND NOT (h.statusBefore <=> 'Closed')
) AS event
GROUP BY day, kind, engineerBefore, engineer, prevAnyDay, prevMineDay;

-- A close's length: NULL (no create time) counts as 0 seconds and is shorter than any.
CREATE OR REPLACE SQL SECURITY DEFINER VIEW CaseReportTimeFresh AS
SELECT day, kind, engineer, seconds, prevAnyDay, nextAnyDay, prevMineDay, nextMineDay, COUNT(*) AS events,
       -- CaseReportTime.bucket's formula
       IF(seconds < 16, seconds, 16 + (LENGTH(BIN(seconds)) - 5) * 8 + ((seconds >> (LENGTH(BIN(seconds)) - 4)) & 7))
           AS bucket
FROM (
    SELECT DATE(h.actionTime) AS day, 'first take' AS kind, IFNULL(h.engineerAfter, '') AS engineer,
           IFNULL(GREATEST(TIMESTAMPDIFF(SECOND, h.caseCreated, h.actionTime), 0), 0) AS seconds,
           CAST(NULL AS DATE) AS prevAnyDay, CAST(NULL AS DATE) AS nextAnyDay,
           CAST(NULL AS DATE) AS prevMineDay, CAST(NULL AS DATE) AS nextMineDay
    FROM CaseReportState s JOIN CaseHistory h ON h.actionTime >= s.filledThrough
    WHERE s.id = 1 AND h.action = 'taken' AND h.firstOfAction = 1
    UNION ALL
    SELECT c.day, 'close', c.engineer, GREATEST(c.length, 0),
           (SELECT DATE(MAX(p.actionTime)) FROM CaseHistory p
            WHERE p.caseId = c.caseId AND p.action = 'closed' AND p.actionTime <= c.actionTime AND p.id <> c.id
              AND (IFNULL(GREATEST(TIMESTAMPDIFF(SECOND, p.caseCreated, p.actionTime), 0), -1), p.id) > (c.length, c.id)),
           (SELECT DATE(MIN(p.actionTime)) FROM CaseHistory p
            WHERE p.caseId = c.caseId AND p.action = 'closed' AND p.actionTime >= c.actionTime AND p.id <> c.id
              AND (IFNULL(GREATEST(TIMESTAMPDIFF(SECOND, p.caseCreated, p.actionTime), 0), -1), p.id) > (c.length, c.id)),
           (SELECT DATE(MAX(p.actionTime)) FROM CaseHistory p
            WHERE p.caseId = c.caseId AND p.action = 'closed' AND p.actionTime <= c.actionTime AND p.id <> c.id
              AND p.engineerAfter <=> c.engineerAfter
              AND (IFNULL(GREATEST(TIMESTAMPDIFF(SECOND, p.caseCreated, p.actionTime), 0), -1), p.id) > (c.length, c.id)),
           (SELECT DATE(MIN(p.actionTime)) FROM CaseHistory p
            WHERE p.caseId = c.caseId AND p.action = 'closed' AND p.actionTime >= c.actionTime AND p.id <> c.id
              AND p.engineerAfter <=> c.engineerAfter
              AND (IFNULL(GREATEST(TIMESTAMPDIFF(SECOND, p.caseCreated, p.actionTime), 0), -1), p.id) > (c.length, c.id))
    FROM (SELECT h.id, h.caseId, h.actionTime, h.engineerAfter, DATE(h.actionTime) AS day,
                 IFNULL(h.engineerAfter, '') AS engineer,
                 IFNULL(GREATEST(TIMESTAMPDIFF(SECOND, h.caseCreated, h.actionTime), 0), -1) AS length
          FROM CaseReportState s JOIN CaseHistory h ON h.actionTime >= s.filledThrough
          WHERE s.id = 1 AND h.action = 'closed') AS c
) AS timed
GROUP BY day, kind, engineer, seconds, prevAnyDay, nextAnyDay, prevMineDay, nextMineDay;

DELIMITER //

-- Counts the month buckets again from the month holding `fromDay` on.
CREATE OR REPLACE PROCEDURE FillCaseReportTimeMonths(IN fromDay DATE)
    SQL SECURITY DEFINER
    MODIFIES SQL DATA
BEGIN
    DECLARE fromMonth DATE DEFAULT fromDay - INTERVAL (DAYOFMONTH(fromDay) - 1) DAY;
    DELETE FROM CaseReportTimeMonth WHERE month >= fromMonth;
    INSERT INTO CaseReportTimeMonth (kind, team, engineer, month, bucket, events)
    SELECT kind, 1, '', day - INTERVAL (DAYOFMONTH(day) - 1) DAY, bucket, SUM(events)
    FROM CaseReportTime WHERE day >= fromMonth AND anyPlain = 1 GROUP BY 1, 2, 3, 4, 5;
    INSERT INTO CaseReportTimeMonth (kind, team, engineer, month, bucket, events)
    SELECT kind, 0, engineer, day - INTERVAL (DAYOFMONTH(day) - 1) DAY, bucket, SUM(events)
    FROM CaseReportTime WHERE day >= fromMonth AND minePlain = 1 GROUP BY 1, 2, 3, 4, 5;
END//

-- Copies the finished days since filledThrough from the views. Rows written late (dated
-- before filledThrough: a clock set back, history added for old cases) put their cases'
-- days back in the views first; so does a history emptied and written again. The day
-- comes from SYSDATE(): a session's own SET timestamp cannot end a day early.
CREATE OR REPLACE PROCEDURE TopUpCaseReportDays()
    SQL SECURITY DEFINER
    MODIFIES SQL DATA
BEGIN
    DECLARE through DATE DEFAULT DATE(SYSDATE());
    DECLARE filled DATE;
    DECLARE lastId, newestId BIGINT;
    DECLARE redo DATE DEFAULT NULL;
    -- Reading the history without locking it: case writes go on while days are filled.
    SET TRANSACTION ISOLATION LEVEL READ COMMITTED;
    START TRANSACTION;
    SELECT filledThrough, filledId INTO filled, lastId FROM CaseReportState WHERE id = 1 FOR UPDATE;
    SELECT IFNULL(MAX(id), 0) INTO newestId FROM CaseHistory;
    IF newestId < lastId THEN
        SET redo = '1000-01-01';
    ELSE
        SELECT DATE(MIN(a.actionTime)) INTO redo FROM CaseHistory a
        WHERE a.caseId IN (SELECT l.caseId FROM CaseHistory l WHERE l.id > lastId AND l.actionTime < filled);
    END IF;
    IF redo IS NOT NULL AND redo < filled THEN
        DELETE FROM CaseReportDay WHERE day >= redo;
        DELETE FROM CaseReportTime WHERE day >= redo;
        SET filled = GREATEST(redo, '1000-01-01');
        UPDATE CaseReportState SET filledThrough = filled WHERE id = 1;
    END IF;
    IF filled < through THEN
        INSERT INTO CaseReportDay (day, kind, engineerBefore, engineer, prevAnyDay, prevMineDay, events)
        SELECT day, kind, engineerBefore, engineer, prevAnyDay, prevMineDay, events
        FROM CaseReportDayFresh WHERE day < through;
        INSERT INTO CaseReportTime (day, kind, engineer, seconds, prevAnyDay, nextAnyDay, prevMineDay,
                                    nextMineDay, events)
        SELECT day, kind, engineer, seconds, prevAnyDay, nextAnyDay, prevMineDay, nextMineDay, events
        FROM CaseReportTimeFresh WHERE day < through;
        CALL FillCaseReportTimeMonths(filled);
        UPDATE CaseReportState SET filledThrough = through, filledId = newestId WHERE id = 1;
    END IF;
    COMMIT;
END//

-- Fills every day again (after the history was emptied or restored by hand).
CREATE OR REPLACE PROCEDURE RefillCaseReportDays()
    MODIFIES SQL DATA
BEGIN
    DECLARE filled DATE;
    START TRANSACTION;
    SELECT filledThrough INTO filled FROM CaseReportState WHERE id = 1 FOR UPDATE;
    DELETE FROM CaseReportDay;
    DELETE FROM CaseReportTime;
    DELETE FROM CaseReportTimeMonth;
    UPDATE CaseReportState SET filledThrough = '1000-01-01', filledId = 0 WHERE id = 1;
    COMMIT;
    CALL TopUpCaseReportDays();
END//

DELIMITER ;

-- Every load adds the days that ended since, and the history given above to old cases;
-- the month buckets are counted afresh (a load may be the one that added them).
CALL TopUpCaseReportDays();
CALL FillCaseReportTimeMonths('1000-01-01');

-- Solved problems written up as answers. The full-text parser cannot split Chinese or
-- Japanese text into words, so the program stores such text once more as character
-- pairs, each spelled as a word the parser keeps ("x6253x5370"): titleGrams for the
-- title, searchGrams for all four texts. The program writes them with the article.
CREATE TABLE IF NOT EXISTS KnowledgeArticle (
    id INT NOT NULL AUTO_INCREMENT,
    title VARCHAR(500) NOT NULL,
    problem MEDIUMTEXT NOT NULL,
    solution MEDIUMTEXT NOT NULL,
    caseType VARCHAR(191) NULL,
    tags VARCHAR(1000) NOT NULL DEFAULT '',
    sourceCaseId INT NULL,
    author VARCHAR(191) NULL,
    created DATETIME NOT NULL,
    updated DATETIME NOT NULL,
    published TINYINT NOT NULL DEFAULT 0,
    titleGrams TEXT NOT NULL,
    searchGrams MEDIUMTEXT NOT NULL,
    termsIndexed TINYINT NOT NULL DEFAULT 0,
    PRIMARY KEY (id),
    KEY idx_article_published_updated (published, updated),
    KEY idx_article_title (title),
    KEY idx_article_terms_indexed (termsIndexed),
    KEY idx_article_source_case (sourceCaseId),
    FULLTEXT KEY ft_article_text (title, problem, solution, tags),
    FULLTEXT KEY ft_article_title (title, titleGrams),
    FULLTEXT KEY ft_article_grams (searchGrams)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- One row: who may publish (draft from a case, the published flag) and who may write
-- articles (new, edit, delete), as role titles separated by commas; and whether the
-- employees' program suggests published articles while they describe a problem.
CREATE TABLE IF NOT EXISTS KnowledgeSettings (
    id TINYINT NOT NULL,
    publishRoles VARCHAR(500) NOT NULL,
    editRoles VARCHAR(500) NOT NULL,
    clientSuggestions TINYINT NOT NULL,
    PRIMARY KEY (id),
    CONSTRAINT ck_knowledge_settings_one_row CHECK (id = 1)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Articles written before the term index existed are marked unindexed; the consoles
-- index them before they next search.
ALTER TABLE KnowledgeArticle
    ADD COLUMN IF NOT EXISTS termsIndexed TINYINT NOT NULL DEFAULT 0,
    ADD KEY IF NOT EXISTS idx_article_title (title),
    ADD KEY IF NOT EXISTS idx_article_terms_indexed (termsIndexed);

-- The program's own term index: a search reads only the rows of the terms searched,
-- in one pass, instead of every article's text. One row per term of an article: the
-- words and pairs the program finds (common/knowledge_text), how often each stands in
-- the title and in all four texts, and the article's published flag (what the employees
-- may see). The empty term stands in every
-- article. Written by the consoles with the article, in the same transaction.
CREATE TABLE IF NOT EXISTS KnowledgeTerm (
    term VARCHAR(84) NOT NULL,
    articleId INT NOT NULL,
    titleHits SMALLINT NOT NULL,
    bodyHits SMALLINT NOT NULL,
    published TINYINT NOT NULL,
    PRIMARY KEY (term, articleId),
    KEY idx_term_article (articleId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- How many articles hold each term in the title and anywhere: what a term weighs.
CREATE TABLE IF NOT EXISTS KnowledgeTermCount (
    term VARCHAR(84) NOT NULL,
    titleDocs INT NOT NULL,
    bodyDocs INT NOT NULL,
    PRIMARY KEY (term)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

INSERT IGNORE INTO KnowledgeSettings (id, publishRoles, editRoles, clientSuggestions)
VALUES (1, 'Engineer,Manager', 'Engineer,Manager', 1);

-- What the employees' program may read: published articles only, and no author.
CREATE OR REPLACE SQL SECURITY DEFINER VIEW PublishedArticle AS
    SELECT id, title, problem, solution, caseType, tags, updated, titleGrams, searchGrams
    FROM KnowledgeArticle
    WHERE published = 1;

-- How many published articles hold each term: counted over the published rows alone, so
-- the words of drafts weigh nothing an employee can read.
CREATE OR REPLACE SQL SECURITY DEFINER VIEW PublishedTermCount AS
    SELECT term, SUM(titleHits > 0) AS titleDocs, COUNT(*) AS bodyDocs
    FROM KnowledgeTerm
    WHERE published = 1
    GROUP BY term;

-- The term index of published articles only.
CREATE OR REPLACE SQL SECURITY DEFINER VIEW PublishedArticleTerm AS
    SELECT term, articleId, titleHits, bodyHits, published
    FROM KnowledgeTerm
    WHERE published = 1;

-- Sending again is safe. A desktop names each submission with a key it makes when the
-- form is sent (a UUID); a second INSERT with the same key is refused here, and the
-- desktop then reads the case its first attempt stored. A staff action likewise names
-- itself in @quillon_action_key before its write: the history row it appends carries
-- the key, so an action whose answer was lost can tell whether it landed.
ALTER TABLE Ticket ADD COLUMN IF NOT EXISTS submissionKey CHAR(36) CHARACTER SET ascii COLLATE ascii_bin NULL;
CREATE UNIQUE INDEX IF NOT EXISTS uq_ticket_submission ON Ticket (submissionKey);
ALTER TABLE CaseHistory ADD COLUMN IF NOT EXISTS actionKey CHAR(36) CHARACTER SET ascii COLLATE ascii_bin NULL;
CREATE UNIQUE INDEX IF NOT EXISTS uq_history_action_key ON CaseHistory (actionKey);

DELIMITER //
-- The key is used once: cleared as it is written, so a later write on the session that
-- names no action cannot carry it (the unique index would refuse that write).
CREATE OR REPLACE TRIGGER trg_history_action_key BEFORE INSERT ON CaseHistory FOR EACH ROW
BEGIN
    IF NEW.actionKey IS NULL AND @quillon_action_key IS NOT NULL AND @quillon_action_key <> '' THEN
        SET NEW.actionKey = @quillon_action_key;
        SET @quillon_action_key = NULL;
    END IF;
END//
DELIMITER ;

-- Staff sign in with database accounts of their own (db/accounts.sql.in); the table keeps
-- the staff list, role titles and whether each is active. Passwords are the server's
-- alone: the old column stays for older programs but never holds anything again.
UPDATE HelpDesk_Team SET password = '' WHERE password <> '';

DELIMITER //
CREATE OR REPLACE TRIGGER trg_team_no_password_insert BEFORE INSERT ON HelpDesk_Team FOR EACH ROW
    SET NEW.password = ''//
CREATE OR REPLACE TRIGGER trg_team_no_password_update BEFORE UPDATE ON HelpDesk_Team FOR EACH ROW
    SET NEW.password = ''//

-- A staff member's chat address is theirs to write: the shared employees' account may
-- not write a row under a staff member's name (staff write theirs through OwnChatList).
CREATE OR REPLACE FUNCTION IsStaffName(name VARCHAR(191)) RETURNS BOOLEAN NOT DETERMINISTIC READS SQL DATA
    SQL SECURITY DEFINER
RETURN EXISTS (SELECT 1 FROM HelpDesk_Team WHERE userName = name)//

CREATE OR REPLACE TRIGGER trg_chatlist_own_insert BEFORE INSERT ON ChatList FOR EACH ROW
BEGIN
    IF IsStaffName(NEW.employeeName) AND NOT (NEW.employeeName <=> SessionAccount())
            AND NOT SessionIsAdministrator() THEN
        SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'a chat address is written by its own account only';
    END IF;
END//

CREATE OR REPLACE TRIGGER trg_chatlist_own_update BEFORE UPDATE ON ChatList FOR EACH ROW
BEGIN
    IF (IsStaffName(OLD.employeeName) OR IsStaffName(NEW.employeeName))
            AND NOT (OLD.employeeName <=> SessionAccount() AND NEW.employeeName <=> SessionAccount())
            AND NOT SessionIsAdministrator() THEN
        SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'a chat address is written by its own account only';
    END IF;
END//
DELIMITER ;

-- The signed-in staff member's own chat row.
CREATE OR REPLACE SQL SECURITY DEFINER VIEW OwnChatList AS
    SELECT id, employeeName, ipAddress, computerName, Level
    FROM ChatList
    WHERE employeeName = SessionAccount()
    WITH CHECK OPTION;

-- Every table of the database, whatever the reader may read: a backup compares it with
-- what it can read and names what it cannot.
CREATE OR REPLACE SQL SECURITY DEFINER VIEW BackupTable AS
    SELECT TABLE_NAME AS tableName
    FROM information_schema.TABLES
    WHERE TABLE_SCHEMA = 'HelpDesk' AND TABLE_TYPE = 'BASE TABLE'
      -- A restore's kept copies of the tables it replaced are no part of the database.
      AND TABLE_NAME NOT REGEXP '_old_[0-9]{14}$';
