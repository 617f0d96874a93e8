-- Refuses the program accounts' sessions that do not use TLS. Load it only once
-- the server has its certificate and every desktop's setting.json names the CA.
ALTER USER 'quillon_client'@'%' REQUIRE SSL;
ALTER USER 'quillon_console'@'%' REQUIRE SSL;
