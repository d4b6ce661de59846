#include "identity/TaskIdentityStore.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace zembra;
using Store = TaskIdentityStore;

TEST(IdentityTextTest, IdentityTextDropsDatesPriorityAndRecurrence)
{
    struct Row {
        QString raw;
        QString identity;
    };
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
        EXPECT_EQ(Store::identityNormalizedText(row.raw), row.identity) << qPrintable(row.raw);
}

TEST(IdentityTextTest, WhichEditsChangeWhichDigest)
{
    struct Row {
        QString a;
        QString b;
        bool sameIdentity;
        bool sameVerification;
    };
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
        EXPECT_EQ(Store::digest(Store::identityNormalizedText(row.a)) == Store::digest(Store::identityNormalizedText(row.b)),
            row.sameIdentity)
            << qPrintable(row.a) << " / " << qPrintable(row.b);
        EXPECT_EQ(Store::digest(Store::verificationText(row.a)) == Store::digest(Store::verificationText(row.b)),
            row.sameVerification)
            << qPrintable(row.a) << " / " << qPrintable(row.b);
    }
    EXPECT_EQ(Store::verificationText(QStringLiteral("\u00a0 Keep  CASE\n and ⏫ \t")), QStringLiteral("Keep CASE and ⏫"));
}

TEST(IdentityTextTest, DigestIsTheFirstSixteenHexDigitsOfSha256)
{
    EXPECT_EQ(Store::digest(QString()), QStringLiteral("e3b0c44298fc1c14"));
    const QString text = QStringLiteral("größe 📅");
    const QString full = QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(Store::digest(text), full.left(16));
}

TEST(IdentityTextTest, BigramsCountCharactersNotCodeUnits)
{
    struct Row {
        QString text;
        QHash<QString, int> counts;
        int total;
    };
    const QString thumbs = QStringLiteral("👍🏽"); // two code points, one character
    const QString eAcute = QStringLiteral("e\u0301"); // combining accent
    const Row rows[] = {
        { QString(), {}, 0 },
        { QStringLiteral("a"), { { QStringLiteral("a"), 1 } }, 1 },
        { QStringLiteral("ab"), { { QStringLiteral("ab"), 1 } }, 1 },
        { QStringLiteral("aaa"), { { QStringLiteral("aa"), 2 } }, 2 },
        { thumbs, { { thumbs, 1 } }, 1 },
        { QStringLiteral("a") + thumbs + QStringLiteral("a"), { { QStringLiteral("a") + thumbs, 1 }, { thumbs + QStringLiteral("a"), 1 } }, 2 },
        { eAcute + QStringLiteral("x"), { { eAcute + QStringLiteral("x"), 1 } }, 1 },
    };
    for (const Row& row : rows) {
        const Store::Bigrams grams = Store::bigrams(row.text);
        EXPECT_EQ(grams.counts, row.counts) << qPrintable(row.text);
        EXPECT_EQ(grams.total, row.total) << qPrintable(row.text);
    }
}

TEST(IdentityTextTest, SimilarityAndAcceptanceThresholds)
{
    const auto accepts = [](const QString& a, const QString& b) {
        return Store::acceptsFuzzyMatch(a, b, Store::bigrams(a), Store::bigrams(b));
    };
    EXPECT_EQ(Store::similarity(Store::bigrams(QString()), Store::bigrams(QString())), 0.0);
    EXPECT_EQ(Store::similarity(Store::bigrams(QString()), Store::bigrams(QStringLiteral("abc"))), 0.0);
    EXPECT_EQ(Store::similarity(Store::bigrams(QStringLiteral("abc")), Store::bigrams(QStringLiteral("abc"))), 1.0);
    EXPECT_DOUBLE_EQ(Store::similarity(Store::bigrams(QStringLiteral("abcd")), Store::bigrams(QStringLiteral("abce"))), 2.0 * 2 / 6);

    // Sixteen characters each, 9 of 15 pairs shared: exactly 0.6.
    const QString longLeft = QStringLiteral("abcdefghijklmnop"); // 15 pairs
    const QString longRight = QStringLiteral("abcdefghijQRSTUV"); // shares ab..ij: 9 pairs
    ASSERT_DOUBLE_EQ(Store::similarity(Store::bigrams(longLeft), Store::bigrams(longRight)), 0.6);

    struct Row {
        QString a;
        QString b;
        bool accepted;
    };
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

TEST(IdentityTextTest, TextsAreTheSameFromManyThreads)
{
    const QString raw = QStringLiteral("Plan 📅 2024-05-01 the ⏫ trip with  Ünïcode 🔁 every week");
    const Store::Candidate expected = [&] {
        TaskItem task;
        task.rawText = raw;
        return Store::makeCandidate(task);
    }();
    const Store::Bigrams expectedGrams = Store::bigrams(expected.identityNorm);
    std::vector<std::thread> threads;
    std::atomic<int> mismatches { 0 };
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                TaskItem task;
                task.rawText = raw;
                const Store::Candidate c = Store::makeCandidate(task);
                if (c.identityNorm != expected.identityNorm || c.identityDigest != expected.identityDigest
                    || c.verificationDigest != expected.verificationDigest
                    || !(Store::bigrams(c.identityNorm) == expectedGrams))
                    ++mismatches;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(expected.identityNorm, QStringLiteral("plan the trip with ünïcode"));
}
