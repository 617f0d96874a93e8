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
    -- Month of creation (yyyymm) for the month charts; invisible, so "select *"
    -- and the case views still see the thirteen columns.
    issueCreateMonth INT AS (EXTRACT(YEAR_MONTH FROM issueCreateTime)) VIRTUAL INVISIBLE,
    PRIMARY KEY (id),
    -- Status lists, newest first, and "today" / month ranges.
    KEY idx_ticket_status_created (issueStatus, issueCreateTime),
    -- An engineer's own lists and the load per engineer.
    KEY idx_ticket_engineer_status (itEngineer, issueStatus, issueCreateTime),
    -- The client's own open cases.
    KEY idx_ticket_employee_status (employeeName, issueStatus),
    KEY idx_ticket_created (issueCreateTime),
    -- The dashboard charts: each one's counts come from one index alone.
    KEY idx_ticket_engineer (itEngineer),
    KEY idx_ticket_status_engineer (issueStatus, itEngineer),
    KEY idx_ticket_status_department (issueStatus, employeeDepartment),
    KEY idx_ticket_created_department (issueCreateTime, employeeDepartment),
    KEY idx_ticket_month_department (issueCreateMonth, employeeDepartment, issueCreateTime)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- The case lists sorted by a column header: each index ends in the id (the primary
-- key), so a list's filter, its order "column, then id" and its next page come from
-- one index. Created apart so that loading this file again adds them to older tables.
CREATE INDEX IF NOT EXISTS idx_ticket_status ON Ticket (issueStatus);
CREATE INDEX IF NOT EXISTS idx_ticket_engineer_created ON Ticket (itEngineer, issueCreateTime);
CREATE INDEX IF NOT EXISTS idx_ticket_engineer_status_id ON Ticket (itEngineer, issueStatus);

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

DELIMITER //

-- The acting name: a submission is its employee's own act; the console names the
-- signed-in person in @quillon_actor before each case write.
CREATE OR REPLACE TRIGGER trg_history_ticket_created AFTER INSERT ON Ticket FOR EACH ROW
BEGIN
    INSERT INTO CaseHistory (caseId, actionTime, actorName, action, engineerBefore, engineerAfter,
                             statusBefore, statusAfter, caseCreated, firstOfAction)
    VALUES (NEW.id, NOW(), COALESCE(NULLIF(NEW.employeeName, ''), NULLIF(@quillon_actor, ''),
                                    SUBSTRING_INDEX(USER(), '@', 1)),
            'created', NULL, NEW.itEngineer, NULL, NEW.issueStatus, NEW.issueCreateTime, 1);
END//

-- The action is read from what changed, so no client can misname it. Byte comparison:
-- the columns' collation ignores case and trailing blanks, a change must not. A write
-- that only adds to the remark is an update, except the take's own remark line, which
-- the console marks with @quillon_action = 'taken'.
CREATE OR REPLACE TRIGGER trg_history_ticket_changed AFTER UPDATE ON Ticket FOR EACH ROW
BEGIN
    DECLARE actor VARCHAR(191) DEFAULT COALESCE(NULLIF(@quillon_actor, ''), SUBSTRING_INDEX(USER(), '@', 1));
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
        VALUES (NEW.id, NOW(), actor, kind, OLD.itEngineer, NEW.itEngineer, OLD.issueStatus, NEW.issueStatus,
                NEW.issueCreateTime,
                NOT EXISTS (SELECT 1 FROM CaseHistory h WHERE h.caseId = NEW.id AND h.action = kind));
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
