#pragma once

#include <QString>

class QSqlDatabase;

// WHERE clauses for QSqlTableModel::setFilter. Values become SQL literals made by
// the default connection's driver, so no outside text can change a filter's meaning.
namespace quillon {

// A string literal for `value`, quoted and escaped by the default connection's driver.
QString sqlLiteral(const QString &value);
// The same, quoted by `db`'s driver.
QString sqlLiteral(const QSqlDatabase &db, const QString &value);

// `word` with the LIKE wildcards "%" and "_" and the escape character "!" escaped,
// so that it matches itself only (used with ESCAPE '!').
QString escapeLikeWord(const QString &word);

// "<column> LIKE '%word%' ESCAPE '!'": rows whose column contains `word` literally.
QString containsFilter(const QString &column, const QString &word);

// "<column> = 'value'" compared byte for byte, so case, accents and trailing blanks
// count; the plain comparison stays in front so an index on the column still serves.
QString exactTextFilter(const QString &column, const QString &value);

} // namespace quillon
