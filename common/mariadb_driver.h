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

// The client library's error codes that mean the session is gone: the server went away, the
// link broke (under TLS a cut link reports an SSL error), or the session was never there.
bool isLostSessionError(int code);
bool isLostSessionError(const QString &nativeCode);
// What is worth sending again on a fresh session: a lost session, a cluster node not ready
// (1047, 1180) or a commit that lost certification to another node's (1213, also a deadlock).
bool isRetryableError(const QString &nativeCode);

// A refused open() in words a person understands ("the server did not offer encryption"),
// from the driver's error code and text and the host asked for.
QString refusalInWords(int code, const QString &text, const QString &host, int port);

} // namespace quillon::sql
