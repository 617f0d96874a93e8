#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

// The backup file's own rules as plain functions: how values are written,
// how statements are split and read back, and the manifest at the end.
namespace quillon::backup {

inline constexpr int kFormatVersion = 1;

// How a column's values are written: integers bare, binary as X'..', the rest quoted.
enum class ValueKind { Integer, Text, Binary };

// From information_schema.COLUMNS.DATA_TYPE.
ValueKind kindOfDataType(const QString &dataType);
// Temporal and decimal values are read as the server's own text so nothing is rounded.
bool readAsText(const QString &dataType);

QByteArray quoteIdentifier(const QString &name);
void appendQuoted(QByteArray &out, const QByteArray &utf8);
void appendLiteral(QByteArray &out, ValueKind kind, const QVariant &value);

struct TableEntry {
    QString name;
    qint64 rows = 0;
    QByteArray sha256; // lower-case hex
    bool operator==(const TableEntry &o) const { return name == o.name && rows == o.rows && sha256 == o.sha256; }
};

struct Manifest {
    int format = 0;
    QString database;
    QString created;       // UTC, ISO 8601
    QString schemaVersion; // fingerprint of the tables' definitions
    QList<TableEntry> tables;
};

QByteArray formatManifest(const Manifest &manifest);
// `lines` are the file's trailing comment lines, first one the manifest's opening line.
bool parseManifest(const QList<QByteArray> &lines, Manifest &out, QString *error);
bool isManifestStart(const QByteArray &commentLine);

// The definition without its AUTO_INCREMENT counter, which changes with every insert.
QByteArray definitionForFingerprint(const QByteArray &createStatement);
QString schemaFingerprint(const QList<QByteArray> &definitions);

// Splits a script into statements at top-level semicolons; quotes, backticks and
// comments are respected. Comment lines between statements come out on their own.
class ScriptSplitter
{
public:
    // A false return stops the split.
    std::function<bool(const QByteArray &statement, qint64 line)> onStatement;
    std::function<void(const QByteArray &commentLine)> onComment;

    bool feed(const QByteArray &bytes);
    // False when text is left without its closing semicolon or quote.
    bool finish(QString *error);
    qint64 line() const { return m_line; }

private:
    enum class State { Normal, Single, Double, Backtick, LineComment, BlockComment };
    bool scan(bool atEnd);

    QByteArray m_buf;
    qsizetype m_pos = 0;
    qsizetype m_start = 0;
    State m_state = State::Normal;
    bool m_inStatement = false;
    qint64 m_line = 1;
    qint64 m_statementLine = 1;
    bool m_stopped = false;
};

// `CREATE TABLE `name` (...`; the name, or empty when the statement is not one.
QString createdTable(const QByteArray &statement);

// `INSERT INTO `t` (`a`,..) VALUES (..),(..)`, checked literal by literal. Each
// row's text from "(" to ")" goes to onRow. False with `error` when malformed.
bool scanInsert(const QByteArray &statement, QString *table, QStringList *columns,
                const std::function<void(const char *row, qsizetype size)> &onRow, QString *error);

} // namespace quillon::backup
