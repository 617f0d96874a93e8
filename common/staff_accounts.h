#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>

// Staff members' own database accounts, kept through the server's routines (db/accounts.sql.in):
// what quillon_admin does for an administrator.
namespace quillon::staff {

struct FirstPassword {
    QString userName;
    QString roleTitle;
    QString password; // to be changed at the first sign-in
};

// Each routine's failure is the server's text in `error`.
bool createAccount(const QSqlDatabase &db, const FirstPassword &account, bool active, QString *error);
bool setActive(const QSqlDatabase &db, const QString &userName, bool active, QString *error);
bool setFirstPassword(const QSqlDatabase &db, const QString &userName, const QString &password, QString *error);

// Gives every staff row without an account of its own one, with a generated first password
// (disabled members' accounts locked), and returns them. Rows that have an account are left alone.
bool migrate(const QSqlDatabase &db, QList<FirstPassword> *made, QString *error);

} // namespace quillon::staff
