-- Refuses the program accounts' sessions that do not use TLS. Load it only once
-- the server has its certificate and every desktop's setting.json names the CA.
ALTER USER 'quillon_client'@'%' REQUIRE SSL;
-- And every staff member's own account (new ones follow the client account's rule).
CALL HelpDesk.RequireTlsForAllStaff();
