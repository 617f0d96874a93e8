#pragma once

#include <QList>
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

} // namespace quillon::knowledge
