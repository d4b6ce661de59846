// Search and tag filters, tag tallies and the groupings of Upcoming and Waiting on others: pure functions over
// rows of handles, safe on any thread. A filtered row is the same handle with the pruned subtasks noted.
#include "state/ListReader.h"

#include "index/ListRules.h"
#include "platform/Concurrency.h"
#include "state/ListTitles.h"

#include <QHash>
#include <QVarLengthArray>
#include <algorithm>
#include <iterator>
#include <map>
#include <span>
#include <type_traits>
#include <vector>

namespace zembra {

namespace {

// Spaces and tabs off both ends; line breaks stay.
QString trimmedSpacesAndTabs(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.sliced(begin, end - begin);
}

// The lowercased tags of the block last asked for (rows of one note tend to follow each other).
class LoweredTags {
public:
    const QString& of(const TaskBlock& block, std::uint32_t id)
    {
        if (&block != m_block) {
            m_block = &block;
            m_lowered.assign(size_t(block.internedTagCount()), QString());
            m_done.assign(size_t(block.internedTagCount()), 0);
        }
        if (!m_done[id]) {
            m_lowered[id] = block.internedTag(id).toString().toLower();
            m_done[id] = 1;
        }
        return m_lowered[id];
    }

private:
    const TaskBlock* m_block = nullptr;
    std::vector<QString> m_lowered;
    std::vector<std::uint8_t> m_done;
};

// The tasks shown under a row, in document order: its subtree less the subtrees of the tasks the list holds
// itself (`listed`) and of those a filter pruned (`hidden`); both sorted.
template <typename Visit>
void forEachShownSubtask(
    const TaskBlock& block, int root, std::span<const int> listed, std::span<const int> hidden, const Visit& visit)
{
    const int end = block.subtreeEnd(root);
    if (end == root + 1)
        return;
    auto nextListed = std::lower_bound(listed.begin(), listed.end(), root + 1);
    auto nextHidden = std::lower_bound(hidden.begin(), hidden.end(), root + 1);
    for (int task = root + 1; task < end;) {
        while (nextListed != listed.end() && *nextListed < task)
            ++nextListed;
        while (nextHidden != hidden.end() && *nextHidden < task)
            ++nextHidden;
        if ((nextListed != listed.end() && *nextListed == task)
            || (nextHidden != hidden.end() && *nextHidden == task)) {
            task = block.subtreeEnd(task);
            continue;
        }
        visit(task);
        ++task;
    }
}

template <typename Visit> void forEachShownSubtask(const TaskRows& rows, qsizetype row, const Visit& visit)
{
    forEachShownSubtask(rows.block(row), rows.task(row), rows.listedInNote(row), rows.hiddenUnder(row), visit);
}

bool isAscii(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

char16_t asciiLower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

// Whether a text, lowercased, contains the lowercased query. The query is prepared once per search and every
// text is scanned once, in time linear in both lengths whatever they hold (Knuth-Morris-Pratt over UTF-16
// units), so a long query against a long text costs no more than reading them. Plain ASCII text meets an ASCII
// query without a copy: there, ignoring case and lowercasing agree.
class LoweredSearch {
public:
    explicit LoweredSearch(QString lowered)
        : m_query(std::move(lowered))
        , m_queryIsAscii(isAscii(m_query))
        , m_fallback(size_t(m_query.size()), 0)
    {
        // m_fallback[i]: the length of the longest proper prefix of the query's first i + 1 units that is also
        // their suffix.
        qsizetype k = 0;
        for (qsizetype i = 1; i < m_query.size(); ++i) {
            while (k > 0 && m_query[i] != m_query[k])
                k = m_fallback[size_t(k - 1)];
            if (m_query[i] == m_query[k])
                ++k;
            m_fallback[size_t(i)] = k;
        }
    }

    bool isEmpty() const { return m_query.isEmpty(); }

    // `lowered` is lowercased already (a tag from the cache of lowered tags).
    bool isInLowered(QStringView lowered) const
    {
        return find(lowered, [](QChar c) { return c.unicode(); });
    }

    bool isIn(QAnyStringView text) const
    {
        return text.visit([this](auto view) {
            if (m_queryIsAscii && allAscii(view))
                return find(view, [](auto c) { return asciiLower(char16_t(unit(c))); });
            return isInLowered(view.toString().toLower());
        });
    }

private:
    static char16_t unit(QChar c) { return c.unicode(); }
    static char16_t unit(char c) { return char16_t(static_cast<unsigned char>(c)); }
    static char16_t unit(char8_t c) { return char16_t(c); }

    template <typename View> static bool allAscii(View view)
    {
        return std::all_of(view.begin(), view.end(), [](auto c) { return unit(c) < 0x80; });
    }

    template <typename View, typename Fold> bool find(View text, Fold fold) const
    {
        const qsizetype m = m_query.size();
        if (m == 0)
            return true;
        if (text.size() < m)
            return false;
        const QChar* query = m_query.constData();
        qsizetype k = 0;
        for (auto c : text) {
            const char16_t u = fold(c);
            while (k > 0 && query[k].unicode() != u)
                k = m_fallback[size_t(k - 1)];
            if (query[k].unicode() == u && ++k == m)
                return true;
        }
        return false;
    }

    QString m_query;
    bool m_queryIsAscii;
    std::vector<qsizetype> m_fallback;
};

} // namespace

TaskRows ListReader::filterTasks(const TaskRows& tasks, const QString& searchText, const std::optional<QString>& tag)
{
    const QString query = trimmedSpacesAndTabs(searchText).toLower();
    const std::optional<QString> wantedTag = tag ? std::optional<QString>(tag->toLower()) : std::nullopt;
    if (query.isEmpty() && !wantedTag)
        return tasks;

    const LoweredSearch search(query);
    // Long lists are filtered in chunks on every core; each chunk keeps its rows in order.
    constexpr qsizetype kChunk = 4096;
    const qsizetype chunks = (tasks.size() + kChunk - 1) / kChunk;
    struct Part {
        std::vector<qsizetype> kept;
        std::vector<std::vector<int>> hidden;
    };
    std::vector<Part> parts(size_t(std::max<qsizetype>(chunks, 1)));
    parallelFor(chunks, [&](qsizetype chunk) {
        Part& part = parts[size_t(chunk)];
        std::vector<qsizetype>& kept = part.kept;
        std::vector<std::vector<int>>& hidden = part.hidden;
        LoweredTags lowered;
        auto matches = [&](const TaskBlock& block, int task) {
            const int tagCount = block.tagCount(task);
            if (wantedTag) {
                bool found = false;
                for (int n = 0; n < tagCount && !found; ++n)
                    found = lowered.of(block, block.tagId(task, n)) == *wantedTag;
                if (!found)
                    return false;
            }
            if (search.isEmpty() || search.isIn(block.text(task)))
                return true;
            for (int n = 0; n < tagCount; ++n) {
                if (search.isInLowered(lowered.of(block, block.tagId(task, n))))
                    return true;
            }
            return false;
        };
        std::vector<int> shown;
        std::vector<std::uint8_t> keep;
        for (qsizetype row = chunk * kChunk, end = std::min(tasks.size(), (chunk + 1) * kChunk); row < end; ++row) {
            const TaskBlock& block = tasks.block(row);
            const int root = tasks.task(row);
            if (block.subtreeEnd(root) == root + 1) { // no subtasks: the usual row
                if (matches(block, root)) {
                    kept.push_back(row);
                    hidden.emplace_back();
                }
                continue;
            }
            shown.clear();
            forEachShownSubtask(tasks, row, [&](int task) { shown.push_back(task); });
            // A task stays when it matches or a shown descendant does; children follow their parents, so a walk
            // backwards settles every child before its parent.
            keep.assign(size_t(block.subtreeEnd(root) - root), 0);
            for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
                const int task = *it;
                if (keep[size_t(task - root)] || matches(block, task)) {
                    keep[size_t(task - root)] = 1;
                    keep[size_t(block.parent(task) - root)] = 1;
                }
            }
            if (!keep[0] && !matches(block, root))
                continue;
            keep[0] = 1;
            std::vector<int> pruned;
            for (const int task : shown) {
                if (!keep[size_t(task - root)] && keep[size_t(block.parent(task) - root)])
                    pruned.push_back(task);
            }
            kept.push_back(row);
            hidden.push_back(std::move(pruned));
        }
    });
    std::vector<qsizetype> kept;
    std::vector<std::vector<int>> hidden;
    for (Part& part : parts) {
        kept.insert(kept.end(), part.kept.begin(), part.kept.end());
        std::move(part.hidden.begin(), part.hidden.end(), std::back_inserter(hidden));
    }
    return tasks.filtered(kept, std::move(hidden));
}

QList<std::pair<QString, int>> ListReader::tagCounts(const TaskRows& tasks, int limit)
{
    if (limit <= 0)
        return {};
    // First-seen order, so that equal counts keep a fixed order.
    QHash<QStringView, qsizetype> slot;
    QList<std::pair<QString, int>> counts;
    auto countTask = [&](const TaskBlock& block, int task) {
        for (int n = 0; n < block.tagCount(task); ++n) {
            const QStringView tag = block.tag(task, n);
            const auto found = slot.constFind(tag);
            if (found != slot.cend()) {
                ++counts[*found].second;
            } else {
                slot.insert(tag, counts.size());
                counts.append({ tag.toString(), 1 });
            }
        }
    };
    for (qsizetype row = 0; row < tasks.size(); ++row) {
        const TaskBlock& block = tasks.block(row);
        countTask(block, tasks.task(row));
        forEachShownSubtask(tasks, row, [&](int task) { countTask(block, task); });
    }
    NameOrder::sortTagCounts(counts);
    if (counts.size() > limit)
        counts.resize(limit);
    return counts;
}

QList<std::pair<QDate, TaskRows>> ListReader::groupByDay(const TaskRows& tasks)
{
    std::map<QDate, std::vector<qsizetype>> byDay;
    for (qsizetype row = 0; row < tasks.size(); ++row) {
        if (const auto day = ListRules::earliestDate(tasks.block(row), tasks.task(row)))
            byDay[*day].push_back(row);
    }
    QList<std::pair<QDate, TaskRows>> groups;
    groups.reserve(qsizetype(byDay.size()));
    for (const auto& [day, rows] : byDay)
        groups.append({ day, tasks.subset(rows) });
    return groups;
}

QList<std::pair<std::optional<QString>, TaskRows>> ListReader::groupByPerson(
    const TaskRows& tasks, const WaitingRule& rule)
{
    const QString wanted = rule.wantedTag();
    QHash<QString, qsizetype> groupOf; // lowercased first name -> group
    QList<std::pair<QString, std::vector<qsizetype>>> named;
    std::vector<qsizetype> nameless;
    for (qsizetype row = 0; row < tasks.size(); ++row) {
        const TaskBlock& block = tasks.block(row);
        const int task = tasks.task(row);
        std::optional<QStringList> names;
        if (!block.isClosed(task)) {
            QVarLengthArray<WaitingRule::TagMatch, 4> matches;
            QVarLengthArray<const WaitingRule::TagMatch*, 4> pointers;
            if (!wanted.isEmpty()) {
                for (int n = 0; n < block.tagCount(task); ++n) {
                    const QString tag = block.tag(task, n).toString();
                    matches.append(WaitingRule::matchTag(tag, tag.toLower(), wanted));
                }
                for (const WaitingRule::TagMatch& match : matches)
                    pointers.append(&match);
            }
            names = rule.waitingOn(
                std::span<const WaitingRule::TagMatch* const>(pointers.data(), size_t(pointers.size())),
                block.rawText(task).toString());
        }
        if (!names || names->isEmpty()) {
            nameless.push_back(row);
            continue;
        }
        const QString key = names->front().toLower();
        const auto found = groupOf.constFind(key);
        if (found != groupOf.cend()) {
            named[*found].second.push_back(row);
        } else {
            groupOf.insert(key, named.size());
            named.append({ names->front(), { row } });
        }
    }
    NameOrder::sortNamedGroups(named);
    QList<std::pair<std::optional<QString>, TaskRows>> groups;
    groups.reserve(named.size() + 1);
    for (const auto& [name, rows] : std::as_const(named))
        groups.append({ name, tasks.subset(rows) });
    if (!nameless.empty())
        groups.append({ std::nullopt, tasks.subset(nameless) });
    return groups;
}

TaskRows ListReader::tasksInDateWindow(
    const TasksByFile& table, const std::optional<QUrl>& dailyNoteURL, const WaitingRule& waiting, const QDate& today)
{
    TaskIndex::Inputs inputs;
    inputs.dailyNoteURL = dailyNoteURL;
    inputs.waiting = waiting;
    inputs.day = today;
    return TaskIndex::todayList(table, std::move(inputs));
}

} // namespace zembra
