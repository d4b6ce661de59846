#include "index/TaskCache.h"

#include "index/TaskCacheCodec.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/Concurrency.h"
#include "platform/FileSave.h"
#include "platform/Log.h"
#include "platform/NoteReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <sys/mman.h>

namespace zembra {

namespace {
// Far above any cache the app writes (about 1 KB per task); a larger file is not read.
constexpr qint64 kMaxCacheBytes = 1LL << 30;

// Memory for the cache file while it is decoded, zero past the bytes read. A large file gets a mapping of its
// own in huge pages where the system grants them, filled in one call: tens of megabytes faulted in page by
// page cost more than reading them. It is given back whole, once the document is decoded.
class ReadMemory {
public:
    ReadMemory() = default;
    ReadMemory(const ReadMemory&) = delete;
    ReadMemory& operator=(const ReadMemory&) = delete;
    ~ReadMemory() { unmap(); }

    // At least `bytes` bytes holding what the previous memory held; nullptr when none can be had.
    char* resize(qsizetype bytes)
    {
        if (bytes <= m_capacity)
            return m_data;
        constexpr qsizetype kMappedFrom = 4 << 20;
        const auto onHeap = [&] {
            m_small.resize(size_t(bytes));
            if (m_map) {
                std::memcpy(m_small.data(), m_data, size_t(m_capacity));
                unmap();
            }
            m_data = m_small.data();
            m_capacity = bytes;
            return m_data;
        };
        if (bytes < kMappedFrom)
            return onHeap();
        constexpr size_t kHugePage = 2 << 20;
        const size_t usable = (size_t(bytes) + kHugePage - 1) / kHugePage * kHugePage;
        const size_t mapped = usable + kHugePage; // room to start on a huge page boundary
        void* map = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED)
            return onHeap(); // as any other allocation, which fails loudly if it must
        char* start
            = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(map) + kHugePage - 1) & ~(kHugePage - 1));
#ifdef MADV_HUGEPAGE
        ::madvise(start, usable, MADV_HUGEPAGE);
#endif
        // MADV_POPULATE_WRITE (Linux 5.14 and later; elsewhere the pages come as they are touched), a stretch
        // per thread: one thread alone waits on the kernel to clear every page.
#ifdef MADV_POPULATE_WRITE
        constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
        constexpr int kPopulateWrite = 23;
#endif
        constexpr size_t kStretch = 8 * kHugePage;
        const qsizetype stretches = qsizetype((usable + kStretch - 1) / kStretch);
        parallelFor(stretches, [&](qsizetype i) {
            const size_t from = size_t(i) * kStretch;
            ::madvise(start + from, std::min(kStretch, usable - from), kPopulateWrite);
        });
        if (m_capacity > 0)
            std::memcpy(start, m_data, size_t(m_capacity));
        unmap();
        m_small = {};
        m_map = map;
        m_mapped = mapped;
        m_data = start;
        m_capacity = qsizetype(usable);
        return m_data;
    }

    const char* data() const
    {
        return m_data;
    }
    qsizetype capacity() const
    {
        return m_capacity;
    }

private:
    void unmap()
    {
        if (m_map)
            ::munmap(m_map, m_mapped);
        m_map = nullptr;
    }

    std::vector<char> m_small;
    void* m_map = nullptr;
    size_t m_mapped = 0;
    char* m_data = nullptr;
    qsizetype m_capacity = 0;
};
} // namespace

std::optional<QString> TaskCache::filePath(const Vault& vault)
{
    const QString data = AppPaths::dataDir();
    if (data.isEmpty())
        return std::nullopt;
    return AppPaths::cacheDir() + QLatin1Char('/') + AppPaths::vaultFileStem(vault.id) + QStringLiteral(".tasks.json");
}

QUrl TaskCache::fileURL(const Vault& vault)
{
    const auto path = filePath(vault);
    return path ? QUrl::fromLocalFile(*path) : QUrl();
}

QByteArray TaskCache::encode(const Vault& vault, const TasksByFile& table, const QDateTime& savedAt)
{
    return TaskCacheCodec::encode(vault, table, savedAt);
}

std::optional<TasksByFile> TaskCache::decode(const QByteArray& bytes, const Vault& vault)
{
    return TaskCacheCodec::decode(bytes.constData(), bytes.size(), 0, vault);
}

TasksByFile TaskCache::load(const Vault& vault, NoteScan::KnownNotes* stamps)
{
    const auto path = filePath(vault);
    if (!path)
        return {};
    // Read whole into memory with room after it, so the parser reads the bytes in place; a file that another
    // program shortens meanwhile then reads as a shorter, undecodable document, never as a fault (the file is
    // read, not mapped).
    ReadMemory memory;
    const auto read = NoteReader::readInto(
        *path, [&](qsizetype bytes) { return memory.resize(bytes + TaskCacheCodec::kReadPadding); }, kMaxCacheBytes);
    if (!read) {
        if (read.error() == NoteReadError::NotFound)
            return {};
        const std::optional<QString> aside = keepAside(*path);
        qCWarning(lcTaskCache).noquote() << QStringLiteral("Cache file unusable (%1); %2")
                                                .arg(describe(read.error()),
                                                    aside ? QStringLiteral("kept aside as %1").arg(log::priv(*aside))
                                                          : QStringLiteral("it could not be moved aside"));
        return {};
    }
    std::optional<TasksByFile> table
        = TaskCacheCodec::decode(memory.data(), *read, memory.capacity() - *read, vault, 0, stamps);
    if (!table)
        return {};
    qCInfo(lcTaskCache).noquote()
        << QStringLiteral("Loaded %1 cached file entries for %2").arg(table->size()).arg(log::priv(vault.name));
    return std::move(*table);
}

bool TaskCache::save(
    const Vault& vault, const TasksByFile& table, const Clock& clock, const NoteScan::KnownNotes& stamps)
{
    const auto path = filePath(vault);
    if (!path)
        return false;
    QDir().mkpath(QFileInfo(*path).absolutePath());
    // Written as it is encoded; the file takes the old one's place only once whole. It lists the user's tasks:
    // readable by the user alone, as the identity file is.
    const QDateTime savedAt = clock.now();
    auto saved = FileSave::replaceAtomically(
        *path,
        [&](const FileSave::Sink& sink) {
            return TaskCacheCodec::write(
                vault, table, savedAt, [&](const QByteArray& bytes) { return sink(bytes); }, &stamps);
        },
        mode_t(0600));
    if (!saved) {
        qCCritical(lcTaskCache).noquote() << QStringLiteral("Cache encode/write failed for %1: %2")
                                                 .arg(log::priv(vault.name), saved.error().description);
        return false;
    }
    return true;
}

TaskCacheSaver::TaskCacheSaver(const Clock& clock, Timing timing)
    : m_clock(clock)
    , m_timing(timing)
    , m_queue(QStringLiteral("com.quarnel.zembra.taskcache"))
{
}

TaskCacheSaver::~TaskCacheSaver()
{
    waitUntilIdle();
}

void TaskCacheSaver::save(const Vault& vault, const TasksByFile& table, const NoteScan::KnownNotes& stamps)
{
    QMutexLocker lock(&m_mutex);
    m_pending.insert(vault.id, Pending { vault, table, stamps });
    if (m_scheduled || m_timing == Timing::WhenIdle)
        return;
    m_scheduled = true;
    m_queue.async([this] { drain(); });
}

void TaskCacheSaver::drain()
{
    for (;;) {
        Pending next;
        {
            QMutexLocker lock(&m_mutex);
            if (m_pending.isEmpty()) {
                m_scheduled = false;
                return;
            }
            auto it = m_pending.begin();
            next = std::move(it.value());
            m_pending.erase(it);
        }
        if (TaskCache::save(next.vault, next.table, m_clock, next.stamps)) {
            QMutexLocker lock(&m_mutex);
            ++m_writes;
        }
    }
}

void TaskCacheSaver::waitUntilIdle()
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_scheduled && !m_pending.isEmpty()) {
            m_scheduled = true;
            m_queue.async([this] { drain(); });
        }
    }
    m_queue.waitUntilIdle();
}

int TaskCacheSaver::writesPerformed() const
{
    QMutexLocker lock(&m_mutex);
    return m_writes;
}

} // namespace zembra
