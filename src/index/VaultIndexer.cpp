#include "index/VaultIndexer.h"

#include "engine/TaskBlockEquality.h"
#include "engine/TaskParser.h"
#include "index/NoteScan.h"
#include "platform/Clock.h"
#include "platform/FileSave.h"
#include "platform/FileUrl.h"
#include "platform/FileWatcher.h"
#include "platform/Log.h"
#include "platform/NoteReader.h"
#include "platform/VaultPath.h"
#include "vaults/VaultWalker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace zembra {

namespace {
bool hasMarkdownExtension(QStringView path)
{
    return path.size() >= 3 && path.endsWith(QLatin1String(".md"), Qt::CaseInsensitive);
}

bool isReachableFolder(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st { };
    return ::stat(encoded.constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && ::access(encoded.constData(), R_OK | X_OK) == 0;
}

// Reads a note this app wrote: the written block when the file still holds the text written (`same` set), else
// the note's tasks parsed from what it holds now (null when none, or when it cannot be read).
TaskBlockPtr readWrittenNote(const QUrl& file, const ParserSettings& settings, const WrittenNote& written, bool& same)
{
    const QString path = file.toLocalFile();
    if (!hasMarkdownExtension(path))
        return nullptr;
    const auto bytes = NoteReader::readBytes(path);
    if (!bytes)
        return nullptr;
    auto decoded = NoteReader::decode(*bytes);
    const QString text = decoded ? std::move(*decoded) : QString::fromLatin1(*bytes);
    if (written.holds(text)) {
        same = true;
        return written.block();
    }
    TaskBlockPtr block = TaskParser::parseBlock(text, file, settings);
    if (block->isEmpty())
        return nullptr;
    return block;
}

std::optional<std::pair<quint64, quint64>> folderIdentity(const QString& path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return std::pair { quint64(st.st_dev), quint64(st.st_ino) };
}
} // namespace

// One note read on the queue.
struct VaultIndexer::Parsed {
    QUrl url;
    TaskBlockPtr block;
    quint64 checkedWritten = 0; // the hand-over the read was checked against; 0: none
    bool sameAsWritten = false; // the file held the text written: `block` is the written block
};

struct VaultIndexer::ScanResult {
    bool unavailable = false;
    int notesLoaded = 0;
    TasksByFile table;
    NoteScan::KnownNotes stamps;
};

VaultIndexer::VaultIndexer(Vault vault, ParserSettings settings, QObject* parent)
    : VaultIndexer(std::move(vault), std::move(settings), Options {}, parent)
{
}

VaultIndexer::VaultIndexer(Vault vault, ParserSettings settings, Options options, QObject* parent)
    : QObject(parent)
    , m_vault(std::move(vault))
    , m_settings(std::move(settings))
    , m_options(options)
    , m_alive(std::make_shared<std::atomic<bool>>(true))
    , m_parseQueue(std::make_unique<SerialQueue>(QStringLiteral("com.quarnel.zembra.indexer")))
    , m_settleTimer(m_options.timers ? m_options.timers() : QtOneShotTimer::factory()())
{
    qRegisterMetaType<zembra::TasksByFile>();
}

VaultIndexer::~VaultIndexer()
{
    *m_alive = false;
    m_watcher.reset();
    m_parseQueue.reset(); // runs what is queued (its merges find no indexer) and joins
}

bool VaultIndexer::isWatching() const
{
    return m_watcher != nullptr;
}

QStringList VaultIndexer::noteFilesBelow(const QString& folder, const QString& vaultRoot)
{
    QStringList files;
    const std::optional<QString> relative = VaultPath(vaultRoot).relativePath(folder);
    if (!relative || isHiddenVaultPath(*relative))
        return files;
    VaultWalker::walk(folder, [&](const VaultWalker::Entry& entry) {
        if (entry.kind == VaultWalker::Kind::File && hasMarkdownExtension(entry.relativePath))
            files.append(entry.absolutePath);
        return true;
    });
    std::sort(files.begin(), files.end());
    return files;
}

TaskBlockPtr VaultIndexer::parseFile(const QUrl& file, const ParserSettings& settings)
{
    const QString path = file.toLocalFile();
    if (!hasMarkdownExtension(path))
        return nullptr;
    return NoteScan::parseNote(path, file, settings);
}

bool VaultIndexer::isInsideVault(const QString& path) const
{
    const std::optional<QString> relative = VaultPath::fromUrl(m_vault.path).relativePath(path);
    return relative && !relative->isEmpty() && !isHiddenVaultPath(*relative);
}

bool VaultIndexer::rootStillThere() const
{
    if (m_rootLost)
        return false;
    const QString root = QDir::cleanPath(m_vault.path.toLocalFile());
    if (!isReachableFolder(root))
        return false;
    return !m_rootIdentity || folderIdentity(root) == m_rootIdentity;
}

void VaultIndexer::start()
{
    m_stopped = false;
    m_rootLost = false;
    m_written.clear();
    m_rootIdentity = folderIdentity(QDir::cleanPath(m_vault.path.toLocalFile()));
    m_scanRunning = true;
    m_touchedDuringScan.clear();
    m_foldersTouchedDuringScan.clear();
    const quint64 generation = ++m_scanGeneration;
    const QString root = QDir::cleanPath(m_vault.path.toLocalFile());
    const ParserSettings settings = m_settings;
    const int threads = m_options.scanThreads > 0 ? m_options.scanThreads : std::max(1, QThread::idealThreadCount());
    auto alive = m_alive;
    QPointer<VaultIndexer> self(this);
    const TasksByFile known = std::exchange(m_known, {});
    const NoteScan::KnownNotes knownStamps = std::exchange(m_knownStamps, {});
    m_stamps = {};
    const QDateTime now = (m_options.clock ? *m_options.clock : Clock::system()).now();

    QThreadPool::globalInstance()->start([=] {
        auto result = std::make_shared<ScanResult>();
        if (isReachableFolder(root))
            FileSave::removeLeftovers(root, now, FileSave::Depth::VisibleTree);
        if (!isReachableFolder(root)) {
            result->unavailable = true;
        } else {
            NoteScan::Result scan = NoteScan::scan(root, settings, threads, *alive, &knownStamps);
            // A vault that vanished while it was read is unreachable, not empty.
            if (!isReachableFolder(root)) {
                result->unavailable = true;
            } else {
                result->notesLoaded = scan.noteCount;
                result->table.reserve(qsizetype(scan.notes.size()));
                qsizetype kept = 0;
                for (auto& [url, block] : scan.notes) {
                    const auto same = known.constFind(url);
                    // The known entry's key too: the scan's own URL, made on a worker thread, would stay
                    // behind among the freed blocks and keep their memory from going back to the system.
                    if (same != known.cend() && same.value() && block && sameTasks(*same.value(), *block)) {
                        result->table.insert(same.key(), same.value());
                        ++kept;
                    } else {
                        result->table.insert(url, std::move(block));
                    }
                }
                // Notes left unread keep their known blocks; one without a known block held no tasks.
                for (const QByteArray& path : scan.unchanged) {
                    const auto same = known.constFind(QUrl::fromLocalFile(QFile::decodeName(path)));
                    if (same != known.cend() && same.value()) {
                        result->table.insert(same.key(), same.value());
                        ++kept;
                    }
                }
                result->stamps = scan.known(settings);
                // Every known note found as it was, and no other: the known table itself goes on, shared with
                // whoever handed it over, rather than a second table of the same entries.
                if (kept == known.size() && kept == result->table.size())
                    result->table = known;
            }
        }
        if (!*alive)
            return;
        runOnMain([self, alive, generation, result] {
            if (!*alive || !self || self->m_scanGeneration != generation)
                return;
            self->applyScan(result);
        });
    });
    watch();
}

void VaultIndexer::applyScan(const std::shared_ptr<ScanResult>& result)
{
    m_scanRunning = false;
    if (m_stopped)
        return;
    // A vault that went away after it was read is unreachable too: its partial table must not replace ours.
    if (result->unavailable || !rootStillThere()) {
        qCWarning(lcVaultIndexer).noquote()
            << QStringLiteral("Initial scan: vault folder unavailable, keeping %1 entries").arg(m_tasksByFile.size());
        Q_EMIT vaultUnavailable(QStringLiteral("The vault folder cannot be read."));
        return;
    }
    TasksByFile table = std::move(result->table);
    m_scannedNoteCount = result->notesLoaded;
    Q_EMIT scannedNoteCountChanged(m_scannedNoteCount);
    m_tasksByFile = std::move(table);
    m_stamps = std::move(result->stamps);
    publish();
    qCInfo(lcVaultIndexer).noquote()
        << QStringLiteral("Initial scan: %1 notes, %2 with tasks").arg(result->notesLoaded).arg(m_tasksByFile.size());
    // Notes that changed while the scan read the vault are read again, so each ends with its current text.
    if (!m_touchedDuringScan.isEmpty())
        reparse(QList<QUrl>(m_touchedDuringScan.begin(), m_touchedDuringScan.end()));
    for (const QString& folder : std::as_const(m_foldersTouchedDuringScan))
        rescanFolder(folder);
    m_touchedDuringScan.clear();
    m_foldersTouchedDuringScan.clear();
}

void VaultIndexer::stop()
{
    m_stopped = true;
    m_settleTimer->stop();
    m_heldFiles.clear();
    m_heldFolders.clear();
    m_scanRunning = false;
    m_written.clear();
    m_watcher.reset();
}

void VaultIndexer::publish()
{
    Q_EMIT tasksByFileChanged(m_tasksByFile);
}

void VaultIndexer::reparse(const QList<QUrl>& files)
{
    if (files.isEmpty())
        return;
    if (m_scanRunning) {
        for (const QUrl& url : files)
            m_touchedDuringScan.insert(url);
    }
    QHash<QUrl, Written> written;
    for (const QUrl& url : files) {
        if (const auto it = m_written.constFind(url); it != m_written.cend())
            written.insert(url, it.value());
    }
    const ParserSettings settings = m_settings;
    const QString root = QDir::cleanPath(m_vault.path.toLocalFile());
    auto alive = m_alive;
    QPointer<VaultIndexer> self(this);
    m_parseQueue->async([=] {
        if (!*alive)
            return;
        QList<Parsed> results;
        results.reserve(files.size());
        for (const QUrl& url : files) {
            Parsed parsed { url, {}, 0, false };
            if (const auto it = written.constFind(url); it != written.cend()) {
                parsed.checkedWritten = it->number;
                parsed.block = readWrittenNote(url, settings, it->note, parsed.sameAsWritten);
            } else {
                parsed.block = parseFile(url, settings);
            }
            results.append(std::move(parsed));
        }
        // Without the vault folder a missing note says nothing about that note: keep every entry.
        if (!isReachableFolder(root)) {
            runOnMain([self, alive] {
                if (!*alive || !self || self->m_stopped)
                    return;
                qCWarning(lcVaultIndexer) << "Vault folder unavailable; keeping the table";
                Q_EMIT self->vaultUnavailable(QStringLiteral("The vault folder cannot be read."));
            });
            return;
        }
        runOnMain([self, alive, results] {
            if (!*alive || !self)
                return;
            self->mergeResults(results);
        });
    });
}

void VaultIndexer::mergeResults(const QList<Parsed>& results)
{
    if (m_stopped)
        return;
    // Notes that could not be read while the vault folder was going away say nothing about those notes.
    const bool removes = std::any_of(results.begin(), results.end(), [](const Parsed& result) { return !result.block; });
    if (removes && !rootStillThere()) {
        qCWarning(lcVaultIndexer) << "Vault folder unavailable; keeping the table";
        return;
    }
    // A hand-over whose note no longer holds the text written is done with; a newer one stays.
    for (const Parsed& result : results) {
        if (result.checkedWritten == 0 || result.sameAsWritten)
            continue;
        if (const auto it = m_written.find(result.url); it != m_written.end() && it->number == result.checkedWritten)
            m_written.erase(it);
    }
    // Notes found as this app wrote them, whose entries already are the written blocks, change nothing.
    const bool changes = std::any_of(results.begin(), results.end(), [this](const Parsed& result) {
        return !result.sameAsWritten || m_tasksByFile.value(result.url) != result.block;
    });
    if (!changes)
        return;
    TasksByFile table = m_tasksByFile;
    for (const Parsed& result : results) {
        forgetStamp(result.url);
        if (result.block)
            table.insert(result.url, result.block);
        else
            table.remove(result.url);
    }
    m_tasksByFile = std::move(table);
    publish();
}

void VaultIndexer::setTasks(const QList<TaskItem>& tasks, const QUrl& file)
{
    setBlock(tasks.isEmpty() ? TaskBlockPtr() : TaskBlock::fromItems(file, tasks), file);
}

void VaultIndexer::setBlock(TaskBlockPtr block, const QUrl& file)
{
    if (m_stopped)
        return;
    m_written.remove(file);
    setEntry(std::move(block), file);
}

void VaultIndexer::setWrittenNote(const WrittenNote& written, const QUrl& file)
{
    if (m_stopped)
        return;
    if (!written.isValid() || written.settings() != m_settings) {
        m_written.remove(file);
        reparse({ file });
        return;
    }
    setEntry(written.block(), file);
    m_written.insert(file, Written { written, ++m_writtenCount });
    // Another program may have saved the note since the write: the read keeps the block only while the file
    // holds the text written.
    reparse({ file });
}

void VaultIndexer::setEntry(TaskBlockPtr block, const QUrl& file)
{
    if (m_scanRunning)
        m_touchedDuringScan.insert(file);
    forgetStamp(file);
    if (!block || block->isEmpty())
        m_tasksByFile.remove(file);
    else
        m_tasksByFile.insert(file, std::move(block));
    publish();
}

void VaultIndexer::rescanFolder(const QString& folderPath)
{
    const QString folder = QDir::cleanPath(folderPath);
    const QString root = QDir::cleanPath(m_vault.path.toLocalFile());
    if (folder != root && !isInsideVault(folder))
        return;
    if (m_scanRunning)
        m_foldersTouchedDuringScan.insert(folder);
    const ParserSettings settings = m_settings;
    auto alive = m_alive;
    QPointer<VaultIndexer> self(this);
    m_parseQueue->async([=] {
        if (!*alive)
            return;
        if (!isReachableFolder(root))
            return; // the whole vault is gone: keep the table, the root watch reports it
        TasksByFile found;
        if (isReachableFolder(folder)) {
            for (const QString& file : noteFilesBelow(folder, root)) {
                const QUrl url = QUrl::fromLocalFile(file);
                if (TaskBlockPtr tasks = parseFile(url, settings))
                    found.insert(url, std::move(tasks));
            }
        }
        runOnMain([self, alive, folder, found] {
            if (!*alive || !self)
                return;
            self->applyFolderRescan(folder, found);
        });
    });
}

void VaultIndexer::applyFolderRescan(const QString& folder, const TasksByFile& found)
{
    if (m_stopped)
        return;
    if (!rootStillThere()) {
        qCWarning(lcVaultIndexer) << "Vault folder unavailable; keeping the table";
        return;
    }
    forgetStampsBelow(folder);
    for (auto it = m_written.begin(); it != m_written.end();) {
        if (VaultPath::isBelow(it.key().toLocalFile(), folder))
            it = m_written.erase(it);
        else
            ++it;
    }
    TasksByFile table = m_tasksByFile;
    for (auto it = table.begin(); it != table.end();) {
        if (VaultPath::isBelow(it.key().toLocalFile(), folder))
            it = table.erase(it);
        else
            ++it;
    }
    for (auto it = found.begin(); it != found.end(); ++it)
        table.insert(it.key(), it.value());
    m_tasksByFile = std::move(table);
    publish();
}

void VaultIndexer::forgetStamp(const QUrl& file)
{
    if (!m_stamps.stamps.isEmpty())
        m_stamps.stamps.remove(QFile::encodeName(file.toLocalFile()));
}

void VaultIndexer::forgetStampsBelow(const QString& folder)
{
    for (auto it = m_stamps.stamps.begin(); it != m_stamps.stamps.end();) {
        if (VaultPath::isBelow(QFile::decodeName(it.key()), folder))
            it = m_stamps.stamps.erase(it);
        else
            ++it;
    }
}

void VaultIndexer::handleFileEvents(const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& path : paths) {
        const QString clean = QDir::cleanPath(path);
        // Notes only, outside hidden folders (.obsidian, .trash, .git, ...), by the same rule as the scan.
        if (hasMarkdownExtension(clean) && isInsideVault(clean))
            urls.append(QUrl::fromLocalFile(clean));
    }
    if (!urls.isEmpty())
        reparse(urls);
}

void VaultIndexer::onRootGone()
{
    // What was held belongs to the folder going away.
    m_settleTimer->stop();
    m_heldFiles.clear();
    m_heldFolders.clear();
    if (m_rootLost)
        return;
    m_rootLost = true;
    qCWarning(lcVaultIndexer) << "Vault folder deleted, moved or unmounted; keeping the table";
    Q_EMIT vaultUnavailable(QStringLiteral("The vault folder is no longer there."));
}

void VaultIndexer::waitForParseQueue()
{
    m_parseQueue->waitUntilIdle();
}

void VaultIndexer::watch()
{
    if (!m_options.watch)
        return;
    const QString root = QDir::cleanPath(m_vault.path.toLocalFile());
    auto watcher = std::make_unique<FileWatcher>(root);
    watcher->setLatency(int(m_options.latency.count()));
    watcher->setSkipDirectory([](const QString& name) { return name.startsWith(QLatin1Char('.')); });
    connect(watcher.get(), &FileWatcher::changed, this, &VaultIndexer::handleWatcherBatch);
    if (!watcher->start()) {
        qCCritical(lcVaultIndexer).noquote() << QStringLiteral("File watch failed for path %1").arg(log::priv(root));
        m_watcher.reset();
        return;
    }
    m_watcher = std::move(watcher);
}

void VaultIndexer::handleWatcherBatch(const QList<FileWatcher::Event>& batch)
{
    if (m_stopped)
        return;
    // The folder and note removals that come with the vault folder's own are the folder going away, not
    // notes the user removed: none of them is applied.
    const FileWatcher::Changes rootGone
        = FileWatcher::Change::RootRemoved | FileWatcher::Change::RootMoved | FileWatcher::Change::RootUnmounted;
    if (std::any_of(
            batch.begin(), batch.end(), [&](const FileWatcher::Event& event) { return event.changes & rootGone; })) {
        onRootGone();
        return;
    }
    QStringList files;
    QStringList folders;
    bool holds = false;
    for (const FileWatcher::Event& event : batch) {
        const FileWatcher::Changes changes = event.changes;
        // A removal, or a rescan that may find notes gone, waits for the settle delay: the first batch of a
        // deleted vault folder comes while the folder itself is still there.
        const bool mayRemove = changes.testAnyFlags(
            FileWatcher::Change::Removed | FileWatcher::Change::Moved | FileWatcher::Change::RescanSubtree);
        if (changes & FileWatcher::Change::Directory) {
            // A folder that was renamed, moved or removed takes its notes' entries with it; one that appeared,
            // or whose events may be incomplete, is read again whole.
            if (mayRemove) {
                m_heldFolders.append(event.path);
                holds = true;
            } else if (changes & FileWatcher::Change::Created) {
                folders.append(event.path);
            }
            continue;
        }
        if (mayRemove) {
            m_heldFiles.append(event.path);
            holds = true;
        } else {
            files.append(event.path);
        }
    }
    if (holds) {
        if (!rootStillThere()) {
            onRootGone();
            return;
        }
        QPointer<VaultIndexer> self(this);
        m_settleTimer->start(m_options.settle, [self] {
            if (self)
                self->applyHeldRemovals();
        });
    }
    for (const QString& folder : std::as_const(folders))
        rescanFolder(folder);
    if (!files.isEmpty())
        handleFileEvents(files);
}

void VaultIndexer::applyHeldRemovals()
{
    if (m_stopped)
        return;
    // The vault folder went away within the settle delay: its notes were not removed one by one.
    if (!rootStillThere()) {
        onRootGone();
        return;
    }
    const QStringList folders = std::exchange(m_heldFolders, {});
    const QStringList files = std::exchange(m_heldFiles, {});
    for (const QString& folder : folders)
        rescanFolder(folder);
    if (!files.isEmpty())
        handleFileEvents(files);
}

} // namespace zembra
