#pragma once

#include "engine/TaskModel.h"
#include "engine/Vault.h"
#include "identity/IdentityRecords.h"
#include "identity/IdentityText.h"
#include "identity/ParseOutcome.h"
#include "identity/TaskLocation.h"
#include "platform/Clock.h"
#include "platform/Expected.h"
#include "platform/NoteReader.h"
#include "platform/SerialQueue.h"
#include "platform/VaultPath.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace zembra {

// Owns the stable identifiers of the tasks of the active vault. A task keeps its id while its line moves, is
// ticked, rescheduled or lightly edited; ids of tasks that keep missing are evicted only in a later launch, at
// least a day after the first miss. Records are saved per vault in the Identity folder, shortly after they
// change, when the vault is left and when the app terminates (flush()).
//
// The texts and digests of the tasks come prepared (NoteIdentity, made where the notes are parsed); the store
// matches them against its records (IdentityMatcher) and keeps the records compact (IdentityRecords) in memory
// and in the identity file (IdentityFile).
//
// Thread-safe: one non-recursive lock guards the records; it is never held during disk access, while
// computing texts, digests or paths, or while scheduling a save.
class TaskIdentityStore {
public:
    // One record in full, as inspection returns it.
    struct Record {
        QString id;
        QString relativePath;
        int lineIndex = 0;
        QString identityDigest;
        QString verificationDigest;
        QString identityNormalizedText;
        IdentityProvenance provenance = IdentityProvenance::Exact;
        int missCount = 0;
        std::optional<QDateTime> firstMissAt;
        std::optional<QDateTime> lastMissAt;
        std::optional<QString> firstMissLaunchID;
        friend bool operator==(const Record&, const Record&) = default;
    };

    using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> work)>;

    struct Options {
        // Folder of the identity files; empty = AppPaths::identityDir(), read at each load and save.
        QString identityDir;
        // Pause between the first unsaved change and its save.
        std::chrono::milliseconds flushDelay { 2000 };
        // Longest pause between retries of a failing save.
        std::chrono::milliseconds maxRetryDelay { 60000 };
        // Runs delayed saves; empty = the store's own serial queue "com.quarnel.zembra.identity.flush".
        Scheduler scheduler;
        // Runs the reading of a vault's identity file after `activate`; empty = the first use of the records reads
        // it, on the using thread. Either way, the records are not used before it ends.
        std::function<void(std::function<void()> load)> loadRunner;
        // Other processes save the same identity file, each under a lock they share (see takeInSaved): the store
        // remembers which file it read or last wrote, and the notes it reconciled since.
        bool sharedFile = false;
    };

    // What a note holds now, read again for takeInSaved.
    using NoteRereader = std::function<ParseOutcome(const QUrl& file)>;

    TaskIdentityStore(const Clock& clock, QString launchID, Options options);
    TaskIdentityStore(const Clock& clock, QString launchID);
    ~TaskIdentityStore();
    TaskIdentityStore(const TaskIdentityStore&) = delete;
    TaskIdentityStore& operator=(const TaskIdentityStore&) = delete;

    // ---- The store
    void activate(const Vault& vault);
    void activate(const QString& vaultID, const QUrl& folder);
    void deactivate();
    void reconcileAll(const QHash<QUrl, ParseOutcome>& outcomes);
    QMap<int, QString> reconcileFile(const QUrl& file, const ParseOutcome& outcome);
    std::optional<QString> stableID(const TaskItem& task) const;
    std::optional<QString> stableID(const QUrl& file, int lineIndex, QAnyStringView rawText) const;
    std::optional<TaskLocation> location(const QString& id) const;
    void confirmFuzzyMatch(const QString& id, const QString& verificationDigest);
    // The file's path below the root by the rule of `VaultPath`, in NFC; none outside the root or for the root
    // itself.
    static std::optional<QString> relativePath(const QUrl& file, const QUrl& root);

    // ---- Saving
    std::optional<QString> identityFilePath(const QString& vaultID) const;
    // Saves now when records changed. A failed save keeps the records dirty and arms a retry.
    void flush();
    // Marks the records dirty and arranges a save flushDelay from now unless one is already pending.
    void scheduleFlush();
    // With a shared file, called under the lock the processes share, before this store's records are changed
    // for good and saved: when the file is no longer the one this store read or last wrote, another process
    // saved it, and the two are merged note by note. A note whose records the other process changed takes its
    // records; when this store reconciled that note too since its own last save, the note is reconciled again
    // on them from what `reread` finds in it now. Every other note keeps this store's records (ids it handed out
    // stay). Fuzzy matches confirmed here are confirmed again. Returns whether the file was read again.
    bool takeInSaved(const NoteRereader& reread);
    // With a shared file, once the records are read and before any note is reconciled: when another process
    // replaced the file since this store read it, reads it again (a file read alongside another one, such as the
    // vault's cache, is then no older than that one). Returns whether it read the file again.
    bool readAgainIfReplaced();

    // ---- Fresh-line check
    // Re-reads the line a stable id points at and reports whether it still holds the task.
    Expected<std::optional<FreshTaskLine>, NoteReadError> resolve(const QString& id) const;
    static TaskBlockExtent blockExtent(const QStringList& lines, int index);

    // ---- Inspection
    const QString& launchID() const { return m_launchID; }
    std::optional<QString> activeVaultID() const;
    std::optional<Record> record(const QString& id) const;
    QList<Record> records() const;
    qsizetype recordCount() const;
    QStringList idsForPath(const QString& relativePath) const;
    bool isDirty() const;
    // Saves that reached the disk, and saves that failed, since the store was made.
    int savesWritten() const;
    int savesFailed() const;
    // How long the last reconcileAll held the lock to match and count misses.
    std::chrono::nanoseconds lastLockedTime() const;

private:
    struct NoteResult {
        std::vector<quint32> missed; // slots of the note's records no task took, in line order
        int claimedCount = 0;
        bool changed = false;
    };
    struct Prepared;
    // Which file a path held when looked at: a save by anyone replaces it (new inode, times and size).
    struct FileStamp {
        bool exists = false;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };
    static FileStamp stampOf(const QString& path);
    // A sum over each note's records (id, line, digests, provenance, miss fields), by relative path: equal when
    // the note's records are.
    using NoteFingerprints = QHash<QString, quint64>;
    static NoteFingerprints fingerprintsOf(const IdentityRecords::Data& data);
    // With a shared file: notes whose reconciliation changed records, and fuzzy matches confirmed, since the last
    // save (under m_mutex).
    void noteReconciled(const QString& path);

    NoteResult reconcileNote(const QString& path, const ParseOutcome& outcome, QMap<int, QString>* lineMap);
    void applyMisses(const std::vector<quint32>& slots);
    Record expand(quint32 slot) const;
    void armFlush(std::chrono::milliseconds delay);
    bool flushNow();
    // Reads the vault's records and hands them to the store.
    void load(const QString& vaultID, const std::optional<QString>& path);
    // The lock of the records, once they are read (reading them here when nobody has yet).
    std::unique_lock<std::mutex> lockRecords() const;
    std::chrono::milliseconds retryDelay(int failures) const;
    QString identityDir() const;

    const Clock& m_clock;
    const QString m_launchID;
    Options m_options;

    mutable std::mutex m_mutex; // guards everything below up to m_saveMutex
    IdentityRecords m_records;
    std::optional<QString> m_activeVaultID;
    std::optional<QString> m_activeRoot; // the vault folder as activated, standardised
    VaultPath m_activeRootPath;
    bool m_isDirty = false;
    bool m_loading = false; // the active vault's records are not read yet
    mutable std::function<void()> m_pendingLoad; // the reading, until the first use takes it
    mutable std::condition_variable m_loaded;
    bool m_flushScheduled = false;
    int m_failureRun = 0;
    int m_savesWritten = 0;
    int m_savesFailed = 0;
    std::chrono::nanoseconds m_lastLockedTime { 0 };
    // Identity files found unusable that could not be moved aside: never written over.
    QSet<QString> m_unmovableFiles;
    // With a shared file: the file as this store read or last wrote it, and what changed here since then.
    std::optional<FileStamp> m_fileStamp;
    NoteFingerprints m_fileNotes; // the notes as that file holds them
    QSet<QString> m_reconciledSince; // relative paths
    QList<std::pair<QString, QString>> m_confirmedSince; // id, verification digest

    // Held for a whole save (copy and write), so saves never overlap and the newest copy is written last.
    std::mutex m_saveMutex;

    // Last member: destroyed first, so a delayed save never outlives the store.
    std::unique_ptr<SerialQueue> m_flushQueue;
};

} // namespace zembra
