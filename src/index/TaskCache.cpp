#include "index/TaskCache.h"

#include "index/TaskCacheCodec.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/FileSave.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/mman.h>
#include <unistd.h>

namespace zembra {

namespace {
// A file's bytes mapped read-only and followed by at least kReadPadding zero bytes, so that the parser
// reads them where they lie: an anonymous mapping is laid down first and the file mapped over its start.
// Cache files are only ever replaced by renaming a new one over them, never rewritten in place, so the
// mapped file keeps its length while it is read.
class MappedFile {
public:
    MappedFile(int fd, qint64 size)
    {
        const qint64 page = ::sysconf(_SC_PAGESIZE);
        if (fd < 0 || size < 0 || page <= 0)
            return;
        const auto roundUp = [page](qint64 n) { return (n + page - 1) / page * page; };
        m_length = size_t(roundUp(size) + roundUp(TaskCacheCodec::kReadPadding));
        void* base = ::mmap(nullptr, m_length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            return;
        m_base = static_cast<char*>(base);
        if (size > 0
            && ::mmap(base, size_t(size), PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, fd, 0) == MAP_FAILED)
            return;
        m_size = size;
        m_valid = true;
    }
    ~MappedFile()
    {
        if (m_base)
            ::munmap(m_base, m_length);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool isValid() const { return m_valid; }
    const char* data() const { return m_base; }
    qsizetype size() const { return m_size; }
    qsizetype padding() const { return qsizetype(m_length) - m_size; }

private:
    char* m_base = nullptr;
    size_t m_length = 0;
    qsizetype m_size = 0;
    bool m_valid = false;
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

TasksByFile TaskCache::load(const Vault& vault)
{
    const auto path = filePath(vault);
    if (!path)
        return {};
    QFile file(*path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return {};
    std::optional<TasksByFile> table;
    if (MappedFile mapped(file.handle(), file.size()); mapped.isValid()) {
        table = TaskCacheCodec::decode(mapped.data(), mapped.size(), mapped.padding(), vault);
    } else {
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return {};
        table = decode(bytes, vault);
    }
    if (!table)
        return {};
    qCInfo(lcTaskCache).noquote()
        << QStringLiteral("Loaded %1 cached file entries for %2").arg(table->size()).arg(log::priv(vault.name));
    return std::move(*table);
}

bool TaskCache::save(const Vault& vault, const TasksByFile& table, const Clock& clock)
{
    const auto path = filePath(vault);
    if (!path)
        return false;
    QDir().mkpath(QFileInfo(*path).absolutePath());
    // Written as it is encoded; the file takes the old one's place only once whole.
    const QDateTime savedAt = clock.now();
    auto saved = FileSave::replaceAtomically(*path, [&](const FileSave::Sink& sink) {
        return TaskCacheCodec::write(vault, table, savedAt, [&](const QByteArray& bytes) { return sink(bytes); });
    });
    if (!saved) {
        qCCritical(lcTaskCache).noquote() << QStringLiteral("Cache encode/write failed for %1: %2")
                                                 .arg(log::priv(vault.name), saved.error().description);
        return false;
    }
    return true;
}

TaskCacheSaver::TaskCacheSaver(const Clock& clock)
    : m_clock(clock)
    , m_queue(QStringLiteral("com.quarnel.zembra.taskcache"))
{
}

TaskCacheSaver::~TaskCacheSaver()
{
    waitUntilIdle();
}

void TaskCacheSaver::save(const Vault& vault, const TasksByFile& table)
{
    QMutexLocker lock(&m_mutex);
    m_pending.insert(vault.id, Pending { vault, table });
    if (m_scheduled)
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
        if (TaskCache::save(next.vault, next.table, m_clock)) {
            QMutexLocker lock(&m_mutex);
            ++m_writes;
        }
    }
}

void TaskCacheSaver::waitUntilIdle()
{
    m_queue.waitUntilIdle();
}

int TaskCacheSaver::writesPerformed() const
{
    QMutexLocker lock(&m_mutex);
    return m_writes;
}

} // namespace zembra
