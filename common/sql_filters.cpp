/*
 * Builds WHERE conditions as text with the values already quoted. The column name goes in as it
 * stands, so it must come from the program, while the value passes through sqlLiteral and the
 * connection's driver.
 */
#include "sql_filters.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlField>

namespace quillon {

QString sqlLiteral(const QString &value)
{
    // The false keeps Qt from opening a closed connection just to quote a value.
    return sqlLiteral(QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false), value);
}

QString sqlLiteral(const QSqlDatabase &db, const QString &value)
{
    QSqlField field{QString(), QMetaType(QMetaType::QString)};
    field.setValue(value);
    const QSqlDriver *driver = db.driver();
    if (driver)
        return driver->formatValue(field);
    // No driver at all: quote by hand; the statement fails anyway without a connection.
    QString quoted = value;
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString escapeLikeWord(const QString &word)
{
    QString escaped;
    escaped.reserve(word.size());
    for (const QChar c : word) {
        // The escape character needs escaping as well: "50%!" becomes "50!%!!".
        if (c == QLatin1Char('!') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped.append(QLatin1Char('!'));
        escaped.append(c);
    }
    return escaped;
}

QString containsFilter(const QString &column, const QString &word)
{
    // The word is escaped before the outer wildcards are added, so only those two stay active:
    // "a_b" gives '%a!_b%'.
    return column + QLatin1String(" LIKE ")
        + sqlLiteral(QLatin1Char('%') + escapeLikeWord(word) + QLatin1Char('%'))
        + QLatin1String(" ESCAPE '!'");
}

QString exactTextFilter(const QString &column, const QString &value)
{
    const QString literal = sqlLiteral(value);
    return column + QLatin1String(" = ") + literal + QLatin1String(" AND BINARY ") + column
        + QLatin1String(" = BINARY ") + literal;
}

} // namespace quillon
