/*
 * Cuts text into words and runs of Chinese or Japanese characters, and makes of them the index
 * terms of an article, the search strings of a question and the spans to highlight. tokens() is
 * the scanner behind both sides and runGrams() spells the runs for both, so a term in an article
 * and the same term in a question come out alike; a change to either must reach the stored terms
 * too. queryParts() decides what is searched, and searchTerms() merely writes those parts in
 * boolean-mode syntax. Apart from the constant stopword set, nothing is kept between calls.
 */
#include "knowledge_text.h"

#include <QSet>
#include <QStringList>

#include <algorithm>

namespace quillon::knowledge {

namespace {

// The full-text index drops shorter words (innodb_ft_min_token_size).
constexpr int kShortestWord = 3;
// A search past this many terms is a pasted text, not a question.
constexpr int kMostTerms = 24;
// Longer words the full-text parser drops (innodb_ft_max_token_size).
constexpr int kLongestWord = 84;

// The full-text parser's default stopwords: it keeps none of them, nor do we.
const QSet<QString> &stopwords()
{
    // Built once, on the first call. The entries are lower case and the lookup is exact, so
    // callers lower-case a word before asking.
    static const QSet<QString> words = {
        QStringLiteral("a"),    QStringLiteral("about"), QStringLiteral("an"),   QStringLiteral("are"),
        QStringLiteral("as"),   QStringLiteral("at"),    QStringLiteral("be"),   QStringLiteral("by"),
        QStringLiteral("com"),  QStringLiteral("de"),    QStringLiteral("en"),   QStringLiteral("for"),
        QStringLiteral("from"), QStringLiteral("how"),   QStringLiteral("i"),    QStringLiteral("in"),
        QStringLiteral("is"),   QStringLiteral("it"),    QStringLiteral("la"),   QStringLiteral("of"),
        QStringLiteral("on"),   QStringLiteral("or"),    QStringLiteral("that"), QStringLiteral("the"),
        QStringLiteral("this"), QStringLiteral("to"),    QStringLiteral("was"),  QStringLiteral("what"),
        QStringLiteral("when"), QStringLiteral("where"), QStringLiteral("who"),  QStringLiteral("will"),
        QStringLiteral("with"), QStringLiteral("und"),   QStringLiteral("www")};
    return words;
}

enum class TokenKind { Word, Run };

// start and length count UTF-16 units, chars counts code points: a Han character outside the basic
// plane has length 2 but chars 1. Length limits go by chars, highlighting by start and length.
struct Token {
    TokenKind kind;
    QString text;
    qsizetype start; // UTF-16 positions in the source text
    qsizetype length;
    int chars;       // code points
};

bool isWordChar(char32_t c)
{
    // As the server's parser: letters, digits, marks and the underscore belong to words.
    if (c == U'_')
        return true;
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase: case QChar::Letter_Lowercase: case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier: case QChar::Letter_Other: case QChar::Number_DecimalDigit:
    case QChar::Number_Letter: case QChar::Number_Other: case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining: case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

// "PC打印机 ok" gives the word "PC" at 0, the run "打印机" at 2 and the word "ok" at 6. The inner loop
// reads the first character again, so a token holds at least one character and i moves on.
QList<Token> tokens(const QString &text)
{
    QList<Token> out;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype start = i;
        char32_t c = text.at(i).unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        }
        // Asked before isWordChar, which would accept Han and kana as letters too and swallow them
        // into the word beside them.
        const bool unspaced = isUnspacedChar(c);
        if (!unspaced && !isWordChar(c)) {
            i += width;
            continue;
        }
        const TokenKind kind = unspaced ? TokenKind::Run : TokenKind::Word;
        int chars = 0;
        while (i < text.size()) {
            char32_t d = text.at(i).unicode();
            qsizetype w = 1;
            if (QChar::isHighSurrogate(d) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                d = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
                w = 2;
            }
            const bool dUnspaced = isUnspacedChar(d);
            // A run ends at the first character that is not of its sort; a word ends at a
            // separator and also where a run begins.
            if (unspaced ? !dUnspaced : (dUnspaced || !isWordChar(d)))
                break;
            i += w;
            ++chars;
        }
        out.append({kind, text.mid(start, i - start), start, i - start, chars});
    }
    return out;
}

// The x and the hex digits are word characters, so the full-text parser sees the whole gram as one
// word. The caller keeps from + count within the list.
QString gramWord(const QList<uint> &chars, qsizetype from, qsizetype count)
{
    QString word;
    for (qsizetype k = from; k < from + count; ++k)
        word += QLatin1Char('x') + QString::number(quint32(chars.at(k)), 16);
    return word;
}

// A run of n characters gives n entries: n - 1 pairs, then the last character alone. queryParts
// relies on that order: it takes the first entry of a one-character run and drops the last entry
// of a longer one.
QStringList runGrams(const QString &run)
{
    const QList<uint> chars = run.toUcs4();
    QStringList grams;
    for (qsizetype k = 0; k + 1 < chars.size(); ++k)
        grams << gramWord(chars, k, 2);
    if (!chars.isEmpty())
        grams << gramWord(chars, chars.size() - 1, 1);
    return grams;
}

// The text ends inside this token: the user may still be typing it.
bool endsWith(const QString &typed, const Token &t)
{
    return t.start + t.length == typed.size();
}

} // namespace

bool isUnspacedChar(char32_t c)
{
    switch (QChar::script(c)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
        return true;
    default:
        // The prolonged sound mark and the iteration marks sit inside kana and Han words.
        return c == U'ー' || c == U'々' || c == U'ゝ' || c == U'ゞ' || c == U'ヽ' || c == U'ヾ';
    }
}

// Pairs do not reach across a gap: "打印 机" gives "x6253x5370 x5370 x673a", with no pair of the
// second and third character.
QString characterGrams(const QString &text)
{
    QStringList grams;
    for (const Token &t : tokens(text))
        if (t.kind == TokenKind::Run)
            grams << runGrams(t.text);
    // Never null: a null text would be bound as NULL.
    return grams.isEmpty() ? QString(QLatin1String("")) : grams.join(QLatin1Char(' '));
}

QList<QueryPart> queryParts(const QString &typed)
{
    const QList<Token> all = tokens(typed);
    QList<QueryPart> parts;
    QSet<QString> seen;
    // The limit counts the parts kept, so short words and repeats do not use it up.
    for (qsizetype k = 0; k < all.size() && parts.size() < kMostTerms; ++k) {
        const Token &t = all.at(k);
        // Decided before short words are dropped: in "printer on" the last token is "on", so
        // "printer" is still searched as a whole word.
        const bool last = k == all.size() - 1 && endsWith(typed, t);
        QueryPart part;
        if (t.kind == TokenKind::Word) {
            if (t.chars < kShortestWord)
                continue;
            part.term = t.text.toLower();
            part.prefix = last;
        } else if (t.chars == 1) {
            part.kind = QueryPart::Pair; // any pair starting with it, or the run's end
            part.term = runGrams(t.text).first();
            part.prefix = true;
        } else {
            part.kind = QueryPart::Run;
            part.pairs = runGrams(t.text);
            part.pairs.removeLast(); // the pairs alone, adjacent, say the whole run
            part.pairs = part.pairs.mid(0, kMostTerms);
            part.run = t.text;
        }
        // The prefix mark belongs to the key: "drucker drucker" stays two parts, the first a whole
        // word and the second a prefix.
        const QString key = QString::number(int(part.kind)) + (part.prefix ? QLatin1Char('*') : QLatin1Char(' '))
                            + part.term + part.pairs.join(QLatin1Char(' '));
        if (!seen.contains(key)) {
            seen.insert(key);
            parts.append(part);
        }
    }
    return parts;
}

// "Drucker 打印机" gives the words "drucker" and the grams "x6253x5370 x5370x673a" inside double
// quotes, which make boolean mode ask for the pairs side by side.
SearchTerms searchTerms(const QString &typed)
{
    QStringList words, grams;
    for (const QueryPart &part : queryParts(typed)) {
        const QString star = part.prefix ? QStringLiteral("*") : QString();
        if (part.kind == QueryPart::Word)
            words << part.term + star;
        else if (part.kind == QueryPart::Pair)
            grams << part.term + star;
        else
            grams << QLatin1Char('"') + part.pairs.join(QLatin1Char(' ')) + QLatin1Char('"');
    }
    SearchTerms terms;
    terms.words = words.join(QLatin1Char(' '));
    terms.grams = grams.join(QLatin1Char(' '));
    terms.title = (words + grams).join(QLatin1Char(' '));
    return terms;
}

QHash<QString, TermHits> articleTerms(const QString &title, const QString &problem, const QString &solution,
                                      const QString &tags)
{
    QHash<QString, TermHits> terms;
    const auto count = [&terms](const QString &text, bool inTitle) {
        for (const Token &t : tokens(text)) {
            QStringList found;
            if (t.kind == TokenKind::Run)
                found = runGrams(t.text);
            else if (t.chars >= kShortestWord && t.chars <= kLongestWord && !stopwords().contains(t.text.toLower()))
                found << t.text.toLower();
            for (const QString &term : std::as_const(found)) {
                // A term met for the first time starts with both counts at zero. A word once in
                // the title and once in the problem ends with title 1 and body 2.
                TermHits &hits = terms[term];
                ++hits.body;
                if (inTitle)
                    ++hits.title;
            }
        }
    };
    count(title, true);
    for (const QString *text : {&problem, &solution, &tags})
        count(*text, false);
    return terms;
}

// Searches the text itself rather than the grams: words are compared token by token, runs are
// looked up as plain substrings. A one-character run is marked wherever it occurs.
QList<Span> matchSpans(const QString &text, const QString &typed)
{
    struct Term {
        QString text;
        bool prefix;
    };
    QList<Term> words;
    QStringList runs;
    const QList<Token> typedTokens = tokens(typed);
    for (qsizetype k = 0; k < typedTokens.size(); ++k) {
        const Token &t = typedTokens.at(k);
        if (t.kind == TokenKind::Run)
            runs << t.text;
        else if (t.chars >= kShortestWord)
            words.append({t.text, k == typedTokens.size() - 1 && endsWith(typed, t)});
    }
    QList<Span> spans;
    if (!words.isEmpty()) {
        for (const Token &t : tokens(text)) {
            if (t.kind != TokenKind::Word)
                continue;
            for (const Term &w : std::as_const(words)) {
                const bool hit = w.prefix ? t.text.startsWith(w.text, Qt::CaseInsensitive)
                                          : t.text.compare(w.text, Qt::CaseInsensitive) == 0;
                if (hit) {
                    // The whole word is marked even when a prefix matched: "druck" marks all of
                    // "Drucker". One span per token is enough, hence the break.
                    spans.append({t.start, t.length});
                    break;
                }
            }
        }
    }
    for (const QString &run : std::as_const(runs))
        for (qsizetype at = text.indexOf(run); at >= 0; at = text.indexOf(run, at + run.size()))
            spans.append({at, run.size()});
    std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.start < b.start; });
    QList<Span> merged;
    for (const Span &s : std::as_const(spans)) {
        // Touching spans are joined as well: (0,2) and (2,1) become (0,3). The maximum matters
        // when the later span lies inside the earlier one, which must not shrink.
        if (!merged.isEmpty() && s.start <= merged.back().start + merged.back().length) {
            Span &m = merged.back();
            m.length = std::max(m.start + m.length, s.start + s.length) - m.start;
        } else {
            merged.append(s);
        }
    }
    return merged;
}

} // namespace quillon::knowledge
