/*
 * Gives tasks ids that outlast edits to their notes. A parse result comes in, its tasks are
 * matched with the note's stored records, and matched records are rewritten, new ones made and
 * unmatched ones counted as missed until they may be erased. A vault has to be activated first;
 * its records are read at first use, and changes are written out by a delayed save. One mutex
 * guards the records and the state around them; a second serialises saves and is taken before the
 * first. With a file shared between processes, another process's save is merged in note by note.
 */
#include "identity/TaskIdentityStore.h"

#include "identity/IdentityFile.h"
#include "identity/IdentityMatcher.h"
#include "platform/AppPaths.h"
#include "platform/Concurrency.h"
#include "platform/FileUrl.h"
#include "platform/Log.h"
#include "platform/NoteReader.h"
#include "platform/Text.h"
#include "platform/VaultPath.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <vector>

#include <sys/stat.h>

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

qint64 wholeSecondsMs(const QDateTime& instant)
{
    return instant.toUTC().toSecsSinceEpoch() * 1000;
}

std::optional<QDateTime> instantOrNone(qint64 msecs)
{
    if (msecs == IdentityRecords::kNoTime)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

// A record with a running miss count is passed over by stableID and location, though it stays in
// the store and can be matched again, which clears the count.
bool isLive(const IdentityRecords::Data& data, const IdentityRecords::Record& record)
{
    const IdentityRecords::Miss* miss = data.missOf(record);
    return !miss || miss->missCount == 0;
}

// The records of `note` in `from`, added to `out` in their order, each with its own copy of its text as the
// identity file gives it.
void appendNoteRecords(IdentityRecords::Data& out, const IdentityRecords& from, quint32 note)
{
    const IdentityRecords::Data& data = from.data();
    // Note, launch and text positions are indexes into one store's own tables, so they cannot be
    // copied as they are; they are looked up or made anew in `out`.
    const quint32 target = out.noteOf(data.paths.at(note));
    std::string scratch;
    for (const quint32 slot : from.slotsOfNote(note)) {
        const IdentityRecords::Record& record = from.record(slot);
        IdentityRecords::Record copy = record;
        const IdentityRecords::ID id = out.idOf(data.idText(record));
        copy.idHigh = id.high;
        copy.idLow = id.low;
        // The flags are built afresh rather than copied: the copy has a stored text of its own, so
        // nothing that ties the source record to a block may come along.
        copy.flags = quint8(IdentityRecords::InUse | (record.flags & IdentityRecords::Fuzzy)
            | (id.isText ? IdentityRecords::TextID : 0));
        copy.note = target;
        const std::string_view text = data.identityText(record, scratch);
        IdentityRecords::Stored stored { quint32(out.texts.size()), quint32(text.size()), IdentityRecords::kNone };
        out.texts.append(text);
        if (const IdentityRecords::Miss* miss = data.missOf(record)) {
            IdentityRecords::Miss kept = *miss;
            kept.firstMissLaunch
                = miss->firstMissLaunch >= 0 ? out.launchOf(data.launchIDs.at(miss->firstMissLaunch)) : -1;
            stored.miss = quint32(out.misses.size());
            out.misses.push_back(kept);
        }
        copy.detail = quint32(out.stored.size());
        out.stored.push_back(stored);
        out.records.push_back(copy);
    }
}

} // namespace

QString rawValue(IdentityProvenance provenance)
{
    return provenance == IdentityProvenance::Fuzzy ? QStringLiteral("fuzzy") : QStringLiteral("exact");
}

// Reads back what rawValue writes. Other text, including other letter case, gives none instead of
// falling back to a default.
std::optional<IdentityProvenance> identityProvenanceFromRaw(const QString& raw)
{
    if (raw == QLatin1String("exact"))
        return IdentityProvenance::Exact;
    if (raw == QLatin1String("fuzzy"))
        return IdentityProvenance::Fuzzy;
    return std::nullopt;
}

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

// Three cases: the same vault in the same folder changes nothing, the same vault in another folder
// keeps its records, and a different vault first saves and drops the old one's records and then
// sets up its own load.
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
            auto lock = lockRecords();
            // The lock was free during the save, so the vault may have changed; the new root is
            // applied only if it has not.
            if (m_activeVaultID == vaultID) {
                m_activeRoot = root;
                m_activeRootPath = rootPath;
                count = m_records.size();
            }
        }
        qCInfo(lcTaskIdentityStore, "Activated identity store for vault %s with %lld records", qUtf8Printable(vaultID),
            count);
        return;
    }

    deactivate();
    const std::optional<QString> path = identityFilePath(vaultID);
    std::function<void()> work = [this, vaultID, path] { load(vaultID, path); };
    {
        // The vault is active at once; its records are read by the first use of them (see lockRecords), or by
        // the load runner when one is given. Opening a vault does not wait for a large identity file.
        auto lock = lockRecords();
        m_activeVaultID = vaultID;
        m_activeRoot = root;
        m_activeRootPath = rootPath;
        m_isDirty = false;
        // Set under the same lock as the vault id, so a thread that sees the new vault also waits
        // in lockRecords for its records.
        m_loading = true;
        if (!m_options.loadRunner)
            m_pendingLoad = std::move(work);
    }
    // Called after the lock is released: load takes the mutex itself, and a runner that works in
    // place would otherwise block on it.
    if (m_options.loadRunner)
        m_options.loadRunner(std::move(work));
}

// Reads the file, builds the records and swaps them in under a short lock, then wakes the threads
// waiting in lockRecords. Without a path it installs empty records.
void TaskIdentityStore::load(const QString& vaultID, const std::optional<QString>& path)
{
    // Read and indexed outside the lock. A shared file is looked at first: should another process replace it
    // meanwhile, the stamp is of the older file, and takeInSaved reads the newer one.
    std::optional<FileStamp> stamp;
    if (path && m_options.sharedFile)
        stamp = stampOf(*path);
    IdentityFile::Loaded loaded;
    if (path)
        loaded = IdentityFile::load(*path, vaultID);
    if (loaded.status == IdentityFile::LoadStatus::Unusable) {
        qCInfo(lcTaskIdentityStore, "Identity store for %s missing or unreadable; starting empty",
            qUtf8Printable(vaultID));
        // Kept for the user to look at, before the first save writes a new file in its place.
        if (const std::optional<QString> aside = keepAside(*path)) {
            qCWarning(lcTaskIdentityStore).noquote()
                << QStringLiteral("Unusable identity file kept aside as %1").arg(log::priv(*aside));
        } else {
            qCCritical(lcTaskIdentityStore).noquote()
                << QStringLiteral("Unusable identity file %1 cannot be moved aside; it will not be written over")
                       .arg(log::priv(*path));
            // Locked directly, since lockRecords would wait for the very load that is running
            // here. flushNow looks in this set before it writes.
            std::lock_guard lock(m_mutex);
            m_unmovableFiles.insert(*path);
        }
    }
    const qint64 count = qint64(loaded.records.records.size());
    IdentityRecords records(std::move(loaded.records));
    {
        std::lock_guard lock(m_mutex);
        // Nothing changed the (empty) records meanwhile: every use waited for this.
        std::swap(m_records, records);
        m_loading = false;
        m_fileStamp = stamp;
        // What the file holds, note by note: the base against which takeInSaved finds the other
        // process's changes.
        if (stamp)
            m_fileNotes = fingerprintsOf(m_records.data());
        m_reconciledSince.clear();
        m_confirmedSince.clear();
    }
    m_loaded.notify_all();
    qCInfo(
        lcTaskIdentityStore, "Activated identity store for vault %s with %lld records", qUtf8Printable(vaultID), count);
}

// Returns with the mutex held and the records loaded. The caller must not hold the mutex already,
// as it is not recursive. The work is taken out of m_pendingLoad under the lock, so one thread
// runs it, and the lock is let go meanwhile because load needs it.
std::unique_lock<std::mutex> TaskIdentityStore::lockRecords() const
{
    std::unique_lock lock(m_mutex);
    if (m_pendingLoad) {
        // The first use reads the records, on its own thread; other uses meanwhile wait for them.
        const std::function<void()> work = std::exchange(m_pendingLoad, {});
        lock.unlock();
        work();
        lock.lock();
    }
    m_loaded.wait(lock, [this] { return !m_loading; });
    return lock;
}

void TaskIdentityStore::deactivate()
{
    {
        // Records never used are never read: the store leaves with its empty, unchanged ones.
        std::lock_guard lock(m_mutex);
        if (m_pendingLoad) {
            m_pendingLoad = {};
            // Without this, the lockRecords just below would wait for a load that no longer comes.
            m_loading = false;
        }
    }
    {
        auto lock = lockRecords();
        if (!m_activeVaultID)
            return;
    }
    // A change that lands while the save runs is saved too (a few rounds at most).
    for (int round = 0; round < 3; ++round) {
        const bool saved = flushNow();
        auto lock = lockRecords();
        // flushNow clears the dirty mark when it takes its copy, so after a good save a mark seen
        // here comes from a later change and earns another round.
        if (!saved || !m_isDirty)
            break;
    }
    // Declared before the lock and so destroyed after it: the old records are freed without
    // holding up other threads.
    IdentityRecords dropped;
    auto lock = lockRecords();
    m_activeVaultID.reset();
    m_activeRoot.reset();
    m_activeRootPath = VaultPath();
    std::swap(m_records, dropped);
    m_isDirty = false;
    m_fileStamp.reset();
    m_fileNotes.clear();
    m_reconciledSince.clear();
    m_confirmedSince.clear();
}

// ---------------------------------------------------------------------------------------------------------------
// Reconciliation

struct TaskIdentityStore::Prepared {
    QUrl file;
    // Points into the hash passed to reconcileAll, so it is valid for that call.
    const ParseOutcome* outcome = nullptr;
    std::optional<QString> path;
};

// Matches a batch of notes in stages: sizes are summed, paths computed without the lock, and then
// the notes are applied under one lock. Misses are gathered over the whole batch, so that the
// mass-loss guard can weigh them together before any count goes up.
void TaskIdentityStore::reconcileAll(const QHash<QUrl, ParseOutcome>& outcomes)
{
    std::vector<Prepared> prepared;
    prepared.reserve(outcomes.size());
    qsizetype incomingTasks = 0;
    qsizetype incomingStored = 0;
    qsizetype incomingText = 0;
    for (auto it = outcomes.constBegin(); it != outcomes.constEnd(); ++it) {
        prepared.push_back(Prepared { it.key(), &it.value(), std::nullopt });
        incomingTasks += qsizetype(it->identity.tasks().size());
        // Records matched in a block keep no text.
        if (!it->block) {
            incomingStored += qsizetype(it->identity.tasks().size());
            incomingText += qsizetype(it->identity.textBytes());
        }
    }

    // Paths depend only on the notes and the root: computed in parallel, outside the lock. Should the vault
    // change meanwhile, they are computed again for the new root.
    std::optional<QString> preparedFor;
    bool firstPass = false;
    // With a steady root the first round computes the paths and the second finds nothing to do and
    // leaves. A root that changed in between costs another round; after three, the check under the
    // final lock decides.
    for (int attempt = 0; attempt < 3; ++attempt) {
        VaultPath rootPath;
        {
            auto lock = lockRecords();
            if (!m_activeRoot)
                return;
            firstPass = m_records.data().records.empty();
            if (preparedFor == m_activeRoot)
                break;
            preparedFor = m_activeRoot;
            rootPath = m_activeRootPath;
        }
        parallelFor(qsizetype(prepared.size()),
            [&](qsizetype i) {
                Prepared& entry = prepared[size_t(i)];
                entry.path = relativeTo(entry.file, rootPath);
            },
            { .chunk = 32 });
    }

    // A vault's first pass makes a record per task: room for them is made here, outside the lock.
    IdentityRecords::Room room;
    if (firstPass)
        room = IdentityRecords::makeRoom(incomingTasks, incomingStored, incomingText, qsizetype(prepared.size()));

    auto lock = lockRecords();
    const auto lockedSince = std::chrono::steady_clock::now();
    // Paths made for another root would file records under the wrong vault, so the whole batch is
    // dropped.
    if (!m_activeRoot || m_activeRoot != preparedFor)
        return;
    // The room was sized while the store was unlocked. If it cannot be adopted now, the same
    // amounts are reserved under the lock.
    if (m_records.size() == 0 && !m_records.adoptRoom(room))
        m_records.reserve(incomingTasks, incomingStored, incomingText);

    std::vector<quint32> countedMisses;
    bool changed = false;
    for (const Prepared& entry : prepared) {
        if (!entry.path) {
            qCCritical(lcTaskIdentityStore, "Skipping out-of-vault file in reconcileAll: %s",
                qUtf8Printable(entry.file.toLocalFile()));
            continue;
        }
        NoteResult result = reconcileNote(*entry.path, *entry.outcome, nullptr);
        if (result.changed || !result.missed.empty())
            noteReconciled(*entry.path);
        // When none of a note's records found its task, the misses are not counted, so a note that
        // suddenly reads as empty does not age its records. Deleted notes pass because
        // reconcileNote sets their claimed count to 1.
        if (result.claimedCount >= 1)
            countedMisses.insert(countedMisses.end(), result.missed.begin(), result.missed.end());
        changed = changed || result.changed;
    }

    bool applied = false;
    if (!countedMisses.empty()) {
        const IdentityRecords::Data& data = m_records.data();
        qint64 live = 0;
        for (const IdentityRecords::Record& record : data.records)
            live += record.inUse() && isLive(data, record) ? 1 : 0;
        // Misses count when they are at most half of the live records: with 100 live, 50 are
        // applied and 51 are discarded. With none live there is no share to compare, so they are
        // applied.
        if (live == 0 || 2 * qint64(countedMisses.size()) <= live) {
            applyMisses(countedMisses);
            applied = true;
        } else {
            qCCritical(lcTaskIdentityStore,
                "Mass-loss guard tripped: %lld of %lld records would miss. Discarding all increments.",
                qint64(countedMisses.size()), live);
        }
    }
    m_records.compactTexts();
    m_lastLockedTime = std::chrono::steady_clock::now() - lockedSince;
    // scheduleFlush takes the mutex itself, so it has to be free by then.
    lock.unlock();
    if (applied || changed)
        scheduleFlush();
}

// Matches one note and returns the id of the task on each line. The map is empty with no active
// vault, for a file outside it, and for an outcome that was not parsed. Misses are applied
// straight away, without the batch's mass-loss guard.
QMap<int, QString> TaskIdentityStore::reconcileFile(const QUrl& file, const ParseOutcome& outcome)
{
    VaultPath rootPath;
    std::optional<QString> root;
    {
        auto lock = lockRecords();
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

    QMap<int, QString> lineMap;
    NoteResult result;
    {
        auto lock = lockRecords();
        // The vault changed while the path was computed: the note belongs to the old one.
        if (m_activeRoot != root)
            return {};
        result = reconcileNote(*path, outcome, &lineMap);
        if (result.changed || !result.missed.empty())
            noteReconciled(*path);
        if (!result.missed.empty() && result.claimedCount > 0)
            applyMisses(result.missed);
        m_records.compactTexts();
    }
    if (result.changed || !result.missed.empty())
        scheduleFlush();
    return lineMap;
}

// Needs the lock held. Rewrites the note's records and hands back those that lost their task;
// raising their miss counts is left to the caller, which may decide against it.
TaskIdentityStore::NoteResult TaskIdentityStore::reconcileNote(
    const QString& path, const ParseOutcome& outcome, QMap<int, QString>* lineMap)
{
    NoteResult result;
    // A failed read says nothing about the tasks, so records, block and miss counts stay as they
    // are.
    if (outcome.kind == ParseOutcome::Kind::Unavailable)
        return result;
    const std::optional<quint32> known = m_records.findNote(path);
    if (outcome.kind == ParseOutcome::Kind::Deleted) {
        if (known) {
            // The records outlive the note's block: they keep their texts.
            const std::span<const quint32> listed = m_records.slotsOfNote(*known);
            result.missed.assign(listed.begin(), listed.end());
            for (quint32 slot : result.missed)
                m_records.keepText(slot);
            // Comes after keepText, which still needs the block for texts derived from it.
            m_records.setNoteBlock(*known, nullptr);
        }
        // Nothing was claimed, but the callers ignore misses when this is 0; setting 1 lets the
        // misses of a deleted note count.
        result.claimedCount = 1;
        return result;
    }
    const std::span<const NoteIdentity::Task> tasks = outcome.identity.tasks();
    if (!known && tasks.empty())
        return result;
    const quint32 note = known ? *known : m_records.noteOf(path);
    // The records of the note's tasks are derived from its block when it comes with one (task t of the block is
    // task t of the identity).
    const TaskBlockPtr block
        = outcome.block && outcome.block->size() == qsizetype(tasks.size()) ? outcome.block : TaskBlockPtr();

    // The note's records, by line.
    const std::span<const quint32> listed = m_records.slotsOfNote(note);
    // A copy in line order. The matcher's results are positions in this vector, not slots, so it
    // must stay in step with `stored`. The stable sort keeps the listed order for records on the
    // same line.
    std::vector<quint32> slots(listed.begin(), listed.end());
    std::stable_sort(slots.begin(), slots.end(),
        [&](quint32 a, quint32 b) { return m_records.record(a).lineIndex < m_records.record(b).lineIndex; });
    std::vector<IdentityMatcher::Record> stored;
    stored.reserve(slots.size());
    {
        const IdentityRecords::Data& data = m_records.data();
        std::string none;
        for (quint32 slot : slots) {
            const IdentityRecords::Record& record = m_records.record(slot);
            IdentityMatcher::Record entry { record.lineIndex, record.identityDigest, record.verificationDigest,
                record.isFuzzy(), {}, {}, false };
            // Texts are read only by the fuzzy phases: a derived one is made there, from the note's current block.
            if (record.isDerived()) {
                entry.rawText = data.derivedRawText(record);
                entry.fromRawText = true;
            } else {
                entry.identityText = data.identityText(record, none);
            }
            stored.push_back(entry);
        }
    }
    // Runs before any record is touched, since the entries take their texts from the records and
    // the note's old block.
    const std::vector<IdentityMatcher::Assignment> assignments = IdentityMatcher::match(stored, outcome.identity);

    // Every task's record is rewritten from the task; tasks that matched nothing get new records, made together.
    const auto unmatched = std::count_if(assignments.begin(), assignments.end(),
        [](const IdentityMatcher::Assignment& assignment) { return assignment.record < 0; });
    // One slot for each task without a record, so nextNew runs out exactly with the last of them.
    std::vector<quint32> newSlots(static_cast<size_t>(unmatched));
    m_records.addNewRecords(note, newSlots);
    auto nextNew = newSlots.cbegin();
    std::vector<bool> claimed(slots.size(), false);
    std::vector<quint32> list;
    list.reserve(tasks.size() + slots.size());
    for (size_t t = 0; t < tasks.size(); ++t) {
        const NoteIdentity::Task& task = tasks[t];
        const IdentityMatcher::Assignment& assignment = assignments[t];
        quint32 slot;
        bool changed = false;
        if (assignment.record >= 0) {
            slot = slots[size_t(assignment.record)];
            claimed[size_t(assignment.record)] = true;
        } else {
            slot = *nextNew++;
            changed = true;
        }
        // clearMiss stands first because || would skip it once `changed` is true. The same holds
        // for setIdentityText below.
        changed = m_records.clearMiss(slot) || changed;
        if (block) {
            // A derived record's text changes with its identity digest (compared below); a stored one is
            // compared before it goes.
            const IdentityRecords::Record& before = m_records.record(slot);
            if (before.hasStored()) {
                std::string none;
                changed = changed || m_records.data().identityText(before, none) != outcome.identity.identityText(task);
            }
            // From here the record's text is task t of the new block, yet the note holds the old
            // block until setNoteBlock. Texts of records already rewritten must not be read in
            // between.
            m_records.setDerived(slot, quint32(t));
        } else {
            changed = m_records.setIdentityText(slot, outcome.identity.identityText(task)) || changed;
        }
        IdentityRecords::Record& record = m_records.record(slot);
        // Sets or clears the Fuzzy bit as the matcher decided, which was given the old bit, and
        // leaves the other bits alone.
        const quint8 flags = quint8(
            assignment.fuzzy ? (record.flags | IdentityRecords::Fuzzy) : (record.flags & ~IdentityRecords::Fuzzy));
        // Compared before the fields are overwritten, so that a note parsed again without changes
        // causes no save.
        changed = changed || record.lineIndex != task.lineIndex || record.identityDigest != task.identityDigest
            || record.verificationDigest != task.verificationDigest || record.flags != flags;
        record.lineIndex = task.lineIndex;
        record.identityDigest = task.identityDigest;
        record.verificationDigest = task.verificationDigest;
        record.flags = flags;
        result.changed = result.changed || changed;
        list.push_back(slot);
        if (lineMap)
            lineMap->insert(task.lineIndex, m_records.data().idText(record));
    }
    for (size_t r = 0; r < slots.size(); ++r) {
        if (claimed[r]) {
            ++result.claimedCount;
        } else {
            result.missed.push_back(slots[r]);
            // Its task is gone from the note: it keeps its text from the block it was matched in.
            m_records.keepText(slots[r]);
        }
    }
    // Missed records stay listed after the current tasks, so a task that comes back can be given
    // its old id.
    list.insert(list.end(), result.missed.begin(), result.missed.end());
    m_records.setSlotsOfNote(note, list);
    // Has to be the last step: keepText above still read the old block, and the rewritten records
    // count on the new one.
    m_records.setNoteBlock(note, block);
    return result;
}

// Needs the lock held, with slots that were taken under that same lock.
void TaskIdentityStore::applyMisses(const std::vector<quint32>& slots)
{
    constexpr qint64 kGraceMs = 86400 * 1000LL;
    // Miss times are kept in whole seconds, as the identity file writes them.
    const qint64 now = wholeSecondsMs(m_clock.now());
    const qint32 launch = m_records.launchOf(m_launchID);
    for (quint32 slot : slots) {
        if (!m_records.record(slot).inUse())
            continue;
        IdentityRecords::Miss& miss = m_records.missOf(slot);
        miss.missCount += 1;
        if (miss.firstMissAt == IdentityRecords::kNoTime) {
            miss.firstMissAt = now;
            miss.firstMissLaunch = launch;
        }
        miss.lastMissAt = now;
        // A record goes after three misses, if the first was in another launch and a day lies
        // between first and last. Misses at 10:00 and 10:05 in one launch and at 10:00 the next
        // day in another give a count of 3 and 86,400,000 ms, so it is erased; at 09:59 it would
        // stay. With no known first launch it is kept.
        const bool due = miss.missCount >= 3 && miss.firstMissLaunch >= 0 && miss.firstMissLaunch != launch
            && miss.lastMissAt - miss.firstMissAt >= kGraceMs;
        if (due)
            m_records.erase(slot);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Queries

std::optional<QString> TaskIdentityStore::stableID(const TaskItem& task) const
{
    return stableID(task.sourceFile, task.lineIndex, task.rawText);
}

std::optional<QString> TaskIdentityStore::stableID(const QUrl& file, int lineIndex, QAnyStringView rawText) const
{
    VaultPath rootPath;
    {
        auto lock = lockRecords();
        if (!m_activeRoot)
            return std::nullopt;
        rootPath = m_activeRootPath;
    }
    const std::optional<QString> path = relativeTo(file, rootPath);
    if (!path)
        return std::nullopt;
    std::string verification;
    IdentityText::appendVerificationText(rawText, verification);
    const IdentityDigest wanted = IdentityText::digestOf(verification);

    auto lock = lockRecords();
    const std::optional<quint32> note = m_records.findNote(*path);
    if (!note)
        return std::nullopt;
    const IdentityRecords::Data& data = m_records.data();
    const IdentityRecords::Record* onlyWithDigest = nullptr;
    int withDigest = 0;
    for (quint32 slot : m_records.slotsOfNote(*note)) {
        const IdentityRecords::Record& record = m_records.record(slot);
        if (!isLive(data, record) || record.verificationDigest != wanted)
            continue;
        if (record.lineIndex == lineIndex)
            return data.idText(record);
        ++withDigest;
        onlyWithDigest = &record;
    }
    if (withDigest == 1)
        return data.idText(*onlyWithDigest);
    return std::nullopt;
}

std::optional<TaskLocation> TaskIdentityStore::location(const QString& id) const
{
    QString path;
    VaultPath rootPath;
    TaskLocation location;
    {
        auto lock = lockRecords();
        const quint32 slot = m_records.findSlot(id);
        if (slot == IdentityRecords::kNone || !m_activeRoot)
            return std::nullopt;
        const IdentityRecords::Record& record = m_records.record(slot);
        if (!isLive(m_records.data(), record))
            return std::nullopt;
        path = m_records.data().paths.at(record.note).toString();
        rootPath = m_activeRootPath;
        // Copied out whole, since the record may change once the lock is released; the URL is
        // filled in below.
        location = TaskLocation { {}, record.lineIndex, IdentityText::digestText(record.identityDigest),
            IdentityText::digestText(record.verificationDigest),
            record.isFuzzy() ? IdentityProvenance::Fuzzy : IdentityProvenance::Exact };
    }
    // Paths are kept in NFC; the note is found under the name it has on disk (outside the lock: it may read
    // folders).
    location.fileURL = fileUrl(rootPath.existingPath(path));
    return location;
}

// Turns a fuzzy match into an exact one for the text the caller saw. If the task's text has
// changed since, its digest differs and the confirmation is dropped.
void TaskIdentityStore::confirmFuzzyMatch(const QString& id, const QString& verificationDigest)
{
    const std::optional<IdentityDigest> digest = IdentityText::digestFromText(QStringView(verificationDigest));
    if (!digest)
        return;
    {
        auto lock = lockRecords();
        const quint32 slot = m_records.findSlot(id);
        if (slot == IdentityRecords::kNone)
            return;
        IdentityRecords::Record& record = m_records.record(slot);
        if (record.verificationDigest != *digest || !record.isFuzzy())
            return;
        record.flags = quint8(record.flags & ~IdentityRecords::Fuzzy);
        // Remembered until a save succeeds, because takeInSaved may replace this record with the
        // other process's and then has to confirm again.
        if (m_options.sharedFile)
            m_confirmedSince.append({ id, verificationDigest });
    }
    scheduleFlush();
}

// Needs the lock held. Builds a copy with no ties to the tables, so callers may keep it after the
// lock is gone.
TaskIdentityStore::Record TaskIdentityStore::expand(quint32 slot) const
{
    const IdentityRecords::Data& data = m_records.data();
    const IdentityRecords::Record& compact = m_records.record(slot);
    Record record;
    record.id = data.idText(compact);
    record.relativePath = data.paths.at(compact.note).toString();
    record.lineIndex = compact.lineIndex;
    record.identityDigest = IdentityText::digestText(compact.identityDigest);
    record.verificationDigest = IdentityText::digestText(compact.verificationDigest);
    std::string scratch;
    const std::string_view text = data.identityText(compact, scratch);
    record.identityNormalizedText = QString::fromUtf8(text.data(), qsizetype(text.size()));
    record.provenance = compact.isFuzzy() ? IdentityProvenance::Fuzzy : IdentityProvenance::Exact;
    if (const IdentityRecords::Miss* miss = data.missOf(compact)) {
        record.missCount = miss->missCount;
        record.firstMissAt = instantOrNone(miss->firstMissAt);
        record.lastMissAt = instantOrNone(miss->lastMissAt);
        if (miss->firstMissLaunch >= 0)
            record.firstMissLaunchID = data.launchIDs.at(miss->firstMissLaunch);
    }
    return record;
}

// Does not go through lockRecords, so asking neither causes the records to be read nor waits for
// them.
std::optional<QString> TaskIdentityStore::activeVaultID() const
{
    std::lock_guard lock(m_mutex);
    return m_activeVaultID;
}

std::optional<TaskIdentityStore::Record> TaskIdentityStore::record(const QString& id) const
{
    auto lock = lockRecords();
    const quint32 slot = m_records.findSlot(id);
    if (slot == IdentityRecords::kNone)
        return std::nullopt;
    return expand(slot);
}

QList<TaskIdentityStore::Record> TaskIdentityStore::records() const
{
    auto lock = lockRecords();
    QList<Record> all;
    all.reserve(m_records.size());
    const std::vector<IdentityRecords::Record>& compact = m_records.data().records;
    // Erased records leave their slots in the vector, so unused ones are passed over.
    for (quint32 slot = 0; slot < quint32(compact.size()); ++slot) {
        if (compact[slot].inUse())
            all.append(expand(slot));
    }
    return all;
}

qsizetype TaskIdentityStore::recordCount() const
{
    auto lock = lockRecords();
    return m_records.size();
}

// Takes the path in the form it is stored in: relative to the vault folder and in NFC. Missed
// records are listed as well.
QStringList TaskIdentityStore::idsForPath(const QString& relativePath) const
{
    auto lock = lockRecords();
    QStringList ids;
    if (const std::optional<quint32> note = m_records.findNote(relativePath)) {
        for (quint32 slot : m_records.slotsOfNote(*note))
            ids.append(m_records.data().idText(m_records.record(slot)));
    }
    return ids;
}

// Goes through lockRecords, so the first call after activation may read the identity file.
bool TaskIdentityStore::isDirty() const
{
    auto lock = lockRecords();
    return m_isDirty;
}

// Like savesFailed and lastLockedTime, takes the plain mutex and does not wait for the records to
// be read.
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

std::chrono::nanoseconds TaskIdentityStore::lastLockedTime() const
{
    std::lock_guard lock(m_mutex);
    return m_lastLockedTime;
}

// ---------------------------------------------------------------------------------------------------------------
// Saving

QString TaskIdentityStore::identityDir() const
{
    return m_options.identityDir.isEmpty() ? AppPaths::identityDir() : m_options.identityDir;
}

std::optional<QString> TaskIdentityStore::identityFilePath(const QString& vaultID) const
{
    const QString dir = identityDir();
    if (dir.isEmpty())
        return std::nullopt;
    return dir + QLatin1Char('/') + IdentityFile::fileName(vaultID);
}

// Picks up a file that another process replaced, but only while this store has nothing unsaved of
// its own; otherwise takeInSaved has to merge. Returns true when it read the file again.
bool TaskIdentityStore::readAgainIfReplaced()
{
    QString vaultID;
    std::optional<QString> path;
    {
        auto lock = lockRecords();
        if (!m_options.sharedFile || !m_activeVaultID || !m_fileStamp || m_isDirty || !m_reconciledSince.isEmpty())
            return false;
        vaultID = *m_activeVaultID;
    }
    path = identityFilePath(vaultID);
    if (!path)
        return false;
    {
        auto lock = lockRecords();
        if (!m_fileStamp || stampOf(*path) == *m_fileStamp)
            return false;
    }
    load(vaultID, path);
    return true;
}

void TaskIdentityStore::flush()
{
    flushNow();
}

// Returns true as well when there is nothing to save. The records are copied under the lock but
// encoded and written without it, so matching can go on during a slow write.
bool TaskIdentityStore::flushNow()
{
    // One save at a time, each writing the copy it took: a later save always writes a later copy.
    std::lock_guard saving(m_saveMutex);
    IdentityRecords::Data copy;
    QString vaultID;
    QSet<QString> reconciled;
    QList<std::pair<QString, QString>> confirmed;
    {
        auto lock = lockRecords();
        if (!m_activeVaultID || !m_isDirty)
            return true;
        copy = m_records.data();
        vaultID = *m_activeVaultID;
        // Cleared with the copy and not after the write: a change that lands during the write sets
        // it again and is not lost.
        m_isDirty = false;
        // Once this copy is saved, the file holds what these changes made.
        reconciled = std::exchange(m_reconciledSince, {});
        confirmed = std::exchange(m_confirmedSince, {});
    }
    const QDateTime savedAt = QDateTime::fromSecsSinceEpoch(m_clock.now().toSecsSinceEpoch(), Qt::UTC);
    Expected<void, QString> result;
    if (const std::optional<QString> target = identityFilePath(vaultID)) {
        bool unmovable = false;
        {
            auto lock = lockRecords();
            unmovable = m_unmovableFiles.contains(*target);
        }
        // An unusable file found at activation is written over only once it could be moved aside.
        if (unmovable && !keepAside(*target) && QFileInfo::exists(*target)) {
            // Reached only while the file is still there; once it is gone there is nothing to
            // protect and the write goes ahead.
            result = unexpected(QStringLiteral("the unusable file %1 could not be moved aside").arg(*target));
        } else {
            if (unmovable) {
                auto lock = lockRecords();
                m_unmovableFiles.remove(*target);
            }
            result = IdentityFile::write(*target, IdentityFile::encode(copy, vaultID, savedAt, m_launchID));
        }
        if (result && m_options.sharedFile) {
            // Taken after this store's own write, so that takeInSaved does not mistake it for
            // another process's. The fingerprints come from the copy, as the live records may have
            // moved on.
            const FileStamp written = stampOf(*target);
            NoteFingerprints notes = fingerprintsOf(copy);
            auto lock = lockRecords();
            if (m_activeVaultID == vaultID) {
                m_fileStamp = written;
                m_fileNotes = std::move(notes);
            }
        }
    }

    bool logFailure = false;
    bool retry = false;
    int failures = 0;
    int recoveredAfter = 0;
    {
        auto lock = lockRecords();
        if (result) {
            ++m_savesWritten;
            recoveredAfter = m_failureRun;
            m_failureRun = 0;
        } else {
            ++m_savesFailed;
            failures = ++m_failureRun;
            // One log entry per run of failures; the retries after it stay quiet until a save
            // works.
            logFailure = failures == 1;
            // The records stay unsaved; a later attempt writes them unless the vault was left meanwhile.
            if (m_activeVaultID == vaultID) {
                m_isDirty = true;
                retry = true;
                // Puts back what was taken with the copy. Confirmations from before the save go
                // ahead of those made during it, which keeps their order.
                m_reconciledSince.unite(reconciled);
                confirmed.append(m_confirmedSince);
                m_confirmedSince = std::move(confirmed);
            }
        }
    }
    if (recoveredAfter > 0)
        qCInfo(lcTaskIdentityStore, "Identity store saved after %d failed attempts", recoveredAfter);
    if (logFailure)
        qCCritical(lcTaskIdentityStore, "Failed to persist identity store: %s", qUtf8Printable(result.error()));
    if (retry)
        armFlush(retryDelay(failures));
    return bool(result);
}

// Doubles the delay with each failure in a row, up to the limit. With 500 ms and a limit of 60 s,
// one failure gives 1 s, three give 4 s, and seven reach 64 s, which is cut to 60. Stopping at the
// limit also keeps a long run of failures from overflowing.
std::chrono::milliseconds TaskIdentityStore::retryDelay(int failures) const
{
    std::chrono::milliseconds delay = m_options.flushDelay;
    for (int i = 0; i < failures && delay < m_options.maxRetryDelay; ++i)
        delay *= 2;
    return std::min(delay, m_options.maxRetryDelay);
}

void TaskIdentityStore::scheduleFlush()
{
    armFlush(m_options.flushDelay);
}

// Must be called with the mutex free. Marks the records unsaved in any case but keeps one save
// pending at a time, so a burst of changes ends in a single write at the time the first one set.
void TaskIdentityStore::armFlush(std::chrono::milliseconds delay)
{
    {
        auto lock = lockRecords();
        m_isDirty = true;
        if (m_flushScheduled)
            return;
        m_flushScheduled = true;
    }
    auto work = [this] {
        {
            auto lock = lockRecords();
            // Cleared before the save, so a change or a failed write during it can arm the next
            // one.
            m_flushScheduled = false;
        }
        flushNow();
    };
    if (m_options.scheduler)
        m_options.scheduler(delay, std::move(work));
    else
        m_flushQueue->asyncAfter(delay, std::move(work));
}

// ---------------------------------------------------------------------------------------------------------------
// A file shared with other processes

TaskIdentityStore::FileStamp TaskIdentityStore::stampOf(const QString& path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    // Device and inode help tell a file replaced by rename from the old one even at equal size.
    // Times are joined to nanoseconds: 2 s and 5 ns give 2,000,000,005.
    return FileStamp { true, quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
        qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
        qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec };
}

// Needs the lock held. The set names notes whose matches are not yet in the file; takeInSaved
// matches those again if the other process changed them too.
void TaskIdentityStore::noteReconciled(const QString& path)
{
    if (m_options.sharedFile)
        m_reconciledSince.insert(path);
}

// Merges a file saved by another process, note by note against the fingerprints of the file last
// known here. If that file had A, B and C, and the new one differs in B and lacks C, then A stays
// as it is here, B comes from the new file and C goes. Where this store had unsaved matches for B
// or C, the note is read and matched again. Returns true when a merge was made.
bool TaskIdentityStore::takeInSaved(const NoteRereader& reread)
{
    // Not while a save of this store writes.
    std::unique_lock saving(m_saveMutex);
    QString vaultID;
    std::optional<FileStamp> known;
    VaultPath rootPath;
    {
        auto lock = lockRecords();
        if (!m_options.sharedFile || !m_activeVaultID)
            return false;
        vaultID = *m_activeVaultID;
        known = m_fileStamp;
        rootPath = m_activeRootPath;
    }
    const std::optional<QString> path = identityFilePath(vaultID);
    if (!path)
        return false;
    // Looked at before reading, so a file replaced during the read still differs from this stamp
    // at the next call.
    const FileStamp now = stampOf(*path);
    // Gone since (or never there): nothing another process saved is lost by keeping these records.
    if (!now.exists || (known && *known == now))
        return false;
    IdentityFile::Loaded loaded = IdentityFile::load(*path, vaultID);
    if (loaded.status != IdentityFile::LoadStatus::Loaded) {
        qCWarning(lcTaskIdentityStore, "Identity file saved by another process cannot be read; keeping this one's");
        return false;
    }
    const IdentityRecords theirs(std::move(loaded.records));
    NoteFingerprints theirNotes = fingerprintsOf(theirs.data());

    QList<QString> again;
    QList<std::pair<QString, QString>> confirmed;
    {
        auto lock = lockRecords();
        if (m_activeVaultID != vaultID)
            return false;
        // The notes the other process changed since the file this store knows.
        QSet<QString> changed;
        for (auto it = theirNotes.cbegin(); it != theirNotes.cend(); ++it) {
            const auto before = m_fileNotes.constFind(it.key());
            if (before == m_fileNotes.cend() || *before != *it)
                changed.insert(it.key());
        }
        // Notes the other process dropped have no fingerprint in its file, so they are found from
        // the old set.
        for (auto it = m_fileNotes.cbegin(); it != m_fileNotes.cend(); ++it) {
            if (!theirNotes.contains(it.key()))
                changed.insert(it.key());
        }
        IdentityRecords::Data merged;
        const IdentityRecords::Data& ours = m_records.data();
        for (quint32 note = 0; note < quint32(ours.paths.size()); ++note) {
            if (!changed.contains(ours.paths.at(note).toString()))
                appendNoteRecords(merged, m_records, note);
        }
        const IdentityRecords::Data& their = theirs.data();
        for (quint32 note = 0; note < quint32(their.paths.size()); ++note) {
            const QString notePath = their.paths.at(note).toString();
            if (changed.contains(notePath)) {
                appendNoteRecords(merged, theirs, note);
                if (m_reconciledSince.contains(notePath))
                    again.append(notePath);
            }
        }
        // A dropped note is not among the other's paths, so the loop above did not see it.
        // Matching it again makes new records if it still has tasks.
        for (const QString& notePath : std::as_const(changed)) {
            if (!theirNotes.contains(notePath) && m_reconciledSince.contains(notePath))
                again.append(notePath);
        }
        // Slots are numbered anew here, so a slot from before this line means nothing afterwards.
        m_records = IdentityRecords(std::move(merged));
        m_fileStamp = now;
        m_fileNotes = std::move(theirNotes);
        m_isDirty = true;
        confirmed = std::exchange(m_confirmedSince, {});
    }
    qCInfo(lcTaskIdentityStore, "Took in the identity file another process saved; matching %lld notes again",
        qint64(again.size()));

    // This store's matches of the notes the other changed too, made again on its records as the notes are now.
    QHash<QUrl, ParseOutcome> outcomes;
    outcomes.reserve(again.size());
    for (const QString& relative : std::as_const(again)) {
        const QUrl file = fileUrl(rootPath.existingPath(relative));
        // Run without the records' mutex, since reading notes may be slow; other threads can use
        // the merged records meanwhile.
        outcomes.insert(file, reread(file));
    }
    // Released before matching: reconcileAll and confirmFuzzyMatch schedule saves, and a scheduler
    // that saves in place would wait for this mutex.
    saving.unlock();
    if (!outcomes.isEmpty())
        reconcileAll(outcomes);
    for (const auto& [id, digest] : std::as_const(confirmed))
        confirmFuzzyMatch(id, digest);
    return true;
}

// Gives one number per note that tells whether its records differ. The hashes of the records are
// added up, wrapping on overflow, so the order of the slots, which may differ between two stores,
// does not matter.
TaskIdentityStore::NoteFingerprints TaskIdentityStore::fingerprintsOf(const IdentityRecords::Data& data)
{
    std::vector<quint64> sums(size_t(data.paths.size()), 0);
    std::vector<bool> present(size_t(data.paths.size()), false);
    for (const IdentityRecords::Record& record : data.records) {
        if (!record.inUse())
            continue;
        const IdentityRecords::Miss* miss = data.missOf(record);
        const size_t id = (record.flags & IdentityRecords::TextID) ? qHash(data.idText(record))
                                                                    : qHashMulti(0, record.idHigh, record.idLow);
        sums[record.note] += quint64(qHashMulti(0x5eed, id, record.lineIndex, record.identityDigest,
            record.verificationDigest, record.isFuzzy(), miss ? miss->missCount : 0,
            miss ? miss->firstMissAt : IdentityRecords::kNoTime, miss ? miss->lastMissAt : IdentityRecords::kNoTime));
        // Kept apart from the sum, which could be 0 by chance. Notes with no record in use get no
        // entry and so count as absent.
        present[record.note] = true;
    }
    NoteFingerprints notes;
    notes.reserve(data.paths.size());
    for (quint32 note = 0; note < quint32(data.paths.size()); ++note) {
        if (present[note])
            notes.insert(data.paths.at(note).toString(), sums[note]);
    }
    return notes;
}

} // namespace zembra
