// The identity file of a vault: its name, its JSON snapshot, loading, atomic saving and the delayed save.

#include "identity/TaskIdentityStore.h"

#include "platform/AppPaths.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/NoteReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace zembra {

namespace {

    // Turns a vault's records into one compact JSON object and back, and replaces the file on disk
    // as a whole. Loading decodes all or nothing: an unusable file gives an empty list and is
    // moved aside, or remembered as not to be overwritten. Saving copies the records under
    // m_mutex, writes the copy without holding it across the write, then records the outcome under
    // it again. Changes go through armFlush, which keeps at most one delayed save pending; a
    // failed save arms the next one with a growing delay.
    constexpr int kSnapshotVersion = 2;
    // Far above the size of any vault's records (a few hundred bytes each); a larger file is not read.
    constexpr qint64 kMaxIdentityFileBytes = 512LL * 1024 * 1024;

    QString isoInstant(const QDateTime& instant)
    {
        // Converting to UTC first makes the text end in "Z", which instantFromIso requires.
        // Fractions of a second are dropped: 14:30:05.750 at +02:00 is stored as 12:30:05Z.
        return instant.toUTC().toString(Qt::ISODate);
    }

    // An internet date-time with a zone designator ("Z" or an offset).
    std::optional<QDateTime> instantFromIso(const QString& text)
    {
        const QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
        // Qt reports local time for text without a designator. Such text would mean a different
        // instant on a machine in another time zone, so it counts as malformed.
        if (!parsed.isValid() || parsed.timeSpec() == Qt::LocalTime)
            return std::nullopt;
        return parsed.toUTC();
    }

    std::optional<int> integerValue(const QJsonValue& value)
    {
        if (!value.isDouble())
            return std::nullopt;
        const double number = value.toDouble();
        // JSON numbers arrive as doubles: 3.0 passes, 3.5 does not. The range is checked before
        // the cast because converting an out-of-range double to int is undefined.
        if (!std::isfinite(number) || std::trunc(number) != number || number < std::numeric_limits<int>::min()
            || number > std::numeric_limits<int>::max())
            return std::nullopt;
        return int(number);
    }

    // Absent and null both mean "not set"; any other non-matching type is an error.
    bool optionalString(const QJsonObject& object, QLatin1String key, std::optional<QString>& out)
    {
        // The return value tells only whether the type was acceptable; out stays untouched when
        // nothing is set, so callers pass in an empty optional.
        const QJsonValue value = object.value(key);
        if (value.isUndefined() || value.isNull())
            return true;
        if (!value.isString())
            return false;
        out = value.toString();
        return true;
    }

    bool optionalInstant(const QJsonObject& object, QLatin1String key, std::optional<QDateTime>& out)
    {
        std::optional<QString> text;
        if (!optionalString(object, key, text))
            return false;
        if (!text)
            return true;
        // Text that is present but is no valid instant is an error, not "not set", and makes the
        // caller reject the record.
        out = instantFromIso(*text);
        return out.has_value();
    }

    QJsonObject recordToJson(const TaskIdentityStore::Record& record)
    {
        QJsonObject object;
        object.insert(QLatin1String("id"), record.id);
        object.insert(QLatin1String("relativePath"), record.relativePath);
        object.insert(QLatin1String("lineIndex"), record.lineIndex);
        object.insert(QLatin1String("identityDigest"), record.identityDigest);
        object.insert(QLatin1String("verificationDigest"), record.verificationDigest);
        object.insert(QLatin1String("identityNormalizedText"), record.identityNormalizedText);
        object.insert(QLatin1String("provenance"), rawValue(record.provenance));
        object.insert(QLatin1String("missCount"), record.missCount);
        // Unset miss fields are left out instead of written as null; optionalString reads an
        // absent key back as not set.
        if (record.firstMissAt)
            object.insert(QLatin1String("firstMissAt"), isoInstant(*record.firstMissAt));
        if (record.lastMissAt)
            object.insert(QLatin1String("lastMissAt"), isoInstant(*record.lastMissAt));
        if (record.firstMissLaunchID)
            object.insert(QLatin1String("firstMissLaunchID"), *record.firstMissLaunchID);
        return object;
    }

    // A record is accepted only in full: a required key that is absent or of the wrong type, or an
    // unknown provenance, yields none. No field is given a default in its place.
    std::optional<TaskIdentityStore::Record> recordFromJson(const QJsonValue& value)
    {
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject object = value.toObject();
        TaskIdentityStore::Record record;
        const auto string = [&](QLatin1String key, QString& out) {
            const QJsonValue v = object.value(key);
            if (!v.isString())
                return false;
            out = v.toString();
            return true;
        };
        QString provenance;
        if (!string(QLatin1String("id"), record.id) || !string(QLatin1String("relativePath"), record.relativePath)
            || !string(QLatin1String("identityDigest"), record.identityDigest)
            || !string(QLatin1String("verificationDigest"), record.verificationDigest)
            || !string(QLatin1String("identityNormalizedText"), record.identityNormalizedText)
            || !string(QLatin1String("provenance"), provenance))
            return std::nullopt;
        const std::optional<IdentityProvenance> kind = identityProvenanceFromRaw(provenance);
        const std::optional<int> line = integerValue(object.value(QLatin1String("lineIndex")));
        const std::optional<int> misses = integerValue(object.value(QLatin1String("missCount")));
        if (!kind || !line || !misses)
            return std::nullopt;
        record.provenance = *kind;
        record.lineIndex = *line;
        record.missCount = *misses;
        if (!optionalInstant(object, QLatin1String("firstMissAt"), record.firstMissAt)
            || !optionalInstant(object, QLatin1String("lastMissAt"), record.lastMissAt)
            || !optionalString(object, QLatin1String("firstMissLaunchID"), record.firstMissLaunchID))
            return std::nullopt;
        return record;
    }

    // The records of a snapshot, or none when it is unusable for this vault.
    std::optional<QList<TaskIdentityStore::Record>> decodeSnapshot(const QByteArray& bytes, const QString& vaultID)
    {
        QJsonParseError error;
        const QJsonDocument document = json::parse(bytes, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return std::nullopt;
        const QJsonObject snapshot = document.object();
        const std::optional<int> version = integerValue(snapshot.value(QLatin1String("version")));
        const QJsonValue savedAt = snapshot.value(QLatin1String("savedAt"));
        const QJsonValue launchID = snapshot.value(QLatin1String("launchID"));
        const QJsonValue records = snapshot.value(QLatin1String("records"));
        // Only exactly this version is accepted, older and newer ones alike being unusable.
        // savedAt and launchID are checked for form but not handed to the caller.
        if (!version || *version != kSnapshotVersion || !savedAt.isString() || !instantFromIso(savedAt.toString())
            || !launchID.isString() || !records.isArray())
            return std::nullopt;
        // Files written by this store name their vault; a file of another vault is never taken for this one.
        const QJsonValue storedID = snapshot.value(QLatin1String("vaultID"));
        // A file without a vaultID is still accepted; one that is present must be a string equal
        // to the requested id.
        if (!storedID.isUndefined() && (!storedID.isString() || storedID.toString() != vaultID))
            return std::nullopt;
        QList<TaskIdentityStore::Record> result;
        const QJsonArray array = records.toArray();
        result.reserve(array.size());
        for (const QJsonValue& value : array) {
            std::optional<TaskIdentityStore::Record> record = recordFromJson(value);
            // One bad record rejects the whole snapshot. Skipping it would let the next save write
            // a file without it, while a rejected file is set aside with everything it held.
            if (!record)
                return std::nullopt;
            result.append(std::move(*record));
        }
        return result;
    }

    // Orders strings by Unicode code point (UTF-16 order differs for characters above U+FFFF).
    int compareCodePoints(QStringView a, QStringView b)
    {
        const qsizetype n = std::min(a.size(), b.size());
        for (qsizetype i = 0; i < n; ++i) {
            char16_t x = a[i].unicode();
            char16_t y = b[i].unicode();
            if (x == y)
                continue;
            // Surrogates (D800-DFFF) encode code points above every BMP character: lift them over E000-FFFF.
            const auto rank = [](char16_t u) -> int { return u >= 0xD800 && u <= 0xDFFF ? u + 0x2000 : (u >= 0xE000 ? u - 0x800 : u); };
            // Surrogates move to F800-FFFF and E000-FFFF moves down to D800-F7FF. For U+FF5E
            // against U+1F600 (first unit D83D) the ranks are F75E and F83D, so U+FF5E sorts
            // first, although its raw unit is larger.
            return rank(x) < rank(y) ? -1 : 1;
        }
        // With one string a prefix of the other, the shorter sorts first.
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    }

    QString systemError(int error)
    {
        return QString::fromLocal8Bit(std::strerror(error));
    }

} // namespace

QString TaskIdentityStore::identityFileName(const QString& vaultID)
{
    return AppPaths::vaultFileStem(vaultID) + QLatin1String(".identity.json");
}

QString TaskIdentityStore::identityDir() const
{
    return m_options.identityDir.isEmpty() ? AppPaths::identityDir() : m_options.identityDir;
}

std::optional<QString> TaskIdentityStore::identityFilePath(const QString& vaultID) const
{
    const QString dir = identityDir();
    // Without a folder there is no path: loading then starts empty, and persist writes nothing yet
    // reports success, so no retry is armed.
    if (dir.isEmpty())
        return std::nullopt;
    return dir + QLatin1Char('/') + identityFileName(vaultID);
}

// Takes m_mutex itself when a file cannot be moved aside, so it must be called without that lock,
// which is not recursive.
QList<TaskIdentityStore::Record> TaskIdentityStore::loadRecords(const QString& vaultID) const
{
    const std::optional<QString> path = identityFilePath(vaultID);
    if (!path)
        return {};
    const Expected<QByteArray, NoteReadError> bytes
        = NoteReader::readBytes(*path, nullptr, ReadLimits { kMaxIdentityFileBytes });
    // A file that does not exist is the normal start of a new vault: nothing to log or move aside.
    if (!bytes && bytes.error() == NoteReadError::NotFound)
        return {};
    // Read errors other than NotFound, including a file over the size limit, are handled just like
    // content that does not decode.
    std::optional<QList<Record>> records = bytes ? decodeSnapshot(*bytes, vaultID) : std::nullopt;
    if (records)
        return std::move(*records);
    qCInfo(lcTaskIdentityStore, "Identity store for %s missing or unreadable; starting empty", qUtf8Printable(vaultID));
    // Kept for the user to look at, before the first save writes a new file in its place.
    if (const std::optional<QString> aside = keepAside(*path)) {
        qCWarning(lcTaskIdentityStore).noquote()
            << QStringLiteral("Unusable identity file kept aside as %1").arg(log::priv(*aside));
    } else {
        qCCritical(lcTaskIdentityStore).noquote()
            << QStringLiteral("Unusable identity file %1 cannot be moved aside; it will not be written over")
                   .arg(log::priv(*path));
        std::lock_guard lock(m_mutex);
        // persist looks the path up here before writing, so the unusable file survives later saves
        // too.
        m_unmovableFiles.insert(*path);
    }
    return {};
}

Expected<void, QString> TaskIdentityStore::persist(
    const QList<Record>& records, const QString& vaultID, const QDateTime& savedAt, const QString& launchID) const
{
    const std::optional<QString> target = identityFilePath(vaultID);
    if (!target)
        return {};
    {
        std::lock_guard lock(m_mutex);
        // Each save tries again to move the file aside. While that fails and the file still
        // exists, the save fails and flushNow retries later; once it is moved or gone, the mark is
        // dropped and writing goes on.
        if (m_unmovableFiles.contains(*target)) {
            if (!keepAside(*target) && QFileInfo::exists(*target))
                return unexpected(QStringLiteral("the unusable file %1 could not be moved aside").arg(*target));
            m_unmovableFiles.remove(*target);
        }
    }

    // Sorting pointers avoids copying the records; they stay valid because the caller's list
    // outlives this call.
    QList<const Record*> ordered;
    ordered.reserve(records.size());
    for (const Record& record : records)
        ordered.append(&record);
    // The order in the file depends on path and line, not on the order of the incoming list;
    // records equal in both keep their incoming order.
    std::stable_sort(ordered.begin(), ordered.end(), [](const Record* a, const Record* b) {
        const int byPath = compareCodePoints(a->relativePath, b->relativePath);
        return byPath != 0 ? byPath < 0 : a->lineIndex < b->lineIndex;
    });
    QJsonArray array;
    for (const Record* record : ordered)
        array.append(recordToJson(*record));
    QJsonObject snapshot;
    snapshot.insert(QLatin1String("version"), kSnapshotVersion);
    snapshot.insert(QLatin1String("savedAt"), isoInstant(savedAt));
    snapshot.insert(QLatin1String("launchID"), launchID);
    snapshot.insert(QLatin1String("vaultID"), vaultID);
    snapshot.insert(QLatin1String("records"), array);
    const QByteArray bytes = QJsonDocument(snapshot).toJson(QJsonDocument::Compact);

    const QString dir = identityDir();
    // The result is not checked here: if the folder cannot be made, creating the temporary file
    // below fails and reports it.
    QDir().mkpath(dir);
    // The temporary file lies in the target's own folder because rename() cannot move a file
    // across file systems. The fresh UUID keeps two saves from sharing a name.
    const QString temporary = dir + QStringLiteral("/.") + identityFileName(vaultID) + QStringLiteral(".zmb-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QByteArray temporaryName = QFile::encodeName(temporary);
    const QByteArray targetName = QFile::encodeName(*target);

    // The error number is passed in as a value because unlink() and close() may change errno
    // before the message is built.
    const auto fail = [&](const QString& what, int error) -> Expected<void, QString> {
        ::unlink(temporaryName.constData());
        return unexpected(what + QStringLiteral(": ") + systemError(error));
    };

    // O_EXCL refuses a name that already exists, and 0600 lets only the owner read the task texts.
    // A failure here returns directly, since there is no temporary file of this save to remove.
    const int fd = ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return unexpected(QStringLiteral("cannot create %1: %2").arg(temporary, systemError(errno)));
    qsizetype written = 0;
    while (written < bytes.size()) {
        // write() may take only part of the bytes, so the loop goes on from where it stopped; an
        // interrupted call is simply repeated.
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno and would loop forever, so it is reported as an
            // I/O error.
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            return fail(QStringLiteral("cannot write %1").arg(temporary), error);
        }
        written += n;
    }
    // The content must reach the disk before the rename; otherwise a crash could leave the final
    // name on an incomplete file.
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(QStringLiteral("cannot sync %1").arg(temporary), error);
    }
    if (::close(fd) != 0)
        return fail(QStringLiteral("cannot close %1").arg(temporary), errno);
    // rename() replaces an existing target atomically: readers see the old or the new snapshot, never a mix.
    if (::rename(temporaryName.constData(), targetName.constData()) != 0)
        return fail(QStringLiteral("cannot replace %1").arg(*target), errno);
    // Syncing the folder makes the rename itself survive a crash. Failures here are ignored, as
    // the new snapshot is already in place.
    const int dirFd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}

void TaskIdentityStore::flush()
{
    flushNow();
}

// Returns true also when there was nothing to save. m_saveMutex is taken before m_mutex; taking
// them in the opposite order elsewhere could deadlock.
bool TaskIdentityStore::flushNow()
{
    // One save at a time, each writing the copy it took: a later save always writes a later copy.
    std::lock_guard saving(m_saveMutex);
    QList<Record> copy;
    QString vaultID;
    {
        std::lock_guard lock(m_mutex);
        if (!m_activeVaultID || !m_isDirty)
            return true;
        copy = m_recordsByID.values();
        // The id is copied together with the records, so they go to their own vault's file even if
        // another vault becomes active during the write.
        vaultID = *m_activeVaultID;
        // Cleared before the write, not after: a change made during the write sets it again and is
        // not lost.
        m_isDirty = false;
    }
    const QDateTime savedAt = QDateTime::fromSecsSinceEpoch(m_clock.now().toSecsSinceEpoch(), Qt::UTC);
    const Expected<void, QString> result = persist(copy, vaultID, savedAt, m_launchID);

    bool logFailure = false;
    bool retry = false;
    int failures = 0;
    int recoveredAfter = 0;
    {
        std::lock_guard lock(m_mutex);
        if (result) {
            ++m_savesWritten;
            recoveredAfter = m_failureRun;
            m_failureRun = 0;
        } else {
            ++m_savesFailed;
            failures = ++m_failureRun;
            // Only the first failure of a run is logged; the end of the run is reported once, with
            // its length.
            logFailure = failures == 1;
            // The records stay unsaved; a later attempt writes them unless the vault was left meanwhile.
            if (m_activeVaultID == vaultID) {
                m_isDirty = true;
                retry = true;
            }
        }
    }
    if (recoveredAfter > 0)
        qCInfo(lcTaskIdentityStore, "Identity store saved after %d failed attempts", recoveredAfter);
    if (logFailure)
        qCCritical(lcTaskIdentityStore, "Failed to persist identity store: %s", qUtf8Printable(result.error()));
    // armFlush locks m_mutex, so it is called after the block above. m_saveMutex is still held, so
    // a scheduler must not run the work inside this call.
    if (retry)
        armFlush(retryDelay(failures));
    return bool(result);
}

std::chrono::milliseconds TaskIdentityStore::retryDelay(int failures) const
{
    // The delay doubles per failure up to the limit. With 2000 ms and a limit of 60000 ms,
    // failures 1 to 4 wait 4000, 8000, 16000 and 32000 ms; the fifth reaches 64000 and is cut to
    // 60000.
    std::chrono::milliseconds delay = m_options.flushDelay;
    for (int i = 0; i < failures && delay < m_options.maxRetryDelay; ++i)
        delay *= 2;
    return std::min(delay, m_options.maxRetryDelay);
}

void TaskIdentityStore::scheduleFlush()
{
    armFlush(m_options.flushDelay);
}

void TaskIdentityStore::armFlush(std::chrono::milliseconds delay)
{
    {
        std::lock_guard lock(m_mutex);
        // Set even when a save is already pending, which then covers this change too. The pending
        // delay is not restarted: with 2000 ms, changes at 0 and 1500 ms are both saved at about
        // 2000 ms.
        m_isDirty = true;
        if (m_flushScheduled)
            return;
        m_flushScheduled = true;
    }
    auto work = [this] {
        {
            std::lock_guard lock(m_mutex);
            // Cleared before saving: otherwise a retry armed by flushNow, or a change made during
            // the write, would find a save still marked as pending and schedule none.
            m_flushScheduled = false;
        }
        flushNow();
    };
    // Called after m_mutex is released, because the work locks it. The work holds a bare this, so
    // a scheduler passed in the options must not run it once the store is destroyed.
    if (m_options.scheduler)
        m_options.scheduler(delay, std::move(work));
    else
        m_flushQueue->asyncAfter(delay, std::move(work));
}

} // namespace zembra
