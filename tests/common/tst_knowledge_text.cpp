// How typed text becomes full-text search strings, character pairs and highlights.
#include "hostile_text.h"
#include "knowledge_text.h"

#include <QtTest>

using namespace quillon::knowledge;

// Registers the span list so that it can travel as a data-table column in
// matchSpansMarkWhatWasSearched.
Q_DECLARE_METATYPE(QList<quillon::knowledge::Span>)

class TestKnowledgeText : public QObject
{
    Q_OBJECT

private slots:
    void characterGramsSpellPairs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("grams");
        QTest::newRow("latin only") << "printer jams" << "";
        // Each character is paired with its successor and the last one also stands alone, so a run
        // of three gives three terms. The lone last term is what lets a search for that one
        // character find it at the end of a run.
        QTest::newRow("chinese word") << "打印机" << "x6253x5370 x5370x673a x673a";
        QTest::newRow("one character") << "纸" << "x7eb8";
        // Latin letters and the full-width comma both end a run, so no pair is made of the
        // characters on either side of them.
        QTest::newRow("runs split by latin and punctuation")
            << "HP打印机，卡纸" << "x6253x5370 x5370x673a x673a x5361x7eb8 x7eb8";
        QTest::newRow("japanese kana and the prolonged mark") << "プリンター" << "x30d7x30ea x30eax30f3 x30f3x30bf x30bfx30fc x30fc";
        // Each of these characters takes two UTF-16 units in a QString. The terms must be built
        // from whole code points, or they would spell surrogate halves instead of x20000 and
        // x20001.
        QTest::newRow("outside the basic plane") << "𠀀𠀁" << "x20000x20001 x20001";
        QTest::newRow("korean has blanks: the parser splits it") << "프린터 고장" << "";
    }
    void characterGramsSpellPairs()
    {
        QFETCH(QString, text);
        QFETCH(QString, grams);
        QCOMPARE(characterGrams(text), grams);
        // QCOMPARE takes a null and an empty QString as equal, so the rows that expect "" need
        // this separate check.
        QVERIFY(!characterGrams(text).isNull()); // bound as NULL otherwise
    }

    void searchTermsKeepOnlyWordsAndGrams_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("grams");
        // With no blank after it, the last word may be unfinished and gets the prefix star. The
        // next row ends in a blank and gets none.
        QTest::newRow("last word still being typed") << "Printer jam" << "printer jam*" << "";
        QTest::newRow("finished with a blank") << "printer jams " << "printer jams" << "";
        QTest::newRow("short words left out") << "PC is on" << "" << "";
        // Words are compared after lower-casing, so all three spellings fold into one term.
        QTest::newRow("repeated word once") << "disk Disk disk " << "disk" << "";
        // The quotes ask for the pairs side by side and in order. Unlike characterGrams, the
        // search leaves out the lone last x673a: in a text where another character follows, that
        // term is not indexed, and asking for it would miss the match.
        QTest::newRow("chinese word as adjacent pairs") << "打印机" << "" << "\"x6253x5370 x5370x673a\"";
        // The star finds both the lone x7eb8 at a run's end and the pairs that begin with it.
        QTest::newRow("one chinese character as a prefix") << "纸" << "" << "x7eb8*";
        QTest::newRow("mixed") << "VPN 连接失败" << "vpn" << "\"x8fdex63a5 x63a5x5931 x5931x8d25\"";
        // Boolean-mode operators typed by a user are never passed on.
        QTest::newRow("operators") << "+printer -jam* \"tray\" (paper) ~toner <x> @3" << "printer jam tray paper toner" << "";
        // The x is too short to keep, and since the text ends in punctuation, the last word ticket
        // gets no star.
        QTest::newRow("quotes and comment") << "x'); DROP TABLE Ticket; --" << "drop table ticket" << "";
        QTest::newRow("nothing but punctuation") << "%_'\"\\;--" << "" << "";
    }
    void searchTermsKeepOnlyWordsAndGrams()
    {
        QFETCH(QString, typed);
        QFETCH(QString, words);
        QFETCH(QString, grams);
        const SearchTerms terms = searchTerms(typed);
        QCOMPARE(terms.words, words);
        QCOMPARE(terms.grams, grams);
        // The title string is words and grams with one blank between them; trimming removes that
        // blank when either side is empty.
        QCOMPARE(terms.title, QStringList({words, grams}).join(QLatin1Char(' ')).trimmed());
    }

    // The terms an article is indexed by: what the full-text parser would keep, counted
    // in the title and in all four texts (the title's part of them).
    void articleTermsCountWhatTheParserKeeps_data()
    {
        QTest::addColumn<QStringList>("texts"); // title, problem, solution, tags
        QTest::addColumn<QString>("counts");   // "term title/body" sorted
        QTest::newRow("title words count in the body too")
            << QStringList{"Printer jams", "the printer jams", "clear the printer", ""}
            << "clear 0/1, jams 1/2, printer 1/3";
        QTest::newRow("case folded, stopwords, short and overlong words dropped")
            << QStringList{"PRINTER on the Desk", "it is a pc " + QString(85, QLatin1Char('x')), "", "about"}
            << "desk 1/1, printer 1/1";
        // One occurrence in the title and one in the tags make 1/2, for the pair as well as for
        // the lone last character.
        QTest::newRow("chinese pairs in the title and the tags")
            << QStringList{"卡纸", "", "", "卡纸"} << "x5361x7eb8 1/2, x7eb8 1/2";
        QTest::newRow("nothing findable") << QStringList{"", "; --", "", ""} << "";
    }
    void articleTermsCountWhatTheParserKeeps()
    {
        QFETCH(QStringList, texts);
        QFETCH(QString, counts);
        const QHash<QString, TermHits> terms = articleTerms(texts.at(0), texts.at(1), texts.at(2), texts.at(3));
        QStringList shown;
        for (auto it = terms.cbegin(); it != terms.cend(); ++it)
            shown << QStringLiteral("%1 %2/%3").arg(it.key()).arg(it.value().title).arg(it.value().body);
        // QHash iterates in no fixed order, so the lines are sorted before they are compared.
        shown.sort();
        QCOMPARE(shown.join(QStringLiteral(", ")), counts);
    }

    // A search's parts: the same words and runs the search strings name.
    void queryPartsNameWordsAndRuns()
    {
        // Parts come back in typed order, not grouped by kind. Four adjacent characters make a Run
        // with three pairs, and a single one makes a Pair.
        const QList<QueryPart> parts = queryParts(QStringLiteral("VPN 连接失败 纸 printe"));
        QCOMPARE(parts.size(), 4);
        QCOMPARE(parts.at(0).kind, QueryPart::Word);
        QCOMPARE(parts.at(0).term, QStringLiteral("vpn"));
        QVERIFY(!parts.at(0).prefix);
        QCOMPARE(parts.at(1).kind, QueryPart::Run);
        QCOMPARE(parts.at(1).run, QStringLiteral("连接失败"));
        QCOMPARE(parts.at(1).pairs, QStringList({"x8fdex63a5", "x63a5x5931", "x5931x8d25"}));
        QCOMPARE(parts.at(2).kind, QueryPart::Pair);
        QCOMPARE(parts.at(2).term, QStringLiteral("x7eb8"));
        // A single character is a prefix even with a blank after it, unlike vpn above, because it
        // has to match the pairs that start with it.
        QVERIFY(parts.at(2).prefix);
        QCOMPARE(parts.at(3).term, QStringLiteral("printe"));
        QVERIFY(parts.at(3).prefix);
    }

    // Whatever is typed, the search strings hold only word characters, blanks, the
    // prefix star and the quotes around a run's pairs.
    void hostileTextMakesOnlyPlainTerms_data() { hostiletext::addPayloadRows(); }
    void hostileTextMakesOnlyPlainTerms()
    {
        QFETCH(QString, payload);
        const SearchTerms terms = searchTerms(payload);
        // Without the Unicode option \w would cover ASCII only, and letters of other scripts kept
        // as words would fail the match.
        static const QRegularExpression allowed(QStringLiteral("^[\\w *\"]*$"), QRegularExpression::UseUnicodePropertiesOption);
        QVERIFY2(allowed.match(terms.words).hasMatch(), qPrintable(terms.words));
        QVERIFY2(allowed.match(terms.grams).hasMatch(), qPrintable(terms.grams));
        QCOMPARE(terms.words.count(QLatin1Char('"')), 0);
        QCOMPARE(terms.grams.count(QLatin1Char('"')) % 2, 0);
    }

    void matchSpansMarkWhatWasSearched_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<Span>>("spans");
        // A span is a start and a length: the second printer begins at index 14, after "Printer
        // jams; ".
        QTest::newRow("whole words, any case") << "Printer jams; printer" << "PRINTER " << QList<Span>{{0, 7}, {14, 7}};
        QTest::newRow("not inside a word") << "reprinter" << "printer " << QList<Span>{};
        // A prefix match marks the whole word, so jam highlights all six letters of jammed.
        QTest::newRow("last word as a prefix") << "jammed paper" << "jam" << QList<Span>{{0, 6}};
        QTest::newRow("chinese run anywhere") << "办公室打印机卡纸，打印机" << "打印机" << QList<Span>{{3, 3}, {9, 3}};
        // The matches {0, 2} and {1, 2} share the middle character and come back as the single
        // span {0, 3}.
        QTest::newRow("touching matches merge") << "打印机" << "打印 印机" << QList<Span>{{0, 3}};
        // Positions count in the raw text, where <b> takes 0 to 2. Escaping the text before
        // applying the spans would shift them.
        QTest::newRow("markup is just text") << "<b>printer</b>" << "printer " << QList<Span>{{3, 7}};
        QTest::newRow("nothing typed") << "printer" << "" << QList<Span>{};
    }
    void matchSpansMarkWhatWasSearched()
    {
        QFETCH(QString, text);
        QFETCH(QString, typed);
        QFETCH(QList<Span>, spans);
        QCOMPARE(matchSpans(text, typed), spans);
    }
};

QTEST_GUILESS_MAIN(TestKnowledgeText)
#include "tst_knowledge_text.moc"
