#include "identity/TaskIdentityStore.h"

#include "platform/Concurrency.h"
#include "platform/FileUrl.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/VaultPath.h"

#include <QRandomGenerator>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <vector>

namespace zembra {

namespace {

    // The identity key of a note: its path relative to the vault folder in NFC, so canonically equivalent names
    // share their records. None outside the vault and for the vault folder itself.
    std::optional<QString> relativeTo(const QUrl& file, const VaultPath& root)
    {
        std::optional<QString> relative = root.relativePath(file);
        if (!relative || relative->isEmpty())
            return std::nullopt;
        if (!text::isAsciiSimple(*relative))
            *relative = relative->normalized(QString::NormalizationForm_C);
        return relative;
    }

    void appendCandidates(const QList<TaskItem>& tasks, QList<TaskIdentityStore::Candidate>& out)
    {
        for (const TaskItem& task : tasks) {
            out.append(TaskIdentityStore::makeCandidate(task));
            appendCandidates(task.subtasks, out);
        }
    }

    QList<TaskIdentityStore::Candidate> candidatesOf(const ParseOutcome& outcome)
    {
        QList<TaskIdentityStore::Candidate> candidates;
        if (outcome.kind == ParseOutcome::Kind::Parsed)
            appendCandidates(outcome.tasks, candidates);
        return candidates;
    }

    // A random (version 4) UUID in lowercase text form. Drawn from the process's seeded generator rather than
    // the system's entropy source: ids must be unique, not secret, and a vault's first pass makes one per task.
    QString newRecordID()
    {
        quint32 words[4];
        QRandomGenerator::global()->fillRange(words);
        const quint16 version = quint16((quint16(words[1] >> 16) & 0x0FFF) | 0x4000);
        const uchar variant = uchar((uchar(words[2]) & 0x3F) | 0x80);
        const QUuid uuid(words[0], quint16(words[1]), version, variant, uchar(words[2] >> 8), uchar(words[2] >> 16),
            uchar(words[2] >> 24), uchar(words[3]), uchar(words[3] >> 8), uchar(words[3] >> 16), uchar(words[3] >> 24));
        return uuid.toString(QUuid::WithoutBraces).toLower();
    }

    QDateTime wholeSeconds(const QDateTime& instant)
    {
        const QDateTime utc = instant.toUTC();
        return QDateTime::fromSecsSinceEpoch(utc.toSecsSinceEpoch(), Qt::UTC);
    }

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Construction

TaskIdentityStore::TaskIdentityStore(const Clock& clock, QString launchID, Options options)
    : m_clock(clock)
    , m_launchID(std::move(launchID))
    , m_options(std::move(options))
{
    if (!m_options.scheduler)
        m_flushQueue = std::make_unique<SerialQueue>(QStringLiteral("com.quarnel.zembra.identity.flush"));
}

TaskIdentityStore::TaskIdentityStore(const Clock& clock, QString launchID)
    : TaskIdentityStore(clock, std::move(launchID), Options {})
{
}

TaskIdentityStore::~TaskIdentityStore()
{
    // Stop the flush queue while every member is still alive: a save already due still runs, a delayed one is
    // dropped (the owner flushes at exit).
    m_flushQueue.reset();
}

TaskIdentityStore& TaskIdentityStore::shared()
{
    static TaskIdentityStore store(Clock::system(), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    return store;
}

// ---------------------------------------------------------------------------------------------------------------
// Paths

std::optional<QString> TaskIdentityStore::relativePath(const QUrl& file, const QUrl& root)
{
    if (!root.isLocalFile())
        return std::nullopt;
    return relativeTo(file, VaultPath::fromUrl(root));
}

// ---------------------------------------------------------------------------------------------------------------
// Activation

void TaskIdentityStore::activate(const Vault& vault)
{
    activate(vault.id, vault.path);
}

void TaskIdentityStore::activate(const QString& vaultID, const QUrl& folder)
{
    const VaultPath rootPath = VaultPath::fromUrl(folder);
    const QString& root = rootPath.root();
    bool moved = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_activeVaultID == vaultID) {
            if (m_activeRoot == root)
                return;
            moved = true;
        }
    }

    if (moved) {
        // The same vault in another folder: its notes keep their relative paths, so the records stay and only
        // the root changes. Pending changes are saved first.
        flushNow();
        qint64 count = 0;
        {
            std::lock_guard lock(m_mutex);
            if (m_activeVaultID == vaultID) {
                m_activeRoot = root;
                m_activeRootPath = rootPath;
                count = m_recordsByID.size();
            }
        }
        qCInfo(lcTaskIdentityStore, "Activated identity store for vault %s with %lld records", qUtf8Printable(vaultID),
            count);
        return;
    }

    deactivate();
    const QList<Record> loaded = loadRecords(vaultID);
    {
        std::lock_guard lock(m_mutex);
        m_activeVaultID = vaultID;
        m_activeRoot = root;
        m_activeRootPath = rootPath;
        m_recordsByID.clear();
        m_idsByPath.clear();
        m_recordsByID.reserve(loaded.size());
        QHash<QString, qsizetype> lastIndexOfID;
        for (qsizetype i = 0; i < loaded.size(); ++i) {
            m_recordsByID.insert(loaded[i].id, loaded[i]);
            lastIndexOfID.insert(loaded[i].id, i);
        }
        // A duplicated id is listed once, under the path of the record that was kept.
        for (qsizetype i = 0; i < loaded.size(); ++i) {
            if (lastIndexOfID.value(loaded[i].id) == i)
                m_idsByPath[loaded[i].relativePath].append(loaded[i].id);
        }
        m_isDirty = false;
    }
    qCInfo(lcTaskIdentityStore, "Activated identity store for vault %s with %lld records", qUtf8Printable(vaultID),
        qint64(loaded.size()));
}

void TaskIdentityStore::deactivate()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_activeVaultID)
            return;
    }
    // A change that lands while the save runs is saved too (a few rounds at most).
    for (int round = 0; round < 3; ++round) {
        const bool saved = flushNow();
        std::lock_guard lock(m_mutex);
        if (!saved || !m_isDirty)
            break;
    }
    std::lock_guard lock(m_mutex);
    m_activeVaultID.reset();
    m_activeRoot.reset();
    m_activeRootPath = VaultPath();
    m_recordsByID.clear();
    m_idsByPath.clear();
    m_isDirty = false;
}

// ---------------------------------------------------------------------------------------------------------------
// Reconciliation

struct TaskIdentityStore::Prepared {
    QUrl file;
    const ParseOutcome* outcome = nullptr;
    std::optional<QString> path;
    QList<Candidate> candidates;
};

void TaskIdentityStore::reconcileAll(const QHash<QUrl, ParseOutcome>& outcomes)
{
    std::vector<Prepared> prepared;
    prepared.reserve(outcomes.size());
    for (auto it = outcomes.constBegin(); it != outcomes.constEnd(); ++it)
        prepared.push_back(Prepared { it.key(), &it.value(), std::nullopt, {} });

    // Paths, texts, digests and bigrams depend only on the notes and the root: computed in parallel, outside the
    // lock. Should the vault change meanwhile, the paths are computed again for the new root.
    std::optional<QString> preparedFor;
    bool candidatesReady = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        VaultPath rootPath;
        {
            std::lock_guard lock(m_mutex);
            if (!m_activeRoot)
                return;
            if (preparedFor == m_activeRoot)
                break;
            preparedFor = m_activeRoot;
            rootPath = m_activeRootPath;
        }
        const bool withCandidates = !candidatesReady;
        parallelFor(qsizetype(prepared.size()),
            [&](qsizetype i) {
                Prepared& entry = prepared[size_t(i)];
                entry.path = relativeTo(entry.file, rootPath);
                if (withCandidates)
                    entry.candidates = candidatesOf(*entry.outcome);
            },
            { .chunk = 32 });
        candidatesReady = true;
    }

    std::unique_lock lock(m_mutex);
    if (!m_activeRoot || m_activeRoot != preparedFor)
        return;

    qsizetype incoming = 0;
    for (const Prepared& entry : prepared)
        incoming += entry.candidates.size();
    m_recordsByID.reserve(m_recordsByID.size() + incoming);
    m_idsByPath.reserve(m_idsByPath.size() + qsizetype(prepared.size()));

    QStringList countedMisses;
    bool changed = false;
    for (const Prepared& entry : prepared) {
        if (!entry.path) {
            qCCritical(lcTaskIdentityStore, "Skipping out-of-vault file in reconcileAll: %s",
                qUtf8Printable(entry.file.toLocalFile()));
            continue;
        }
        const CoreResult result = reconcileCore(*entry.path, entry.outcome->kind, entry.candidates);
        if (result.claimedCount >= 1)
            countedMisses += result.missedIDs;
        changed = changed || result.changed;
    }

    const qsizetype live = std::count_if(m_recordsByID.cbegin(), m_recordsByID.cend(),
        [](const Record& record) { return record.missCount == 0; });

    if (!countedMisses.isEmpty()) {
        if (live == 0 || 2 * countedMisses.size() <= live) {
            applyMisses(countedMisses);
            lock.unlock();
            scheduleFlush();
            return;
        }
        qCCritical(lcTaskIdentityStore,
            "Mass-loss guard tripped: %lld of %lld records would miss. Discarding all increments.",
            qint64(countedMisses.size()), qint64(live));
    }
    lock.unlock();
    if (changed)
        scheduleFlush();
}

QMap<int, QString> TaskIdentityStore::reconcileFile(const QUrl& file, const ParseOutcome& outcome)
{
    VaultPath rootPath;
    std::optional<QString> root;
    {
        std::lock_guard lock(m_mutex);
        if (!m_activeRoot)
            return {};
        root = m_activeRoot;
        rootPath = m_activeRootPath;
    }
    const std::optional<QString> path = relativeTo(file, rootPath);
    if (!path) {
        qCCritical(lcTaskIdentityStore, "Refusing to reconcile a file outside the vault root: %s",
            qUtf8Printable(file.toLocalFile()));
        return {};
    }
    const QList<Candidate> candidates = candidatesOf(outcome);

    CoreResult result;
    {
        std::lock_guard lock(m_mutex);
        // The vault changed while the path was computed: the note belongs to the old one.
        if (m_activeRoot != root)
            return {};
        result = reconcileCore(*path, outcome.kind, candidates);
        if (!result.missedIDs.isEmpty() && result.claimedCount > 0)
            applyMisses(result.missedIDs);
    }
    if (result.changed || !result.missedIDs.isEmpty())
        scheduleFlush();
    return result.lineMap;
}

QList<std::pair<int, int>> TaskIdentityStore::pairByNearestLine(const QList<int>& candidatePositions,
    const QList<int>& recordPositions, const QList<int>& candidateLines, const QList<Record>& records)
{
    QList<std::pair<int, int>> pairs;
    if (candidatePositions.isEmpty() || recordPositions.isEmpty())
        return pairs;
    if (candidatePositions.size() == 1 && recordPositions.size() == 1) {
        pairs.append({ candidatePositions.first(), recordPositions.first() });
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
    all.reserve(size_t(candidatePositions.size()) * size_t(recordPositions.size()));
    for (int c : candidatePositions) {
        for (int r : recordPositions)
            all.push_back({ std::abs(qint64(candidateLines[c]) - qint64(records[r].lineIndex)), c, r });
    }
    std::sort(all.begin(), all.end(), [](const Combination& a, const Combination& b) {
        if (a.distance != b.distance)
            return a.distance < b.distance;
        if (a.candidate != b.candidate)
            return a.candidate < b.candidate;
        return a.record < b.record;
    });
    QSet<int> usedCandidates;
    QSet<int> usedRecords;
    const qsizetype wanted = std::min(candidatePositions.size(), recordPositions.size());
    for (const Combination& combination : all) {
        if (usedCandidates.contains(combination.candidate) || usedRecords.contains(combination.record))
            continue;
        usedCandidates.insert(combination.candidate);
        usedRecords.insert(combination.record);
        pairs.append({ combination.candidate, combination.record });
        if (pairs.size() == wanted)
            break;
    }
    return pairs;
}

TaskIdentityStore::CoreResult TaskIdentityStore::reconcileCore(
    const QString& path, ParseOutcome::Kind kind, const QList<Candidate>& C)
{
    CoreResult result;
    if (kind == ParseOutcome::Kind::Unavailable)
        return result;
    if (kind == ParseOutcome::Kind::Deleted) {
        result.missedIDs = m_idsByPath.value(path);
        result.claimedCount = 1;
        return result;
    }

    // Records of the note, by line.
    QList<Record> R;
    for (const QString& id : m_idsByPath.value(path)) {
        const auto it = m_recordsByID.constFind(id);
        if (it != m_recordsByID.constEnd())
            R.append(it.value());
    }
    std::stable_sort(R.begin(), R.end(), [](const Record& a, const Record& b) { return a.lineIndex < b.lineIndex; });

    const int nC = int(C.size());
    const int nR = int(R.size());
    QList<int> candidateLines(nC);
    for (int c = 0; c < nC; ++c)
        candidateLines[c] = C[c].lineIndex;

    std::vector<char> claimed(size_t(nR), 0);
    std::vector<int> assigned(size_t(nC), -1); // position in R
    std::vector<char> fuzzy(size_t(nC), 0);
    // Bigrams are needed only by phases 3 and 4, for the tasks no digest matched and the records near them, so
    // they are computed on first use, at most once per pass each.
    std::vector<std::optional<Bigrams>> recordGrams(static_cast<size_t>(nR));
    const auto gramsOf = [&](int r) -> const Bigrams& {
        if (!recordGrams[size_t(r)])
            recordGrams[size_t(r)] = bigrams(R[r].identityNormalizedText);
        return *recordGrams[size_t(r)];
    };
    std::vector<std::optional<Bigrams>> candidateGrams(static_cast<size_t>(nC));
    const auto candidateGramsOf = [&](int c) -> const Bigrams& {
        if (!candidateGrams[size_t(c)])
            candidateGrams[size_t(c)] = bigrams(C[c].identityNorm);
        return *candidateGrams[size_t(c)];
    };
    const auto assign = [&](int c, int r, bool isFuzzy) {
        claimed[size_t(r)] = 1;
        assigned[size_t(c)] = r;
        fuzzy[size_t(c)] = isFuzzy;
    };

    // Phases 1 and 2: digest groups. `digestOf` picks the digest; `keepsProvenance` makes an unambiguous pair
    // keep the record's provenance instead of becoming exact.
    const auto matchByDigest = [&](auto digestOfCandidate, auto digestOfRecord, bool keepsProvenance) {
        QHash<QString, QList<int>> recordsByDigest;
        for (int r = 0; r < nR; ++r) {
            if (!claimed[size_t(r)])
                recordsByDigest[digestOfRecord(R[r])].append(r);
        }
        if (recordsByDigest.isEmpty())
            return;
        QHash<QString, QList<int>> candidatesByDigest;
        QStringList order;
        for (int c = 0; c < nC; ++c) {
            if (assigned[size_t(c)] >= 0)
                continue;
            const QString& d = digestOfCandidate(C[c]);
            auto it = candidatesByDigest.find(d);
            if (it == candidatesByDigest.end()) {
                order.append(d);
                it = candidatesByDigest.insert(d, {});
            }
            it->append(c);
        }
        for (const QString& d : order) {
            const auto recordsIt = recordsByDigest.constFind(d);
            if (recordsIt == recordsByDigest.constEnd())
                continue;
            const QList<int>& candidates = candidatesByDigest[d];
            const QList<int>& records = recordsIt.value();
            const bool ambiguous = records.size() >= 2 || candidates.size() >= 2;
            for (const auto& [c, r] : pairByNearestLine(candidates, records, candidateLines, R)) {
                const bool isFuzzy
                    = ambiguous || (keepsProvenance && R[r].provenance == IdentityProvenance::Fuzzy);
                assign(c, r, isFuzzy);
            }
        }
    };
    matchByDigest([](const Candidate& c) -> const QString& { return c.verificationDigest; },
        [](const Record& r) -> const QString& { return r.verificationDigest; }, false);
    matchByDigest([](const Candidate& c) -> const QString& { return c.identityDigest; },
        [](const Record& r) -> const QString& { return r.identityDigest; }, true);

    // Phase 3: the first unclaimed record on the candidate's own line, if its text is close enough.
    if (nR > 0) {
        QHash<int, QList<int>> recordsByLine;
        for (int r = 0; r < nR; ++r)
            recordsByLine[R[r].lineIndex].append(r);
        for (int c = 0; c < nC; ++c) {
            if (assigned[size_t(c)] >= 0)
                continue;
            const auto it = recordsByLine.constFind(C[c].lineIndex);
            if (it == recordsByLine.constEnd())
                continue;
            for (int r : it.value()) {
                if (claimed[size_t(r)])
                    continue;
                if (acceptsFuzzyMatch(R[r].identityNormalizedText, C[c].identityNorm, gramsOf(r), candidateGramsOf(c)))
                    assign(c, r, true);
                break;
            }
        }
    }

    // Phase 4: the most similar acceptable record within 50 lines, for at most 200 remaining tasks.
    constexpr int kMaxPhase4Tasks = 200;
    constexpr int kMaxLineDistance = 50;
    QList<int> open;
    for (int c = 0; c < nC; ++c) {
        if (assigned[size_t(c)] < 0)
            open.append(c);
    }
    if (nR > 0 && open.size() <= kMaxPhase4Tasks) {
        for (int c : open) {
            const int line = C[c].lineIndex;
            // R is sorted by line: start at the first record within reach.
            int r = int(std::lower_bound(R.cbegin(), R.cend(), line - kMaxLineDistance,
                            [](const Record& record, int value) { return record.lineIndex < value; })
                - R.cbegin());
            int best = -1;
            double bestSimilarity = 0;
            int bestDistance = 0;
            for (; r < nR && R[r].lineIndex <= line + kMaxLineDistance; ++r) {
                if (claimed[size_t(r)])
                    continue;
                const int distance = std::abs(R[r].lineIndex - line);
                if (distance > kMaxLineDistance)
                    continue;
                if (!acceptsFuzzyMatch(R[r].identityNormalizedText, C[c].identityNorm, gramsOf(r), candidateGramsOf(c)))
                    continue;
                const double s = similarity(gramsOf(r), candidateGramsOf(c));
                const bool better = best < 0 || s > bestSimilarity
                    || (s == bestSimilarity
                        && (distance < bestDistance
                            || (distance == bestDistance && R[r].lineIndex < R[best].lineIndex)));
                if (better) {
                    best = r;
                    bestSimilarity = s;
                    bestDistance = distance;
                }
            }
            if (best >= 0)
                assign(c, best, true);
        }
    }

    // Phase 5 and rewrite: unmatched tasks get new ids; every task's record is rewritten from the task.
    QStringList matchedIDs;
    matchedIDs.reserve(nC);
    for (int c = 0; c < nC; ++c) {
        const int r = assigned[size_t(c)];
        const QString id = r >= 0 ? R[r].id : newRecordID();
        const auto stored = m_recordsByID.constFind(id);
        Record next;
        next.id = id;
        next.relativePath = path;
        next.lineIndex = C[c].lineIndex;
        next.identityDigest = C[c].identityDigest;
        next.verificationDigest = C[c].verificationDigest;
        next.identityNormalizedText = C[c].identityNorm;
        next.provenance = fuzzy[size_t(c)] ? IdentityProvenance::Fuzzy : IdentityProvenance::Exact;
        next.missCount = 0;
        if (stored == m_recordsByID.constEnd() || !(stored.value() == next)) {
            result.changed = true;
            m_recordsByID.insert(id, next);
        }
        matchedIDs.append(id);
        result.lineMap.insert(C[c].lineIndex, id);
    }

    for (int r = 0; r < nR; ++r) {
        if (claimed[size_t(r)])
            ++result.claimedCount;
        else
            result.missedIDs.append(R[r].id);
    }
    QStringList ids = matchedIDs + result.missedIDs;
    if (ids.isEmpty())
        m_idsByPath.remove(path);
    else
        m_idsByPath.insert(path, std::move(ids));
    return result;
}

void TaskIdentityStore::applyMisses(const QStringList& ids)
{
    constexpr qint64 kGraceSeconds = 86400;
    // Miss times are kept in whole seconds, as the identity file writes them.
    const QDateTime now = wholeSeconds(m_clock.now());
    for (const QString& id : ids) {
        const auto it = m_recordsByID.find(id);
        if (it == m_recordsByID.end())
            continue;
        Record& record = it.value();
        record.missCount += 1;
        if (!record.firstMissAt) {
            record.firstMissAt = now;
            record.firstMissLaunchID = m_launchID;
        }
        record.lastMissAt = now;

        const bool due = record.missCount >= 3 && record.firstMissLaunchID && *record.firstMissLaunchID != m_launchID
            && record.firstMissAt->secsTo(*record.lastMissAt) >= kGraceSeconds;
        if (!due)
            continue;
        const QString path = record.relativePath;
        m_recordsByID.erase(it);
        const auto listIt = m_idsByPath.find(path);
        if (listIt != m_idsByPath.end()) {
            listIt->removeAll(id);
            if (listIt->isEmpty())
                m_idsByPath.erase(listIt);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Queries

std::optional<QString> TaskIdentityStore::stableID(const TaskItem& task) const
{
    VaultPath rootPath;
    {
        std::lock_guard lock(m_mutex);
        if (!m_activeRoot)
            return std::nullopt;
        rootPath = m_activeRootPath;
    }
    const std::optional<QString> path = relativeTo(task.sourceFile, rootPath);
    if (!path)
        return std::nullopt;
    const QString wanted = digest(verificationText(task.rawText));

    std::lock_guard lock(m_mutex);
    const auto listIt = m_idsByPath.constFind(*path);
    if (listIt == m_idsByPath.constEnd())
        return std::nullopt;
    std::optional<QString> onlyWithDigest;
    int withDigest = 0;
    for (const QString& id : listIt.value()) {
        const auto it = m_recordsByID.constFind(id);
        if (it == m_recordsByID.constEnd() || it->missCount != 0 || it->verificationDigest != wanted)
            continue;
        if (it->lineIndex == task.lineIndex)
            return it->id;
        ++withDigest;
        onlyWithDigest = it->id;
    }
    if (withDigest == 1)
        return onlyWithDigest;
    return std::nullopt;
}

std::optional<TaskLocation> TaskIdentityStore::location(const QString& id) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_recordsByID.constFind(id);
    if (it == m_recordsByID.constEnd() || it->missCount != 0 || !m_activeRoot)
        return std::nullopt;
    return TaskLocation { fileUrl(m_activeRootPath.absolutePath(it->relativePath)), it->lineIndex, it->identityDigest,
        it->verificationDigest, it->provenance };
}

void TaskIdentityStore::confirmFuzzyMatch(const QString& id, const QString& verificationDigest)
{
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_recordsByID.find(id);
        if (it == m_recordsByID.end() || it->verificationDigest != verificationDigest
            || it->provenance != IdentityProvenance::Fuzzy)
            return;
        it->provenance = IdentityProvenance::Exact;
    }
    scheduleFlush();
}

std::optional<QString> TaskIdentityStore::activeVaultID() const
{
    std::lock_guard lock(m_mutex);
    return m_activeVaultID;
}

std::optional<TaskIdentityStore::Record> TaskIdentityStore::record(const QString& id) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_recordsByID.constFind(id);
    if (it == m_recordsByID.constEnd())
        return std::nullopt;
    return it.value();
}

QList<TaskIdentityStore::Record> TaskIdentityStore::records() const
{
    std::lock_guard lock(m_mutex);
    return m_recordsByID.values();
}

QStringList TaskIdentityStore::idsForPath(const QString& relativePath) const
{
    std::lock_guard lock(m_mutex);
    return m_idsByPath.value(relativePath);
}

bool TaskIdentityStore::isDirty() const
{
    std::lock_guard lock(m_mutex);
    return m_isDirty;
}

int TaskIdentityStore::savesWritten() const
{
    std::lock_guard lock(m_mutex);
    return m_savesWritten;
}

int TaskIdentityStore::savesFailed() const
{
    std::lock_guard lock(m_mutex);
    return m_savesFailed;
}

} // namespace zembra
