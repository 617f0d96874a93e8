-- Refuses the program accounts' sessions that do not use TLS. Load it only once
-- the server has its certificate and every desktop's setting.json names the CA.
-- Staff accounts sign in from the consoles, which refuse to send a password without
-- TLS unless their settings turn it off explicitly.
ALTER USER 'quillon_client'@'%' REQUIRE SSL;
