#include "index/TaskIndex.h"

#include "index/SmartLists.h"
#include "platform/Concurrency.h"
#include "platform/Text.h"
#include "vaults/EditorLinks.h"

#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <numeric>
#include <thread>
#include <type_traits>

namespace zembra {

namespace detail {

// One note's share of every list: its block, and per list the indexes of the tasks the list holds, in
// document order. Immutable once made; lists and TaskRows share it.
struct NoteShare {
    TaskBlockPtr block;
    // data[0..lists] are the bounds of each list's entries in data; the entries follow. The numbers lie in the
    // buffer of the ShareSlab the share belongs to.
    const int* data = nullptr;
    int open = 0; // top-level tasks, open and closed
    int resolved = 0;
    // Where each entry's day lies in data, past the entry itself (see days); made by the classifier only.
    int dayShift = 0;

    std::span<const int> list(int l) const { return std::span<const int>(data + data[l], data + data[l + 1]); }
    // After the entries of `lists` lists: the open entries of each smart list (made by the classifier only).
    int customOpen(int lists, int k) const { return data[data[lists] + k]; }
    // The day each entry of the list is ordered by (TaskIndex::listDay), in the order of list(l).
    std::span<const int> days(int l) const
    {
        return std::span<const int>(data + data[l] + dayShift, data + data[l + 1] + dayShift);
    }
};

// Shares made together and the one buffer their numbers live in, so that a build allocates per run of notes
// rather than per note. A share is handed out as a pointer that keeps its whole slab alive.
struct ShareSlab {
    std::vector<NoteShare> shares;
    std::vector<int> data;
    std::vector<size_t> starts; // by share: where its numbers start in data

    // Starts a share whose numbers the caller appends to data.
    NoteShare& add()
    {
        starts.push_back(data.size());
        return shares.emplace_back();
    }
    // Points every share at its numbers; nothing may be added after. The slab lives as long as any list row
    // of its notes: the buffer is cut to what the numbers take (it grew by doubling), and the starts go.
    void finish()
    {
        data.shrink_to_fit();
        for (size_t n = 0; n < shares.size(); ++n)
            shares[n].data = data.data() + starts[n];
        starts = {};
    }
    static std::shared_ptr<const NoteShare> share(const std::shared_ptr<const ShareSlab>& slab, size_t n)
    {
        return std::shared_ptr<const NoteShare>(slab, &slab->shares[n]);
    }
};

// The shares by note slot, in chunks: a reader keeps the table it read, and the owner copies only the
// chunks it changes while such a reader lives.
class NoteTable {
public:
    static constexpr std::uint32_t kChunkBits = 10;
    static constexpr std::uint32_t kChunkSize = 1u << kChunkBits;

    const NoteShare* at(std::uint32_t slot) const
    {
        return m_chunks[slot >> kChunkBits]->shares[slot & (kChunkSize - 1)].get();
    }
    // The block of the slot's share, one step closer than through the share.
    const TaskBlock* block(std::uint32_t slot) const
    {
        return m_chunks[slot >> kChunkBits]->blocks[slot & (kChunkSize - 1)];
    }
    std::shared_ptr<const NoteShare> shared(std::uint32_t slot) const
    {
        if ((slot >> kChunkBits) >= m_chunks.size())
            return nullptr;
        return m_chunks[slot >> kChunkBits]->shares[slot & (kChunkSize - 1)];
    }
    void set(std::uint32_t slot, std::shared_ptr<const NoteShare> share)
    {
        const size_t chunk = slot >> kChunkBits;
        while (m_chunks.size() <= chunk)
            m_chunks.push_back(std::make_shared<Chunk>());
        std::shared_ptr<Chunk>& c = m_chunks[chunk];
        if (c.use_count() > 1)
            c = std::make_shared<Chunk>(*c);
        c->blocks[slot & (kChunkSize - 1)] = share ? share->block.get() : nullptr;
        c->shares[slot & (kChunkSize - 1)] = std::move(share);
    }

    // Every share, slot by slot from 0, into a table that holds none yet. Fills the chunks on every core.
    void assign(std::vector<std::shared_ptr<const NoteShare>> shares);

private:
    struct Chunk {
        std::array<std::shared_ptr<const NoteShare>, kChunkSize> shares;
        std::array<const TaskBlock*, kChunkSize> blocks {};
    };
    std::vector<std::shared_ptr<Chunk>> m_chunks;
};

} // namespace detail

using detail::NoteShare;
using detail::NoteTable;
using Day = TaskBlock::Day;

namespace {

QUrl standardised(const QUrl& url)
{
    return url.adjusted(QUrl::NormalizePathSegments);
}

// Runs fn(begin, end) over [0, count) in pieces of `grain` on every core; a single piece runs on the calling thread.
template <typename Fn> void spread(size_t count, size_t grain, const Fn& fn)
{
    parallelForChunks(qsizetype(count), [&fn](qsizetype begin, qsizetype end, int) { fn(size_t(begin), size_t(end)); },
        { .chunk = qsizetype(std::max<size_t>(1, grain)) });
}

// Sorts in pieces on every core, then merges the pieces.
template <typename T, typename Less> void sortOnAllCores(std::span<T> items, const Less& less)
{
    const size_t pieces = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), items.size() / 4096 + 1);
    if (pieces <= 1) {
        std::sort(items.begin(), items.end(), less);
        return;
    }
    std::vector<size_t> bounds;
    for (size_t p = 0; p <= pieces; ++p)
        bounds.push_back(items.size() * p / pieces);
    spread(pieces, 1, [&](size_t begin, size_t end) {
        for (size_t p = begin; p < end; ++p)
            std::sort(items.begin() + std::ptrdiff_t(bounds[p]), items.begin() + std::ptrdiff_t(bounds[p + 1]), less);
    });
    for (size_t width = 1; width < pieces; width *= 2) {
        // The merges of one width touch disjoint pieces.
        spread((pieces + 2 * width - 1) / (2 * width), 1, [&](size_t begin, size_t end) {
            for (size_t p = begin * 2 * width; p < end * 2 * width; p += 2 * width) {
                if (p + width >= pieces)
                    continue;
                const auto first = items.begin() + std::ptrdiff_t(bounds[p]);
                const auto middle = items.begin() + std::ptrdiff_t(bounds[p + width]);
                const auto last = items.begin() + std::ptrdiff_t(bounds[std::min(p + 2 * width, pieces)]);
                std::inplace_merge(first, middle, last, less);
            }
        });
    }
}

// The list walk: `rule(task, topLevel)` gives a key or none. A task is listed when it has a key that differs
// from the key of its nearest listed ancestor. Entries come out in document order. Iterative, so that no
// depth of nesting can exhaust the stack.
template <typename Key, typename Rule> void collect(const TaskBlock& block, std::vector<int>& out, const Rule& rule)
{
    struct Listed {
        int end;
        Key key;
    };
    thread_local std::vector<Listed> ancestors;
    ancestors.clear();
    for (int task = 0; task < block.size(); ++task) {
        while (!ancestors.empty() && ancestors.back().end <= task)
            ancestors.pop_back();
        const std::optional<Key> key = rule(task, block.isTopLevel(task));
        if (!key || (!ancestors.empty() && ancestors.back().key == *key))
            continue;
        out.push_back(task);
        if (block.subtreeEnd(task) > task + 1)
            ancestors.push_back(Listed { block.subtreeEnd(task), *key });
    }
}

// Whether a text can hold a mention ("@") or a wiki link ("[["): one pass, no search for a pair. Most texts
// hold neither, so they are read eight units at a time without a branch per unit. Both marks are ASCII, so the
// UTF-8 form is read as it is.
template <typename Char> bool mayNameSomeoneIn(const Char* c, const Char* end)
{
    for (; end - c >= 8; c += 8) {
        unsigned marks = 0;
        for (int k = 0; k < 8; ++k)
            marks |= unsigned(c[k] == Char('@')) | unsigned(c[k] == Char('['));
        if (marks)
            break;
    }
    for (; c != end; ++c) {
        if (*c == Char('@') || (*c == Char('[') && c + 1 != end && c[1] == Char('[')))
            return true;
    }
    return false;
}

bool mayNameSomeone(QAnyStringView text)
{
    return text.visit([](auto view) {
        if constexpr (std::is_same_v<decltype(view), QStringView>)
            return mayNameSomeoneIn(view.utf16(), view.utf16() + view.size());
        else
            return mayNameSomeoneIn(view.data(), view.data() + view.size());
    });
}

// Whether a URL path needs normalising before it compares: it has "." or ".." segments or doubled slashes.
bool hasDotOrEmptySegments(QStringView path)
{
    for (qsizetype i = 0; i + 1 < path.size(); ++i) {
        if (path[i] == u'/' && (path[i + 1] == u'.' || path[i + 1] == u'/'))
            return true;
    }
    return false;
}

// `text` lowercased into `out`, reusing its storage: ASCII directly, anything else through QString.
void lowerInto(QStringView text, QString& out)
{
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (!ascii) {
        out = text.toString().toLower();
        return;
    }
    out.resize(text.size());
    char16_t* to = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        to[i] = c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
    }
}

std::optional<bool> yesOrNone(bool yes)
{
    return yes ? std::optional<bool>(true) : std::nullopt;
}

Day earliest(Day due, Day scheduled)
{
    if (due == TaskBlock::kNoDay)
        return scheduled;
    if (scheduled == TaskBlock::kNoDay)
        return due;
    return std::min(due, scheduled);
}

// The length of the common start of two strings.
size_t commonPrefix(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    return size_t(i);
}

// A row's date part as an unsigned number in the same order.
std::uint64_t orderedDate(std::int64_t date)
{
    return std::uint64_t(date) ^ (std::uint64_t(1) << 63);
}

// Room for a list to grow by: updates that add a few rows then move no more than the rows after them.
size_t withHeadroom(size_t rows)
{
    return rows + rows / 64 + 64;
}

// Sorts the rows by their keys, stably. The keys are dates in a narrow range, and the largest key (no date)
// stands apart: the keys are first made small (the distance from the smallest date, no date just past the
// largest), so that one counting pass sorts them when the range allows it, and a least-significant-digit radix
// sort over the bits in use otherwise.
void sortByKeys(std::vector<TaskHandle>& rows, std::vector<std::uint64_t>& keys)
{
    if (rows.size() < 2)
        return;
    constexpr std::uint64_t kNoDate = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t low = kNoDate, high = 0;
    for (const std::uint64_t key : keys) {
        if (key != kNoDate) {
            low = std::min(low, key);
            high = std::max(high, key);
        }
    }
    if (low == kNoDate)
        return; // every row undated: the order stands
    const std::uint64_t range = high - low + 1; // the key of "no date"
    bool sorted = true;
    std::uint64_t previous = 0;
    for (std::uint64_t& key : keys) {
        key = key == kNoDate ? range : key - low;
        sorted = sorted && previous <= key;
        previous = key;
    }
    if (sorted)
        return;
    const int bits = std::bit_width(range);
    const int digitBits = bits <= 16 ? bits : 11;
    const size_t buckets = size_t(1) << digitBits;
    // The two buffers take turns as the list: both keep the list's room to grow.
    std::vector<TaskHandle> rowsOut;
    rowsOut.reserve(rows.capacity());
    rowsOut.resize(rows.size());
    std::vector<std::uint64_t> keysOut(bits <= 16 ? 0 : keys.size());
    std::vector<std::uint32_t> counts(buckets);
    for (int shift = 0; shift < bits; shift += digitBits) {
        const bool lastPass = shift + digitBits >= bits;
        std::fill(counts.begin(), counts.end(), 0);
        for (const std::uint64_t key : keys)
            ++counts[(key >> shift) & (buckets - 1)];
        std::uint32_t total = 0;
        for (std::uint32_t& c : counts)
            total += std::exchange(c, total);
        for (size_t i = 0; i < keys.size(); ++i) {
            const std::uint32_t at = counts[(keys[i] >> shift) & (buckets - 1)]++;
            rowsOut[at] = rows[i];
            if (!lastPass)
                keysOut[at] = keys[i];
        }
        rows.swap(rowsOut);
        if (!lastPass)
            keys.swap(keysOut);
    }
}

// The first 32 units of a path key packed into eight numbers that order as the keys do by code point (a
// shorter key pads with zeros, and equal numbers leave the order to a full comparison).
std::array<std::uint64_t, 8> pathPrefix(QStringView key)
{
    std::array<std::uint64_t, 8> prefix {};
    const qsizetype n = std::min<qsizetype>(key.size(), 32);
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = key[i].unicode();
        // Surrogates go above every other unit: they stand for code points above U+FFFF.
        const std::uint64_t v = u < 0xD800 ? u : (u >= 0xE000 ? u - 0x800 : u + 0x2000);
        prefix[size_t(i / 4)] |= v << (16 * (3 - i % 4));
    }
    return prefix;
}

} // namespace

void detail::NoteTable::assign(std::vector<std::shared_ptr<const NoteShare>> shares)
{
    Q_ASSERT(m_chunks.empty());
    const size_t chunks = (shares.size() + kChunkSize - 1) / kChunkSize;
    m_chunks.resize(chunks);
    spread(chunks, 1, [&](size_t begin, size_t end) {
        for (size_t c = begin; c < end; ++c) {
            auto chunk = std::make_shared<Chunk>();
            for (size_t i = 0; i < kChunkSize && c * kChunkSize + i < shares.size(); ++i) {
                chunk->shares[i] = std::move(shares[c * kChunkSize + i]);
                chunk->blocks[i] = chunk->shares[i] ? chunk->shares[i]->block.get() : nullptr;
            }
            m_chunks[c] = std::move(chunk);
        }
    });
}

void detail::SlotMap::resize(size_t capacity)
{
    std::vector<Entry> old = std::exchange(m_entries, std::vector<Entry>(capacity));
    m_shift = 32 - std::countr_zero(capacity);
    m_count = 0;
    for (const Entry& e : old) {
        if (e.slot != kEmpty)
            insert(e.hash, e.slot);
    }
}

void detail::SlotMap::rebuild(std::span<const std::uint32_t> hashes)
{
    m_entries.clear();
    resize(std::bit_ceil(std::max<size_t>(16, 2 * hashes.size())));
    for (size_t slot = 0; slot < hashes.size(); ++slot)
        insert(hashes[slot], std::uint32_t(slot));
}

std::optional<std::uint32_t> detail::SlotMap::find(const QUrl& url, const std::vector<QUrl>& urls) const
{
    if (m_count == 0)
        return std::nullopt;
    const std::uint32_t hash = hashOf(url);
    const size_t mask = m_entries.size() - 1;
    for (size_t i = home(hash);; i = (i + 1) & mask) {
        const Entry& e = m_entries[i];
        if (e.slot == kEmpty)
            return std::nullopt;
        if (e.hash == hash && urls[e.slot] == url)
            return e.slot;
    }
}

void detail::SlotMap::insert(std::uint32_t hash, std::uint32_t slot)
{
    if (2 * (m_count + 1) > m_entries.size())
        resize(std::max<size_t>(16, 2 * m_entries.size()));
    const size_t mask = m_entries.size() - 1;
    size_t i = home(hash);
    while (m_entries[i].slot != kEmpty)
        i = (i + 1) & mask;
    m_entries[i] = Entry { hash, slot };
    ++m_count;
}

void detail::SlotMap::erase(std::uint32_t hash, std::uint32_t slot)
{
    if (m_count == 0)
        return;
    const size_t mask = m_entries.size() - 1;
    size_t i = home(hash);
    while (m_entries[i].slot != slot) {
        if (m_entries[i].slot == kEmpty)
            return;
        i = (i + 1) & mask;
    }
    // Backward shift: later entries of the probe run move into the gap when their home allows it.
    for (size_t j = (i + 1) & mask; m_entries[j].slot != kEmpty; j = (j + 1) & mask) {
        const size_t k = home(m_entries[j].hash);
        const bool between = i <= j ? (i < k && k <= j) : (i < k || k <= j);
        if (!between) {
            m_entries[i] = m_entries[j];
            i = j;
        }
    }
    m_entries[i] = Entry {};
    --m_count;
}

namespace {

// Asks for a block's records, tables and strings (one allocation after the records) to be brought into the
// cache, up to a bound.
void prefetchBlock(const TaskBlock& block)
{
    if (block.isEmpty())
        return;
    const char* start = reinterpret_cast<const char*>(&block.record(0));
    const size_t bytes = std::min<size_t>(block.byteSize() - sizeof(TaskBlock), 8192);
    for (size_t offset = 0; offset < bytes; offset += 64)
        __builtin_prefetch(start + offset);
}

} // namespace

// ---- classification ------------------------------------------------------------------------------------------

// Everything the rules need from the inputs, prepared once per index.
struct TaskIndex::Classifier {
    struct SmartList {
        const SmartListDefinition* definition;
        QStringList wanted; // normalised tag entries
        QStringList excluded;
        QStringList folders; // normalised folder entries
    };

    const TaskIndex::Inputs& inputs;
    const WaitingRule& waiting;
    bool dayValid;
    Day today;
    std::optional<std::pair<Day, Day>> window; // Upcoming: [first, end)
    std::optional<QUrl> dailyNoteURL;
    QString dailyNotePath;
    QString wantedTag;
    QString vaultPrefix; // the vault's path with a final "/"
    std::vector<SmartList> smartLists;
    bool needLoweredTags = false;
    bool needLoweredPath = false;
    int lists;
    bool todayOnly = false; // classify for the Today list alone (smart lists must be none)

    explicit Classifier(const TaskIndex::Inputs& in, const std::optional<DayRange>& upcoming)
        : inputs(in)
        , waiting(in.waiting)
        , dayValid(in.day.isValid())
        , today(TaskBlock::dayNumber(in.day))
        , wantedTag(in.waiting.wantedTag())
        , lists(kBuiltInCount + int(in.smartLists.size()))
    {
        if (upcoming)
            window = std::make_pair(TaskBlock::dayNumber(upcoming->first), TaskBlock::dayNumber(upcoming->end));
        if (in.dailyNoteURL) {
            dailyNoteURL = standardised(*in.dailyNoteURL);
            dailyNotePath = dailyNoteURL->path();
        }
        if (in.vault) {
            const QString root = in.vault->path.path();
            vaultPrefix = root.endsWith(u'/') ? root : root + u'/';
        }
        for (const SmartListDefinition& definition : in.smartLists) {
            SmartList list { &definition, {}, {}, {} };
            for (const QString& folder : definition.folders)
                list.folders.append(SmartLists::normalisedEntry(folder));
            needLoweredPath = needLoweredPath || !list.folders.isEmpty();
            for (const QString& entry : definition.tags) {
                if (QString e = SmartLists::normalisedEntry(entry); !e.isEmpty())
                    list.wanted.append(std::move(e));
            }
            for (const QString& entry : definition.excludedTags) {
                if (QString e = SmartLists::normalisedEntry(entry); !e.isEmpty())
                    list.excluded.append(std::move(e));
            }
            needLoweredTags = needLoweredTags || !list.wanted.isEmpty() || !list.excluded.isEmpty();
            smartLists.push_back(std::move(list));
        }
        needLoweredTags = needLoweredTags || !wantedTag.isEmpty();
    }

    static bool satisfies(const QString& lowered, const QStringList& entries)
    {
        for (const QString& entry : entries) {
            if (lowered == entry
                || (lowered.size() > entry.size() && lowered.startsWith(entry) && lowered.at(entry.size()) == u'/'))
                return true;
        }
        return false;
    }

    bool passesDate(SmartListDefinition::DateFilter filter, Day due, Day scheduled, Day start) const
    {
        using DateFilter = SmartListDefinition::DateFilter;
        const Day d = earliest(due, scheduled);
        const bool dated = d != TaskBlock::kNoDay;
        switch (filter) {
        case DateFilter::Any:
            return true;
        case DateFilter::Overdue:
            return dayValid && dated && d < today;
        case DateFilter::TodayAndOverdue:
            return dayValid && dated && qint64(d) < qint64(today) + 1;
        case DateFilter::Next7Days:
            return dayValid && dated && d >= today && qint64(d) < qint64(today) + 8;
        case DateFilter::NoDate:
            return !dated && start == TaskBlock::kNoDay;
        case DateFilter::HasDate:
            return dated;
        }
        return false;
    }

    // Adds the note's share to the slab. `path` is the URL's path.
    void classify(const QUrl& url, const QString& path, const TaskBlockPtr& blockPtr, detail::ShareSlab& slab) const
    {
        NoteShare& share = slab.add();
        std::vector<int>& data = slab.data;
        share.block = blockPtr;
        const TaskBlock& block = *blockPtr;
        const int count = block.size();
        // Working arrays reused by each thread from note to note.
        thread_local std::vector<std::vector<int>> entries;
        entries.resize(size_t(lists));
        for (std::vector<int>& list : entries)
            list.clear();

        // Per interned tag, once per note: its lowercased form, what it says about waiting and which smart
        // lists it satisfies.
        const int tagCount = block.internedTagCount();
        thread_local std::vector<WaitingRule::TagMatch> tagWaiting;
        thread_local std::vector<QString> lowered;
        tagWaiting.assign(size_t(tagCount), WaitingRule::TagMatch {});
        if (needLoweredTags && lowered.size() < size_t(tagCount))
            lowered.resize(size_t(tagCount));
        for (int t = 0; needLoweredTags && t < tagCount; ++t) {
            const QStringView tag = block.internedTag(std::uint32_t(t));
            lowerInto(tag, lowered[size_t(t)]);
            if (!wantedTag.isEmpty())
                tagWaiting[size_t(t)] = WaitingRule::matchTag(tag, lowered[size_t(t)], wantedTag);
        }

        // Per task, once: closed, waiting and the Waiting key.
        thread_local std::vector<std::uint8_t> closed;
        thread_local std::vector<std::uint8_t> waits;
        thread_local std::vector<QString> waitingKeys;
        closed.assign(size_t(count), 0);
        waits.assign(size_t(count), 0);
        waitingKeys.resize(size_t(count));
        for (int task = 0; task < count; ++task) {
            closed[size_t(task)] = block.isClosed(task);
            if (closed[size_t(task)])
                continue;
            const QAnyStringView raw = block.rawText(task);
            bool maybe = mayNameSomeone(raw);
            QVarLengthArray<const WaitingRule::TagMatch*, 4> tags;
            if (!wantedTag.isEmpty()) {
                for (int n = 0; n < block.tagCount(task); ++n) {
                    const WaitingRule::TagMatch& match = tagWaiting[block.tagId(task, n)];
                    maybe = maybe || match.matched;
                    tags.append(&match);
                }
            }
            if (!maybe)
                continue;
            thread_local QString rawBuffer;
            std::optional<QString> key
                = waiting.waitingKey(std::span<const WaitingRule::TagMatch* const>(tags.data(), size_t(tags.size())),
                    text::utf16View(raw, rawBuffer));
            if (!key)
                continue;
            waits[size_t(task)] = 1;
            waitingKeys[size_t(task)] = std::move(*key);
        }

        // Only a path with "." or ".." segments or doubled slashes needs normalising to compare.
        const bool plainPath = !hasDotOrEmptySegments(path);
        // Equal URLs have equal paths: a note at another path is not the daily note, without a look at the rest.
        const bool isDailyNote = dailyNoteURL && (!plainPath || path == dailyNotePath)
            && (plainPath ? url == *dailyNoteURL : standardised(url) == *dailyNoteURL);
        auto dueOf = [&](int task) { return block.day(task, TaskBlock::Due); };
        auto scheduledOf = [&](int task) { return block.day(task, TaskBlock::Scheduled); };
        auto startOf = [&](int task) { return block.day(task, TaskBlock::Start); };

        // Today: open, not waiting, and due or scheduled on or before the day; or an undated top-level task of
        // today's daily note.
        collect<bool>(block, entries[kToday], [&](int task, bool topLevel) {
            if (closed[size_t(task)] || waits[size_t(task)])
                return std::optional<bool>();
            const Day due = dueOf(task), scheduled = scheduledOf(task);
            if (dayValid
                && ((due != TaskBlock::kNoDay && due <= today)
                    || (scheduled != TaskBlock::kNoDay && scheduled <= today)))
                return yesOrNone(true);
            return yesOrNone(topLevel && isDailyNote && due == TaskBlock::kNoDay && scheduled == TaskBlock::kNoDay);
        });

        for (int task = 0; task < count && !todayOnly; task = block.subtreeEnd(task)) {
            ++(closed[size_t(task)] ? share.resolved : share.open);
            // Inbox: open top-level tasks outside today's daily note, waiting on nobody, with no date.
            if (!isDailyNote && !closed[size_t(task)] && !waits[size_t(task)] && dueOf(task) == TaskBlock::kNoDay
                && scheduledOf(task) == TaskBlock::kNoDay && startOf(task) == TaskBlock::kNoDay)
                entries[kInbox].push_back(task);
            if (closed[size_t(task)])
                entries[kCompleted].push_back(task);
        }

        if (window && !todayOnly) {
            collect<Day>(block, entries[kUpcoming], [&](int task, bool) {
                if (closed[size_t(task)])
                    return std::optional<Day>();
                const Day d = earliest(dueOf(task), scheduledOf(task));
                if (d == TaskBlock::kNoDay || d < window->first || d >= window->second)
                    return std::optional<Day>();
                return std::optional<Day>(d);
            });
        }

        if (!todayOnly) {
            collect<QString>(block, entries[kWaiting], [&](int task, bool) {
                return waits[size_t(task)] ? std::optional<QString>(waitingKeys[size_t(task)]) : std::nullopt;
            });
        }

        if (!smartLists.empty()) {
            // The path inside the vault: mostly a piece of the path, else worked out in full.
            std::optional<QString> workedOut;
            std::optional<QStringView> relativePath;
            if (inputs.vault) {
                if (plainPath && path.startsWith(vaultPrefix)) {
                    relativePath = QStringView(path).sliced(vaultPrefix.size());
                } else {
                    workedOut = vaultRelativePath(url, *inputs.vault);
                    if (workedOut)
                        relativePath = QStringView(*workedOut);
                }
            }
            thread_local QString loweredPath;
            if (relativePath && needLoweredPath)
                lowerInto(*relativePath, loweredPath);
            thread_local std::vector<std::uint8_t> wantedBits, excludedBits;
            wantedBits.resize(size_t(tagCount));
            excludedBits.resize(size_t(tagCount));
            for (size_t k = 0; k < smartLists.size(); ++k) {
                const SmartList& list = smartLists[k];
                const SmartListDefinition& definition = *list.definition;
                if (!relativePath || !SmartLists::passesFolderTest(list.folders, loweredPath))
                    continue;
                for (int t = 0; t < tagCount; ++t) {
                    wantedBits[size_t(t)] = !list.wanted.isEmpty() && satisfies(lowered[size_t(t)], list.wanted);
                    excludedBits[size_t(t)] = !list.excluded.isEmpty() && satisfies(lowered[size_t(t)], list.excluded);
                }
                collect<bool>(block, entries[kBuiltInCount + k], [&](int task, bool) {
                    using StatusFilter = SmartListDefinition::StatusFilter;
                    using WaitingFilter = SmartListDefinition::WaitingFilter;
                    const bool isClosed = closed[size_t(task)];
                    if ((definition.status == StatusFilter::Open && isClosed)
                        || (definition.status == StatusFilter::Done && !isClosed))
                        return std::optional<bool>();
                    if (!list.wanted.isEmpty() || !list.excluded.isEmpty()) {
                        bool anyWanted = false, anyExcluded = false;
                        for (int n = 0; n < block.tagCount(task); ++n) {
                            anyWanted = anyWanted || wantedBits[block.tagId(task, n)];
                            anyExcluded = anyExcluded || excludedBits[block.tagId(task, n)];
                        }
                        if ((!list.wanted.isEmpty() && !anyWanted) || anyExcluded)
                            return std::optional<bool>();
                    }
                    if (!passesDate(definition.date, dueOf(task), scheduledOf(task), startOf(task)))
                        return std::optional<bool>();
                    switch (definition.waiting) {
                    case WaitingFilter::Any:
                        return yesOrNone(true);
                    case WaitingFilter::Waiting:
                        return yesOrNone(waits[size_t(task)]);
                    case WaitingFilter::NotWaiting:
                        return yesOrNone(!waits[size_t(task)]);
                    }
                    return std::optional<bool>();
                });
            }
        }

        size_t total = 0;
        for (const std::vector<int>& list : entries)
            total += list.size();
        const size_t start = data.size();
        if (const size_t needed = start + size_t(lists) + 1 + 2 * total + smartLists.size(); needed > data.capacity())
            data.reserve(std::max(needed, 2 * data.capacity()));
        int bound = lists + 1;
        for (const std::vector<int>& list : entries) {
            data.push_back(bound);
            bound += int(list.size());
        }
        data.push_back(bound);
        for (const std::vector<int>& list : entries)
            data.insert(data.end(), list.begin(), list.end());
        for (size_t k = 0; k < smartLists.size(); ++k) {
            int open = 0;
            for (const int task : entries[kBuiltInCount + k])
                open += closed[size_t(task)] ? 0 : 1;
            data.push_back(open);
        }
        share.dayShift = int(data.size() - start) - (lists + 1);
        for (int list = 0; list < lists; ++list) {
            for (const int task : entries[size_t(list)])
                data.push_back(listDay(list, block, task));
        }
    }
};

// ---- rows and their order ----------------------------------------------------------------------------------

// A row's place in its list's total order: a date part, the note's order key, the line where the order
// reads it, and the task index. A block's tasks are in document order, so within one note the line and the
// task index order rows alike.
struct TaskIndex::RowKey {
    std::int64_t date = 0;
    std::uint64_t note = 0;
    std::int32_t line = 0;
    std::int32_t task = 0;
    friend bool operator<(const RowKey& a, const RowKey& b)
    {
        if (a.date != b.date)
            return a.date < b.date;
        if (a.note != b.note)
            return a.note < b.note;
        if (a.line != b.line)
            return a.line < b.line;
        return a.task < b.task;
    }
};

TaskBlock::Day TaskIndex::listDay(int list, const TaskBlock& block, int task)
{
    switch (list) {
    case kToday: {
        // Due, else scheduled.
        const Day due = block.day(task, TaskBlock::Due);
        return due != TaskBlock::kNoDay ? due : block.day(task, TaskBlock::Scheduled);
    }
    case kInbox:
    case kWaiting:
        return TaskBlock::kNoDay;
    case kCompleted:
        return block.day(task, TaskBlock::Done);
    default: // Upcoming and the smart lists: the earliest date.
        return earliest(block.day(task, TaskBlock::Due), block.day(task, TaskBlock::Scheduled));
    }
}

std::int64_t TaskIndex::datePartOfDay(int list, Day day)
{
    if (!hasDatePart(list))
        return 0;
    constexpr std::int64_t kLast = std::numeric_limits<std::int64_t>::max(); // "no date" sorts last
    if (day == TaskBlock::kNoDay)
        return kLast;
    // Completed: latest done day first; none counts as the distant past. The others: earliest day first. In
    // every list the note's order and then document order break ties.
    return list == kCompleted ? -std::int64_t(day) : std::int64_t(day);
}

std::int64_t TaskIndex::datePart(int list, const TaskBlock& block, int task)
{
    return datePartOfDay(list, listDay(list, block, task));
}

TaskIndex::RowKey TaskIndex::rowKey(int list, const NoteShare& share, std::uint32_t slot, int task) const
{
    const TaskBlock& block = *share.block;
    RowKey key;
    key.note = m_orderKey[slot];
    key.task = task;
    key.date = datePart(list, block, task);
    if (list != kToday && list != kInbox && list != kCompleted)
        key.line = block.line(task);
    return key;
}

const TaskBlock& TaskRows::block(qsizetype row) const
{
    // Rows are mostly read in order, and each lies in another note's memory: a row some way ahead has its
    // block fetched into the cache, and a nearer one (whose block should be there by now) its record.
    const qsizetype rows = size();
    if (row + 16 < rows)
        __builtin_prefetch(m_notes->block(handle(row + 16).note));
    if (row + 8 < rows) {
        const TaskHandle ahead = handle(row + 8);
        __builtin_prefetch(&m_notes->block(ahead.note)->record(int(ahead.task)));
    }
    return *m_notes->block(handle(row).note);
}

const TaskBlock& TaskRows::blockOfSlot(std::uint32_t slot) const
{
    return *m_notes->block(slot);
}

bool TaskRows::sameRowAs(qsizetype row, const TaskRows& other, qsizetype otherRow) const
{
    const TaskHandle h = handle(row);
    const TaskHandle o = other.handle(otherRow);
    if (h.task != o.task)
        return false;
    const NoteShare* share = m_notes->at(h.note);
    const NoteShare* otherShare = other.m_notes->at(o.note);
    const auto same = [](std::span<const int> a, std::span<const int> b) {
        return (a.data() == b.data() && a.size() == b.size()) || std::equal(a.begin(), a.end(), b.begin(), b.end());
    };
    if (share != otherShare || m_list != other.m_list) {
        if (share->block != otherShare->block || !same(share->list(m_list), otherShare->list(other.m_list)))
            return false;
    }
    return same(hiddenUnder(row), other.hiddenUnder(otherRow));
}

std::span<const int> TaskRows::listedInNote(qsizetype row) const
{
    return m_notes->at(handle(row).note)->list(m_list);
}

TaskItem TaskRows::item(qsizetype row) const
{
    const TaskHandle h = handle(row);
    const NoteShare& share = *m_notes->at(h.note);
    if (m_hidden && !(*m_hidden)[size_t(row)].empty())
        return share.block->item(int(h.task), excludedUnder(row));
    return share.block->item(int(h.task), share.list(m_list));
}

TaskRows TaskRows::subset(const std::vector<qsizetype>& rows) const
{
    TaskRows out = *this;
    auto handles = std::make_shared<std::vector<TaskHandle>>();
    handles->reserve(rows.size());
    for (const qsizetype row : rows)
        handles->push_back(handle(row));
    out.m_rows = std::move(handles);
    if (m_hidden) {
        auto hidden = std::make_shared<std::vector<std::vector<int>>>();
        hidden->reserve(rows.size());
        for (const qsizetype row : rows)
            hidden->push_back((*m_hidden)[size_t(row)]);
        out.m_hidden = std::move(hidden);
    }
    return out;
}

TaskRows TaskRows::filtered(const std::vector<qsizetype>& rows, std::vector<std::vector<int>> hidden) const
{
    Q_ASSERT(hidden.size() == rows.size());
    TaskRows out = subset(rows);
    if (m_hidden) {
        for (size_t n = 0; n < rows.size(); ++n) {
            const std::vector<int>& before = (*m_hidden)[size_t(rows[n])];
            std::vector<int> merged;
            std::set_union(
                before.begin(), before.end(), hidden[n].begin(), hidden[n].end(), std::back_inserter(merged));
            hidden[n] = std::move(merged);
        }
    }
    const bool any = std::any_of(hidden.begin(), hidden.end(), [](const std::vector<int>& h) { return !h.empty(); });
    out.m_hidden = any ? std::make_shared<const std::vector<std::vector<int>>>(std::move(hidden)) : nullptr;
    return out;
}

std::span<const int> TaskRows::hiddenUnder(qsizetype row) const
{
    if (!m_hidden)
        return {};
    const std::vector<int>& hidden = (*m_hidden)[size_t(row)];
    return std::span<const int>(hidden.data(), hidden.size());
}

std::vector<int> TaskRows::excludedUnder(qsizetype row) const
{
    const std::span<const int> listed = listedInNote(row);
    const std::span<const int> hidden = hiddenUnder(row);
    std::vector<int> out;
    out.reserve(listed.size() + hidden.size());
    std::set_union(listed.begin(), listed.end(), hidden.begin(), hidden.end(), std::back_inserter(out));
    return out;
}

TaskRows TaskRows::ofNote(const TaskBlockPtr& block)
{
    TaskRows out;
    auto rows = std::make_shared<std::vector<TaskHandle>>();
    auto slab = std::make_shared<detail::ShareSlab>();
    NoteShare& share = slab->add();
    share.block = block;
    // One list (0): the top-level tasks.
    slab->data = { 2, 2 };
    if (block) {
        rows->reserve(size_t(block->rootCount()));
        slab->data.reserve(size_t(block->rootCount()) + 2);
        for (int task = 0; task < block->size(); task = block->subtreeEnd(task)) {
            rows->push_back(TaskHandle { 0, std::uint32_t(task) });
            slab->data.push_back(task);
        }
        slab->data[1] = int(slab->data.size());
    }
    slab->finish();
    auto notes = std::make_shared<NoteTable>();
    notes->set(0, detail::ShareSlab::share(slab, 0));
    out.m_rows = std::move(rows);
    out.m_notes = std::move(notes);
    out.m_list = 0;
    return out;
}

QList<TaskItem> TaskRows::items() const
{
    QList<TaskItem> out;
    out.reserve(size());
    for (qsizetype row = 0; row < size(); ++row)
        out.append(item(row));
    return out;
}

// ---- the index ---------------------------------------------------------------------------------------------

bool operator==(const TaskIndex::Inputs& a, const TaskIndex::Inputs& b)
{
    const bool sameVault = a.vault.has_value() == b.vault.has_value()
        && (!a.vault || (a.vault->id == b.vault->id && a.vault->path == b.vault->path));
    return sameVault && a.dailyNoteURL == b.dailyNoteURL && a.waiting == b.waiting && a.day == b.day
        && a.smartLists == b.smartLists;
}

namespace {
constexpr std::uint64_t kOrderSpacing = std::uint64_t(1) << 32;

// A note's place in note order for sorting: a window of its path key packed into numbers, the key's length and
// the note.
struct OrderKey {
    static constexpr std::uint32_t kWindow = 32; // units per window
    std::array<std::uint64_t, 8> prefix;
    std::uint32_t length;
    std::uint32_t note;

    // The order on the window at `offset`: keys that end within it are ordered in full (equal keys by their
    // notes' URLs, through `urlLess`); keys that go on past it with equal windows tie.
    struct Less {
        std::uint32_t offset;
        std::function<bool(std::uint32_t, std::uint32_t)> urlLess;
        bool endsIn(const OrderKey& k) const { return k.length <= offset + kWindow; }
        bool tied(const OrderKey& a, const OrderKey& b) const
        {
            return a.prefix == b.prefix && !endsIn(a) && !endsIn(b);
        }
        bool operator()(const OrderKey& a, const OrderKey& b) const
        {
            if (a.prefix != b.prefix)
                return a.prefix < b.prefix;
            const bool aEnds = endsIn(a), bEnds = endsIn(b);
            if (aEnds != bEnds)
                return aEnds;
            if (!aEnds)
                return false;
            if (a.length != b.length)
                return a.length < b.length;
            return urlLess(a.note, b.note);
        }
    };
};

// Sorts order[begin, end), keys that tied up to `offset`, from the window at `offset` on.
template <typename TailOf>
void sortTies(std::span<OrderKey> order, size_t begin, size_t end, std::uint32_t offset, const TailOf& tailOf,
    const std::function<bool(std::uint32_t, std::uint32_t)>& urlLess)
{
    for (size_t i = begin; i < end; ++i)
        order[i].prefix = pathPrefix(tailOf(order[i]).sliced(qsizetype(offset)));
    const OrderKey::Less less { offset, urlLess };
    std::sort(order.begin() + std::ptrdiff_t(begin), order.begin() + std::ptrdiff_t(end), less);
    for (size_t i = begin; i < end;) {
        size_t j = i + 1;
        while (j < end && less.tied(order[i], order[j]))
            ++j;
        if (j - i > 1)
            sortTies(order, i, j, offset + OrderKey::kWindow, tailOf, urlLess);
        i = j;
    }
}

bool pathLess(QStringView keyA, const QUrl& urlA, QStringView keyB, const QUrl& urlB)
{
    if (const int c = ListRules::comparePathKeys(keyA, keyB))
        return c < 0;
    return urlA.toString() < urlB.toString(); // equal paths (by canonical form): any fixed order
}
} // namespace

TaskIndex::TaskIndex(const TasksByFile& tasksByFile, Inputs inputs)
    : TaskIndex(tasksByFile, std::move(inputs), false)
{
}

TaskRows TaskIndex::todayList(const TasksByFile& tasksByFile, Inputs inputs)
{
    inputs.smartLists.clear();
    const TaskIndex index(tasksByFile, std::move(inputs), true);
    return index.todayTasks();
}

TaskIndex::TaskIndex(const TasksByFile& tasksByFile, Inputs inputs, bool todayOnly)
    : m_inputs(std::move(inputs))
    , m_notes(std::make_shared<NoteTable>())
{
    m_upcomingWindow = ListRules::upcomingRange(m_inputs.day);
    m_classifier = std::make_unique<Classifier>(m_inputs, m_upcomingWindow);
    m_classifier->todayOnly = todayOnly;
    const int lists = listCount();

    struct Note {
        const QUrl* url;
        const TaskBlockPtr* block;
        QString path;
        QString pathKey;
        std::uint32_t hash = 0;
        std::uint32_t common = 0; // the length of the start its path key shares with the first note's
    };
    std::vector<Note> notes;
    notes.reserve(size_t(tasksByFile.size()));
    for (auto it = tasksByFile.cbegin(); it != tasksByFile.cend(); ++it)
        notes.push_back(Note { &it.key(), &it.value(), {}, {} });
    const size_t count = notes.size();
    // Note order: the path keys past a start they all share, compared 32 units at a time packed into
    // numbers (in code-point order). Keys that tie on a window are sorted again on the next one. The first
    // windows are packed with the paths, past the vault's folder, which every note shares but in odd cases.
    const QString firstKey = count > 0 ? ListRules::pathSortKey(notes[0].url->path()) : QString();
    const std::uint32_t vaultStart = std::uint32_t(commonPrefix(firstKey, m_classifier->vaultPrefix));
    // Left unset here: the workers below fill it.
    const std::unique_ptr<OrderKey[]> orderKeys(new OrderKey[count]);
    const std::span<OrderKey> order(orderKeys.get(), count);
    spread(count, 256, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            Note& note = notes[i];
            note.path = note.url->path();
            note.pathKey = ListRules::pathSortKey(note.path);
            note.hash = detail::SlotMap::hashOfPath(note.path);
            note.common = std::uint32_t(commonPrefix(firstKey, note.pathKey));
            order[i].note = std::uint32_t(i);
            if (note.common >= vaultStart) {
                order[i].length = std::uint32_t(note.pathKey.size()) - vaultStart;
                order[i].prefix = pathPrefix(QStringView(note.pathKey).sliced(qsizetype(vaultStart)));
            }
        }
    });
    std::uint32_t common = std::uint32_t(firstKey.size());
    for (const Note& note : notes)
        common = std::min(common, note.common);
    // Every key shares the first `start` units.
    const std::uint32_t start = std::min(common, vaultStart);
    auto tailOf = [&](const OrderKey& key) { return QStringView(notes[key.note].pathKey).sliced(qsizetype(start)); };
    if (start < vaultStart) {
        // A note outside the vault's folder: the windows start earlier.
        spread(count, 1024, [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) {
                order[i].length = std::uint32_t(notes[i].pathKey.size()) - start;
                order[i].prefix = pathPrefix(tailOf(order[i]));
            }
        });
    }
    const OrderKey::Less firstWindow { 0,
        [&](std::uint32_t a, std::uint32_t b) { return notes[a].url->toString() < notes[b].url->toString(); } };
    sortOnAllCores(order, firstWindow);
    std::vector<std::pair<size_t, size_t>> ties; // runs that the first window leaves tied
    for (size_t i = 0; i < count;) {
        size_t j = i + 1;
        while (j < count && firstWindow.tied(order[i], order[j]))
            ++j;
        if (j - i > 1)
            ties.emplace_back(i, j);
        i = j;
    }
    spread(ties.size(), 16, [&](size_t begin, size_t end) {
        for (size_t t = begin; t < end; ++t)
            sortTies(order, ties[t].first, ties[t].second, OrderKey::kWindow, tailOf, firstWindow.urlLess);
    });

    // Slots follow note order. The notes are classified in runs of slots, each run into one slab of shares,
    // and each run counts its rows per list while they are at hand.
    constexpr size_t kRun = 256;
    static_assert(NoteTable::kChunkSize % kRun == 0);
    const size_t runs = (count + kRun - 1) / kRun;
    const size_t customs = m_inputs.smartLists.size();
    // By run: rows per list, then open entries per smart list. Totals last.
    const size_t stride = size_t(lists) + customs;
    std::vector<size_t> offsets((runs + 1) * stride, 0);
    m_orderKey.resize(count);
    m_urls.resize(count);
    m_ordered.resize(count);
    std::vector<std::uint32_t> hashes(count);
    std::vector<std::shared_ptr<const NoteShare>> shares(count);
    spread(runs, 1, [&](size_t run, size_t) {
        const size_t begin = run * kRun;
        const size_t end = std::min(count, begin + kRun);
        auto slab = std::make_shared<detail::ShareSlab>();
        slab->shares.reserve(end - begin);
        for (size_t slot = begin; slot < end; ++slot) {
            // The notes ahead are fetched into the cache in steps while this one is classified: the table's
            // entry, then the block, then the block's tables and strings.
            // The note itself and its path string come the same way.
            if (slot + 4 < end)
                __builtin_prefetch(&notes[order[slot + 4].note]);
            if (slot + 3 < end)
                __builtin_prefetch(notes[order[slot + 3].note].block);
            if (slot + 2 < end) {
                const Note& ahead = notes[order[slot + 2].note];
                __builtin_prefetch(ahead.block->get());
                __builtin_prefetch(const_cast<QUrl*>(ahead.url)->data_ptr());
                __builtin_prefetch(ahead.path.constData());
                __builtin_prefetch(ahead.path.constData() + 32);
            }
            if (slot + 1 < end && *notes[order[slot + 1].note].block)
                prefetchBlock(**notes[order[slot + 1].note].block);
            Note& note = notes[order[slot].note];
            const TaskBlockPtr& block = *note.block ? *note.block : TaskBlock::fromItems(*note.url, {});
            m_classifier->classify(*note.url, note.path, block, *slab);
            m_urls[slot] = *note.url;
            hashes[slot] = note.hash;
            m_ordered[slot] = std::uint32_t(slot);
            m_orderKey[slot] = (slot + 1) * kOrderSpacing;
        }
        slab->finish();
        size_t* counts = &offsets[run * stride];
        for (size_t slot = begin; slot < end; ++slot) {
            const NoteShare& share = slab->shares[slot - begin];
            for (int list = 0; list < lists; ++list)
                counts[list] += share.list(list).size();
            for (size_t k = 0; k < customs; ++k)
                counts[size_t(lists) + k] += size_t(share.customOpen(lists, int(k)));
            shares[slot] = detail::ShareSlab::share(slab, slot - begin);
        }
    });
    notes = {};
    m_slotOf.rebuild(hashes);

    // Each list: every note's entries in note order, which within a note is document order, so the rows
    // already follow the list's order except for its date part; a stable sort by that part finishes it. Each
    // run writes its rows where the counts of the runs before it end.
    for (size_t column = 0; column < stride; ++column) {
        size_t total = 0;
        for (size_t run = 0; run < runs; ++run)
            total += column < size_t(lists) ? std::exchange(offsets[run * stride + column], total)
                                            : offsets[run * stride + column];
        offsets[runs * stride + column] = total;
    }
    m_customOpen.resize(customs);
    for (size_t k = 0; k < customs; ++k)
        m_customOpen[k] = int(offsets[runs * stride + size_t(lists) + k]);
    m_rows.resize(size_t(lists));
    std::vector<std::vector<std::uint64_t>> dates(static_cast<size_t>(lists));
    spread(size_t(lists), 1, [&](size_t begin, size_t end) {
        for (size_t list = begin; list < end; ++list) {
            const size_t total = offsets[runs * stride + list];
            m_rows[list] = std::make_shared<std::vector<TaskHandle>>();
            m_rows[list]->reserve(withHeadroom(total));
            m_rows[list]->resize(total);
            if (hasDatePart(int(list)))
                dates[list].resize(total);
        }
    });
    spread(runs, 1, [&](size_t run, size_t) {
        for (int list = 0; list < lists; ++list) {
            TaskHandle* rows = m_rows[size_t(list)]->data() + offsets[run * stride + size_t(list)];
            std::uint64_t* keys
                = hasDatePart(list) ? dates[size_t(list)].data() + offsets[run * stride + size_t(list)] : nullptr;
            for (size_t slot = run * kRun; slot < std::min(count, (run + 1) * kRun); ++slot) {
                const NoteShare& share = *shares[slot];
                const std::span<const int> tasks = share.list(list);
                for (size_t n = 0; n < tasks.size(); ++n)
                    rows[n] = TaskHandle { std::uint32_t(slot), std::uint32_t(tasks[n]) };
                rows += tasks.size();
                if (keys) {
                    for (const int day : share.days(list))
                        *keys++ = orderedDate(datePartOfDay(list, day));
                }
            }
        }
    });
    spread(size_t(lists), 1, [&](size_t begin, size_t end) {
        for (size_t list = begin; list < end; ++list) {
            if (hasDatePart(int(list)))
                sortByKeys(*m_rows[list], dates[list]);
        }
    });
    m_notes->assign(std::move(shares));
}

TaskIndex::~TaskIndex() = default;

void TaskIndex::renumberOrderKeys()
{
    for (size_t rank = 0; rank < m_ordered.size(); ++rank)
        m_orderKey[m_ordered[rank]] = (rank + 1) * kOrderSpacing;
}

std::uint32_t TaskIndex::insertNote(const QUrl& url, QString pathKey)
{
    std::uint32_t slot;
    if (!m_freeSlots.empty()) {
        slot = m_freeSlots.back();
        m_freeSlots.pop_back();
    } else {
        slot = std::uint32_t(m_urls.size());
        m_urls.emplace_back();
        m_orderKey.push_back(0);
    }
    m_urls[slot] = url;
    m_slotOf.insert(detail::SlotMap::hashOf(url), slot);
    // The other notes' keys are made for the few compared on the way.
    const auto at = std::lower_bound(m_ordered.begin(), m_ordered.end(), slot, [&](std::uint32_t a, std::uint32_t) {
        return pathLess(ListRules::pathSortKey(m_urls[a].path()), m_urls[a], pathKey, url);
    });
    const size_t rank = size_t(at - m_ordered.begin());
    m_ordered.insert(at, slot);
    // A key between the neighbours' keys; only when they have none left between them are all renumbered.
    const std::uint64_t before = rank > 0 ? m_orderKey[m_ordered[rank - 1]] : 0;
    const std::uint64_t after
        = rank + 1 < m_ordered.size() ? m_orderKey[m_ordered[rank + 1]] : before + 2 * kOrderSpacing;
    if (after - before >= 2)
        m_orderKey[slot] = before + (after - before) / 2;
    else
        renumberOrderKeys();
    return slot;
}

void TaskIndex::removeNote(std::uint32_t slot)
{
    const auto at = std::lower_bound(m_ordered.begin(), m_ordered.end(), m_orderKey[slot],
        [&](std::uint32_t s, std::uint64_t key) { return m_orderKey[s] < key; });
    if (at != m_ordered.end() && *at == slot)
        m_ordered.erase(at);
    m_slotOf.erase(detail::SlotMap::hashOf(m_urls[slot]), slot);
    m_urls[slot] = QUrl();
    writableNotes().set(slot, nullptr);
    m_freeSlots.push_back(slot);
}

NoteTable& TaskIndex::writableNotes()
{
    if (m_notes.use_count() > 1)
        m_notes = std::make_shared<NoteTable>(*m_notes);
    return *m_notes;
}

std::vector<TaskHandle>& TaskIndex::writableRows(int list)
{
    std::shared_ptr<std::vector<TaskHandle>>& rows = m_rows[size_t(list)];
    if (rows.use_count() > 1) {
        auto copy = std::make_shared<std::vector<TaskHandle>>();
        copy->reserve(withHeadroom(rows->size()));
        copy->assign(rows->begin(), rows->end());
        rows = std::move(copy);
    }
    return *rows;
}

void TaskIndex::addCounts(const NoteShare& share, int sign)
{
    const int lists = listCount();
    for (size_t k = 0; k < m_customOpen.size(); ++k)
        m_customOpen[k] += sign * share.customOpen(lists, int(k));
}

// Replaces the note's rows in the list: `before`'s rows (the table must still resolve the slot to `before`) by
// `after`'s. Either may be null. Within a note, the rows of one date part lie together in the list (the note's
// order key comes next in every key), so each such run is found, or placed, by one binary search; the list is
// then rewritten from the first change to the last in one pass, and what follows moves once.
void TaskIndex::splice(int list, std::uint32_t slot, const NoteShare* before, const NoteShare* after)
{
    const std::span<const int> old = before ? before->list(list) : std::span<const int>();
    const std::span<const int> added = after ? after->list(list) : std::span<const int>();
    if (old.empty() && added.empty())
        return;
    // The same tasks under the same keys: the rows stay as they are.
    if (before && after && std::equal(old.begin(), old.end(), added.begin(), added.end())) {
        bool same = true;
        for (size_t n = 0; n < old.size() && same; ++n) {
            same = datePart(list, *before->block, old[n]) == datePart(list, *after->block, added[n])
                && before->block->line(old[n]) == after->block->line(added[n]);
        }
        if (same)
            return;
    }

    auto keyOf = [&](TaskHandle h) { return rowKey(list, *m_notes->at(h.note), h.note, int(h.task)); };
    // A note's rows in key order: by date part, then document order.
    auto inKeyOrder = [&](const NoteShare& share, std::span<const int> tasks) {
        std::vector<std::pair<std::int64_t, int>> keyed;
        keyed.reserve(tasks.size());
        for (const int task : tasks)
            keyed.emplace_back(datePart(list, *share.block, task), task);
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        return keyed;
    };
    const std::vector<TaskHandle>& current = *m_rows[size_t(list)];

    // Runs of the old rows to drop, as [begin, end) positions in the list.
    std::vector<std::pair<size_t, size_t>> dropped;
    bool found = true;
    if (!old.empty()) {
        const auto keyed = inKeyOrder(*before, old);
        for (size_t n = 0; n < keyed.size() && found;) {
            size_t m = n + 1;
            while (m < keyed.size() && keyed[m].first == keyed[n].first)
                ++m;
            const RowKey key = rowKey(list, *before, slot, keyed[n].second);
            const size_t at
                = size_t(std::lower_bound(current.begin(), current.end(), key, [&](TaskHandle h, const RowKey& k) {
                      return keyOf(h) < k;
                  }) - current.begin());
            for (size_t r = n; r < m && found; ++r) {
                const size_t position = at + (r - n);
                found = position < current.size()
                    && current[position] == TaskHandle { slot, std::uint32_t(keyed[r].second) };
            }
            dropped.emplace_back(at, at + (m - n));
            n = m;
        }
    }
    // Runs of the new rows to place, each before the position given.
    std::vector<std::pair<size_t, std::vector<TaskHandle>>> placed;
    if (!added.empty()) {
        const auto keyed = inKeyOrder(*after, added);
        for (size_t n = 0; n < keyed.size();) {
            size_t m = n + 1;
            while (m < keyed.size() && keyed[m].first == keyed[n].first)
                ++m;
            const RowKey key = rowKey(list, *after, slot, keyed[n].second);
            const size_t at
                = size_t(std::upper_bound(current.begin(), current.end(), key, [&](const RowKey& k, TaskHandle h) {
                      return k < keyOf(h);
                  }) - current.begin());
            std::vector<TaskHandle> run;
            for (size_t r = n; r < m; ++r)
                run.push_back(TaskHandle { slot, std::uint32_t(keyed[r].second) });
            placed.emplace_back(at, std::move(run));
            n = m;
        }
    }

    std::vector<TaskHandle>& rows = writableRows(list);
    if (!found) {
        // Never expected: the note's rows are not where their keys say. Every row of the note goes, and the
        // new rows go in one by one.
        std::erase_if(rows, [slot](TaskHandle h) { return h.note == slot; });
        for (const auto& [at, run] : placed) {
            for (const TaskHandle h : run) {
                const RowKey key = rowKey(list, *after, slot, int(h.task));
                rows.insert(std::upper_bound(rows.begin(), rows.end(), key,
                                [&](const RowKey& k, TaskHandle r) { return k < keyOf(r); }),
                    h);
            }
        }
        return;
    }

    // The rewritten stretch [first, last) of the list.
    size_t first = rows.size(), last = 0;
    for (const auto& [begin, end] : dropped) {
        first = std::min(first, begin);
        last = std::max(last, end);
    }
    for (const auto& [at, run] : placed) {
        first = std::min(first, at);
        last = std::max(last, at);
    }
    std::sort(dropped.begin(), dropped.end());
    std::vector<TaskHandle> middle;
    middle.reserve(last - first + added.size());
    auto drop = dropped.cbegin();
    auto place = placed.cbegin();
    for (size_t position = first; position <= last; ++position) {
        for (; place != placed.cend() && place->first == position; ++place)
            middle.insert(middle.end(), place->second.begin(), place->second.end());
        if (position == last)
            break;
        while (drop != dropped.cend() && drop->second <= position)
            ++drop;
        if (drop == dropped.cend() || position < drop->first)
            middle.push_back(rows[position]);
    }
    const size_t tail = rows.size() - last;
    const size_t size = first + middle.size() + tail;
    if (size > rows.size())
        rows.resize(size);
    std::memmove(rows.data() + first + middle.size(), rows.data() + last, tail * sizeof(TaskHandle));
    std::copy(middle.begin(), middle.end(), rows.begin() + std::ptrdiff_t(first));
    rows.resize(size);
}

TaskIndex::Changes TaskIndex::update(const QSet<QUrl>& changed, const TasksByFile& tasksByFile)
{
    Changes changes;
    if (changed.isEmpty())
        return changes;
    struct Item {
        QUrl url;
        std::optional<std::uint32_t> slot;
        std::shared_ptr<const NoteShare> before;
        TaskBlockPtr block; // null: the note is gone
        std::shared_ptr<const NoteShare> after;
    };
    std::vector<Item> items;
    for (const QUrl& url : changed) {
        Item item { url, std::nullopt, nullptr, nullptr, nullptr };
        if (const std::optional<std::uint32_t> slot = m_slotOf.find(url, m_urls)) {
            item.slot = *slot;
            item.before = m_notes->shared(*slot);
        }
        if (const auto it = tasksByFile.constFind(url); it != tasksByFile.cend())
            item.block = it.value() ? it.value() : TaskBlock::fromItems(url, {});
        if (!item.slot && !item.block)
            continue; // neither known nor in the table
        if (item.before && item.block == item.before->block)
            continue; // the very block the index holds
        items.push_back(std::move(item));
    }
    spread(items.size(), 4, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            if (items[i].block) {
                auto slab = std::make_shared<detail::ShareSlab>();
                m_classifier->classify(items[i].url, items[i].url.path(), items[i].block, *slab);
                slab->finish();
                items[i].after = detail::ShareSlab::share(slab, 0);
            }
        }
    });

    const int lists = listCount();
    std::vector<std::uint8_t> touched(static_cast<size_t>(lists));
    for (Item& item : items) {
        const NoteShare* before = item.before.get();
        const NoteShare* after = item.after.get();
        std::uint32_t slot;
        if (item.slot) {
            slot = *item.slot;
            addCounts(*before, -1);
        } else {
            slot = insertNote(item.url, ListRules::pathSortKey(item.url.path()));
            changes.noteOrder = true;
        }
        // The table still resolves the slot to `before` while the lists are spliced.
        for (int list = 0; list < lists; ++list) {
            if ((before && !before->list(list).empty()) || (after && !after->list(list).empty())) {
                splice(list, slot, before, after);
                touched[size_t(list)] = 1;
            }
        }
        if (!after) {
            removeNote(slot);
            changes.noteOrder = true;
            continue;
        }
        writableNotes().set(slot, item.after);
        addCounts(*after, +1);
    }

    changes.today = touched[kToday];
    changes.inbox = touched[kInbox];
    changes.upcoming = touched[kUpcoming];
    changes.waiting = touched[kWaiting];
    changes.completed = touched[kCompleted];
    for (int k = 0; k < int(m_inputs.smartLists.size()); ++k) {
        if (touched[size_t(kBuiltInCount + k)])
            changes.custom.append(m_inputs.smartLists[k].id);
    }
    return changes;
}

TaskRows TaskIndex::rows(int list) const
{
    TaskRows rows;
    rows.m_rows = m_rows[size_t(list)];
    rows.m_notes = m_notes;
    rows.m_list = list;
    return rows;
}

TaskRows TaskIndex::customTasks(const QUuid& id) const
{
    for (qsizetype i = 0; i < m_inputs.smartLists.size(); ++i) {
        if (m_inputs.smartLists[i].id == id)
            return rows(kBuiltInCount + int(i));
    }
    return TaskRows();
}

QList<QUrl> TaskIndex::noteOrder() const
{
    QList<QUrl> order;
    order.reserve(qsizetype(m_ordered.size()));
    for (const std::uint32_t slot : m_ordered)
        order.append(m_urls[slot]);
    return order;
}

QHash<QUuid, int> TaskIndex::customOpenCounts() const
{
    QHash<QUuid, int> counts;
    for (qsizetype i = 0; i < m_inputs.smartLists.size(); ++i) {
        // Ids are unique; should two lists share one, the first one's count is shown.
        if (!counts.contains(m_inputs.smartLists[i].id))
            counts.insert(m_inputs.smartLists[i].id, m_customOpen[size_t(i)]);
    }
    return counts;
}

int TaskIndex::openCount(const QUrl& note) const
{
    const std::optional<std::uint32_t> slot = m_slotOf.find(note, m_urls);
    return slot ? m_notes->at(*slot)->open : 0;
}

std::pair<int, double> TaskIndex::openCountAndCompletion(const QUrl& note) const
{
    const std::optional<std::uint32_t> slot = m_slotOf.find(note, m_urls);
    if (!slot)
        return { 0, 0.0 };
    const NoteShare& share = *m_notes->at(*slot);
    if (share.open + share.resolved == 0)
        return { share.open, 0.0 };
    return { share.open, double(share.resolved) / double(share.open + share.resolved) };
}

double TaskIndex::completionFraction(const QUrl& note) const
{
    const std::optional<std::uint32_t> slot = m_slotOf.find(note, m_urls);
    if (!slot)
        return 0.0;
    const NoteShare& share = *m_notes->at(*slot);
    if (share.open + share.resolved == 0)
        return 0.0;
    return double(share.resolved) / double(share.open + share.resolved);
}

} // namespace zembra
