-- Per-employee database identity (optional). Each employee signs in with an
-- account of their own that holds no right on HelpDesk: it sees the database
-- HelpDeskEmployee, whose views carry the client's table names but only the
-- rows that belong to the signed-in employee. quillon_admin creates the
-- accounts from the Employee table. Safe to load again; load it after schema.sql.
USE HelpDesk;

-- Which account is which employee. Keyed on the employee's id, so renaming an
-- employee keeps their account; the views take the name from Employee.
CREATE TABLE IF NOT EXISTS EmployeeAccount (
    accountName VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL,
    employeeId INT NOT NULL,
    PRIMARY KEY (accountName),
    UNIQUE KEY uq_employeeaccount_employee (employeeId)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- The views run with this account's rights, which are only what the views need.
-- It cannot sign in.
CREATE USER IF NOT EXISTS 'quillon_views'@'localhost' ACCOUNT LOCK;
ALTER USER 'quillon_views'@'localhost' ACCOUNT LOCK;
GRANT SELECT ON HelpDesk.EmployeeAccount TO 'quillon_views'@'localhost';
GRANT SELECT ON HelpDesk.Employee TO 'quillon_views'@'localhost';
GRANT SELECT ON HelpDesk.issueType TO 'quillon_views'@'localhost';
GRANT SELECT ON HelpDesk.issueLevel TO 'quillon_views'@'localhost';
GRANT SELECT ON HelpDesk.News TO 'quillon_views'@'localhost';
GRANT SELECT ON HelpDesk.Training TO 'quillon_views'@'localhost';
GRANT SELECT, INSERT ON HelpDesk.Ticket TO 'quillon_views'@'localhost';
GRANT SELECT, INSERT, UPDATE ON HelpDesk.ChatList TO 'quillon_views'@'localhost';
GRANT SELECT ON HelpDesk.KnowledgeArticle TO 'quillon_views'@'localhost';
GRANT SELECT ON HelpDesk.KnowledgeTerm TO 'quillon_views'@'localhost';
GRANT SELECT (id, clientSuggestions) ON HelpDesk.KnowledgeSettings TO 'quillon_views'@'localhost';

CREATE DATABASE IF NOT EXISTS HelpDeskEmployee CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;

-- The signed-in account: USER() is the session's own 'account@host' even inside
-- a definer view; the account is everything before the last '@'.
CREATE OR REPLACE DEFINER = 'quillon_views'@'localhost' FUNCTION HelpDeskEmployee.sessionAccount()
    RETURNS VARCHAR(200) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin
    NOT DETERMINISTIC NO SQL SQL SECURITY INVOKER
    RETURN LEFT(USER(), CHAR_LENGTH(USER()) - CHAR_LENGTH(SUBSTRING_INDEX(USER(), '@', -1)) - 1);
GRANT EXECUTE ON FUNCTION HelpDeskEmployee.sessionAccount TO 'quillon_views'@'localhost';

-- The views below repeat this lookup rather than read this view: the server
-- refuses column grants on a view that reads another view.
CREATE OR REPLACE DEFINER = 'quillon_views'@'localhost' SQL SECURITY DEFINER VIEW HelpDeskEmployee.Account AS
    SELECT a.accountName, e.id AS employeeId, e.employeeName
    FROM HelpDesk.EmployeeAccount a JOIN HelpDesk.Employee e ON e.id = a.employeeId
    WHERE a.accountName = HelpDeskEmployee.sessionAccount();

-- Own cases only; a case can be added only under the employee's own name.
CREATE OR REPLACE DEFINER = 'quillon_views'@'localhost' SQL SECURITY DEFINER VIEW HelpDeskEmployee.Ticket AS
    SELECT id, employeeName, employeeDepartment, issueType, issueLevel, issueDescription, issueCreateTime,
           issueStatus, solutionDescription, issueSolvedTime, attachedFile, itEngineer, remarkInformation,
           submissionKey
    FROM HelpDesk.Ticket
    WHERE employeeName = (SELECT e.employeeName FROM HelpDesk.EmployeeAccount a JOIN HelpDesk.Employee e ON e.id = a.employeeId
                          WHERE a.accountName = HelpDeskEmployee.sessionAccount())
    WITH CHECK OPTION;

CREATE OR REPLACE DEFINER = 'quillon_views'@'localhost' SQL SECURITY DEFINER VIEW HelpDeskEmployee.Employee AS
    SELECT id, employeeName, workNumber, employeeDepartment, employeeLevel, employeeTitle
    FROM HelpDesk.Employee
    WHERE id = (SELECT a.employeeId FROM HelpDesk.EmployeeAccount a
                WHERE a.accountName = HelpDeskEmployee.sessionAccount());

-- Everyone's chat address is public to colleagues; only one's own row is writable.
CREATE OR REPLACE DEFINER = 'quillon_views'@'localhost' SQL SECURITY DEFINER VIEW HelpDeskEmployee.ChatList AS
    SELECT id, employeeName, ipAddress, computerName, Level FROM HelpDesk.ChatList;

CREATE OR REPLACE DEFINER = 'quillon_views'@'localhost' SQL SECURITY DEFINER VIEW HelpDeskEmployee.OwnChatList AS
    SELECT id, employeeName, ipAddress, computerName, Level
    FROM HelpDesk.ChatList
    WHERE employeeName = (SELECT e.employeeName FROM HelpDesk.EmployeeAccount a JOIN HelpDesk.Employee e ON e.id = a.employeeId
                          WHERE a.accountName = HelpDeskEmployee.sessionAccount())
    WITH CHECK OPTION;

CREATE OR REPLACE DEFINER = 'quillon_views'@'localhost' SQL SECURITY DEFINER VIEW HelpDeskEmployee.issueType AS
    SELECT issueType FROM HelpDesk.issueType;
CREATE OR REPLACE DEFINER = 'quillon_views'@'localhost' SQL SECURITY DEFINER VIEW HelpDeskEmployee.issueLevel AS
    SELECT issueLevel FROM HelpDesk.issueLevel;
CREATE OR REPLACE DEFINER = 'quillon_views'@'localhost' SQL SECURITY DEFINER VIEW HelpDeskEmployee.News AS
    SELECT id, newsTitle, newsLinkAddress, newsReleaseBy, newsReleaseDate FROM HelpDesk.News;
CREATE OR REPLACE DEFINER = 'quillon_views'@'localhost' SQL SECURITY DEFINER VIEW HelpDeskEmployee.Training AS
    SELECT id, trainingTitle, trainingLinkAddress, trainingReleaseBy, trainingReleaseDate FROM HelpDesk.Training;

-- Published knowledge articles and whether to suggest them, under the names the client
-- reads in HelpDesk.
CREATE OR REPLACE DEFINER = 'quillon_views'@'localhost' SQL SECURITY DEFINER VIEW HelpDeskEmployee.PublishedArticle AS
    SELECT id, title, problem, solution, caseType, tags, updated, titleGrams, searchGrams
    FROM HelpDesk.KnowledgeArticle
    WHERE published = 1;
CREATE OR REPLACE DEFINER = 'quillon_views'@'localhost' SQL SECURITY DEFINER VIEW HelpDeskEmployee.PublishedArticleTerm AS
    SELECT term, articleId, titleHits, bodyHits, published
    FROM HelpDesk.KnowledgeTerm
    WHERE published = 1;
-- Once named as the table it reads, which showed the words of drafts too.
DROP VIEW IF EXISTS HelpDeskEmployee.KnowledgeTermCount;
-- Counted over published articles alone: drafts' words weigh nothing here.
CREATE OR REPLACE DEFINER = 'quillon_views'@'localhost' SQL SECURITY DEFINER VIEW HelpDeskEmployee.PublishedTermCount AS
    SELECT term, SUM(titleHits > 0) AS titleDocs, COUNT(*) AS bodyDocs
    FROM HelpDesk.KnowledgeTerm
    WHERE published = 1
    GROUP BY term;
CREATE OR REPLACE DEFINER = 'quillon_views'@'localhost' SQL SECURITY DEFINER VIEW HelpDeskEmployee.KnowledgeSettings AS
    SELECT id, clientSuggestions FROM HelpDesk.KnowledgeSettings;

-- Every employee account gets this role as its default and nothing else.
CREATE ROLE IF NOT EXISTS quillon_employee;
GRANT SELECT ON HelpDeskEmployee.Account TO quillon_employee;
GRANT SELECT ON HelpDeskEmployee.Employee TO quillon_employee;
GRANT SELECT ON HelpDeskEmployee.issueType TO quillon_employee;
GRANT SELECT ON HelpDeskEmployee.issueLevel TO quillon_employee;
GRANT SELECT ON HelpDeskEmployee.News TO quillon_employee;
GRANT SELECT ON HelpDeskEmployee.Training TO quillon_employee;
GRANT SELECT ON HelpDeskEmployee.ChatList TO quillon_employee;
GRANT SELECT, INSERT ON HelpDeskEmployee.OwnChatList TO quillon_employee;
GRANT UPDATE (ipAddress, computerName) ON HelpDeskEmployee.OwnChatList TO quillon_employee;
GRANT SELECT ON HelpDeskEmployee.Ticket TO quillon_employee;
GRANT SELECT ON HelpDeskEmployee.PublishedArticle TO quillon_employee;
GRANT SELECT ON HelpDeskEmployee.KnowledgeSettings TO quillon_employee;
GRANT SELECT ON HelpDeskEmployee.PublishedArticleTerm TO quillon_employee;
GRANT SELECT ON HelpDeskEmployee.PublishedTermCount TO quillon_employee;
-- The columns a new request fills; solutions and remarks are the staff's.
GRANT INSERT (employeeName, employeeDepartment, issueType, issueLevel, issueDescription, issueCreateTime,
              issueStatus, itEngineer, submissionKey) ON HelpDeskEmployee.Ticket TO quillon_employee;

FLUSH PRIVILEGES;
