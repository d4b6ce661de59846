#include "platform/FileUrl.h"

#include <gtest/gtest.h>

using namespace zembra;

namespace {

// A URL made again from its path must stand for the same file in every way the app compares or writes it: equal,
// the same string (task ids and cache keys are made from it), the same hash and the same local path.
TEST(FileUrl, CompactUrlIsTheSameFileUrlInEveryRespect)
{
    const QString strings[] = {
        QStringLiteral("file:///v/Plain.md"),
        QStringLiteral("file:///v/My%20Notes/a%20b.md"),
        QStringLiteral("file:///v/100%25%20done%23%3F.md"),
        QStringLiteral("file:///v/%5Bdraft%5D%20(1)%20&%20co;%2B=.md"),
        QStringLiteral("file:///v/Caf%C3%A9%20%E6%97%A5%E6%9C%AC/%F0%9F%93%85.md"),
        QStringLiteral("file:///v/Cafe%CC%81.md"), // decomposed accent, kept as it is
        QStringLiteral("file:///v/~tilde/%7Eencoded.md"),
        QStringLiteral("file:///v/a//double/./dot/../b.md"),
        QStringLiteral("file:///v/trailing/"),
    };
    for (const QString& string : strings) {
        SCOPED_TRACE(string.toStdString());
        const QUrl parsed(string, QUrl::StrictMode);
        ASSERT_TRUE(parsed.isValid());
        const QUrl compact = compactFileUrl(parsed);
        EXPECT_EQ(compact, parsed);
        EXPECT_EQ(fileUrlString(compact), fileUrlString(parsed));
        EXPECT_EQ(compact.toString(), parsed.toString());
        EXPECT_EQ(qHash(compact), qHash(parsed));
        EXPECT_EQ(compact.toLocalFile(), parsed.toLocalFile());
        EXPECT_TRUE(compact.isLocalFile());
    }
}

// Parsing takes a short way for the strings the app writes; every string comes out as the strict parse would
// have it, valid or not.
TEST(FileUrl, ParseGivesTheStrictParseOfEveryString)
{
    const QString strings[] = {
        QStringLiteral("file:///v/Plain.md"),
        QStringLiteral("file:///v/My%20Notes/a%20b.md"),
        QStringLiteral("file:///v/100%25%20done.md"),
        QStringLiteral("file:///v/Caf%C3%A9%20%E6%97%A5%E6%9C%AC/%F0%9F%93%85.md"),
        QStringLiteral("file:///v/%5Bdraft%5D.md"),
        QStringLiteral("file:///v/a%2Fb.md"), // an encoded slash is no folder separator
        QStringLiteral("file:///v/%FF%FE.md"), // not UTF-8
        QStringLiteral("file:///v/nul%00.md"),
        QStringLiteral("file:///v/%7Ea.md"),
        QStringLiteral("file:///v/%e6%97%a5.md"), // lower-case escapes
        QStringLiteral("file:///v/raw space.md"),
        QStringLiteral("file:///v/a.md?q=1"),
        QStringLiteral("file:///v/a.md#top"),
        QStringLiteral("file://host/v/a.md"),
        QStringLiteral("file:///"),
        QStringLiteral("file:///v/%zz.md"),
        QStringLiteral("https://example.org/a.md"),
        QStringLiteral("file:"),
        QString(),
    };
    for (const QString& string : strings) {
        SCOPED_TRACE(string.toStdString());
        const QUrl strict(string, QUrl::StrictMode);
        const QUrl parsed = parseFileUrl(string);
        EXPECT_EQ(parsed.isValid(), strict.isValid());
        EXPECT_EQ(parsed.isEmpty(), strict.isEmpty());
        if (!strict.isValid())
            continue;
        EXPECT_EQ(parsed, strict);
        EXPECT_EQ(fileUrlString(parsed), fileUrlString(strict));
        EXPECT_EQ(qHash(parsed), qHash(strict));
        EXPECT_EQ(parsed.toLocalFile(), strict.toLocalFile());
    }
}

// Anything but a plain local file URL is returned as it is.
TEST(FileUrl, CompactUrlLeavesOtherUrlsAlone)
{
    const QUrl urls[] = {
        QUrl(QStringLiteral("https://example.org/a.md")),
        QUrl(QStringLiteral("file://server/share/a.md")),
        QUrl(QStringLiteral("file:///v/a.md?query")),
        QUrl(QStringLiteral("file:///v/a.md#fragment")),
        QUrl(),
    };
    for (const QUrl& url : urls) {
        SCOPED_TRACE(url.toString().toStdString());
        const QUrl compact = compactFileUrl(url);
        EXPECT_EQ(compact, url);
        EXPECT_EQ(fileUrlString(compact), fileUrlString(url));
    }
}

} // namespace
