/*
 * Pairs the tasks of one parsed note with its stored records in a fixed series of passes that go
 * from strict to loose. `match` builds a `Pass` that lives for that one call and holds the shared
 * state: an assignment per task and a claimed flag per record. Each phase considers only open
 * tasks and unclaimed records and settles pairs through `assign`, so a pair made early is final
 * for the phases after it. The digest phases sort and merge digests; the line phases compare
 * texts, which are decoded on demand and cached. The line searches are binary, so they rely on
 * records arriving in ascending line order.
 */
#include "identity/IdentityMatcher.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace zembra {

namespace {

// With 200 open tasks the nearby search still runs; with 201 it is skipped for the whole note.
// This bounds the number of text comparisons, the costliest part of the matching.
constexpr int kMaxNearbyTasks = 200;
constexpr int kMaxLineDistance = 50;

struct DigestEntry {
    IdentityDigest digest;
    int position;
    // Comparing positions within equal digests gives a total order, so each digest group becomes
    // one contiguous run with ascending positions.
    friend bool operator<(const DigestEntry& a, const DigestEntry& b)
    {
        return a.digest != b.digest ? a.digest < b.digest : a.position < b.position;
    }
};

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// An identity text with its bigrams, made on first use: only tasks no digest matched, and the records near
// them, need them.
struct FuzzyText {
    QString text;
    IdentityText::Bigrams grams;
};

} // namespace

// The working state of one `match` call. It keeps a reference to the note and views of the
// records, so both must outlive it.
class IdentityMatcher::Pass {
public:
    Pass(std::span<const Record> records, const NoteIdentity& note)
        : m_records(records)
        , m_note(note)
        , m_tasks(note.tasks())
        , m_assignments(m_tasks.size())
        , m_claimed(records.size(), false)
        , m_recordTexts(records.size())
        , m_taskTexts(m_tasks.size())
    {
        // The line numbers are copied into flat arrays indexed by position, the form that both the
        // binary searches and `pairByNearestLine` take.
        m_taskLines.reserve(m_tasks.size());
        for (const NoteIdentity::Task& task : m_tasks)
            m_taskLines.push_back(task.lineIndex);
        m_recordLines.reserve(records.size());
        for (const Record& record : records)
            m_recordLines.push_back(record.lineIndex);
    }

    // With no records or no tasks, the assignments keep their default of "new task". The result is
    // moved out of the member, so a `Pass` can be run only once.
    std::vector<Assignment> run()
    {
        if (!m_records.empty() && !m_tasks.empty()) {
            matchVerificationDigests();
            matchIdentityDigests();
            matchOnSameLine();
            matchNearbyLines();
        }
        return std::move(m_assignments);
    }

private:
    bool isOpen(int task) const { return m_assignments[size_t(task)].record < 0; }

    // Marks both sides in one place. The claimed flag is what keeps a record from going to two
    // tasks, so a pair must not be written to `m_assignments` directly.
    void assign(int task, int record, bool fuzzy)
    {
        m_claimed[size_t(record)] = true;
        m_assignments[size_t(task)] = { record, fuzzy };
    }

    // An unambiguous pair found here is exact even if the record was fuzzy before, because the
    // record's own flag is not carried over.
    void matchVerificationDigests()
    {
        matchDigestGroups([](const NoteIdentity::Task& task) { return task.verificationDigest; },
            [](const Record& record) { return record.verificationDigest; }, false);
    }

    void matchIdentityDigests()
    {
        matchDigestGroups([](const NoteIdentity::Task& task) { return task.identityDigest; },
            [](const Record& record) { return record.identityDigest; }, true);
    }

    // Groups the open tasks and the unclaimed records by digest and pairs each group by nearest line. A group
    // is ambiguous when it holds two tasks or two records; otherwise the pair is exact, or keeps the record's
    // provenance when `keepsProvenance`.
    template <typename TaskDigest, typename RecordDigest>
    void matchDigestGroups(TaskDigest taskDigest, RecordDigest recordDigest, bool keepsProvenance)
    {
        std::vector<DigestEntry> records;
        records.reserve(m_records.size());
        for (int r = 0; r < int(m_records.size()); ++r) {
            if (!m_claimed[size_t(r)])
                records.push_back({ recordDigest(m_records[size_t(r)]), r });
        }
        std::vector<DigestEntry> tasks;
        tasks.reserve(m_tasks.size());
        for (int t = 0; t < int(m_tasks.size()); ++t) {
            if (isOpen(t))
                tasks.push_back({ taskDigest(m_tasks[size_t(t)]), t });
        }
        if (records.empty() || tasks.empty())
            return;
        std::sort(records.begin(), records.end());
        std::sort(tasks.begin(), tasks.end());

        std::vector<int> taskGroup;
        std::vector<int> recordGroup;
        size_t t = 0;
        size_t r = 0;
        // Merge walk over two sorted lists. With task digests 3, 5, 5 and record digests 5, 8, the
        // 3 is skipped, then both tasks and the one record with 5 form an ambiguous group. The
        // nearer task gets the record and the other stays open for the next phase.
        while (t < tasks.size() && r < records.size()) {
            if (tasks[t].digest < records[r].digest) {
                ++t;
                continue;
            }
            if (records[r].digest < tasks[t].digest) {
                ++r;
                continue;
            }
            const IdentityDigest digest = tasks[t].digest;
            taskGroup.clear();
            recordGroup.clear();
            for (; t < tasks.size() && tasks[t].digest == digest; ++t)
                taskGroup.push_back(tasks[t].position);
            for (; r < records.size() && records[r].digest == digest; ++r)
                recordGroup.push_back(records[r].position);
            const bool ambiguous = taskGroup.size() >= 2 || recordGroup.size() >= 2;
            if (!ambiguous) {
                const int record = recordGroup.front();
                assign(taskGroup.front(), record, keepsProvenance && m_records[size_t(record)].fuzzy);
                continue;
            }
            for (const auto& [task, record] : pairByNearestLine(taskGroup, recordGroup, m_taskLines, m_recordLines))
                assign(task, record, true);
        }
    }

    // The first unclaimed record on the task's own line is taken when its text is close enough; either way the
    // search for that task ends there.
    void matchOnSameLine()
    {
        for (int t = 0; t < int(m_tasks.size()); ++t) {
            if (!isOpen(t))
                continue;
            const int line = m_taskLines[size_t(t)];
            // Several records can share a line; `lower_bound` lands on the first of them, and the
            // loop steps over those already claimed.
            auto it = std::lower_bound(m_recordLines.cbegin(), m_recordLines.cend(), line);
            for (; it != m_recordLines.cend() && *it == line; ++it) {
                const int r = int(it - m_recordLines.cbegin());
                if (m_claimed[size_t(r)])
                    continue;
                if (accepts(r, t))
                    assign(t, r, true);
                break;
            }
        }
    }

    // For each open task, when at most 200 are open: the most similar acceptable record within 50 lines; ties
    // go to the nearer record, then to the one on the smaller line.
    void matchNearbyLines()
    {
        std::vector<int> open;
        for (int t = 0; t < int(m_tasks.size()); ++t) {
            if (isOpen(t))
                open.push_back(t);
        }
        if (open.empty() || open.size() > size_t(kMaxNearbyTasks))
            return;
        // Tasks are served in note order and each claims its best record at once, so a later task
        // cannot win a record back even if it resembles it more.
        for (int t : open) {
            const int line = m_taskLines[size_t(t)];
            int r = int(std::lower_bound(m_recordLines.cbegin(), m_recordLines.cend(), line - kMaxLineDistance)
                - m_recordLines.cbegin());
            int best = -1;
            double bestSimilarity = 0;
            int bestDistance = 0;
            for (; r < int(m_records.size()) && m_recordLines[size_t(r)] <= line + kMaxLineDistance; ++r) {
                // Acceptance is a gate, not a score: a record that fails it never competes,
                // however near it is. The check also fills the text caches that the similarity
                // call reads.
                if (m_claimed[size_t(r)] || !accepts(r, t))
                    continue;
                const int distance = std::abs(m_recordLines[size_t(r)] - line);
                const double similarity = IdentityText::similarity(recordText(r).grams, taskText(t).grams);
                // Similarity outranks distance: 0.8 at three lines beats 0.7 at one line. Distance
                // decides only between equal similarities.
                const bool better = best < 0 || similarity > bestSimilarity
                    || (similarity == bestSimilarity
                        && (distance < bestDistance
                            || (distance == bestDistance && m_recordLines[size_t(r)] < m_recordLines[size_t(best)])));
                if (better) {
                    best = r;
                    bestSimilarity = similarity;
                    bestDistance = distance;
                }
            }
            if (best >= 0)
                assign(t, best, true);
        }
    }

    bool accepts(int record, int task)
    {
        const FuzzyText& a = recordText(record);
        const FuzzyText& b = taskText(task);
        return IdentityText::acceptsFuzzyMatch(a.text, b.text, a.grams, b.grams);
    }

    // Builds the text on the first request and caches it. The returned reference stays good for
    // the life of the `Pass`, since a filled slot is never replaced and the vector of slots never
    // resized.
    const FuzzyText& recordText(int record)
    {
        std::unique_ptr<FuzzyText>& slot = m_recordTexts[size_t(record)];
        if (!slot) {
            const Record& stored = m_records[size_t(record)];
            if (stored.fromRawText) {
                std::string text;
                IdentityText::appendIdentityText(stored.rawText, text);
                slot = makeFuzzyText(text);
            } else {
                slot = makeFuzzyText(stored.identityText);
            }
        }
        return *slot;
    }

    const FuzzyText& taskText(int task)
    {
        std::unique_ptr<FuzzyText>& slot = m_taskTexts[size_t(task)];
        if (!slot)
            slot = makeFuzzyText(m_note.identityText(m_tasks[size_t(task)]));
        return *slot;
    }

    static std::unique_ptr<FuzzyText> makeFuzzyText(std::string_view utf8)
    {
        auto text = std::make_unique<FuzzyText>();
        text->text = fromUtf8(utf8);
        text->grams = IdentityText::bigrams(text->text);
        return text;
    }

    std::span<const Record> m_records;
    const NoteIdentity& m_note;
    // Must stay declared before `m_assignments` and `m_taskTexts`: members are initialised in
    // declaration order, and those two take their size from it.
    std::span<const NoteIdentity::Task> m_tasks;
    std::vector<Assignment> m_assignments; // by task
    std::vector<bool> m_claimed; // by record
    std::vector<int> m_taskLines;
    std::vector<int> m_recordLines; // ascending
    std::vector<std::unique_ptr<FuzzyText>> m_recordTexts;
    std::vector<std::unique_ptr<FuzzyText>> m_taskTexts;
};

std::vector<IdentityMatcher::Assignment> IdentityMatcher::match(
    std::span<const Record> records, const NoteIdentity& note)
{
    // A note seen for the first time: every task is new.
    if (records.empty())
        return std::vector<Assignment>(note.tasks().size());
    return Pass(records, note).run();
}

std::vector<std::pair<int, int>> IdentityMatcher::pairByNearestLine(std::span<const int> candidatePositions,
    std::span<const int> recordPositions, std::span<const int> candidateLines, std::span<const int> recordLines)
{
    std::vector<std::pair<int, int>> pairs;
    if (candidatePositions.empty() || recordPositions.empty())
        return pairs;
    if (candidatePositions.size() == 1 && recordPositions.size() == 1) {
        pairs.emplace_back(candidatePositions.front(), recordPositions.front());
        return pairs;
    }
    // Repeatedly taking the closest remaining pair equals walking all pairs once in (distance, candidate,
    // record) order and keeping those whose candidate and record are both still free.
    struct Combination {
        qint64 distance;
        int candidate;
        int record;
    };
    std::vector<Combination> all;
    all.reserve(candidatePositions.size() * recordPositions.size());
    // Holds every combination, so 3 candidates and 4 records give 12 entries. The lines are
    // widened to 64 bits before subtracting, so the difference cannot overflow.
    for (int c : candidatePositions) {
        for (int r : recordPositions)
            all.push_back({ std::abs(qint64(candidateLines[size_t(c)]) - qint64(recordLines[size_t(r)])), c, r });
    }
    std::sort(all.begin(), all.end(), [](const Combination& a, const Combination& b) {
        if (a.distance != b.distance)
            return a.distance < b.distance;
        if (a.candidate != b.candidate)
            return a.candidate < b.candidate;
        return a.record < b.record;
    });
    // Sized by the whole line lists rather than by the group, because the positions refer to the
    // full lists.
    std::vector<bool> usedCandidates(candidateLines.size(), false);
    std::vector<bool> usedRecords(recordLines.size(), false);
    // No more pairs can exist than the smaller side has members, so the walk stops there.
    const size_t wanted = std::min(candidatePositions.size(), recordPositions.size());
    for (const Combination& combination : all) {
        if (usedCandidates[size_t(combination.candidate)] || usedRecords[size_t(combination.record)])
            continue;
        usedCandidates[size_t(combination.candidate)] = true;
        usedRecords[size_t(combination.record)] = true;
        pairs.emplace_back(combination.candidate, combination.record);
        if (pairs.size() == wanted)
            break;
    }
    return pairs;
}

} // namespace zembra
