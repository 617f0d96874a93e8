/*
 * Provides a Qt SQL driver on top of the MariaDB client library. Driver owns the one session, the
 * parameters to open it again and the flags for a lost session and a running transaction. Result
 * runs statements as plain text (reset) or prepared (prepare, then exec), stores the rows on the
 * client and decodes the current one into m_row. Before a statement runs, ensureSession finds or
 * reopens the session; an error that means the session or node is gone calls lost(). A session
 * counter tells a Result to prepare again. The functions at the end register the driver and sort
 * and word errors.
 */
#include "mariadb_driver.h"

#include "server_tls.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMutex>
#include <QSqlDriver>
#include <QSqlDriverCreator>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QVariant>

#include <mysql.h>
#include <errmsg.h>

#include <cstring>
#include <vector>

namespace quillon::sql {

namespace {

// Time-outs in seconds, in force unless the connection options give a positive number of their
// own.
constexpr unsigned kDefaultConnectTimeout = 5;
constexpr unsigned kDefaultReadTimeout = 30;
constexpr unsigned kDefaultWriteTimeout = 30;
// BLOB and TEXT columns arrive with the same field types; this character set number is what tells
// bytes from text.
constexpr unsigned kBinaryCharset = 63;

// The type chosen here steers the rest: valueFromText converts by it, bindOutput picks the buffer
// for bytes or text by it, and record() reports it to Qt.
QMetaType metaTypeOf(const MYSQL_FIELD &field)
{
    const bool isUnsigned = field.flags & UNSIGNED_FLAG;
    switch (field.type) {
    // These fit an Int signed or unsigned: the largest, an unsigned INT24, is 16777215. The next
    // size up needs UInt when it is unsigned.
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR:
        return QMetaType(QMetaType::Int);
    case MYSQL_TYPE_LONG:
        return QMetaType(isUnsigned ? QMetaType::UInt : QMetaType::Int);
    case MYSQL_TYPE_LONGLONG:
        return QMetaType(isUnsigned ? QMetaType::ULongLong : QMetaType::LongLong);
    case MYSQL_TYPE_BIT:
        return QMetaType(QMetaType::ULongLong);
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
        return QMetaType(QMetaType::Double);
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
        return QMetaType(QMetaType::QDate);
    case MYSQL_TYPE_TIME:
        return QMetaType(QMetaType::QTime);
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
        return QMetaType(QMetaType::QDateTime);
    case MYSQL_TYPE_NULL:
        return QMetaType();
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_GEOMETRY:
        // ENUM and SET values are names, so they stay text even when the column carries the binary
        // character set.
        if (field.charsetnr == kBinaryCharset && !(field.flags & (ENUM_FLAG | SET_FLAG)))
            return QMetaType(QMetaType::QByteArray);
        return QMetaType(QMetaType::QString);
    default:
        return QMetaType(QMetaType::QString);
    }
}

bool isDecimal(const MYSQL_FIELD &field)
{
    return field.type == MYSQL_TYPE_DECIMAL || field.type == MYSQL_TYPE_NEWDECIMAL;
}

bool isTemporal(enum_field_types type)
{
    return type == MYSQL_TYPE_DATE || type == MYSQL_TYPE_NEWDATE || type == MYSQL_TYPE_TIME
        || type == MYSQL_TYPE_DATETIME || type == MYSQL_TYPE_TIMESTAMP;
}

bool isInteger(enum_field_types type)
{
    return type == MYSQL_TYPE_TINY || type == MYSQL_TYPE_SHORT || type == MYSQL_TYPE_INT24
        || type == MYSQL_TYPE_LONG || type == MYSQL_TYPE_LONGLONG || type == MYSQL_TYPE_YEAR;
}

// Dates the server writes as text: "2026-12-17", "12:30:00.5", "2026-12-17 12:30:00.123456".
QTime timeFromText(QByteArrayView text)
{
    // Copied into a byte array for the searching and padding below. A text whose first eight
    // characters are not a time of day gives an invalid QTime, and the fraction is then left out.
    const QByteArray t = text.toByteArray();
    QTime time = QTime::fromString(QString::fromLatin1(t.left(8)), QStringLiteral("hh:mm:ss"));
    const qsizetype dot = t.indexOf('.');
    // The fraction is cut or filled to three digits: "5" becomes "500", so 500 ms, and "123456"
    // becomes "123". Without the filling, ".5" would count as 5 ms.
    if (time.isValid() && dot > 0)
        time = time.addMSecs(t.mid(dot + 1, 3).leftJustified(3, '0').toInt());
    return time;
}

QVariant valueFromText(const MYSQL_FIELD &field, const QMetaType &type, const char *data, unsigned long length,
                       QSql::NumericalPrecisionPolicy precision)
{
    // A null pointer is SQL NULL in a text row; the null QVariant still carries the column's type.
    // Prepared rows are tested for NULL in takeBound before they get here.
    if (!data)
        return QVariant(type);
    const QByteArrayView text(data, qsizetype(length));
    switch (type.id()) {
    case QMetaType::Int:
        return text.toByteArray().toInt();
    case QMetaType::UInt:
        return text.toByteArray().toUInt();
    case QMetaType::LongLong:
        return text.toByteArray().toLongLong();
    case QMetaType::ULongLong:
        // A BIT value arrives as raw bytes, highest first: 0x01 0x02 gives 1 << 8 | 2 = 258. The
        // cast to quint8 keeps a byte from 0x80 up from being widened as a negative number and
        // setting the higher bits.
        if (field.type == MYSQL_TYPE_BIT) {
            quint64 bits = 0;
            for (char c : text)
                bits = bits << 8 | quint8(c);
            return bits;
        }
        return text.toByteArray().toULongLong();
    case QMetaType::Double:
        // A double cannot hold every digit of a long decimal, so under the high-precision policy
        // the text itself is handed out, although the column's type says Double.
        if (isDecimal(field) && precision == QSql::HighPrecision)
            return QString::fromLatin1(text);
        return text.toByteArray().toDouble();
    case QMetaType::QDate:
        return QDate::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime:
        return timeFromText(text);
    case QMetaType::QDateTime: {
        // The date is the first ten characters, the time starts behind the separator at position
        // 11. "0000-00-00 00:00:00" is no valid QDate and becomes a null QDateTime; a text with a
        // date alone gets midnight.
        const QDate date = QDate::fromString(QString::fromLatin1(text.first(qMin<qsizetype>(10, text.size()))),
                                             QStringLiteral("yyyy-MM-dd"));
        if (!date.isValid())
            return QVariant(type);
        return QDateTime(date, text.size() > 11 ? timeFromText(text.sliced(11)) : QTime(0, 0));
    }
    case QMetaType::QByteArray:
        return text.toByteArray();
    default:
        return QString::fromUtf8(text);
    }
}

// The counterpart of timeOf for prepared rows. second_part is in microseconds, QTime takes
// milliseconds: 123456 becomes 123. A date-time with a zero date becomes a typed null, as it does
// in valueFromText.
QVariant valueFromTime(enum_field_types type, const MYSQL_TIME &t)
{
    const QDate date(int(t.year), int(t.month), int(t.day));
    const QTime time(int(t.hour), int(t.minute), int(t.second), int(t.second_part / 1000));
    if (type == MYSQL_TYPE_DATE || type == MYSQL_TYPE_NEWDATE)
        return date;
    if (type == MYSQL_TYPE_TIME)
        return time;
    return date.isValid() ? QVariant(QDateTime(date, time)) : QVariant(QMetaType(QMetaType::QDateTime));
}

// A bound value that Qt's own drivers send as NULL.
bool isNullValue(const QVariant &value)
{
    // In Qt 6 this is false for a QVariant that holds a null QString, so the held value is asked
    // below. An empty string that is not null stays an empty string and is not sent as NULL.
    if (value.isNull())
        return true;
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString().isNull();
    case QMetaType::QByteArray:
        return value.toByteArray().isNull();
    case QMetaType::QDateTime:
        return !value.toDateTime().isValid();
    case QMetaType::QDate:
        return !value.toDate().isValid();
    case QMetaType::QTime:
        return !value.toTime().isValid();
    default:
        return false;
    }
}

// Fills only the valid parts: exec passes an invalid QTime for a date and an invalid QDate for a
// time, and those fields, like the sign, stay zero from the memset. Milliseconds become
// microseconds: 250 gives 250000.
MYSQL_TIME timeOf(const QDate &date, const QTime &time, enum_field_types type)
{
    MYSQL_TIME t;
    std::memset(&t, 0, sizeof t);
    if (date.isValid()) {
        t.year = unsigned(date.year());
        t.month = unsigned(date.month());
        t.day = unsigned(date.day());
    }
    if (time.isValid()) {
        t.hour = unsigned(time.hour());
        t.minute = unsigned(time.minute());
        t.second = unsigned(time.second());
        t.second_part = static_cast<unsigned long>(time.msec()) * 1000;
    }
    t.time_type = type == MYSQL_TYPE_DATE ? MYSQL_TIMESTAMP_DATE
                  : type == MYSQL_TYPE_TIME ? MYSQL_TIMESTAMP_TIME
                                            : MYSQL_TIMESTAMP_DATETIME;
    return t;
}

// The connection options once parsed. The defaults stand for an empty option string: name check
// on, TLS not turned off, and no authority, which connectSession refuses for a TCP connection.
struct Options {
    QString tlsCa;
    bool verifyName = true;
    bool tlsOff = false;
    QString socket;
    unsigned connectTimeout = kDefaultConnectTimeout;
    unsigned readTimeout = kDefaultReadTimeout;
    unsigned writeTimeout = kDefaultWriteTimeout;
    bool expiredPassword = false;
    QString unknown;
};

// Reads "key=value;key=value". Blanks around keys and values are dropped, empty parts are skipped,
// and a key given twice keeps its last value.
Options parseOptions(const QString &text)
{
    Options options;
    for (const QString &part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Without an equals sign eq is -1: left(-1) then returns the whole part as the key, and
        // the value is null.
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        const QString key = part.left(eq).trimmed();
        const QString value = eq < 0 ? QString() : part.mid(eq + 1).trimmed();
        // Leaves the default in place unless the value is a whole number above zero. Its false
        // result makes the part count as unknown, so a time-out of "0" or "5s" ends in a refusal
        // and not in a silent default.
        const auto seconds = [&value](unsigned *out) {
            bool ok = false;
            const uint v = value.toUInt(&ok);
            if (ok && v > 0)
                *out = v;
            return ok && v > 0;
        };
        bool known = true;
        // Switches that loosen the connection need their exact value: the name check goes off only
        // for "0", TLS only for "OFF" in either case. Another value leaves the stricter setting
        // standing.
        if (key == QLatin1String(kOptTlsCa))
            options.tlsCa = value;
        else if (key == QLatin1String(kOptTlsVerifyName))
            options.verifyName = value != QLatin1String("0");
        else if (key == QLatin1String(kOptTls))
            options.tlsOff = value.compare(QLatin1String("OFF"), Qt::CaseInsensitive) == 0;
        else if (key == QLatin1String(kOptUnixSocket))
            options.socket = value;
        else if (key == QLatin1String(kOptConnectTimeout))
            known = seconds(&options.connectTimeout);
        else if (key == QLatin1String(kOptReadTimeout))
            known = seconds(&options.readTimeout);
        else if (key == QLatin1String(kOptExpiredPassword))
            options.expiredPassword = value == QLatin1String("1");
        else if (key == QLatin1String(kOptWriteTimeout))
            known = seconds(&options.writeTimeout);
        else
            known = false;
        // One slot is enough: connectSession refuses as soon as it is filled, and the last part
        // not understood is the one named.
        if (!known)
            options.unknown = part;
    }
    return options;
}

// A refusal of our own handshake, in the words the library's refusals are put in.
QString probeRefusal(const ServerCertificateCheck &check)
{
    // Hangs on the wording of check.reason: if that sentence changes, this case falls through to
    // the ones below. A certificate that was read but not accepted is reported as signed by
    // another authority; without one, the reason itself is passed on.
    if (check.reason.contains(QLatin1String("does not offer TLS")))
        return QStringLiteral("the server did not offer encryption");
    if (!check.certificate.isNull())
        return QStringLiteral("the server's certificate is not signed by the certificate authority in the settings");
    return check.reason;
}

class Driver;

// Holds one statement and its rows, in one of two forms: m_result for a text query, or m_stmt with
// m_meta and the m_out vectors for a prepared one. reset() and prepare() both start with
// cleanup(), so the two are not mixed, and readRow() tells them apart by which pointer is set.
class Result : public QSqlResult
{
public:
    explicit Result(const Driver *driver);
    ~Result() override { cleanup(); }
    QVariant handle() const override;

protected:
    bool reset(const QString &query) override;
    bool prepare(const QString &query) override;
    bool exec() override;
    bool fetch(int i) override;
    bool fetchNext() override;
    bool fetchFirst() override { return fetch(0); }
    bool fetchLast() override;
    QVariant data(int field) override;
    bool isNull(int field) override;
    int size() override;
    int numRowsAffected() override;
    QVariant lastInsertId() const override;
    QSqlRecord record() const override;
    void detachFromResultSet() override;

private:
    MYSQL *connection() const;
    void cleanup();
    void clearRows();
    bool failed(const QString &what, QSqlError::ErrorType type, unsigned code, const char *text);
    bool takeText(MYSQL_ROW row);
    // Reads row `row` into m_row: the next one, or sought first.
    bool readRow(int row, bool seek);
    bool bindOutput();
    void takeBound();

    // text protocol
    MYSQL_RES *m_result = nullptr;
    // prepared statements
    MYSQL_STMT *m_stmt = nullptr;
    // m_fields points into this result, or into m_result for a text query, so it must be dropped
    // when either is freed; clearRows() does both together.
    MYSQL_RES *m_meta = nullptr;
    // The binds hold pointers into the four vectors below. Those get their size in bindOutput()
    // before the pointers are taken and must not be resized while rows are being fetched.
    std::vector<MYSQL_BIND> m_out;
    std::vector<QByteArray> m_outBuffers;
    std::vector<unsigned long> m_outLengths;
    std::vector<my_bool> m_outNull;
    std::vector<my_bool> m_outError;

    // Kept so that exec() can prepare the statement again on a new session.
    QString m_preparedSql;
    // The Driver::session() number the statement was prepared on; -1 matches none.
    int m_preparedSession = -1;

    MYSQL_FIELD *m_fields = nullptr;
    unsigned m_fieldCount = 0;
    std::vector<QMetaType> m_types;
    // The current row, already decoded. data() and isNull() read from here and do not touch the
    // library.
    QList<QVariant> m_row;
    qint64 m_rows = -1;
    qint64 m_affected = -1;
    quint64 m_insertId = 0;
};

// Owns the connection handle. After a loss isOpen() stays true while m_mysql is null, so code that
// needs a live handle must test m_mysql or go through ensureSession().
class Driver : public QSqlDriver
{
public:
    explicit Driver(QObject *parent = nullptr) : QSqlDriver(parent) {}
    ~Driver() override { Driver::close(); }

    // Named placeholders are not offered, so Qt rewrites them as question marks before prepare()
    // sees the statement. Several result sets are not offered either: the text path in reset()
    // keeps the first and discards the rest.
    bool hasFeature(DriverFeature feature) const override
    {
        switch (feature) {
        case Transactions:
        case QuerySize:
        case BLOB:
        case LastInsertId:
        case Unicode:
        case LowPrecisionNumbers:
        case PreparedQueries:
        case PositionalPlaceholders:
            return true;
        default:
            return false;
        }
    }

    bool open(const QString &database, const QString &user, const QString &password, const QString &host, int port,
              const QString &connectOptions) override
    {
        // Frees a session still open and clears its flags, so opening twice does not leak a
        // handle.
        close();
        // Remembered for ensureSession(), which connects again with the same values. If this first
        // attempt fails, isOpen() is false and later statements do not try again by themselves.
        m_params = {database, user, password, host, port, connectOptions};
        m_lost = false;
        m_inTransaction = false;
        if (!connectSession()) {
            setOpenError(true);
            return false;
        }
        setOpen(true);
        setOpenError(false);
        return true;
    }

    // A session lost under a statement is not brought back inside it: that statement failed and
    // said so. The next statement opens a new one, with every check of the first, unless the lost
    // one was inside a transaction, whose later statements must not run alone in a session of
    // their own: those fail until the transaction is rolled back. An attempt that waited out the
    // connect time-out is not repeated for a moment, so a server that does not answer at all costs
    // one wait, not one per statement; a refused one (a stopped server, a node gone) is tried again.
    bool ensureSession() const
    {
        // Result reaches its driver through a const pointer, yet a reconnect changes the handle
        // and the flags.
        auto *self = const_cast<Driver *>(this);
        if (m_mysql)
            return true;
        if (!m_lost || m_inTransaction || !isOpen())
            return false;
        // The timer is valid only after a slow failure. With a server that lets a 5 second
        // time-out run out, statements in the next 2 seconds fail at once; after a refusal within
        // a few milliseconds the next statement tries again.
        if (m_slowFailure.isValid() && m_slowFailure.elapsed() < kReopenPauseMs)
            return false;
        QElapsedTimer attempt;
        attempt.start();
        self->m_slowFailure.invalidate();
        if (!self->connectSession()) {
            if (attempt.elapsed() >= kSlowAttemptMs)
                self->m_slowFailure.start();
            return false;
        }
        // Cleared only on success: after a failed attempt the session still counts as lost, and a
        // later statement may try once more.
        self->m_lost = false;
        return true;
    }

private:
    static constexpr qint64 kReopenPauseMs = 2000;
    static constexpr qint64 kSlowAttemptMs = 1000;

    struct Params {
        QString database, user, password, host;
        int port = 0;
        QString options;
    };

    // Used by open() and ensureSession(), so a reopened session passes the same checks as the
    // first. m_mysql being set means a live session to the other methods, so each failure after
    // mysql_init closes the handle and sets the pointer back to null.
    bool connectSession()
    {
        const QString &database = m_params.database, &user = m_params.user, &password = m_params.password,
                      &host = m_params.host;
        const int port = m_params.port;
        const Options options = parseOptions(m_params.options);
        // Refused rather than passed over: a misspelled TLS option would otherwise go unnoticed
        // and leave a connection other than the one configured.
        if (!options.unknown.isEmpty())
            return refuse(QStringLiteral("unknown connection option \"%1\"").arg(options.unknown), 0);
        // A socket path makes the connection local: host and port are ignored, and no certificate
        // authority is demanded.
        const bool local = !options.socket.isEmpty();
        if (!local && options.tlsCa.isEmpty() && !options.tlsOff)
            return refuse(QStringLiteral("no certificate authority is set for the database server, and encryption "
                                         "was not turned off explicitly"),
                          0);
        m_mysql = mysql_init(nullptr);
        if (!m_mysql)
            return refuse(QStringLiteral("out of memory"), 0);
        const unsigned connectTimeout = options.connectTimeout;
        mysql_optionsv(m_mysql, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
        mysql_optionsv(m_mysql, MYSQL_OPT_READ_TIMEOUT, &options.readTimeout);
        mysql_optionsv(m_mysql, MYSQL_OPT_WRITE_TIMEOUT, &options.writeTimeout);
        // The library must not reconnect on its own: that would silently drop a running
        // transaction and the prepared statements, and m_session would not count the new session.
        const my_bool no = 0;
        mysql_optionsv(m_mysql, MYSQL_OPT_RECONNECT, &no);
        // Matches the toUtf8() and fromUtf8() conversions used for statements, values and column
        // text; another character set here would garble them.
        mysql_optionsv(m_mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
        if (options.expiredPassword) {
            const my_bool yes = 1;
            mysql_optionsv(m_mysql, MYSQL_OPT_CAN_HANDLE_EXPIRED_PASSWORDS, &yes);
        }
        // This and pinned are declared outside the block below so that their bytes are still there
        // when mysql_real_connect runs.
        const QByteArray ca = options.tlsCa.toLocal8Bit();
        QByteArray pinned;
        if (!options.tlsCa.isEmpty()) {
            // The library refuses a server (or a relay) that offers no TLS only when it is to verify the
            // server: by name, or by a pinned certificate. Without the name check the certificate is first
            // read and checked against the authority in a handshake of our own (no credential in it), then
            // pinned, so the session is refused at the greeting all the same.
            if (!options.verifyName) {
                // The name check is off in this handshake too. The time-out is turned from seconds
                // into milliseconds: 5 becomes 5000.
                const ServerCertificateCheck check =
                    checkServerCertificate(host, quint16(port), {options.tlsCa, false}, int(options.connectTimeout) * 1000);
                if (!check.ok) {
                    mysql_close(m_mysql);
                    m_mysql = nullptr;
                    return refuse(probeRefusal(check), CR_SSL_CONNECTION_ERROR);
                }
                // The fingerprint goes in as hex text, 40 digits for SHA-1. The session below must
                // then show the very certificate that was just checked against the authority.
                pinned = check.certificate.digest(QCryptographicHash::Sha1).toHex();
                mysql_optionsv(m_mysql, MARIADB_OPT_SSL_FP, pinned.constData());
            }
            const my_bool yes = 1;
            mysql_optionsv(m_mysql, MYSQL_OPT_SSL_ENFORCE, &yes);
            mysql_optionsv(m_mysql, MYSQL_OPT_SSL_CA, ca.constData());
            const my_bool verify = options.verifyName ? 1 : 0;
            mysql_optionsv(m_mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);
        }
        // Set explicitly because the library would otherwise take the host name "localhost" to
        // mean the local socket, whatever port was given.
        const unsigned protocol = local ? MYSQL_PROTOCOL_SOCKET : MYSQL_PROTOCOL_TCP;
        mysql_optionsv(m_mysql, MYSQL_OPT_PROTOCOL, &protocol);
        // Held in variables so that the pointers handed to mysql_real_connect last through the
        // call. Names and password go as UTF-8, the socket path in the encoding of the file
        // system.
        const QByteArray h = host.toUtf8(), u = user.toUtf8(), p = password.toUtf8(), d = database.toUtf8(),
                         s = options.socket.toLocal8Bit();
        // Affected rows count changed rows, as the stock driver reports them: callers re-read a 0 before calling it a conflict.
        const unsigned long flags = CLIENT_MULTI_RESULTS;
        if (!mysql_real_connect(m_mysql, local ? nullptr : h.constData(), u.constData(), p.constData(),
                                d.isEmpty() ? nullptr : d.constData(), local ? 0 : unsigned(port),
                                local ? s.constData() : nullptr, flags)) {
            // Code and text belong to the handle, so both are taken before it is closed.
            const unsigned code = mysql_errno(m_mysql);
            const QString text = QString::fromUtf8(mysql_error(m_mysql));
            mysql_close(m_mysql);
            m_mysql = nullptr;
            setLastError(QSqlError(QStringLiteral("Unable to connect"), text, QSqlError::ConnectionError,
                                   QString::number(code)));
            return false;
        }
        // Chain and name are checked by the library; a session it opened without TLS where TLS was asked
        // for would be a fault in it, so refuse that too.
        if (!options.tlsCa.isEmpty() && !mysql_get_ssl_cipher(m_mysql)) {
            mysql_close(m_mysql);
            m_mysql = nullptr;
            return refuse(QStringLiteral("the server did not offer encryption"), CR_SSL_CONNECTION_ERROR);
        }
        // Counted on success only. A statement prepared on session 1 finds 2 here after a
        // reconnect, and exec() prepares it again.
        ++m_session;
        return true;
    }

public:
    // Clears m_lost too, so a driver closed on purpose is not reopened by the next statement. The
    // destructor calls it as well.
    void close() override
    {
        if (m_mysql) {
            mysql_close(m_mysql);
            m_mysql = nullptr;
        }
        m_lost = false;
        m_inTransaction = false;
        if (isOpen())
            setOpen(false);
    }

    // The link is gone: the statement that found out fails; see ensureSession for what follows.
    void lost() const
    {
        auto *self = const_cast<Driver *>(this);
        if (self->m_mysql) {
            mysql_close(self->m_mysql);
            self->m_mysql = nullptr;
        }
        // m_inTransaction is left as it is: while it is set, ensureSession() refuses a new
        // session, so the rest of a broken transaction fails until commit or rollback clears it.
        self->m_lost = true;
    }

    QSqlResult *createResult() const override { return new Result(this); }

    bool beginTransaction() override
    {
        // simple() may reconnect first, as no transaction is marked yet. The flag is set only when
        // the server accepted the statement.
        m_inTransaction = simple("START TRANSACTION", "Unable to begin transaction");
        return m_inTransaction;
    }
    bool commitTransaction() override
    {
        // The flag is cleared after the statement, not before: with the session lost inside the
        // transaction, ensureSession() must still refuse here. Cleared first, COMMIT would run on
        // a fresh session and report success for work that is gone. Afterwards it is cleared
        // whatever the outcome.
        const bool done = simple("COMMIT", "Unable to commit transaction");
        m_inTransaction = false;
        return done;
    }
    bool rollbackTransaction() override
    {
        // A lost session took its transaction with it: nothing to roll back, and the next statement may open anew.
        if (!m_mysql && m_inTransaction) {
            m_inTransaction = false;
            return false;
        }
        const bool done = simple("ROLLBACK", "Unable to rollback transaction");
        m_inTransaction = false;
        return done;
    }

    QStringList tables(QSql::TableType type) const override
    {
        QStringList names;
        // Without a live session the list is empty; this test comes before the query and does not
        // reconnect.
        if (!m_mysql)
            return names;
        // The query takes over the Result and deletes it.
        QSqlQuery q(createResult());
        QString sql = QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_schema = DATABASE()");
        if (type == QSql::Tables)
            sql += QStringLiteral(" AND table_type = 'BASE TABLE'");
        else if (type == QSql::Views)
            sql += QStringLiteral(" AND table_type = 'VIEW'");
        else if (type != QSql::AllTables)
            return names;
        if (q.exec(sql))
            while (q.next())
                names << q.value(0).toString();
        return names;
    }

    QSqlRecord record(const QString &table) const override
    {
        if (!m_mysql)
            return {};
        // LIMIT 0 brings the column descriptions without a row; Result::record() builds the fields
        // from them.
        QSqlQuery q(createResult());
        if (!q.exec(QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(escapeIdentifier(table, TableName))))
            return {};
        return q.record();
    }

    QSqlIndex primaryIndex(const QString &table) const override
    {
        QSqlIndex index(table);
        if (!m_mysql)
            return index;
        QSqlQuery q(createResult());
        if (!q.exec(QStringLiteral("SHOW INDEX FROM %1").arg(escapeIdentifier(table, TableName))))
            return index;
        // A second query while q is still being read works because the rows of q are already
        // stored on the client.
        const QSqlRecord columns = record(table);
        while (q.next()) {
            // In SHOW INDEX, column 2 is the key's name and column 4 the column's. A key over two
            // columns comes as two rows, which are appended in the order received.
            if (q.value(2).toString() != QLatin1String("PRIMARY"))
                continue;
            index.append(columns.field(q.value(4).toString()));
            index.setName(QStringLiteral("PRIMARY"));
        }
        return index;
    }

    // Writes a value as an SQL literal for statements put together as text. Result::exec() does
    // not use it: bound values travel apart from the statement.
    QString formatValue(const QSqlField &field, bool trimStrings) const override
    {
        if (field.isNull())
            return QStringLiteral("NULL");
        switch (field.metaType().id()) {
        case QMetaType::QString: {
            QByteArray text = field.value().toString().toUtf8();
            if (trimStrings)
                text = text.trimmed();
            return quote(text);
        }
        // Hex digits need no escaping, whatever bytes the value holds.
        case QMetaType::QByteArray:
            return QStringLiteral("X'%1'").arg(QString::fromLatin1(field.value().toByteArray().toHex()));
        case QMetaType::QDateTime:
            return QLatin1Char('\'') + field.value().toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
                + QLatin1Char('\'');
        case QMetaType::QDate:
            return QLatin1Char('\'') + field.value().toDate().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('\'');
        case QMetaType::QTime:
            return QLatin1Char('\'') + field.value().toTime().toString(QStringLiteral("hh:mm:ss.zzz")) + QLatin1Char('\'');
        case QMetaType::Bool:
            return field.value().toBool() ? QStringLiteral("1") : QStringLiteral("0");
        default:
            return QSqlDriver::formatValue(field, trimStrings);
        }
    }

    // Turns shop.ticket into `shop`.`ticket`. Backticks are doubled before the dots are replaced;
    // the other way round, the backticks put in for the dots would be doubled as well. The
    // identifier type makes no difference, so a dot is taken as a separator in field names too.
    QString escapeIdentifier(const QString &identifier, IdentifierType) const override
    {
        if (identifier.isEmpty() || isIdentifierEscaped(identifier, TableName))
            return identifier;
        QString escaped = identifier;
        escaped.replace(QLatin1Char('`'), QLatin1String("``"));
        escaped.replace(QLatin1Char('.'), QLatin1String("`.`"));
        return QLatin1Char('`') + escaped + QLatin1Char('`');
    }

    // More than two characters are asked for, since two backticks alone enclose no name.
    // escapeIdentifier() returns a quoted name unchanged, so quoting twice adds nothing.
    bool isIdentifierEscaped(const QString &identifier, IdentifierType) const override
    {
        return identifier.size() > 2 && identifier.startsWith(QLatin1Char('`')) && identifier.endsWith(QLatin1Char('`'));
    }

    QVariant handle() const override { return QVariant::fromValue(static_cast<void *>(m_mysql)); }

    MYSQL *mysql() const { return m_mysql; }
    int session() const { return m_session; }

private:
    // Returns false so that a caller can refuse and leave in one statement; closing the handle
    // stays with the caller. A code of 0 leaves the native code empty, and refusalInWords() passes
    // such texts through as they are.
    bool refuse(const QString &why, unsigned code)
    {
        setLastError(QSqlError(QStringLiteral("Unable to connect"), why, QSqlError::ConnectionError,
                               code ? QString::number(code) : QString()));
        return false;
    }

    bool simple(const char *statement, const char *what)
    {
        if (!ensureSession()) {
            setLastError(QSqlError(QString::fromLatin1(what), QStringLiteral("not connected"),
                                   QSqlError::ConnectionError, QString::number(CR_SERVER_GONE_ERROR)));
            return false;
        }
        if (mysql_real_query(m_mysql, statement, (unsigned long)std::strlen(statement)) == 0)
            return true;
        // Code and text are read before lost() closes the handle they belong to. The two tests are
        // the same as in Result::failed(), so a session lost under COMMIT is treated like one lost
        // under a query.
        const unsigned code = mysql_errno(m_mysql);
        setLastError(QSqlError(QString::fromLatin1(what), QString::fromUtf8(mysql_error(m_mysql)),
                               QSqlError::TransactionError, QString::number(code)));
        if (isLostSessionError(int(code)) || isNodeNotReadyError(int(code)))
            lost();
        return false;
    }

    // Escaping that is right whatever the server's backslash mode, with the session's own rules when open.
    QString quote(const QByteArray &text) const
    {
        // The worst case doubles each byte, and the library adds a closing zero: 3 bytes need 7.
        // truncate() then cuts the array to the length really written.
        QByteArray out(text.size() * 2 + 1, Qt::Uninitialized);
        if (m_mysql) {
            const unsigned long n = mysql_real_escape_string(m_mysql, out.data(), text.constData(), (unsigned long)text.size());
            out.truncate(qsizetype(n));
        } else {
            out.clear();
            for (char c : text) {
                if (c == '\'')
                    out += "''";
                else if (c == '\\')
                    out += "\\\\";
                else if (c == '\0')
                    out += "\\0";
                else
                    out += c;
            }
        }
        return QLatin1Char('\'') + QString::fromUtf8(out) + QLatin1Char('\'');
    }

    MYSQL *m_mysql = nullptr;
    int m_session = 0; // counts the sessions opened, so a statement knows whose it was prepared on
    Params m_params;
    // Tells a session that broke from one closed on purpose; ensureSession() reopens only the
    // first.
    bool m_lost = false;
    bool m_inTransaction = false;
    // Runs from the end of the last slow failed attempt and is invalid otherwise; ensureSession()
    // measures its pause by it.
    QElapsedTimer m_slowFailure;
};

Result::Result(const Driver *driver) : QSqlResult(driver) {}

// May open a new session on the way, so the session number must be compared after this call, as
// exec() does. Null means there is no session and none could be opened.
MYSQL *Result::connection() const
{
    const auto *d = static_cast<const Driver *>(driver());
    return d && d->ensureSession() ? d->mysql() : nullptr;
}

QVariant Result::handle() const
{
    if (m_stmt)
        return QVariant::fromValue(static_cast<void *>(m_stmt));
    return QVariant::fromValue(static_cast<void *>(m_result));
}

// Drops the rows and what describes them but keeps m_stmt, so a prepared statement can be run
// again. m_fields pointed into one of the results freed here and is reset with them.
void Result::clearRows()
{
    if (m_result) {
        mysql_free_result(m_result);
        m_result = nullptr;
    }
    if (m_meta) {
        mysql_free_result(m_meta);
        m_meta = nullptr;
    }
    if (m_stmt)
        mysql_stmt_free_result(m_stmt);
    m_out.clear();
    m_outBuffers.clear();
    m_outLengths.clear();
    m_outNull.clear();
    m_outError.clear();
    m_fields = nullptr;
    m_fieldCount = 0;
    m_types.clear();
    m_row.clear();
    m_rows = -1;
    m_affected = -1;
    m_insertId = 0;
    setAt(QSql::BeforeFirstRow);
    setActive(false);
}

// Releases rows and statement; m_preparedSql stays. The rows go first, as clearRows() still needs
// m_stmt to free them.
void Result::cleanup()
{
    clearRows();
    if (m_stmt) {
        // The statement belongs to a session that may be gone already; the library then only frees it.
        mysql_stmt_close(m_stmt);
        m_stmt = nullptr;
    }
}

// QSqlQuery::finish() ends up here: the stored rows of a prepared statement are given back, while
// the statement stays ready for another exec().
void Result::detachFromResultSet()
{
    if (m_stmt)
        mysql_stmt_free_result(m_stmt);
}

bool Result::failed(const QString &what, QSqlError::ErrorType type, unsigned code, const char *text)
{
    // The error is set first: text mostly points into the handle, which lost() closes. The "not
    // connected" failures carry CR_SERVER_GONE_ERROR and so mark the session lost as well; on a
    // driver that is not open this leads to no reconnect, because ensureSession() asks isOpen().
    setLastError(QSqlError(what, QString::fromUtf8(text ? text : ""), type, QString::number(code)));
    if (isLostSessionError(int(code)) || isNodeNotReadyError(int(code)))
        static_cast<const Driver *>(driver())->lost();
    return false;
}

bool Result::reset(const QString &query)
{
    // Also drops a statement prepared on this object before, so a later exec() without a new
    // prepare() returns false.
    cleanup();
    MYSQL *mysql = connection();
    if (!mysql || !driver()->isOpen())
        return failed(QStringLiteral("Unable to execute query"), QSqlError::ConnectionError, CR_SERVER_GONE_ERROR,
                      "not connected");
    const QByteArray sql = query.toUtf8();
    if (mysql_real_query(mysql, sql.constData(), (unsigned long)sql.size()) != 0)
        return failed(QStringLiteral("Unable to execute query"), QSqlError::StatementError, mysql_errno(mysql),
                      mysql_error(mysql));
    // Null has two meanings here: the statement returns no rows, or storing them failed. The field
    // count tells them apart, being above 0 only when there should have been rows.
    m_result = mysql_store_result(mysql);
    if (!m_result && mysql_field_count(mysql) > 0)
        return failed(QStringLiteral("Unable to store result"), QSqlError::StatementError, mysql_errno(mysql),
                      mysql_error(mysql));
    // Read after the rows are stored and before mysql_next_result moves on, since the further
    // results of a procedure replace both numbers.
    m_affected = qint64(mysql_affected_rows(mysql));
    m_insertId = mysql_insert_id(mysql);
    // A procedure's call ends with a status of its own, after any rows: read them so the session stays usable.
    while (mysql_more_results(mysql)) {
        // Above 0 is an error, -1 means nothing follows. An error late in a procedure fails the
        // whole call, even if its first rows are already stored.
        if (mysql_next_result(mysql) > 0)
            return failed(QStringLiteral("Unable to execute query"), QSqlError::StatementError, mysql_errno(mysql),
                          mysql_error(mysql));
        if (MYSQL_RES *more = mysql_store_result(mysql))
            mysql_free_result(more);
    }
    // The first result is kept, and its column types are worked out once here so that takeText()
    // need not do it for each row.
    if (m_result) {
        m_fieldCount = mysql_num_fields(m_result);
        m_fields = mysql_fetch_fields(m_result);
        for (unsigned i = 0; i < m_fieldCount; ++i)
            m_types.push_back(metaTypeOf(m_fields[i]));
        m_rows = qint64(mysql_num_rows(m_result));
        setSelect(true);
    } else {
        setSelect(false);
    }
    setActive(true);
    return true;
}

bool Result::prepare(const QString &query)
{
    cleanup();
    // Noted before the connection is tried. cleanup() does not touch it, so it outlives the
    // statement handle.
    m_preparedSql = query;
    MYSQL *mysql = connection();
    if (!mysql || !driver()->isOpen())
        return failed(QStringLiteral("Unable to prepare statement"), QSqlError::ConnectionError, CR_SERVER_GONE_ERROR,
                      "not connected");
    m_stmt = mysql_stmt_init(mysql);
    if (!m_stmt)
        return failed(QStringLiteral("Unable to prepare statement"), QSqlError::StatementError, mysql_errno(mysql),
                      mysql_error(mysql));
    const QByteArray sql = query.toUtf8();
    if (mysql_stmt_prepare(m_stmt, sql.constData(), (unsigned long)sql.size()) != 0) {
        // Both are copied first, because closing the statement frees the text.
        const unsigned code = mysql_stmt_errno(m_stmt);
        const QByteArray text = mysql_stmt_error(m_stmt);
        mysql_stmt_close(m_stmt);
        m_stmt = nullptr;
        return failed(QStringLiteral("Unable to prepare statement"), QSqlError::StatementError, code, text.constData());
    }
    // Taken at the end, since connection() above may just have opened a new session.
    m_preparedSession = static_cast<const Driver *>(driver())->session();
    return true;
}

// Runs the prepared statement: clears the old rows, makes sure of the session, binds the values,
// executes, and for a result set stores the rows and binds the output buffers. The order matters,
// as the buffer sizes are known only once the rows are stored.
bool Result::exec()
{
    // prepare() failed or was not called; an error it set is left in place.
    if (!m_stmt)
        return false;
    clearRows();
    if (!connection() || !driver()->isOpen())
        return failed(QStringLiteral("Unable to execute statement"), QSqlError::ConnectionError, CR_SERVER_GONE_ERROR,
                      "not connected");
    // Prepared on a session since lost: the statement is prepared again on the new one.
    if (m_preparedSession != static_cast<const Driver *>(driver())->session()) {
        const QString sql = m_preparedSql;
        if (!prepare(sql))
            return false;
    }
    // Held by the base class, so preparing again above has not lost them.
    const QList<QVariant> values = boundValues();
    const unsigned expected = mysql_stmt_param_count(m_stmt);
    // The library reads one bind for each placeholder: with fewer values it would read past the
    // end of the vector.
    if (unsigned(values.size()) != expected) {
        setLastError(QSqlError(QStringLiteral("Unable to execute statement"),
                               QStringLiteral("%1 values bound for %2 placeholders").arg(values.size()).arg(expected),
                               QSqlError::StatementError));
        return false;
    }
    // The binds point into the four vectors after them. All get their full size before the loop
    // and live until the statement has run, so the pointers stay valid.
    std::vector<MYSQL_BIND> in(values.size());
    std::vector<QByteArray> text(values.size());
    std::vector<long long> integers(values.size());
    std::vector<double> doubles(values.size());
    std::vector<MYSQL_TIME> times(values.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
        MYSQL_BIND &b = in[size_t(i)];
        std::memset(&b, 0, sizeof b);
        const QVariant &v = values.at(i);
        if (isNullValue(v)) {
            b.buffer_type = MYSQL_TYPE_NULL;
            continue;
        }
        // Integers of all widths go as 64 bits and let the server narrow them. Types not named
        // here go as text.
        switch (v.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::Long:
        case QMetaType::LongLong:
            integers[size_t(i)] = v.toLongLong();
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &integers[size_t(i)];
            break;
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::UChar:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            // The cast keeps the bits and is_unsigned says how to read them: 18446744073709551615
            // is stored as -1 and still arrives as the large number.
            integers[size_t(i)] = (long long)v.toULongLong();
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.is_unsigned = 1;
            b.buffer = &integers[size_t(i)];
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            doubles[size_t(i)] = v.toDouble();
            b.buffer_type = MYSQL_TYPE_DOUBLE;
            b.buffer = &doubles[size_t(i)];
            break;
        case QMetaType::QDateTime: {
            // Date and clock time are sent as the QDateTime shows them, without a change of time
            // zone; reading back does not convert either.
            const QDateTime dt = v.toDateTime();
            times[size_t(i)] = timeOf(dt.date(), dt.time(), MYSQL_TYPE_DATETIME);
            b.buffer_type = MYSQL_TYPE_DATETIME;
            b.buffer = &times[size_t(i)];
            break;
        }
        case QMetaType::QDate:
            times[size_t(i)] = timeOf(v.toDate(), QTime(), MYSQL_TYPE_DATE);
            b.buffer_type = MYSQL_TYPE_DATE;
            b.buffer = &times[size_t(i)];
            break;
        case QMetaType::QTime:
            times[size_t(i)] = timeOf(QDate(), v.toTime(), MYSQL_TYPE_TIME);
            b.buffer_type = MYSQL_TYPE_TIME;
            b.buffer = &times[size_t(i)];
            break;
        // Sent as a blob so that the server does not treat the bytes as text in the session's
        // character set. The length is given, so zero bytes inside are kept.
        case QMetaType::QByteArray:
            text[size_t(i)] = v.toByteArray();
            b.buffer_type = MYSQL_TYPE_BLOB;
            b.buffer = text[size_t(i)].data();
            b.buffer_length = (unsigned long)text[size_t(i)].size();
            break;
        default:
            text[size_t(i)] = v.toString().toUtf8();
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = text[size_t(i)].data();
            b.buffer_length = (unsigned long)text[size_t(i)].size();
            break;
        }
    }
    // A statement without placeholders has nothing to bind, and the empty vector has no data to
    // point to.
    if (!in.empty() && mysql_stmt_bind_param(m_stmt, in.data()))
        return failed(QStringLiteral("Unable to bind values"), QSqlError::StatementError, mysql_stmt_errno(m_stmt),
                      mysql_stmt_error(m_stmt));
    if (mysql_stmt_execute(m_stmt))
        return failed(QStringLiteral("Unable to execute statement"), QSqlError::StatementError,
                      mysql_stmt_errno(m_stmt), mysql_stmt_error(m_stmt));
    m_affected = qint64(mysql_stmt_affected_rows(m_stmt));
    m_insertId = mysql_stmt_insert_id(m_stmt);
    // Null when the statement returns no rows; the other branch then reads what a procedure's call
    // leaves behind.
    m_meta = mysql_stmt_result_metadata(m_stmt);
    if (m_meta) {
        const my_bool yes = 1;
        // Must come before the rows are stored: with this set, storing works out the longest value
        // of each column, and bindOutput() sizes its text and byte buffers by that.
        mysql_stmt_attr_set(m_stmt, STMT_ATTR_UPDATE_MAX_LENGTH, &yes);
        if (mysql_stmt_store_result(m_stmt))
            return failed(QStringLiteral("Unable to store result"), QSqlError::StatementError,
                          mysql_stmt_errno(m_stmt), mysql_stmt_error(m_stmt));
        m_fieldCount = mysql_num_fields(m_meta);
        m_fields = mysql_fetch_fields(m_meta);
        for (unsigned i = 0; i < m_fieldCount; ++i)
            m_types.push_back(metaTypeOf(m_fields[i]));
        m_rows = qint64(mysql_stmt_num_rows(m_stmt));
        if (!bindOutput())
            return failed(QStringLiteral("Unable to bind results"), QSqlError::StatementError,
                          mysql_stmt_errno(m_stmt), mysql_stmt_error(m_stmt));
        setSelect(true);
    } else {
        // A procedure's call: its closing status must be read before the session can run more.
        while (mysql_stmt_more_results(m_stmt))
            if (mysql_stmt_next_result(m_stmt) > 0)
                break;
        setSelect(false);
    }
    setActive(true);
    return true;
}

// Gives each column a buffer in one of four forms: 64-bit integer, double, MYSQL_TIME, or bytes
// and text. takeBound() reads the same four back, so a change here needs its match there.
bool Result::bindOutput()
{
    m_out.assign(m_fieldCount, MYSQL_BIND{});
    m_outBuffers.resize(m_fieldCount);
    m_outLengths.assign(m_fieldCount, 0);
    m_outNull.assign(m_fieldCount, 0);
    m_outError.assign(m_fieldCount, 0);
    for (unsigned i = 0; i < m_fieldCount; ++i) {
        const MYSQL_FIELD &f = m_fields[i];
        MYSQL_BIND &b = m_out[i];
        std::memset(&b, 0, sizeof b);
        qsizetype size;
        // The library widens smaller integers to 64 bits; takeBound() narrows them to the type in
        // m_types.
        if (isInteger(f.type)) {
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.is_unsigned = (f.flags & UNSIGNED_FLAG) ? 1 : 0;
            size = sizeof(long long);
        } else if (f.type == MYSQL_TYPE_FLOAT || f.type == MYSQL_TYPE_DOUBLE) {
            b.buffer_type = MYSQL_TYPE_DOUBLE;
            size = sizeof(double);
        } else if (isTemporal(f.type)) {
            b.buffer_type = f.type == MYSQL_TYPE_NEWDATE ? MYSQL_TYPE_DATE : f.type;
            size = sizeof(MYSQL_TIME);
        } else {
            // Decimals come here too and arrive as text, so their digits survive for the
            // high-precision policy.
            b.buffer_type = m_types[i].id() == QMetaType::QByteArray ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
            // Room for the longest value stored: 12 bytes give a buffer of 13. The extra byte also
            // keeps the buffer from being empty when a column holds nothing but empty values.
            size = qsizetype(f.max_length) + 1;
        }
        m_outBuffers[i] = QByteArray(size, '\0');
        b.buffer = m_outBuffers[i].data();
        b.buffer_length = (unsigned long)size;
        b.length = &m_outLengths[i];
        b.is_null = &m_outNull[i];
        b.error = &m_outError[i];
    }
    return mysql_stmt_bind_result(m_stmt, m_out.data()) == 0;
}

// Decodes the buffers mysql_stmt_fetch has just filled into m_row, with the types the text
// protocol would give, so callers see the same kinds of values either way.
void Result::takeBound()
{
    m_row.resize(qsizetype(m_fieldCount));
    for (unsigned i = 0; i < m_fieldCount; ++i) {
        const MYSQL_FIELD &f = m_fields[i];
        const MYSQL_BIND &b = m_out[i];
        if (m_outNull[i]) {
            m_row[i] = QVariant(m_types[i]);
            continue;
        }
        const char *data = m_outBuffers[i].constData();
        if (b.buffer_type == MYSQL_TYPE_LONGLONG) {
            long long v;
            // Copied out because the byte buffer promises no alignment for a long long.
            std::memcpy(&v, data, sizeof v);
            switch (m_types[i].id()) {
            case QMetaType::UInt:
                // The column was bound as unsigned, so 4294967295 arrives whole and fits the uint
                // again.
                m_row[i] = uint(v);
                break;
            case QMetaType::ULongLong:
                m_row[i] = qulonglong(v);
                break;
            case QMetaType::LongLong:
                m_row[i] = qlonglong(v);
                break;
            default:
                m_row[i] = int(v);
            }
        } else if (b.buffer_type == MYSQL_TYPE_DOUBLE) {
            double v;
            std::memcpy(&v, data, sizeof v);
            m_row[i] = v;
        } else if (isTemporal(b.buffer_type)) {
            MYSQL_TIME t;
            std::memcpy(&t, data, sizeof t);
            m_row[i] = valueFromTime(f.type, t);
        } else {
            // The length reported is that of the full value and may exceed the buffer if it was
            // cut short; the minimum keeps the read inside it.
            m_row[i] = valueFromText(f, m_types[i], data, qMin<unsigned long>(m_outLengths[i], b.buffer_length),
                                     numericalPrecisionPolicy());
        }
    }
}

bool Result::takeText(MYSQL_ROW row)
{
    if (!row)
        return false;
    // Values may hold zero bytes, so their lengths must come from the library. They belong to the
    // row just fetched and must be read before the next one.
    const unsigned long *lengths = mysql_fetch_lengths(m_result);
    m_row.resize(qsizetype(m_fieldCount));
    for (unsigned i = 0; i < m_fieldCount; ++i)
        m_row[i] = valueFromText(m_fields[i], m_types[i], row[i], lengths[i], numericalPrecisionPolicy());
    return true;
}

bool Result::fetch(int i)
{
    // m_rows is known up front because the result is stored whole; it is -1 while there is none.
    if (!isActive() || !isSelect() || i < 0 || i >= m_rows)
        return false;
    // A forward-only query may skip ahead but not go back, although the stored rows would allow
    // it.
    if (isForwardOnly() && at() != QSql::BeforeFirstRow && i < at())
        return false;
    // The row is already decoded in m_row. Reading again without a seek would move on to the next
    // one.
    if (i == at())
        return true;
    return readRow(i, true);
}

bool Result::fetchNext()
{
    if (!isActive() || !isSelect())
        return false;
    const int next = at() == QSql::BeforeFirstRow ? 0 : at() + 1;
    // No seek is needed: after a row is read, by this method or by fetch(), the library's cursor
    // stands on the one behind it.
    return next < m_rows && readRow(next, false);
}

bool Result::readRow(int row, bool seek)
{
    if (m_result) {
        if (seek)
            mysql_data_seek(m_result, my_ulonglong(row));
        if (!takeText(mysql_fetch_row(m_result)))
            return false;
    } else if (m_stmt) {
        if (seek)
            mysql_stmt_data_seek(m_stmt, my_ulonglong(row));
        const int rc = mysql_stmt_fetch(m_stmt);
        // 1 is an error. A truncated row has a code of its own and is still taken; takeBound()
        // keeps within the buffers.
        if (rc == 1 || rc == MYSQL_NO_DATA)
            return false;
        takeBound();
    } else {
        return false;
    }
    // The position moves only once the row has been decoded; on a failure at() keeps its old
    // value.
    setAt(row);
    return true;
}

bool Result::fetchLast()
{
    if (m_rows <= 0)
        return false;
    return fetch(int(m_rows - 1));
}

QVariant Result::data(int field)
{
    // Also covers the time before the first fetch, when m_row is empty: data() then gives an
    // invalid QVariant and isNull() says true.
    if (field < 0 || field >= m_row.size())
        return {};
    return m_row.at(field);
}

bool Result::isNull(int field)
{
    return field < 0 || field >= m_row.size() || m_row.at(field).isNull();
}

int Result::size() { return isSelect() ? int(m_rows) : -1; }

int Result::numRowsAffected() { return int(m_affected); }

QVariant Result::lastInsertId() const
{
    // 0 means the statement generated no AUTO_INCREMENT value.
    if (!isActive() || m_insertId == 0)
        return {};
    return qulonglong(m_insertId);
}

QSqlRecord Result::record() const
{
    QSqlRecord record;
    if (!isActive() || !isSelect())
        return record;
    for (unsigned i = 0; i < m_fieldCount; ++i) {
        const MYSQL_FIELD &f = m_fields[i];
        // The table named is the real one behind an alias. An expression such as COUNT(*) has
        // none, and its field is marked read-only below.
        QSqlField field(QString::fromUtf8(f.name, qsizetype(f.name_length)), m_types[i],
                        QString::fromUtf8(f.org_table, qsizetype(f.org_table_length)));
        field.setRequired(f.flags & NOT_NULL_FLAG);
        field.setLength(qsizetype(f.length));
        field.setPrecision(qsizetype(f.decimals));
        field.setAutoValue(f.flags & AUTO_INCREMENT_FLAG);
        field.setReadOnly(f.org_table_length == 0);
        record.append(field);
    }
    return record;
}

} // namespace

void registerDriver()
{
    static QMutex mutex;
    static bool done = false;
    // Threads that come at the same time wait here until the first has finished, so none goes on
    // before the driver is registered. done is read and written only under this lock.
    QMutexLocker lock(&mutex);
    if (done)
        return;
    // The library's global state must be set up once, before threads use it.
    mysql_library_init(0, nullptr, nullptr);
    // Qt takes over the creator object and deletes it.
    QSqlDatabase::registerSqlDriver(QString::fromLatin1(kDriverName), new QSqlDriverCreator<Driver>);
    done = true;
}

// Sets up the connection without opening it: host, account and options are for the caller to fill
// in before open().
QSqlDatabase addDatabase(const QString &connectionName)
{
    registerDriver();
    return QSqlDatabase::addDatabase(QString::fromLatin1(kDriverName), connectionName);
}

// Includes the codes of a failed connect, so a reconnect that did not succeed counts like a lost
// session. simple() and failed() drop the handle on these codes.
bool isLostSessionError(int code)
{
    // Server side: shutdown in progress, connection killed, idle session closed.
    constexpr int kServerShutdown = 1053, kConnectionKilled = 1927, kIdleClosed = 4031;
    return code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST || code == CR_SSL_CONNECTION_ERROR
        || code == CR_SERVER_LOST_EXTENDED || code == CR_CONNECTION_ERROR || code == CR_CONN_HOST_ERROR
        || code == kServerShutdown || code == kConnectionKilled || code == kIdleClosed;
}

// The link may still be up when these arrive, yet simple() and failed() drop the session as for a
// lost one, so a later statement connects anew.
bool isNodeNotReadyError(int code)
{
    constexpr int kNotReady = 1047, kCommitFailed = 1180;
    return code == kNotReady || code == kCommitFailed;
}

bool isLostSessionError(const QString &nativeCode)
{
    // An empty native code, as refuse() leaves for its own refusals, does not parse and so is not
    // taken for a lost session.
    bool ok = false;
    const int code = nativeCode.toInt(&ok);
    return ok && isLostSessionError(code);
}

bool isRetryableError(const QString &nativeCode)
{
    bool ok = false;
    const int code = nativeCode.toInt(&ok);
    constexpr int kDeadlockOrCertification = 1213;
    // After a deadlock the session is still there, but the server has rolled back the transaction:
    // the caller must roll back and repeat the whole of it, not just the last statement.
    return ok && (isLostSessionError(code) || isNodeNotReadyError(code) || code == kDeadlockOrCertification);
}

QString refusalInWords(int code, const QString &text, const QString &host, int port)
{
    const QString lower = text.toLower();
    // Refusals made in connectSession() without a code are already plain sentences.
    if (code == 0 && !text.isEmpty())
        return text;
    // The text is searched as well as the code, since a TLS failure may come under another code.
    // The tests run from the particular to the general: "validation of ssl server certificate
    // failed" also contains "certificate", so the name test must come before the one for the
    // authority.
    if (code == CR_SSL_CONNECTION_ERROR || lower.contains(QLatin1String("ssl")) || lower.contains(QLatin1String("tls"))) {
        if (lower.contains(QLatin1String("does not support")) || lower.contains(QLatin1String("not support ssl"))
            || lower.contains(QLatin1String("did not offer")) || lower.contains(QLatin1String("required")))
            return QStringLiteral("the server did not offer encryption");
        if (lower.contains(QLatin1String("hostname")) || lower.contains(QLatin1String("host name"))
            || lower.contains(QLatin1String("validation of ssl server certificate failed"))
            || lower.contains(QLatin1String("mismatch")))
            return QStringLiteral("the server's certificate is not for %1").arg(host);
        if (lower.contains(QLatin1String("verif")) || lower.contains(QLatin1String("certificate"))
            || lower.contains(QLatin1String("issuer")))
            return QStringLiteral("the server's certificate is not signed by the certificate authority in the "
                                  "settings");
        return QStringLiteral("the encrypted connection to %1 failed (%2)").arg(host, text);
    }
    switch (code) {
    case CR_CONN_HOST_ERROR:
    case CR_CONNECTION_ERROR:
        return QStringLiteral("no database server answers at %1 port %2").arg(host).arg(port);
    case CR_UNKNOWN_HOST:
        return QStringLiteral("the server name %1 is not known on this network").arg(host);
    case CR_SERVER_LOST:
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST_EXTENDED:
        return QStringLiteral("the server at %1 did not answer in time").arg(host);
    case 1045:
        return QStringLiteral("the server refused the account name or password");
    case 4151:
        return QStringLiteral("the account is disabled");
    case 1862:
        return QStringLiteral("the account's password has expired and must be changed");
    case 1040:
        return QStringLiteral("the server has too many connections right now");
    case 1044:
    case 1049:
        return QStringLiteral("the account may not open the help-desk database");
    // Codes without a sentence of their own keep the words of the server or library.
    default:
        return text;
    }
}

} // namespace quillon::sql
