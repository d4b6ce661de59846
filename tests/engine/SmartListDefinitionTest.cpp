/*
 * Pins down how a smart list's filter is created, compared, hashed, written to JSON and read back,
 * and how typed tag text becomes a list of tags. sample() supplies one definition whose fields all
 * differ from the initial ones; the hash and JSON tests alter copies of it, so a failure points at
 * what was altered. The raw strings of the filters are what toJson() stores and fromJson() looks
 * up, which ties the raw value test to the decoding tests. Tag text is checked apart from that, as
 * fixed rows and as a round trip through tagText().
 */
#include "engine/SmartListDefinition.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace zembra;
using Def = SmartListDefinition;

namespace {

// Two folders and two tags let the tests remove, swap and move entries without emptying a list.
// The # in one tag shows that stored tags are kept as given, not cleaned like typed tag text.
Def sample()
{
    Def d;
    d.id = QUuid::fromString(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
    d.name = QStringLiteral("Errands \u00e9");
    d.folders = { QStringLiteral("Projects/Home"), QStringLiteral("Inbox") };
    d.tags = { QStringLiteral("work"), QStringLiteral("#home") };
    d.excludedTags = { QStringLiteral("someday") };
    d.status = Def::StatusFilter::Any;
    d.date = Def::DateFilter::Next7Days;
    d.waiting = Def::WaitingFilter::NotWaiting;
    return d;
}

} // namespace

TEST(SmartListDefinition, startsWithAFreshIdAndTheInitialFilters)
{
    const Def a;
    const Def b;
    EXPECT_FALSE(a.id.isNull());
    EXPECT_NE(a.id, b.id);
    EXPECT_TRUE(a.name.isEmpty());
    EXPECT_TRUE(a.folders.isEmpty());
    EXPECT_TRUE(a.tags.isEmpty());
    EXPECT_TRUE(a.excludedTags.isEmpty());
    EXPECT_EQ(a.status, Def::StatusFilter::Open);
    EXPECT_EQ(a.date, Def::DateFilter::Any);
    EXPECT_EQ(a.waiting, Def::WaitingFilter::Any);
    // The first case of each enumeration is the initial value.
    EXPECT_EQ(allStatusFilters().first(), a.status);
    EXPECT_EQ(allDateFilters().first(), a.date);
    EXPECT_EQ(allWaitingFilters().first(), a.waiting);
}

TEST(SmartListDefinition, filtersRoundTripThroughTheirRawValuesInDeclaredOrder)
{
    QStringList status, date, waiting;
    for (auto f : allStatusFilters()) {
        status << rawValue(f);
        // An unknown raw string gives an empty result, which never equals f, so a missing lookup
        // entry fails here.
        EXPECT_EQ(statusFilterFromRaw(rawValue(f)), f);
    }
    for (auto f : allDateFilters()) {
        date << rawValue(f);
        EXPECT_EQ(dateFilterFromRaw(rawValue(f)), f);
    }
    for (auto f : allWaitingFilters()) {
        waiting << rawValue(f);
        EXPECT_EQ(waitingFilterFromRaw(rawValue(f)), f);
    }
    // Spelled out because these strings are stored in the JSON: a renamed one would still pass the
    // round trip above, yet definitions stored earlier would stop decoding.
    EXPECT_EQ(status, QStringList({ "open", "done", "any" }));
    EXPECT_EQ(date, QStringList({ "any", "overdue", "todayAndOverdue", "next7Days", "noDate", "hasDate" }));
    EXPECT_EQ(waiting, QStringList({ "any", "waiting", "notWaiting" }));
    // Lookup is exact: case counts, and "today" is not taken as the start of "todayAndOverdue".
    EXPECT_FALSE(statusFilterFromRaw(QStringLiteral("Open")));
    EXPECT_FALSE(dateFilterFromRaw(QStringLiteral("today")));
    EXPECT_FALSE(waitingFilterFromRaw(QString()));
}

TEST(SmartListDefinition, equalityAndHashCoverEveryFieldInOrder)
{
    const Def base = sample();
    Def same = base;
    EXPECT_EQ(same, base);
    EXPECT_EQ(qHash(same), qHash(base));

    std::vector<std::pair<const char*, Def>> changed;
    Def d = base;
    d.id = QUuid::createUuid();
    changed.emplace_back("id", d);
    d = base;
    d.name += QLatin1Char(' ');
    changed.emplace_back("name", d);
    d = base;
    d.folders.removeLast();
    changed.emplace_back("folders", d);
    d = base;
    std::swap(d.tags[0], d.tags[1]);
    changed.emplace_back("tag order", d);
    d = base;
    // sample() already excludes "someday", so this adds a duplicate: the lists are compared entry
    // by entry, not as sets.
    d.excludedTags.append(QStringLiteral("someday"));
    changed.emplace_back("excluded tags", d);
    d = base;
    d.status = Def::StatusFilter::Done;
    changed.emplace_back("status", d);
    d = base;
    d.date = Def::DateFilter::HasDate;
    changed.emplace_back("date", d);
    d = base;
    d.waiting = Def::WaitingFilter::Waiting;
    changed.emplace_back("waiting", d);
    // Elements moved between arrays: the counts keep the hash apart.
    d = base;
    // Folders now end in "work" and tags start at "#home", so folders and tags read in a row are
    // the same four strings as in base. Only the place where one list ends and the next begins
    // differs.
    d.folders.append(d.tags.takeFirst());
    changed.emplace_back("entry moved between arrays", d);

    for (const auto& [label, other] : changed) {
        EXPECT_NE(other, base) << label;
        EXPECT_NE(qHash(other), qHash(base)) << label;
    }
}

TEST(SmartListDefinition, encodesAndDecodesToAnEqualDefinition)
{
    const Def d = sample();
    const QJsonObject object = d.toJson();
    // QUuid's own toString() gives lower case with braces by default; the stored form is upper
    // case without them.
    EXPECT_EQ(object.value(QStringLiteral("id")).toString(), QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
    EXPECT_EQ(object.value(QStringLiteral("status")).toString(), QStringLiteral("any"));
    EXPECT_EQ(object.value(QStringLiteral("date")).toString(), QStringLiteral("next7Days"));
    EXPECT_EQ(object.value(QStringLiteral("waiting")).toString(), QStringLiteral("notWaiting"));
    EXPECT_EQ(object.keys().size(), 8);

    const QByteArray text = QJsonDocument(object).toJson();
    const std::optional<Def> back = Def::fromJson(QJsonDocument::fromJson(text).object());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, d);

    // A lower-case id in a stored object is still the same UUID.
    QJsonObject lower = object;
    lower.insert(QStringLiteral("id"), QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
    lower.insert(QStringLiteral("unknown"), 42);
    ASSERT_TRUE(Def::fromJson(lower));
    EXPECT_EQ(*Def::fromJson(lower), d);
}

TEST(SmartListDefinition, decodingRejectsMissingKeysWrongTypesAndUnknownFilters)
{
    const QJsonObject good = sample().toJson();
    for (const QString& key : good.keys()) {
        QJsonObject missing = good;
        missing.remove(key);
        EXPECT_FALSE(Def::fromJson(missing)) << "without " << key.toStdString();
        QJsonObject wrongType = good;
        // String values become an array and the three lists become a number, so the replacement
        // never has the right type by chance.
        wrongType.insert(key, good.value(key).isString() ? QJsonValue(QJsonArray()) : QJsonValue(7));
        EXPECT_FALSE(Def::fromJson(wrongType)) << "wrong type for " << key.toStdString();
    }

    // Right type, wrong content. QUuid::fromString() accepts the braced form, so the decoder has
    // to be stricter than that. One entry that is not a string refuses the whole object instead of
    // being dropped from the tags.
    const std::vector<std::pair<QString, QJsonValue>> bad {
        { QStringLiteral("status"), QStringLiteral("closed") },
        { QStringLiteral("date"), QStringLiteral("tomorrow") },
        { QStringLiteral("date"), QStringLiteral("Any") },
        { QStringLiteral("waiting"), QStringLiteral("") },
        { QStringLiteral("id"), QStringLiteral("not-a-uuid") },
        { QStringLiteral("id"), QStringLiteral("{3F2504E0-4F89-11D3-9A0C-0305E82C3301}") },
        { QStringLiteral("id"), QStringLiteral("3F2504E04F8911D39A0C0305E82C3301") },
        { QStringLiteral("id"), QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C330G") },
        { QStringLiteral("tags"), QJsonArray { QStringLiteral("a"), 1 } },
    };
    for (const auto& [key, value] : bad) {
        QJsonObject object = good;
        object.insert(key, value);
        EXPECT_FALSE(Def::fromJson(object))
            << key.toStdString() << " = " << QJsonDocument(QJsonArray { value }).toJson().toStdString();
    }
}

struct TagRow {
    const char* text;
    QStringList tags;
};

class TagText : public ::testing::TestWithParam<TagRow> { };

TEST_P(TagText, splitsTrimsAndDropsEmptyParts)
{
    EXPECT_EQ(Def::parseTagText(QString::fromUtf8(GetParam().text)), GetParam().tags) << GetParam().text;
}

// Commas and spaces split, and # and / come off the ends only, so "a/b" keeps its slash. "##/#"
// has to vanish: taking just leading # and then trailing / would leave "/#". Duplicates stay.
INSTANTIATE_TEST_SUITE_P(Rows, TagText,
    ::testing::Values(TagRow { "#work,  home/, , errands", { "work", "home", "errands" } },
        TagRow { "a,b c", { "a", "b", "c" } }, TagRow { " , ,, ", {} }, TagRow { "", {} }, TagRow { "##/#", {} },
        TagRow { "a/b #c/d/", { "a/b", "c/d" } }, TagRow { "work,work", { "work", "work" } },
        TagRow { "tab\there", { "tab\there" } }, // tabs neither split nor trim
        TagRow { "\tx\n", { "\tx\n" } }, TagRow { "#caf\xc3\xa9/", { "caf\xc3\xa9" } }));

TEST(SmartListDefinition, tagTextReopensToTheSameEntries)
{
    const QStringList tags { QStringLiteral("work"), QStringLiteral("home/garden"), QStringLiteral("work") };
    EXPECT_EQ(Def::tagText(tags), QStringLiteral("work, home/garden, work"));
    // Parsing splits at the comma and at the space that tagText() puts between tags, and the empty
    // part in between is dropped. This holds for tags without spaces or commas: "a b" would come
    // back as two.
    EXPECT_EQ(Def::parseTagText(Def::tagText(tags)), tags);
}
