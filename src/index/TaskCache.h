#pragma once

#include "engine/Vault.h"
#include "index/NoteScan.h"
#include "index/TasksByFile.h"
#include "platform/SerialQueue.h"

#include <QDateTime>
#include <QMutex>
#include <QUrl>
#include <memory>
#include <optional>

namespace zembra {

class Clock;

// The last known table of tasks of each vault, on disk, so lists show at once when a vault is opened.
// One compact JSON file per vault: {"version": 2, "savedAt": ..., "vaultId": ..., "tasksByFile": {url: [task...]}}.
namespace TaskCache {
    constexpr int kVersion = 2;

    // <dataDir>/Cache/<vault file name>.tasks.json; none when the data folder cannot be determined.
    std::optional<QString> filePath(const Vault& vault);
    QUrl fileURL(const Vault& vault);

    // Empty when there is no usable cache (missing, unreadable, undecodable, other version, other vault, a note
    // outside the vault folder). A path holding no regular file within the size cap (a FIFO, a device, a folder)
    // is moved aside to "<path>.unusable" first, so no save replaces it unseen.
    // `stamps`, when given, receives the stamps of the read the table came from (empty when the file has none).
    TasksByFile load(const Vault& vault, NoteScan::KnownNotes* stamps = nullptr);
    // Writes the whole table atomically, with the stamps of the read it came from; failures are logged and leave
    // the old file untouched. Returns false when nothing was written.
    bool save(
        const Vault& vault, const TasksByFile& table, const Clock& clock, const NoteScan::KnownNotes& stamps = {});

    // The encoded document and its decoding, shared with the benchmark and tests.
    QByteArray encode(const Vault& vault, const TasksByFile& table, const QDateTime& savedAt);
    std::optional<TasksByFile> decode(const QByteArray& bytes, const Vault& vault);
}

// Serialises cache saves on one background queue. A save asked for while another is pending replaces the
// pending one, so saves never overlap and the newest table is the one that ends up on disk.
class TaskCacheSaver {
public:
    enum class Timing {
        Soon, // each save starts on the queue at once
        WhenIdle, // saves wait for waitUntilIdle (or the saver's end): a short-lived process writes the file once
    };
    explicit TaskCacheSaver(const Clock& clock, Timing timing = Timing::Soon);
    ~TaskCacheSaver();

    void save(const Vault& vault, const TasksByFile& table, const NoteScan::KnownNotes& stamps = {});
    // Blocks until every requested save has been written (tests, shutdown).
    void waitUntilIdle();
    int writesPerformed() const;

private:
    struct Pending {
        Vault vault;
        TasksByFile table;
        NoteScan::KnownNotes stamps;
    };
    void drain();

    const Clock& m_clock;
    const Timing m_timing;
    mutable QMutex m_mutex;
    QHash<QString, Pending> m_pending; // by vault id: the newest table of each vault
    bool m_scheduled = false;
    int m_writes = 0;
    SerialQueue m_queue;
};

} // namespace zembra
