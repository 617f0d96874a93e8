/*
 * Turns database values, identifiers and the manifest into the text of a backup file, and takes
 * that text apart again. On the way out, kindOfDataType picks a column's form and appendLiteral
 * writes each value in it. On the way in, ScriptSplitter cuts the bytes into statements and
 * comment lines, which createdTable, scanInsert and parseManifest then check. Writer and reader
 * are two halves of one grammar, so a change to how something is written needs the same change
 * where it is read. Only the splitter keeps state between calls; it must be fed in file order and
 * closed with finish.
 */
#include "backup_format.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace quillon::backup {

namespace {
const QByteArray kManifestStart = QByteArrayLiteral("-- quillon-backup manifest");
const QByteArray kManifestEnd = QByteArrayLiteral("-- end of manifest");

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Reads a `quoted` identifier at `at`; moves past it.
bool readIdentifier(const QByteArray &s, qsizetype &at, QString *name)
{
    // A missing opening or closing backtick leaves `at` and `name` as they were.
    if (at >= s.size() || s.at(at) != '`')
        return false;
    QByteArray out;
    for (qsizetype i = at + 1; i < s.size(); ++i) {
        if (s.at(i) == '`') {
            // A doubled backtick stands for one inside the name. For `a``b` the pair at offsets 2
            // and 3 becomes one backtick, the one at 5 closes, and `at` ends at 6.
            if (i + 1 < s.size() && s.at(i + 1) == '`') {
                out += '`';
                ++i;
                continue;
            }
            at = i + 1;
            *name = QString::fromUtf8(out);
            return !out.isEmpty();
        }
        out += s.at(i);
    }
    return false;
}

void skipSpace(const QByteArray &s, qsizetype &at)
{
    while (at < s.size() && isSpace(s.at(at)))
        ++at;
}

// Compares byte for byte, so case matters. On a mismatch `at` has still moved over leading space,
// but no further. Near the end mid() gives fewer bytes than `word` has, which counts as a
// mismatch.
bool expect(const QByteArray &s, qsizetype &at, const char *word)
{
    skipSpace(s, at);
    const qsizetype n = qsizetype(qstrlen(word));
    if (s.mid(at, n) != word)
        return false;
    at += n;
    return true;
}

// One literal as the writer makes them; moves past it.
bool readLiteral(const char *p, qsizetype size, qsizetype &at)
{
    // Checks the shape without converting the value. On failure `at` keeps its place; on success
    // the caller must test the byte after it. 1.5 passes here as 1, and scanInsert then refuses
    // the dot where it wants a comma or a parenthesis.
    if (at >= size)
        return false;
    const char c = p[at];
    if (c == 'N') {
        if (size - at >= 4 && qstrncmp(p + at, "NULL", 4) == 0) {
            at += 4;
            return true;
        }
        return false;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
        qsizetype i = at + (c == '-' ? 1 : 0);
        const qsizetype digits = i;
        while (i < size && p[i] >= '0' && p[i] <= '9')
            ++i;
        if (i == digits)
            return false;
        at = i;
        return true;
    }
    if (c == 'X') {
        if (at + 1 >= size || p[at + 1] != '\'')
            return false;
        qsizetype i = at + 2;
        while (i < size && isHex(p[i]))
            ++i;
        // i - at - 2 is the count of hex digits, and an odd count cannot make whole bytes. For
        // X'0aff' at offset 0 the loop stops at 6, so there are 4 digits and `at` becomes 7. X''
        // passes as an empty value.
        if (i >= size || p[i] != '\'' || (i - at - 2) % 2)
            return false;
        at = i + 1;
        return true;
    }
    if (c == '\'') {
        for (qsizetype i = at + 1; i < size; ++i) {
            // A backslash takes the next byte with it, so the inner quote of 'it\'s' does not end
            // the literal.
            if (p[i] == '\\') {
                ++i;
                continue;
            }
            if (p[i] == '\'') {
                at = i + 1;
                return true;
            }
        }
        return false;
    }
    return false;
}
} // namespace

// Wants the bare type name: int is found, int(11) would not be. Whatever is in neither list,
// decimals and dates included, becomes Text and is written quoted.
ValueKind kindOfDataType(const QString &dataType)
{
    static const QStringList integers = {QStringLiteral("tinyint"), QStringLiteral("smallint"),
                                         QStringLiteral("mediumint"), QStringLiteral("int"),
                                         QStringLiteral("bigint")};
    static const QStringList binaries = {QStringLiteral("binary"),   QStringLiteral("varbinary"),
                                         QStringLiteral("tinyblob"), QStringLiteral("blob"),
                                         QStringLiteral("mediumblob"), QStringLiteral("longblob"),
                                         QStringLiteral("bit"),      QStringLiteral("geometry")};
    const QString type = dataType.toLower();
    if (integers.contains(type))
        return ValueKind::Integer;
    if (binaries.contains(type))
        return ValueKind::Binary;
    return ValueKind::Text;
}

// None of these types is in the lists of kindOfDataType, so a column read as text is also written
// as a quoted literal.
bool readAsText(const QString &dataType)
{
    static const QStringList types = {QStringLiteral("date"),    QStringLiteral("datetime"),
                                      QStringLiteral("timestamp"), QStringLiteral("time"),
                                      QStringLiteral("year"),    QStringLiteral("decimal"),
                                      QStringLiteral("float"),   QStringLiteral("double")};
    return types.contains(dataType.toLower());
}

// The inverse of readIdentifier: a`b becomes `a``b`.
QByteArray quoteIdentifier(const QString &name)
{
    QByteArray out = name.toUtf8();
    out.replace('`', "``");
    return '`' + out + '`';
}

void appendQuoted(QByteArray &out, const QByteArray &utf8)
{
    out.reserve(out.size() + utf8.size() + 8);
    out += '\'';
    const char *p = utf8.constData();
    const qsizetype n = utf8.size();
    qsizetype run = 0;
    // Plain stretches are copied whole and only the special bytes are replaced. For it's the loop
    // stops at 2, appends "it" and the escaped quote, sets run to 3, and the tail "s" follows
    // after the loop. Working on bytes is enough because no byte of a multi-byte UTF-8 character
    // equals one of these.
    for (qsizetype i = 0; i < n; ++i) {
        const char c = p[i];
        const char *escape = nullptr;
        switch (c) {
        case '\'': escape = "\\'"; break;
        case '\\': escape = "\\\\"; break;
        case '\0': escape = "\\0"; break;
        case '\n': escape = "\\n"; break;
        case '\r': escape = "\\r"; break;
        case '\x1a': escape = "\\Z"; break;
        // This continues the for loop, not the switch, so an ordinary byte just lengthens the
        // current run.
        default: continue;
        }
        out.append(p + run, i - run);
        out.append(escape, 2);
        run = i + 1;
    }
    out.append(p + run, n - run);
    out += '\'';
}

void appendLiteral(QByteArray &out, ValueKind kind, const QVariant &value)
{
    // Tested before the kind, so a null of any type is written as a bare NULL and stays distinct
    // from an empty text or X''.
    if (value.isNull()) {
        out += "NULL";
        return;
    }
    switch (kind) {
    case ValueKind::Integer: {
        const QByteArray digits = value.toString().toLatin1();
        bool ok = false;
        // The second, unsigned try is for values above 9223372036854775807, which an unsigned
        // bigint can hold. Text that is neither goes out quoted, so nothing but a number is ever
        // written bare.
        digits.toLongLong(&ok);
        if (!ok)
            digits.toULongLong(&ok);
        if (ok)
            out += digits;
        else
            appendQuoted(out, digits);
        return;
    }
    case ValueKind::Binary:
        out += "X'";
        out += value.toByteArray().toHex();
        out += '\'';
        return;
    case ValueKind::Text:
        // Bytes are taken as they are; going through QString could change those that are not valid
        // UTF-8.
        appendQuoted(out, value.typeId() == QMetaType::QByteArray ? value.toByteArray()
                                                                    : value.toString().toUtf8());
        return;
    }
}

bool isManifestStart(const QByteArray &commentLine) { return commentLine == kManifestStart; }

// Each line between the two marks must match one of the patterns in parseManifest. Table names are
// quoted as in SQL, so a space or backtick in a name cannot be mistaken for the fields after it.
QByteArray formatManifest(const Manifest &m)
{
    QByteArray out = kManifestStart + '\n';
    out += "-- format: " + QByteArray::number(m.format) + '\n';
    out += "-- database: " + m.database.toUtf8() + '\n';
    out += "-- created: " + m.created.toUtf8() + '\n';
    out += "-- schema: " + m.schemaVersion.toUtf8() + '\n';
    for (const TableEntry &t : m.tables)
        out += "-- table: " + quoteIdentifier(t.name) + " rows=" + QByteArray::number(t.rows) + " sha256=" +
               t.sha256 + '\n';
    out += kManifestEnd + '\n';
    return out;
}

bool parseManifest(const QList<QByteArray> &lines, Manifest &out, QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (lines.isEmpty() || lines.first() != kManifestStart)
        return fail(QStringLiteral("the manifest is missing"));
    // With a single line, first() and last() are the same start mark, so a manifest cut off right
    // there is reported as incomplete.
    if (lines.last() != kManifestEnd)
        return fail(QStringLiteral("the manifest is incomplete (no end line)"));
    Manifest m;
    static const QRegularExpression field(QStringLiteral("^-- (format|database|created|schema): (.*)$"));
    // At most 18 digits are taken for the row count, so toLongLong below cannot overflow. The name
    // group accepts doubled backticks, which are folded back to single ones when the entry is
    // built.
    static const QRegularExpression table(
        QStringLiteral("^-- table: `((?:[^`]|``)+)` rows=(\\d{1,18}) sha256=([0-9a-f]{64})$"));
    bool haveFormat = false;
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines.at(i));
        if (const auto t = table.match(line); t.hasMatch()) {
            TableEntry entry{t.captured(1).replace(QStringLiteral("``"), QStringLiteral("`")),
                             t.captured(2).toLongLong(), t.captured(3).toLatin1()};
            for (const TableEntry &seen : std::as_const(m.tables))
                if (seen.name == entry.name)
                    return fail(QStringLiteral("the manifest names table %1 twice").arg(entry.name));
            m.tables << entry;
            continue;
        }
        const auto f = field.match(line);
        if (!f.hasMatch())
            return fail(QStringLiteral("the manifest has an unreadable line: %1").arg(line.left(80)));
        const QString key = f.captured(1), value = f.captured(2);
        if (key == QLatin1String("format")) {
            bool ok = false;
            m.format = value.toInt(&ok);
            // Zero and negative numbers are refused along with text, so a parsed manifest has a
            // format of at least 1.
            if (!ok || m.format < 1)
                return fail(QStringLiteral("the manifest's format version is not a number"));
            haveFormat = true;
        } else if (key == QLatin1String("database")) {
            m.database = value;
        } else if (key == QLatin1String("created")) {
            m.created = value;
        } else {
            m.schemaVersion = value;
        }
    }
    if (!haveFormat)
        return fail(QStringLiteral("the manifest has no format version"));
    if (m.format > kFormatVersion)
        return fail(QStringLiteral("the file is of format %1, newer than this program reads (%2)")
                        .arg(m.format)
                        .arg(kFormatVersion));
    // Written only here, so the caller's manifest is untouched by a failed parse.
    out = m;
    return true;
}

// Only the table option with its number goes: " AUTO_INCREMENT=57" is cut out, while the
// AUTO_INCREMENT attribute of a column has no equals sign and stays.
QByteArray definitionForFingerprint(const QByteArray &createStatement)
{
    static const QRegularExpression counter(QStringLiteral(" AUTO_INCREMENT=\\d+"));
    return QString::fromUtf8(createStatement).remove(counter).toUtf8();
}

QString schemaFingerprint(const QList<QByteArray> &definitions)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The order of the definitions counts, so both sides must pass them in the order the file
    // creates the tables. The line break after each keeps two neighbours from running together.
    // The 16 hex digits returned are the first 8 bytes of the hash.
    for (const QByteArray &d : definitions) {
        hash.addData(definitionForFingerprint(d));
        hash.addData(QByteArrayView("\n"));
    }
    return QString::fromLatin1(hash.result().toHex().left(16));
}

// Pieces may be cut anywhere, even inside an escape or a comment mark; scan keeps what it cannot
// decide yet. Callbacks run inside this call.
bool ScriptSplitter::feed(const QByteArray &bytes)
{
    m_buf.append(bytes);
    return scan(false);
}

bool ScriptSplitter::finish(QString *error)
{
    // A last pass with atEnd set settles what scan was holding back for a next byte, such as a
    // comment line without a line break. What state is left after it tells which kind of text was
    // never closed.
    if (!scan(true))
        return false;
    const QByteArray rest = m_buf.mid(m_start).trimmed();
    if (m_state == State::Single || m_state == State::Double || m_state == State::Backtick) {
        if (error)
            *error = QStringLiteral("a quoted text opened on line %1 never closes").arg(m_statementLine);
        return false;
    }
    if (m_state == State::BlockComment) {
        if (error)
            *error = QStringLiteral("a comment opened near line %1 never closes").arg(m_statementLine);
        return false;
    }
    if (m_inStatement && !rest.isEmpty()) {
        if (error)
            *error = QStringLiteral("the statement on line %1 has no closing semicolon").arg(m_statementLine);
        return false;
    }
    return true;
}

// A state machine that can stop and resume at any byte. m_pos is where reading goes on, m_start is
// where the unfinished statement begins, and between statements the two are equal. Returns false
// only once onStatement has refused, and then for every later call too.
bool ScriptSplitter::scan(bool atEnd)
{
    if (m_stopped)
        return false;
    const char *p = m_buf.constData();
    const qsizetype n = m_buf.size();
    qsizetype i = m_pos;
    while (i < n) {
        const char c = p[i];
        switch (m_state) {
        case State::Normal:
            if (!m_inStatement) {
                if (isSpace(c)) {
                    if (c == '\n')
                        ++m_line;
                    m_start = ++i;
                    continue;
                }
                if (c == '#' || c == '-') {
                    // The next byte decides whether this is a comment or the start of a statement,
                    // so a dash at the end of a piece has to wait for it.
                    if (c == '-' && i + 1 >= n && !atEnd)
                        goto wait;
                    if (c == '#' || (i + 1 < n && p[i + 1] == '-')) {
                        const qsizetype eol = m_buf.indexOf('\n', i);
                        if (eol < 0 && !atEnd)
                            goto wait;
                        const qsizetype end = eol < 0 ? n : eol;
                        if (onComment)
                            onComment(m_buf.mid(i, end - i));
                        // Stops on the line break, not after it, so the white-space branch above
                        // counts the line exactly once.
                        i = end;
                        m_start = i;
                        continue;
                    }
                }
                // The first byte that is neither space nor comment opens the statement. A lone
                // semicolon therefore yields an empty statement rather than being skipped.
                m_inStatement = true;
                m_statementLine = m_line;
                m_start = i;
            }
            if (c == ';') {
                const QByteArray statement = m_buf.mid(m_start, i - m_start);
                // The state is moved past the semicolon before the callback runs. The statement
                // handed over has no semicolon but keeps any comments inside it.
                m_inStatement = false;
                m_start = ++i;
                if (onStatement && !onStatement(statement, m_statementLine)) {
                    m_stopped = true;
                    return false;
                }
                continue;
            }
            if (c == '\'')
                m_state = State::Single;
            else if (c == '"')
                m_state = State::Double;
            else if (c == '`')
                m_state = State::Backtick;
            else if (c == '#')
                m_state = State::LineComment;
            else if (c == '-' || c == '/') {
                if (i + 1 >= n && !atEnd)
                    goto wait;
                if (i + 1 < n && c == '-' && p[i + 1] == '-')
                    m_state = State::LineComment;
                else if (i + 1 < n && c == '/' && p[i + 1] == '*') {
                    m_state = State::BlockComment;
                    ++i;
                }
            } else if (c == '\n')
                ++m_line;
            ++i;
            continue;
        case State::Single:
        case State::Double: {
            const char quote = m_state == State::Single ? '\'' : '"';
            // Fast path through the bulk of a quoted value.
            while (i < n && p[i] != quote && p[i] != '\\' && p[i] != '\n')
                ++i;
            if (i >= n)
                goto wait;
            if (p[i] == '\\') {
                // The escaped byte must be at hand, because it is skipped unseen: were the
                // backslash dropped at the end of a piece, a following quote would wrongly close
                // the text.
                if (i + 1 >= n && !atEnd)
                    goto wait;
                if (i + 1 < n && p[i + 1] == '\n')
                    ++m_line;
                i += 2;
                continue;
            }
            // A doubled quote needs no case of its own: the first closes the text and the second
            // opens it again before any semicolon can be seen.
            if (p[i] == '\n')
                ++m_line;
            else
                m_state = State::Normal;
            ++i;
            continue;
        }
        // Backslash has no meaning inside backticks, so only the backtick itself ends the name. A
        // doubled one closes and reopens.
        case State::Backtick:
            if (c == '`')
                m_state = State::Normal;
            else if (c == '\n')
                ++m_line;
            ++i;
            continue;
        case State::LineComment:
            if (c == '\n') {
                ++m_line;
                m_state = State::Normal;
            }
            ++i;
            continue;
        case State::BlockComment:
            if (c == '*') {
                if (i + 1 >= n && !atEnd)
                    goto wait;
                if (i + 1 < n && p[i + 1] == '/') {
                    m_state = State::Normal;
                    ++i;
                }
            } else if (c == '\n')
                ++m_line;
            ++i;
            continue;
        }
    }
wait:
    // Keep only what the next piece still needs.
    if (m_start > 0) {
        // Offsets move with the removed bytes: with m_start 40 and i 55, the buffer loses 40 bytes
        // and reading resumes at 15. An unfinished statement stays whole in the buffer, so memory
        // grows with the longest statement, not with the file.
        m_buf.remove(0, m_start);
        i -= m_start;
        m_start = 0;
    }
    m_pos = i;
    return true;
}

QString createdTable(const QByteArray &statement)
{
    qsizetype at = 0;
    QString name;
    if (!expect(statement, at, "CREATE TABLE "))
        return {};
    skipSpace(statement, at);
    if (!readIdentifier(statement, at, &name))
        return {};
    skipSpace(statement, at);
    // The parenthesis must follow the name directly, so a name with a schema before it gives an
    // empty result, as does CREATE TABLE IF NOT EXISTS.
    return at < statement.size() && statement.at(at) == '(' ? name : QString();
}

bool scanInsert(const QByteArray &statement, QString *table, QStringList *columns,
                const std::function<void(const char *row, qsizetype size)> &onRow, QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    qsizetype at = 0;
    if (!expect(statement, at, "INSERT INTO "))
        return fail(QStringLiteral("not an INSERT"));
    skipSpace(statement, at);
    // The table name is set before the first row is reported, and a callback may rely on that.
    if (!readIdentifier(statement, at, table))
        return fail(QStringLiteral("the INSERT names no table"));
    if (!expect(statement, at, "("))
        return fail(QStringLiteral("the INSERT into %1 has no column list").arg(*table));
    columns->clear();
    for (;;) {
        skipSpace(statement, at);
        QString column;
        if (!readIdentifier(statement, at, &column))
            return fail(QStringLiteral("the INSERT into %1 has a malformed column list").arg(*table));
        *columns << column;
        skipSpace(statement, at);
        if (at < statement.size() && statement.at(at) == ',') {
            ++at;
            continue;
        }
        if (!expect(statement, at, ")"))
            return fail(QStringLiteral("the INSERT into %1 has a malformed column list").arg(*table));
        break;
    }
    if (!expect(statement, at, "VALUES"))
        return fail(QStringLiteral("the INSERT into %1 has no VALUES").arg(*table));
    const char *p = statement.constData();
    const qsizetype n = statement.size();
    qint64 row = 0;
    for (;;) {
        skipSpace(statement, at);
        if (at >= n || p[at] != '(')
            return fail(QStringLiteral("row %1 of an INSERT into %2 does not start with \"(\"").arg(row + 1).arg(*table));
        // Marks the opening parenthesis. In (1,'a'),(2,NULL) the first row starts at 0 and `at`
        // ends at 7, so onRow gets 7 bytes; the comma at 7 leads to the next row.
        const qsizetype rowStart = at++;
        // The column list fixes how many values a row has. No space is allowed around the commas
        // within a row, only between rows, so the text passed on is exactly what the checksum was
        // taken over.
        for (int value = 0; value < columns->size(); ++value) {
            if (value > 0) {
                if (at >= n || p[at] != ',')
                    return fail(QStringLiteral("row %1 of an INSERT into %2 has too few values").arg(row + 1).arg(*table));
                ++at;
            }
            if (!readLiteral(p, n, at))
                return fail(QStringLiteral("row %1 of an INSERT into %2 holds a malformed value").arg(row + 1).arg(*table));
        }
        if (at >= n || p[at] != ')')
            return fail(QStringLiteral("row %1 of an INSERT into %2 has too many values").arg(row + 1).arg(*table));
        ++at;
        // Rows are reported as they pass, before the rest of the statement is checked, so a false
        // return may follow rows already delivered. The pointer is into `statement` and is good
        // only during the call.
        onRow(p + rowStart, at - rowStart);
        ++row;
        skipSpace(statement, at);
        if (at >= n)
            return true;
        if (p[at] != ',')
            return fail(QStringLiteral("text follows row %1 of an INSERT into %2").arg(row).arg(*table));
        ++at;
    }
}

} // namespace quillon::backup
