#include "index/TaskCache.h"

#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace zembra {

namespace {
    const QString kVersionKey = QStringLiteral("version");
    const QString kSavedAtKey = QStringLiteral("savedAt");
    const QString kTasksKey = QStringLiteral("tasksByFile");
    const QString kVaultIdKey = QStringLiteral("vaultId");
}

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
    QJsonObject files;
    for (auto it = table.begin(); it != table.end(); ++it) {
        QJsonArray tasks;
        for (const TaskItem& task : it.value())
            tasks.append(task.toJson());
        files.insert(it.key().toString(QUrl::FullyEncoded), tasks);
    }
    QJsonObject root;
    root.insert(kVersionKey, kVersion);
    root.insert(kSavedAtKey, savedAt.toUTC().toString(Qt::ISODate));
    root.insert(kVaultIdKey, vault.id);
    root.insert(kTasksKey, files);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<TasksByFile> TaskCache::decode(const QByteArray& bytes, const Vault& vault)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qCCritical(lcTaskCache).noquote() << QStringLiteral("Cache decode failed: %1").arg(error.errorString());
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    const QJsonValue version = root.value(kVersionKey);
    const QJsonValue savedAt = root.value(kSavedAtKey);
    const QJsonValue files = root.value(kTasksKey);
    if (!version.isDouble() || !savedAt.isString() || !files.isObject()
        || !QDateTime::fromString(savedAt.toString(), Qt::ISODate).isValid()) {
        qCCritical(lcTaskCache).noquote() << QStringLiteral("Cache decode failed: a required key is missing or invalid");
        return std::nullopt;
    }
    if (version.toDouble() != kVersion) {
        qCInfo(lcTaskCache).noquote()
            << QStringLiteral("Cache version mismatch (%1); ignoring").arg(qint64(version.toDouble()));
        return std::nullopt;
    }
    // The vault id is stored so that a file can never be mistaken for another vault's.
    if (root.value(kVaultIdKey).toString() != vault.id || !root.value(kVaultIdKey).isString()) {
        qCWarning(lcTaskCache).noquote() << QStringLiteral("Cache belongs to another vault; ignoring");
        return std::nullopt;
    }
    TasksByFile table;
    const QJsonObject object = files.toObject();
    table.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QUrl url(it.key(), QUrl::StrictMode);
        if (!url.isValid() || url.isEmpty())
            continue;
        if (!it.value().isArray()) {
            qCCritical(lcTaskCache).noquote() << QStringLiteral("Cache decode failed: a note's tasks are not an array");
            return std::nullopt;
        }
        QList<TaskItem> tasks;
        const QJsonArray array = it.value().toArray();
        tasks.reserve(array.size());
        for (const QJsonValue& element : array) {
            auto task = element.isObject() ? TaskItem::fromJson(element.toObject()) : std::nullopt;
            if (!task) {
                qCCritical(lcTaskCache).noquote() << QStringLiteral("Cache decode failed: a task cannot be read");
                return std::nullopt;
            }
            tasks.append(std::move(*task));
        }
        table.insert(url, std::move(tasks));
    }
    return table;
}

TasksByFile TaskCache::load(const Vault& vault)
{
    const auto path = filePath(vault);
    if (!path)
        return {};
    QFile file(*path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {};
    auto table = decode(bytes, vault);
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
