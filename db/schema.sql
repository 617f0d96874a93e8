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
