/*
 * Checks the identity rules of TaskList values: five fixed lists, lists built from a
 * SmartListDefinition, and lists built from a note's URL and display name. The tests build lists
 * through the static factories and then compare three things side by side: the identifier string,
 * operator== and qHash. The identifier stays the same when a name or filter is edited, while
 * equality and the hash follow the content. The tests share no state; definition() returns a fresh
 * value on each call.
 */
#include "engine/TaskList.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace zembra;

namespace {

SmartListDefinition definition()
{
    SmartListDefinition d;
    // The UUID is written in lower case on purpose: the identifier test expects upper case, so a
    // missing conversion would show.
    d.id = QUuid::fromString(QStringLiteral("a1b2c3d4-e5f6-4789-abcd-ef0123456789"));
    d.name = QStringLiteral("Work");
    d.tags = { QStringLiteral("work") };
    return d;
}

} // namespace

TEST(TaskList, builtInListsHaveFixedIdentifiersAndEqualOnlyThemselves)
{
    const QList<TaskList> lists { TaskList::today(), TaskList::upcoming(), TaskList::inbox(), TaskList::waiting(),
        TaskList::completed() };
    const QStringList ids { QStringLiteral("smart.today"), QStringLiteral("smart.upcoming"),
        QStringLiteral("smart.inbox"), QStringLiteral("smart.waiting"), QStringLiteral("smart.completed") };
    for (qsizetype i = 0; i < lists.size(); ++i) {
        EXPECT_EQ(lists[i].id(), ids[i]);
        // The cast ties the order of this list to the numeric values of Kind: today must be 0 and
        // completed 4. Reordering the enumerators or this array breaks the test.
        EXPECT_EQ(lists[i].kind(), TaskList::Kind(i));
        // Compares all 25 ordered pairs, so equality is checked in both directions and against the
        // list itself.
        for (qsizetype j = 0; j < lists.size(); ++j)
            EXPECT_EQ(lists[i] == lists[j], i == j) << i << " vs " << j;
    }
    // QSet uses qHash and operator== together, so a size of 5 means that no two built-in lists
    // were merged.
    EXPECT_EQ(QSet<TaskList>(lists.begin(), lists.end()).size(), 5);
    EXPECT_EQ(qHash(TaskList::inbox()), qHash(TaskList::inbox()));
}

TEST(TaskList, smartListIdentifierUsesTheUpperCaseUuidAndIgnoresEdits)
{
    const SmartListDefinition d = definition();
    const TaskList list = TaskList::custom(d);
    EXPECT_EQ(list.id(), QStringLiteral("custom.A1B2C3D4-E5F6-4789-ABCD-EF0123456789"));
    ASSERT_TRUE(list.definition());
    EXPECT_EQ(*list.definition(), d);

    // Each copy differs from the original in one field, so a failure points to the name or to the
    // status filter.
    SmartListDefinition renamed = d;
    renamed.name = QStringLiteral("Work stuff");
    SmartListDefinition refiltered = d;
    refiltered.status = SmartListDefinition::StatusFilter::Done;
    for (const SmartListDefinition& edited : { renamed, refiltered }) {
        const TaskList other = TaskList::custom(edited);
        EXPECT_EQ(other.id(), list.id());
        EXPECT_NE(other, list);
        // Unequal values may share a hash in general. This check expects the name and the status
        // filter to feed the hash.
        EXPECT_NE(qHash(other), qHash(list));
    }
    EXPECT_EQ(TaskList::custom(d), list);
    EXPECT_EQ(qHash(TaskList::custom(d)), qHash(list));
}

TEST(TaskList, noteListIdentifierIsTheFileUrlString)
{
    const QUrl plan(QStringLiteral("file:///Users/me/Vault/Plan.md"));
    const TaskList list = TaskList::file(plan, QStringLiteral("Plan"));
    EXPECT_EQ(list.id(), QStringLiteral("file:file:///Users/me/Vault/Plan.md"));
    // fromLocalFile takes a plain path, and the identifier carries its encoded form: the space in
    // "My Vault" becomes %20. The empty name leaves no trace in the identifier.
    EXPECT_EQ(TaskList::file(QUrl::fromLocalFile(QStringLiteral("/Users/me/My Vault/Big Plan.md")), QString()).id(),
        QStringLiteral("file:file:///Users/me/My%20Vault/Big%20Plan.md"));

    const TaskList renamed = TaskList::file(plan, QStringLiteral("Plan (2)"));
    EXPECT_EQ(renamed.id(), list.id());
    EXPECT_NE(renamed, list);
    EXPECT_EQ(TaskList::file(plan, QStringLiteral("Plan")), list);
    EXPECT_EQ(qHash(TaskList::file(plan, QStringLiteral("Plan"))), qHash(list));
    // The name is the same and the URL differs, the reverse of the renamed case, so both parts
    // must take part in equality.
    EXPECT_NE(TaskList::file(QUrl(QStringLiteral("file:///Users/me/Vault/Other.md")), QStringLiteral("Plan")), list);
}

TEST(TaskList, casesNeverEqualEachOther)
{
    const TaskList custom = TaskList::custom(definition());
    const TaskList file = TaskList::file(QUrl(QStringLiteral("file:///a.md")), QStringLiteral("a"));
    EXPECT_NE(custom, file);
    EXPECT_NE(custom, TaskList::today());
    EXPECT_NE(file, TaskList::today());
    // Asking a list for the data of another case gives an empty answer: no definition for a note
    // list, an empty URL for a custom one.
    EXPECT_FALSE(file.definition());
    EXPECT_TRUE(custom.fileURL().isEmpty());
}

TEST(TaskList, noteListIdentifierIsTheFullyEncodedUrlForEveryKindOfUrl)
{
    // Most note lists spell their identifier from the path when asked; the others keep the URL's string. Either
    // way it is "file:" and the fully encoded URL.
    const QString loneSurrogate = QStringLiteral("/v/a") + QChar(0xD800) + QStringLiteral("b.md");
    // The paths cover plain ASCII, two- and three-byte UTF-8, a surrogate pair with a variation
    // selector, a literal percent sign, URL delimiters and a lone surrogate, which has no valid
    // UTF-8 form. The last five have a host, a query and fragment, another scheme, no scheme, or
    // nothing at all.
    const QList<QUrl> urls {
        QUrl::fromLocalFile(QStringLiteral("/Users/me/Vault/Plan.md")),
        QUrl::fromLocalFile(QStringLiteral("/v/My Notes/a-b_c~d.e.md")),
        QUrl::fromLocalFile(QStringLiteral("/v/\u00FCbersicht r\u00E9sum\u00E9.md")),
        QUrl::fromLocalFile(QStringLiteral("/v/Meeting \u0437\u0430\u043C\u0435\u0442\u043A\u0438.md")),
        QUrl::fromLocalFile(QStringLiteral("/v/\u65E5\u672C/\u20AC.md")),
        QUrl::fromLocalFile(QStringLiteral("/v/Trip \U0001F3D6\uFE0F.md")),
        QUrl::fromLocalFile(QStringLiteral("/v/100% done.md")),
        QUrl::fromLocalFile(QStringLiteral("/v/Q&A #1? (draft) [x] {y} a+b=c;d,e!$'*@:.md")),
        QUrl::fromLocalFile(QStringLiteral("/v/back\\slash \"quoted\" <a>|^`.md")),
        QUrl::fromLocalFile(loneSurrogate),
        QUrl(QStringLiteral("file://server/share/Plan.md")),
        QUrl(QStringLiteral("file:///v/a.md?x=1#frag")),
        QUrl(QStringLiteral("https://example.com/a b.md")),
        QUrl(QStringLiteral("Notes/relative.md")),
        QUrl(),
    };
    for (const QUrl& url : urls) {
        const TaskList list = TaskList::file(url, QStringLiteral("Name"));
        EXPECT_EQ(list.id(), QStringLiteral("file:") + url.toString(QUrl::FullyEncoded))
            << url.toString().toStdString();
        // The URL must come back equal whichever way the list stores it, including the query, the
        // fragment and the empty URL.
        EXPECT_EQ(list.fileURL(), url);
        const TaskList again = TaskList::file(QUrl(url), QStringLiteral("Name"));
        EXPECT_EQ(again, list);
        EXPECT_EQ(qHash(again), qHash(list));
    }
}
