#pragma once

#include "connection_settings.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// Creating, rotating and removing the per-employee database accounts (administrator side).
namespace quillon::identity {

struct ProvisionRequest {
    // One employee by exact name; empty for every employee (and stale accounts are dropped).
    QString employeeName;
    // Each account's file goes to <outputDirectory>/<account>/setting.json.
    QString outputDirectory;
    // What the desktops' files name as the server.
    QString clientHost;
    QString clientPort;
    // Set in an office whose sessions use TLS: the files name the CA and the accounts require TLS.
    TlsSettings tls;
};

struct ProvisionedAccount {
    QString employeeName;
    QString accountName;
    QString settingsFile;
    QString password;
};

struct ProvisionResult {
    bool ok = false;
    QString error;
    QList<ProvisionedAccount> accounts; // done before any error
    QStringList removedAccounts;
};

// Gives each chosen employee an account with a fresh password, the employee role as its
// only right, and a settings file holding it scrambled. Needs an administrator connection
// and db/employee-identity.sql loaded.
ProvisionResult provisionEmployeeAccounts(const QSqlDatabase &admin, const ProvisionRequest &request);

// Drops every employee account and its mapping row (back to the shared mode).
ProvisionResult removeEmployeeAccounts(const QSqlDatabase &admin);

// 24 letters and digits from the system's random source.
QString generatePassword();

} // namespace quillon::identity
