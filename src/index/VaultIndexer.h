#pragma once

#include "engine/TaskModel.h"
#include "engine/Vault.h"
#include "index/NoteScan.h"
#include "index/TasksByFile.h"
#include "index/WrittenNote.h"
#include "platform/FileWatcher.h"
#include "platform/OneShotTimer.h"
#include "platform/SerialQueue.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace zembra {

class Clock;

// Keeps one vault's table of tasks by note file current: an initial scan of every note, then file-system
// events, re-parse requests and results handed in after the app's own writes. Lives on the main thread;
// reading and parsing happen on worker threads.
//
// A vault that cannot be reached (folder missing, unmounted, unreadable, root deleted or moved away) keeps
// the table it had: no empty result ever replaces it and no entries are dropped note by note.
class VaultIndexer : public QObject {
    Q_OBJECT
public:
    struct Options {
        // How long the watcher gathers events before delivering them.
        std::chrono::milliseconds latency { 500 };
        // Threads for the initial scan; 0 = one per core.
        int scanThreads = 0;
        // Off in tests that drive handleFileEvents themselves.
        bool watch = true;
        // How long the watcher's removals wait before they are applied: a vault folder being deleted reports its
        // notes first and itself last, so the root is looked at again once this has passed.
        std::chrono::milliseconds settle { 1000 };
        // The settle timer (tests hand in a fake).
        OneShotTimerFactory timers = QtOneShotTimer::factory();
        // Tells the age of temporary files that killed writers left in the vault, removed when the scan
        // starts; none = the system clock.
        const Clock* clock = nullptr;
    };

    VaultIndexer(Vault vault, ParserSettings settings, QObject* parent = nullptr);
    VaultIndexer(Vault vault, ParserSettings settings, Options options, QObject* parent = nullptr);
    ~VaultIndexer() override;

    const Vault& vault() const { return m_vault; }
    const ParserSettings& parserSettings() const { return m_settings; }
    const TasksByFile& tasksByFile() const { return m_tasksByFile; }
    std::optional<int> scannedNoteCount() const { return m_scannedNoteCount; }
    bool isStopped() const { return m_stopped; }
    bool isWatching() const;

    // Blocks already shown for this vault (its cache): the initial scan keeps the block of a note whose parse
    // gives equal tasks, so an unchanged note is held once and compares equal by identity. Call before start().
    void setKnownTasks(TasksByFile known) { m_known = std::move(known); }
    // The stamps of the read that made those blocks: the initial scan does not read a note whose file still shows
    // its stamp, and keeps its known block (none: the note had no tasks). Call before start().
    void setKnownStamps(NoteScan::KnownNotes known) { m_knownStamps = std::move(known); }
    // The stamps of the notes whose entries are as read: set by the initial scan, and a note's stamp goes as soon
    // as its entry is set in any other way.
    const NoteScan::KnownNotes& noteStamps() const { return m_stamps; }
    // Clears the stopped flag, launches the initial scan and starts watching at the same moment. Before the scan
    // reads the vault, the temporary files of writes that never finished are removed from it.
    void start();
    // Stops watching; results that arrive later are discarded.
    void stop();
    // Parses those files on the indexer's queue and merges the result on the main thread.
    void reparse(const QList<QUrl>& files);
    // Sets (or, for an empty list, removes) one file's entry at once: the note gets a new block.
    void setTasks(const QList<TaskItem>& tasks, const QUrl& file);
    // The same with the note's parsed block (null or empty removes the entry).
    void setBlock(TaskBlockPtr block, const QUrl& file);
    // A note this app has just written: its entry becomes the written block at once, and the note is read again
    // on the queue. While the file holds the text written, that read (and every later one, until the entry is
    // set otherwise) keeps the block itself and publishes nothing new; a file another program saved since is
    // parsed. Tasks parsed with other settings than the indexer's are not taken: the note is parsed again.
    void setWrittenNote(const WrittenNote& written, const QUrl& file);
    // Re-reads every note below a folder (inside the vault): entries of notes no longer there go, new ones come.
    void rescanFolder(const QString& folderPath);
    // Event paths as the watcher reports them: keeps ".md" notes outside .obsidian, .trash and .git.
    void handleFileEvents(const QStringList& paths);
    // One batch of the watcher (tests hand in their own): a batch that reports the vault folder gone applies
    // nothing else. Removals are held for the settle delay and applied only when the vault folder is still
    // there then; creations and changes are applied at once.
    void handleWatcherBatch(const QList<FileWatcher::Event>& batch);

    // Waits until queued parses have been merged (tests and benchmarks). Needs a running event loop.
    void waitForParseQueue();

    // The notes of a folder tree as the scan sees them: ".md" in any letter case, no hidden component
    // (a path component starting with "."), symbolic links to folders not followed. Sorted by path.
    static QStringList noteFilesBelow(const QString& folder, const QString& vaultRoot);
    // Reads and parses one note: null when it is not a readable note or holds no tasks. Text that is not
    // UTF-8 is read as Latin-1.
    static TaskBlockPtr parseFile(const QUrl& file, const ParserSettings& settings);

Q_SIGNALS:
    // Published on every assignment, also when the value did not change.
    void tasksByFileChanged(const zembra::TasksByFile& tasksByFile);
    void scannedNoteCountChanged(std::optional<int> count);
    // The vault could not be reached; the table was kept.
    void vaultUnavailable(const QString& reason);

private:
    struct ScanResult;
    struct Parsed;
    void applyScan(const std::shared_ptr<ScanResult>& result);
    void mergeResults(const QList<Parsed>& results);
    void applyFolderRescan(const QString& folder, const TasksByFile& found);
    void publish();
    void watch();
    void onRootGone();
    void applyHeldRemovals();
    bool isInsideVault(const QString& path) const;
    // Whether the vault folder is still the one the indexer started on: there, readable, the same folder
    // (device and inode), and not reported gone since. Checked on the main thread right before removals are
    // applied, so a vault deleted or unmounted in several batches loses no entries note by note.
    bool rootStillThere() const;
    void setEntry(TaskBlockPtr block, const QUrl& file);
    // Drops the stamps of notes whose entries were set from something else than the initial scan's read.
    void forgetStamp(const QUrl& file);
    void forgetStampsBelow(const QString& folder);

    Vault m_vault;
    ParserSettings m_settings;
    Options m_options;
    TasksByFile m_tasksByFile;
    TasksByFile m_known; // handed to the next initial scan
    NoteScan::KnownNotes m_knownStamps; // handed to the next initial scan
    NoteScan::KnownNotes m_stamps;
    // Notes whose entries are blocks this app wrote: a read that finds the text written keeps the block. Each
    // hand-over has its own number, so a read checked against an older one cannot drop a newer one.
    struct Written {
        WrittenNote note;
        quint64 number = 0;
    };
    QHash<QUrl, Written> m_written;
    quint64 m_writtenCount = 0;
    std::optional<int> m_scannedNoteCount;
    bool m_stopped = false;
    // The watcher reported the vault folder deleted, moved or unmounted; cleared by start().
    bool m_rootLost = false;
    std::optional<std::pair<quint64, quint64>> m_rootIdentity; // device and inode, taken by start()
    // Set while the initial scan runs: what changed meanwhile is read again once its result is applied.
    bool m_scanRunning = false;
    quint64 m_scanGeneration = 0;
    QSet<QUrl> m_touchedDuringScan;
    QSet<QString> m_foldersTouchedDuringScan;
    std::shared_ptr<std::atomic<bool>> m_alive;
    std::unique_ptr<SerialQueue> m_parseQueue;
    std::unique_ptr<FileWatcher> m_watcher;
    // Removals from the watcher waiting for the settle delay: note files and folders.
    QStringList m_heldFiles;
    QStringList m_heldFolders;
    std::unique_ptr<OneShotTimer> m_settleTimer;
};

} // namespace zembra

Q_DECLARE_METATYPE(zembra::TasksByFile)
