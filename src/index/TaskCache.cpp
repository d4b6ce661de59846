#include "index/TaskCache.h"

#include "index/TaskCacheCodec.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/FileSave.h"
#include "platform/Log.h"
#include "platform/NoteReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zembra {

namespace {
// Far above any cache the app writes (about 1 KB per task); a larger file is not read.
constexpr qint64 kMaxCacheBytes = 1LL << 30;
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
    // Read whole into memory with room after it, so the parser reads the bytes in place; a file that another
    // program shortens meanwhile then reads as a shorter, undecodable document, never as a fault.
    const auto bytes
        = NoteReader::readBytes(*path, nullptr, ReadLimits { kMaxCacheBytes, TaskCacheCodec::kReadPadding });
    if (!bytes) {
        if (bytes.error() == NoteReadError::NotFound)
            return {};
        const std::optional<QString> aside = keepAside(*path);
        qCWarning(lcTaskCache).noquote() << QStringLiteral("Cache file unusable (%1); %2")
                                                .arg(describe(bytes.error()),
                                                    aside ? QStringLiteral("kept aside as %1").arg(log::priv(*aside))
                                                          : QStringLiteral("it could not be moved aside"));
        return {};
    }
    // The array keeps a terminating zero after its data: that byte is not counted as spare room.
    const qsizetype padding = bytes->capacity() - bytes->size() - 1;
    std::optional<TasksByFile> table = TaskCacheCodec::decode(bytes->constData(), bytes->size(), padding, vault);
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
