#pragma once

#include <QHash>
#include <QList>
#include <QStringList>
#include <QString>

// How knowledge articles are made findable: the words the full-text index can see, and
// Chinese or Japanese text, which has no blanks between words, as character pairs.
namespace quillon::knowledge {

// True for the characters written without blanks between words (Han, kana).
bool isUnspacedChar(char32_t c);

// Every run of such characters as overlapping character pairs, each spelled as one
// parser word ("打印机" -> "x6253x5370 x5370x673a x673a"); the run's last character
// also stands alone, so a search for one character finds it at a run's end.
QString characterGrams(const QString &text);

// The boolean-mode search strings for what a user typed. Only words and grams reach
// them, never the user's own operators or quotes.
struct SearchTerms {
    QString words;  // for the (title, problem, solution, tags) index
    QString grams;  // for the searchGrams index
    QString title;  // both, for the (title, titleGrams) index
    bool isEmpty() const { return words.isEmpty() && grams.isEmpty(); }
};
// Words shorter than the index keeps (three characters) are left out; the last word,
// when the text does not end in a blank, matches as a prefix (typing is not finished).
SearchTerms searchTerms(const QString &typed);

// Where the typed words and runs occur in `text`, for highlighting: sorted, not
// overlapping. Words match at a word's start, ignoring case; runs match anywhere.
struct Span {
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const Span &other) const { return start == other.start && length == other.length; }
};
QList<Span> matchSpans(const QString &text, const QString &typed);

// The terms an article is found by, as the program's own term index keeps them: the
// words the full-text parser keeps (three to 84 characters, not its stopwords, lower
// case) and the character pairs, each with how often it occurs in the title and in all
// four texts together (the title's count is part of the body's).
struct TermHits {
    int title = 0;
    int body = 0;
};
QHash<QString, TermHits> articleTerms(const QString &title, const QString &problem, const QString &solution,
                                      const QString &tags);

// What a search looks for, term by term: a word (the last one, when typing goes on, as
// a prefix), the pairs starting with one Chinese or Japanese character, or a run of
// pairs that must stand together as `run` does in the text.
struct QueryPart {
    enum Kind { Word, Pair, Run };
    Kind kind = Word;
    QString term;     // the word or the pair prefix; nothing for a Run
    bool prefix = false;
    QStringList pairs; // a Run's pairs, in order
    QString run;      // a Run's characters as typed
};
QList<QueryPart> queryParts(const QString &typed);

} // namespace quillon::knowledge
