-- Demo content: lookups, employees, news, training, contacts and about 600
-- cases spread over the last 13 months, some of them created today.
-- Staff accounts are added by the set-up script (their passwords are hashed there).
USE HelpDesk;

INSERT IGNORE INTO Department (departmentName) VALUES
    ('Finance'), ('Human Resources'), ('Sales'), ('Production'), ('Logistics'), ('IT');
INSERT IGNORE INTO Title (employeeTitle) VALUES
    ('Clerk'), ('Specialist'), ('Team Leader'), ('Manager'), ('Director');
INSERT IGNORE INTO Level (employeeLevel) VALUES ('L1'), ('L2'), ('L3'), ('L4'), ('L5');
INSERT IGNORE INTO issueType (issueType) VALUES
    ('Hardware'), ('Software'), ('Network'), ('Printer'), ('Email'), ('Account & Password'), ('Phone');

INSERT IGNORE INTO Employee (employeeName, workNumber, employeeDepartment, employeeLevel, employeeTitle) VALUES
    ('anna.berg', 'E1001', 'Finance', 'L2', 'Specialist'),
    ('ben.ortiz', 'E1002', 'Sales', 'L1', 'Clerk'),
    ('carla.nunes', 'E1003', 'Human Resources', 'L3', 'Team Leader'),
    ('dmitri.volkov', 'E1004', 'Production', 'L2', 'Specialist'),
    ('emma.lind', 'E1005', 'Logistics', 'L4', 'Manager'),
    ('farid.haddad', 'E1006', 'Sales', 'L2', 'Specialist'),
    ('grace.okoro', 'E1007', 'Finance', 'L5', 'Director'),
    ('hana.sato', 'E1008', 'Production', 'L1', 'Clerk'),
    ('ivan.petrov', 'E1009', 'Logistics', 'L2', 'Specialist'),
    ('julia.moreau', 'E1010', 'Human Resources', 'L1', 'Clerk'),
    ('李明', 'E1011', 'IT', 'L3', 'Team Leader');

INSERT INTO News (newsTitle, newsLinkAddress, newsReleaseBy, newsReleaseDate)
SELECT * FROM (SELECT 'Planned network maintenance on Saturday' AS t, 'http://127.0.0.1/news/maintenance.html' AS l, 'IT Department' AS b, NOW() - INTERVAL 2 DAY AS d
    UNION ALL SELECT 'New printers on the second floor', 'http://127.0.0.1/news/printers.html', 'IT Department', NOW() - INTERVAL 9 DAY
    UNION ALL SELECT 'Phishing warning: check the sender before you click', 'http://127.0.0.1/news/phishing.html', 'Security Team', NOW() - INTERVAL 20 DAY
    UNION ALL SELECT 'Password rules updated', 'http://127.0.0.1/news/passwords.html', 'IT Department', NOW() - INTERVAL 45 DAY) AS n
WHERE NOT EXISTS (SELECT 1 FROM News);

INSERT INTO Training (trainingTitle, trainingLinkAddress, trainingReleaseBy, trainingReleaseDate)
SELECT * FROM (SELECT 'Using the shared calendar' AS t, 'http://127.0.0.1/training/calendar.html' AS l, 'IT Department' AS b, NOW() - INTERVAL 5 DAY AS d
    UNION ALL SELECT 'Connecting to the office VPN', 'http://127.0.0.1/training/vpn.html', 'IT Department', NOW() - INTERVAL 30 DAY
    UNION ALL SELECT 'Spreadsheet basics', 'http://127.0.0.1/training/spreadsheets.html', 'Training Team', NOW() - INTERVAL 60 DAY) AS t
WHERE NOT EXISTS (SELECT 1 FROM Training);

-- Contacts point at this machine only, so a demo chat never leaves it.
INSERT IGNORE INTO ChatList (employeeName, ipAddress, computerName, Level) VALUES
    ('anna.berg', '127.0.0.1', 'desk-anna', 1),
    ('ben.ortiz', '127.0.0.1', 'desk-ben', 1);

INSERT INTO Ticket (employeeName, employeeDepartment, issueType, issueLevel, issueDescription,
                    issueCreateTime, issueStatus, solutionDescription, issueSolvedTime, attachedFile,
                    itEngineer, remarkInformation)
SELECT e.employeeName, e.employeeDepartment,
       ELT(1 + (s.seq % 7), 'Hardware', 'Software', 'Network', 'Printer', 'Email', 'Account & Password', 'Phone'),
       ELT(1 + (s.seq % 4), '1', '2', '3', '4'),
       CONCAT('Demo case ', s.seq, ': ', ELT(1 + (s.seq % 5), 'The printer shows a paper jam.',
              'Outlook keeps asking for my password.', 'No network after moving desks.',
              'The laptop is very slow since the update.', 'Need access to the shared finance folder.')),
       c.created,
       c.status,
       IF(c.status = 'Closed', 'Fixed on site.', NULL),
       IF(c.status = 'Closed', c.created + INTERVAL 1 + (s.seq % 48) HOUR, NULL),
       NULL,
       IF(c.status = 'Open' AND s.seq % 3 = 0, 'UnOwned', ELT(1 + (s.seq % 3), 'alice.eng', 'bob.eng', 'chen.eng')),
       NULL
FROM seq_1_to_600 AS s
JOIN (SELECT employeeName, employeeDepartment, ROW_NUMBER() OVER (ORDER BY employeeName) - 1 AS n FROM Employee) AS e
  ON e.n = s.seq % 11
JOIN (SELECT seq,
             IF(seq <= 12, NOW() - INTERVAL (seq * TIMESTAMPDIFF(SECOND, CURRENT_DATE(), NOW()) DIV 13) SECOND, NOW() - INTERVAL (seq * 9371) % (395 * 24 * 60) MINUTE) AS created,
             CASE WHEN seq <= 12 THEN 'Open' WHEN seq % 5 = 0 THEN 'Open' WHEN seq % 7 = 0 THEN 'Hold' ELSE 'Closed' END AS status
      FROM seq_1_to_600) AS c
  ON c.seq = s.seq
WHERE NOT EXISTS (SELECT 1 FROM Ticket);
