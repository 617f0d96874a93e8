#pragma once

#include <QSqlDatabase>
#include <QString>

namespace quillon::sql {

// Our own database driver over the MariaDB client library. Unlike the stock MySQL driver it
// can refuse a server that offers no TLS or whose certificate is not for the host before any
// credential is sent, it never reconnects behind the program's back, and every read and write
// has a timeout.
inline constexpr char kDriverName[] = "QUILLON_MARIADB";

// Connect option keys (";"-separated KEY=VALUE, as QSqlDatabase::setConnectOptions takes them).
// Without TLS_CA or TLS=OFF the driver refuses to open a TCP session: clear text must be asked for.
inline constexpr char kOptTlsCa[] = "TLS_CA";                // the authority's PEM file; TLS enforced
inline constexpr char kOptTlsVerifyName[] = "TLS_VERIFY_NAME"; // 1 (default) or 0: chain only
inline constexpr char kOptTls[] = "TLS";                     // OFF: an explicit session in clear
inline constexpr char kOptUnixSocket[] = "UNIX_SOCKET";      // a local socket needs no TLS
inline constexpr char kOptConnectTimeout[] = "CONNECT_TIMEOUT"; // seconds
inline constexpr char kOptReadTimeout[] = "READ_TIMEOUT";
inline constexpr char kOptWriteTimeout[] = "WRITE_TIMEOUT";
// 1: an account whose password has expired signs in to change it, and may do nothing else.
inline constexpr char kOptExpiredPassword[] = "EXPIRED_PASSWORD";

// Registers the driver with Qt (once; safe from any thread).
void registerDriver();

// QSqlDatabase::addDatabase with this driver, registered first.
QSqlDatabase addDatabase(const QString &connectionName);

// The error codes that mean the session is gone: the server went away, the link broke (under
// TLS a cut link reports an SSL error), the session was never there, or the server ended it
// (shutting down, killed, idle too long).
bool isLostSessionError(int code);
bool isLostSessionError(const QString &nativeCode);
// A cluster node that took the session but cannot serve it (not part of the cluster's working
// part, or a commit it could not finish, 1047 and 1180): its session is given up like a lost one,
// so the next statement gets a fresh session, through the proxy, on a node that serves.
bool isNodeNotReadyError(int code);
// The one list of faults worth sending again on a fresh session, for the client and the consoles:
// a lost session, a node not ready, or a commit that lost certification to another node's (1213,
// also a deadlock). The write itself must make a second attempt safe (a key, a guarded update).
bool isRetryableError(const QString &nativeCode);

// A refused open() in words a person understands ("the server did not offer encryption"),
// from the driver's error code and text and the host asked for.
QString refusalInWords(int code, const QString &text, const QString &host, int port);

} // namespace quillon::sql
