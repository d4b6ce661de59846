#include "index/TaskCache.h"

#include "index/TaskCacheCodec.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstring>

namespace zembra {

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
    // Read with room after the document, so that it is parsed where it lies.
    const qint64 size = file.size();
    QByteArray bytes;
    bytes.resize(size + TaskCacheCodec::kReadPadding);
    std::memset(bytes.data() + size, 0, TaskCacheCodec::kReadPadding);
    qint64 done = 0;
    while (done < size) {
        const qint64 n = file.read(bytes.data() + done, size - done);
        if (n <= 0)
            break;
        done += n;
    }
    if (done != size || file.error() != QFileDevice::NoError)
        return {};
    auto table = TaskCacheCodec::decode(bytes.constData(), size, bytes.size() - size, vault);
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
    const QByteArray bytes = encode(vault, table, clock.now());
    QDir().mkpath(QFileInfo(*path).absolutePath());
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qCCritical(lcTaskCache).noquote() << QStringLiteral("Cache encode/write failed for %1: %2")
                                                 .arg(log::priv(vault.name), file.errorString());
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
