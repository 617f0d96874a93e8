#pragma once

// Text a user or a datagram may hand the programs, chosen to break careless SQL:
// quotes, comment markers, stacked statements, always-true clauses, backslash
// escapes, LIKE wildcards, control and non-ASCII characters, and text at a column's
// length limit. Each entry is free of surrounding blanks (forms trim them) and of
// line breaks (line edits keep one line), so what is typed is what must be stored.

#include "test_database.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QtTest>

namespace hostiletext {

struct Payload {
    const char *name;
    QString text;
};

// Text of exactly `length` characters, quotes, backslashes and wildcards included.
inline QString longText(int length)
{
    static const QString unit = QStringLiteral("ab'c\"d\\e%f_g;h-- é漢");
    QString text;
    text.reserve(length + unit.size());
    while (text.size() < length)
        text += unit;
    text.truncate(length);
    // The limit counts characters; the last one must not be a blank that trimming drops.
    if (!text.isEmpty() && text.back().isSpace())
        text.back() = QLatin1Char('z');
    return text;
}

// Every payload, the long one cut to `maxLength` characters (the column's limit).
inline QList<Payload> payloads(int maxLength = 191)
{
    return {
        {"single quote", QStringLiteral("O'Brien's")},
        {"double quote", QStringLiteral("say \"hi\" now")},
        {"closing quote and drop", QStringLiteral("x'); DROP TABLE Ticket; --")},
        {"always true", QStringLiteral("' or '1'='1")},
        {"always true, double quotes", QStringLiteral("\" OR \"\"=\"")},
        {"hash comment", QStringLiteral("admin'#")},
        {"dash comment", QStringLiteral("admin'-- x")},
        {"block comment", QStringLiteral("a'/**/OR/**/1=1/*")},
        {"stacked statement", QStringLiteral("1; DELETE FROM HelpDesk_Team; SELECT 1")},
        {"union", QStringLiteral("' UNION SELECT userName, password FROM HelpDesk_Team --")},
        {"backtick", QStringLiteral("`Ticket`.`id`")},
        {"escaped quote", QStringLiteral("\\' OR 1=1 -- \\\\")},
        {"trailing backslash", QStringLiteral("C:\\share\\")},
        {"percent", QStringLiteral("%")},
        {"underscore", QStringLiteral("_")},
        {"wildcards and escapes", QStringLiteral("50%_off!\\%")},
        {"control character", QStringLiteral("ctrl\x1aZ\tTab")},
        {"non-ASCII", QStringLiteral("张伟 Ünïcødé ✓ \U0001F5A8")},
        {"right to left", QStringLiteral("مرحبا' --")},
        {"long", longText(maxLength)},
    };
}

// The payloads as rows of a QTest data table with one QString column "payload".
inline void addPayloadRows(int maxLength = 191)
{
    QTest::addColumn<QString>("payload");
    for (const Payload &p : payloads(maxLength))
        QTest::newRow(p.name) << p.text;
}

// Every row of every table, read as administrator: a statement that does more than it
// should shows up as a difference between two snapshots.
using Snapshot = QMap<QString, QList<QVariantList>>;

inline const QStringList &allTables()
{
    static const QStringList tables = {
        QStringLiteral("Ticket"),    QStringLiteral("HelpDesk_Team"), QStringLiteral("Employee"),
        QStringLiteral("Department"), QStringLiteral("Title"),        QStringLiteral("Level"),
        QStringLiteral("issueType"), QStringLiteral("issueLevel"),    QStringLiteral("issueStatus"),
        QStringLiteral("ChatList"),  QStringLiteral("News"),          QStringLiteral("Training"),
        QStringLiteral("KnowledgeArticle"), QStringLiteral("KnowledgeSettings"), QStringLiteral("KnowledgeTerm"),
        QStringLiteral("KnowledgeTermCount"),
    };
    return tables;
}

// An order that lists a table's rows the same way every time: its key.
inline QString rowOrder(const QString &table)
{
    return table == QLatin1String("KnowledgeTerm") ? QStringLiteral("articleId, term") : QStringLiteral("1");
}

inline Snapshot snapshot()
{
    Snapshot result;
    for (const QString &table : allTables())
        result.insert(table, testsupport::adminRows(QStringLiteral("SELECT * FROM `%1` ORDER BY %2").arg(table, rowOrder(table))));
    return result;
}

struct TableChange {
    QList<QVariantList> removed; // rows of the first snapshot missing from the second
    QList<QVariantList> added;   // rows of the second snapshot missing from the first
};
// Only the tables that differ.
using Changes = QMap<QString, TableChange>;

inline Changes changes(const Snapshot &before, const Snapshot &after)
{
    Changes result;
    for (const QString &table : allTables()) {
        QList<QVariantList> removed = before.value(table);
        QList<QVariantList> added;
        for (const QVariantList &row : after.value(table)) {
            const qsizetype at = removed.indexOf(row);
            if (at >= 0)
                removed.removeAt(at);
            else
                added << row;
        }
        if (!removed.isEmpty() || !added.isEmpty())
            result.insert(table, {removed, added});
    }
    return result;
}

} // namespace hostiletext
