/*
 * Pins the text rules that task identity rests on, mostly as tables of raw task text and expected
 * result. Raw text becomes either an identity text, which drops dated markers, priority,
 * recurrence and case, or a verification text, which only evens out white space. Each text is then
 * reduced to a short digest, and its character pairs feed the fuzzy match. NoteIdentity prepares
 * the identity text and both digests together, and the later tests hold it to the results of the
 * separate functions. Regular expressions and Qt's SHA-256 serve as independent references.
 */
#include "identity/IdentityText.h"
#include "identity/NoteIdentity.h"

#include "platform/Text.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <vector>

using namespace zembra;

// A dated marker goes only together with a well-formed date: "📅 tomorrow" and "📅 2024-5-1" stay,
// marker included. The ➕ marker is not one of the dated markers, so it survives with its date
// unless a recurrence rule in front of it swallows both.
TEST(IdentityTextTest, IdentityTextDropsDatesPriorityAndRecurrence)
{
    struct Row {
        QString raw;
        QString identity;
    };
    // The first row traced: the date and the priority go, the rule is cut from 🔁 to the end, and
    // lowercasing and trimming leave "call bob".
    const Row rows[] = {
        { QStringLiteral("Call Bob 📅 2024-05-01 ⏫ 🔁 every week"), QStringLiteral("call bob") },
        { QStringLiteral("Buy milk ➕ 2024-01-02"), QStringLiteral("buy milk ➕ 2024-01-02") },
        { QStringLiteral("Done ✅2024-05-01"), QStringLiteral("done") },
        { QStringLiteral("Done ✅ 2024-05-01"), QStringLiteral("done") },
        { QStringLiteral("Pay rent 📅 tomorrow"), QStringLiteral("pay rent 📅 tomorrow") },
        { QStringLiteral("Odd date 📅 2024-5-1"), QStringLiteral("odd date 📅 2024-5-1") },
        { QStringLiteral("⏳ 2024-05-02 🛫 2024-05-01 Plan\ttrip  🔺"), QStringLiteral("plan trip") },
        // Well-formed dates and priorities are gone before the rule is cut, so it usually runs to the end and
        // takes a created date with it; a dated emoji without a date stops it.
        { QStringLiteral("Water 🔁 every day ➕ 2024-01-01 ⏬ extra"), QStringLiteral("water") },
        { QStringLiteral("Water 🔁 every day ➕ 2024-01-01 📅 someday"), QStringLiteral("water 📅 someday") },
        // A date written with other decimal digits is still a date.
        { QStringLiteral("Arabic 📅 ٢٠٢٤-٠٥-٠١"), QStringLiteral("arabic") },
        { QStringLiteral("  ÄRGER\u2003im\u00a0Büro \r"), QStringLiteral("ärger im büro") },
        // An emoji presentation selector after a metadata emoji goes with the emoji.
        { QStringLiteral("Wait \u23F3\uFE0F 2024-11-18 \u23EB\uFE0F now"), QStringLiteral("wait now") },
        { QStringLiteral("Due \U0001F4C5\uFE0F2024-11-18"), QStringLiteral("due") },
        { QString(), QString() },
    };
    for (const Row& row : rows)
        EXPECT_EQ(IdentityText::identityNormalizedText(row.raw), row.identity) << qPrintable(row.raw);
}

// The identity digest must survive edits to case, dates, priority and recurrence, while the
// verification digest must notice them. Only white space changes leave both alone. No row has
// equal verification and different identity, because the identity text drops more than the
// verification text does.
TEST(IdentityTextTest, WhichEditsChangeWhichDigest)
{
    struct Row {
        QString a;
        QString b;
        bool sameIdentity;
        bool sameVerification;
    };
    // In the second row both identity texts are "call bob", but the verification texts still hold
    // 2024-05-01 and 2024-06-01, so only the second digest differs.
    const Row rows[] = {
        { QStringLiteral("Call Bob"), QStringLiteral("call BOB"), true, false },
        { QStringLiteral("Call Bob 📅 2024-05-01"), QStringLiteral("Call Bob 📅 2024-06-01"), true, false },
        { QStringLiteral("Call Bob ⏫"), QStringLiteral("Call Bob 🔽"), true, false },
        { QStringLiteral("Call Bob 🔁 every week"), QStringLiteral("Call Bob"), true, false },
        { QStringLiteral("Call Bob ✅ 2024-05-01"), QStringLiteral("Call Bob"), true, false },
        { QStringLiteral("Call   Bob\t"), QStringLiteral(" Call Bob"), true, true },
        { QStringLiteral("Call Bob"), QStringLiteral("Call Rob"), false, false },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(IdentityText::digest(IdentityText::identityNormalizedText(row.a))
                == IdentityText::digest(IdentityText::identityNormalizedText(row.b)),
            row.sameIdentity)
            << qPrintable(row.a) << " / " << qPrintable(row.b);
        EXPECT_EQ(IdentityText::digest(IdentityText::verificationText(row.a))
                == IdentityText::digest(IdentityText::verificationText(row.b)),
            row.sameVerification)
            << qPrintable(row.a) << " / " << qPrintable(row.b);
    }
    // The no-break space, the tab and the line break count as white space: runs shrink to one
    // space and the ends are trimmed. Case and the priority marker stay.
    EXPECT_EQ(IdentityText::verificationText(QStringLiteral("\u00a0 Keep  CASE\n and ⏫ \t")),
        QStringLiteral("Keep CASE and ⏫"));
}

// A digest is 64 bits of SHA-256 over the UTF-8 bytes, written as lower-case hex. Stored digests
// are compared with fresh ones, so changing the length, the encoding or the letter case would stop
// old records from matching.
TEST(IdentityTextTest, DigestIsTheFirstSixteenHexDigitsOfSha256)
{
    EXPECT_EQ(IdentityText::digest(QString()), QStringLiteral("e3b0c44298fc1c14"));
    const QString text = QStringLiteral("größe 📅");
    const QString full
        = QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(IdentityText::digest(text), full.left(16));

    // Every length around the block and padding boundaries (55, 56, 64, 119, 120, 128 bytes).
    std::string bytes;
    // SHA-256 padding adds one byte and an eight-byte length, so 55 bytes still fit one 64-byte
    // block (55 + 1 + 8) and 56 need a second. The same step comes again between 119 and 120.
    for (int length = 0; length <= 200; ++length) {
        const QByteArray hash = QCryptographicHash::hash(
            QByteArrayView(bytes.data(), qsizetype(bytes.size())), QCryptographicHash::Sha256);
        // Eight raw bytes make sixteen hex digits, so left(8) before toHex equals left(16) after
        // it.
        EXPECT_EQ(IdentityText::digestText(IdentityText::digestOf(bytes)), QString::fromLatin1(hash.left(8).toHex()))
            << length;
        // Appending after the check keeps the buffer exactly `length` bytes long at each
        // comparison, starting with none. The values run from 0x20 to 0xfe, for example 0x20 and
        // then 0x45, so bytes above 0x7f are hashed too.
        bytes.push_back(char(0x20 + (length * 37) % 0xdf));
    }
}

// Pairs overlap, so a text of n characters has n - 1 of them. A single character has no pair and
// counts as one entry of its own, which keeps one-character tasks comparable; an empty text has
// none.
TEST(IdentityTextTest, BigramsCountCharactersNotCodeUnits)
{
    struct Row {
        QString text;
        QHash<QString, int> counts;
        int total;
    };
    const QString thumbs = QStringLiteral("👍🏽"); // two code points, one character
    const QString eAcute = QStringLiteral("e\u0301"); // combining accent
    // "aaa" gives "aa" twice: one key with count 2, and a total of 2. The emoji between two
    // letters makes three characters and so two pairs, without splitting the skin tone from the
    // hand.
    const Row rows[] = {
        { QString(), {}, 0 },
        { QStringLiteral("a"), { { QStringLiteral("a"), 1 } }, 1 },
        { QStringLiteral("ab"), { { QStringLiteral("ab"), 1 } }, 1 },
        { QStringLiteral("aaa"), { { QStringLiteral("aa"), 2 } }, 2 },
        { thumbs, { { thumbs, 1 } }, 1 },
        { QStringLiteral("a") + thumbs + QStringLiteral("a"),
            { { QStringLiteral("a") + thumbs, 1 }, { thumbs + QStringLiteral("a"), 1 } }, 2 },
        { eAcute + QStringLiteral("x"), { { eAcute + QStringLiteral("x"), 1 } }, 1 },
    };
    for (const Row& row : rows) {
        const IdentityText::Bigrams grams = IdentityText::bigrams(row.text);
        EXPECT_EQ(grams.counts, row.counts) << qPrintable(row.text);
        EXPECT_EQ(grams.total, row.total) << qPrintable(row.text);
    }
}

// Similarity is twice the shared pairs divided by the pairs of both texts. Acceptance asks for
// 0.85 on short texts and for 0.6 once n reaches 12.
TEST(IdentityTextTest, SimilarityAndAcceptanceThresholds)
{
    // The pairs must be made from the same texts that are passed beside them, which this helper
    // takes care of.
    const auto accepts = [](const QString& a, const QString& b) {
        return IdentityText::acceptsFuzzyMatch(a, b, IdentityText::bigrams(a), IdentityText::bigrams(b));
    };
    // Two empty texts would divide zero by zero. The result is fixed at 0, so tasks with no text
    // left do not count as alike.
    EXPECT_EQ(IdentityText::similarity(IdentityText::bigrams(QString()), IdentityText::bigrams(QString())), 0.0);
    EXPECT_EQ(
        IdentityText::similarity(IdentityText::bigrams(QString()), IdentityText::bigrams(QStringLiteral("abc"))), 0.0);
    EXPECT_EQ(IdentityText::similarity(
                  IdentityText::bigrams(QStringLiteral("abc")), IdentityText::bigrams(QStringLiteral("abc"))),
        1.0);
    // Both texts have three pairs and share "ab" and "bc", hence 2 * 2 / 6.
    EXPECT_DOUBLE_EQ(IdentityText::similarity(
                         IdentityText::bigrams(QStringLiteral("abcd")), IdentityText::bigrams(QStringLiteral("abce"))),
        2.0 * 2 / 6);

    // Sixteen characters each, 9 of 15 pairs shared: exactly 0.6.
    const QString longLeft = QStringLiteral("abcdefghijklmnop"); // 15 pairs
    const QString longRight = QStringLiteral("abcdefghijQRSTUV"); // shares ab..ij: 9 pairs
    // Nine shared pairs out of 15 on each side give 18 / 30. This is an ASSERT because the
    // boundary row below proves nothing if the pair of texts is not at 0.6.
    ASSERT_DOUBLE_EQ(IdentityText::similarity(IdentityText::bigrams(longLeft), IdentityText::bigrams(longRight)), 0.6);

    struct Row {
        QString a;
        QString b;
        bool accepted;
    };
    // The row with n = 11 shares 8 of 10 pairs, so it scores 0.8: enough for the long limit, too
    // little for the short one. The emoji row scores 4 / 6. Counted in UTF-16 units it would have
    // length 13, fall under the 0.6 limit and be accepted.
    const Row rows[] = {
        { QStringLiteral("abc"), QStringLiteral("abc"), true },
        { QStringLiteral("abc"), QStringLiteral("abd"), false },
        { QStringLiteral("é"), QStringLiteral("e\u0301"), true }, // canonically equal
        { QStringLiteral("abcd"), QStringLiteral("abce"), false }, // 0.667 < 0.85
        { QStringLiteral("buy milk now"), QStringLiteral("buy milk now!"), true },
        { longLeft, longRight, true }, // exactly 0.6 with n >= 12
        { QStringLiteral("abcdefghijk"), QStringLiteral("abcdefghiXY"), false }, // n = 11 needs 0.85
        // n counts characters: four emoji with modifiers are four characters, not eight code points.
        { QStringLiteral("👍🏽👍🏽👍🏽x"), QStringLiteral("👍🏽👍🏽👍🏽y"), false },
    };
    for (const Row& row : rows)
        EXPECT_EQ(accepts(row.a, row.b), row.accepted) << qPrintable(row.a) << " / " << qPrintable(row.b);
}

// Threads share nothing but the constant input and the expected values, so a mismatch would point
// to state hidden inside the text functions, such as a reused buffer.
TEST(IdentityTextTest, TextsAreTheSameFromManyThreads)
{
    const QString raw = QStringLiteral("Plan 📅 2024-05-01 the ⏫ trip with  Ünïcode 🔁 every week");
    struct Prepared {
        QString identityNorm;
        IdentityDigest identityDigest;
        IdentityDigest verificationDigest;
        bool operator==(const Prepared&) const = default;
    };
    const auto prepare = [&] {
        NoteIdentity note;
        note.add(0, raw);
        const NoteIdentity::Task& task = note.tasks()[0];
        // A string_view owns no bytes, so the text is copied into a QString while `note` is still
        // alive.
        const std::string_view text = note.identityText(task);
        return Prepared { QString::fromUtf8(text.data(), qsizetype(text.size())), task.identityDigest,
            task.verificationDigest };
    };
    // The reference is computed before a thread starts, so no concurrent call can disturb it.
    const Prepared expected = prepare();
    const IdentityText::Bigrams expectedGrams = IdentityText::bigrams(expected.identityNorm);
    std::vector<std::thread> threads;
    // Four threads may add to this at once, hence the atomic. The verdict is given once, on the
    // main thread.
    std::atomic<int> mismatches { 0 };
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                const Prepared c = prepare();
                if (!(c == expected) || !(IdentityText::bigrams(c.identityNorm) == expectedGrams))
                    ++mismatches;
            }
        });
    }
    // The threads hold references to locals of this test, and destroying a std::thread that was
    // not joined ends the program.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    // Comparing with a literal catches the case where the threads agree with each other on a wrong
    // text.
    EXPECT_EQ(expected.identityNorm, QStringLiteral("plan the trip with ünïcode"));
    EXPECT_EQ(IdentityText::digestText(expected.identityDigest), IdentityText::digest(expected.identityNorm));
    EXPECT_EQ(IdentityText::digestText(expected.verificationDigest),
        IdentityText::digest(IdentityText::verificationText(raw)));
}

// The one-pass texts against the patterns that define them, on random mixes of the characters that matter:
// markers, dates in two digit systems, white space of every kind, letters with special lowercase forms.
TEST(IdentityTextTest, OnePassTextsEqualThePatternDefinitions)
{
    // The Unicode option lets \d match Arabic digits and \s match spaces such as U+2003; without
    // it both would cover ASCII only.
    const auto pattern = [](const char* source) {
        return QRegularExpression(QString::fromUtf8(source), QRegularExpression::UseUnicodePropertiesOption);
    };
    // An emoji presentation selector (U+FE0F) right after a metadata emoji belongs to it.
    const QRegularExpression dated = pattern("[📅⏳🛫✅]\uFE0F?\\s*\\d{4}-\\d{2}-\\d{2}");
    // The rule runs up to the next dated or priority marker. ➕ is missing from the set, so the
    // rule runs through it.
    const QRegularExpression recurrence = pattern("🔁[^📅⏳🛫✅⏬🔽🔼⏫🔺]*");
    const QRegularExpression spaces = pattern("\\s+");
    const auto collapsed
        = [&](QString text) { return text::trimmed(text.replace(spaces, QStringLiteral(" "))).toString(); };
    const QRegularExpression prioritySelector = pattern("(?<=[⏬🔽🔼⏫🔺])\uFE0F");
    const auto identityByPatterns = [&](QString text) {
        // A selector belongs to the emoji it follows in the raw text, not to one that a removal brings next to it.
        text.remove(prioritySelector);
        // Dates must go before the rule is cut. In "🔁 every week 📅 2024-05-01 home" the rule then
        // runs to the end and takes "home" with it; cut first, it would stop at 📅 and leave "home"
        // behind.
        text.remove(dated);
        for (const char* priority : { "⏬", "🔽", "🔼", "⏫", "🔺" })
            text.remove(QString::fromUtf8(priority));
        text.remove(recurrence);
        return collapsed(text.toLower());
    };

    // Pieces are joined without separators, so they also form near misses: "📅", "2024-05-01" and
    // "0" give a date with one digit too many, of which the pattern takes the date and leaves the
    // "0".
    const char* const pieces[] = { "a", "B", "z", "Call", " ", "  ", "\t", "\n", "\r", "\u00a0", "\u2003", "\u2028",
        "0", "7", "-", "2024-05-01", "٢٠٢٤-٠٥-٠١", "📅", "⏳", "🛫", "✅", "🔁", "⏬", "🔽", "🔼", "⏫", "🔺", "➕", "İ", "Σ",
        "ß", "Ä", "é", "e\u0301", "👍🏽", "every week", "\uFE0F" };
    // The seed is fixed and the generator's output is set by the C++ standard, so a failing mix
    // comes up again on the next run.
    std::mt19937 random(7);
    for (int round = 0; round < 4000; ++round) {
        QString raw;
        // Between 0 and 11 pieces, so empty texts are covered as well.
        const int count = int(random() % 12);
        for (int i = 0; i < count; ++i)
            raw += QString::fromUtf8(pieces[random() % std::size(pieces)]);
        ASSERT_EQ(IdentityText::identityNormalizedText(raw), identityByPatterns(raw)) << qPrintable(raw);
        ASSERT_EQ(IdentityText::verificationText(raw), collapsed(raw)) << qPrintable(raw);
    }
}

TEST(IdentityTextTest, PreparedDigestsEqualTheDigestsOfTheTexts)
{
    // A QString can hold half of a surrogate pair, which has no valid UTF-8 form, so both ways of
    // making a digest must replace it alike.
    const QString loneSurrogate = QStringLiteral("half ") + QChar(0xD83D) + QStringLiteral(" pair");
    for (const QString& raw : { QStringLiteral("Call Bob 📅 2024-05-01 ⏫"), QStringLiteral("  ÄRGER\u2003im Büro"),
             QString(), loneSurrogate }) {
        NoteIdentity note;
        note.add(3, raw);
        // Empty text still adds a task. The size is asserted first because the next line reads
        // element 0.
        ASSERT_EQ(note.tasks().size(), 1u);
        const NoteIdentity::Task& task = note.tasks()[0];
        const std::string_view text = note.identityText(task);
        EXPECT_EQ(task.lineIndex, 3);
        EXPECT_EQ(QString::fromUtf8(text.data(), qsizetype(text.size())), IdentityText::identityNormalizedText(raw));
        EXPECT_EQ(IdentityText::digestText(task.identityDigest),
            IdentityText::digest(IdentityText::identityNormalizedText(raw)))
            << qPrintable(raw);
        EXPECT_EQ(IdentityText::digestText(task.verificationDigest),
            IdentityText::digest(IdentityText::verificationText(raw)))
            << qPrintable(raw);
    }
    // QString::toUtf8 writes a lone surrogate as "?", as the one-pass texts do: digests stored before agree.
    EXPECT_EQ(IdentityText::digest(loneSurrogate), IdentityText::digest(QStringLiteral("half ? pair")));
    // Parsing accepts exactly what digestText writes: sixteen lower-case digits, the first being
    // the most significant. Upper case or fifteen digits give no value instead of a digest that
    // might match something.
    EXPECT_EQ(IdentityText::digestFromText(std::string_view("e3b0c44298fc1c14")), 0xe3b0c44298fc1c14ULL);
    EXPECT_FALSE(IdentityText::digestFromText(std::string_view("E3B0C44298FC1C14")).has_value());
    EXPECT_FALSE(IdentityText::digestFromText(std::string_view("e3b0c44298fc1c1")).has_value());
}
